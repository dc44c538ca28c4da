// The marks a sign-in leaves while it is not finished: a federated sign-in under way (session
// storage, lapses by itself), a new federated account not yet confirmed (the profile), the
// first code send of a new e-mail account, and a message for the form's next mount. The app
// root reads the first two to hold back everything it would do with a signed-in user.
// Storage failures are ignored: a mark that cannot be written is simply absent.
import * as profileStorage from '../core/profileStorage';
import { sessionGet, sessionRemove, sessionSet } from '../core/sessionValues';
import { emitWindowEvent } from '../core/windowEvents';

export const UNCONFIRMED_SIGNUP_KEY = 'lt_unconfirmed_signup';
export const FEDERATED_PENDING_KEY = 'zorv_federated_signin_pending';
export const SIGNUP_CODE_KEY = 'zorv.signupCodeSend';
export const LOGIN_ERROR_KEY = 'login_error';
/** How long a federated sign-in may stay pending: 15 minutes. */
export const FEDERATED_PENDING_MS = 900_000;

const SIGNUP_REASON_MAX = 200;
const DEFAULT_SIGNUP_REASON = 'We could not send your code automatically.';

export function markUnconfirmedSignup(uid: string): void {
  try {
    profileStorage.setItem(UNCONFIRMED_SIGNUP_KEY, uid);
  } catch {
    // Ignored.
  }
}

export function clearUnconfirmedSignup(): void {
  try {
    profileStorage.removeItem(UNCONFIRMED_SIGNUP_KEY);
  } catch {
    // Ignored.
  }
}

/** True when `uid` is the new federated account this computer has not seen confirmed. */
export function isUnconfirmedSignup(uid: string | null | undefined): boolean {
  if (!uid) return false;
  try {
    return profileStorage.getItem(UNCONFIRMED_SIGNUP_KEY) === uid;
  } catch {
    return false;
  }
}

export function markFederatedPending(now: number = Date.now()): void {
  sessionSet(FEDERATED_PENDING_KEY, String(now));
}

export function clearFederatedPending(): void {
  sessionRemove(FEDERATED_PENDING_KEY);
}

/** True while a federated sign-in started less than 15 minutes before `now`. */
export function isFederatedPending(now: number = Date.now()): boolean {
  const raw = sessionGet(FEDERATED_PENDING_KEY);
  if (raw === null || !/^\d+$/.test(raw.trim())) return false;
  const started = Number(raw);
  if (!(started > 0)) return false;
  const age = now - started;
  return age >= 0 && age < FEDERATED_PENDING_MS;
}

/** Ends a pending federated sign-in; the app root then looks at the user again. */
export function resolveFederatedSignIn(): void {
  clearFederatedPending();
  emitWindowEvent('federated_signin_resolved');
}

export function markSignupCodePending(): void {
  sessionSet(SIGNUP_CODE_KEY, 'pending:');
}

export function markSignupCodeFailed(reason: string | null | undefined): void {
  const text = (reason ?? '').slice(0, SIGNUP_REASON_MAX) || DEFAULT_SIGNUP_REASON;
  sessionSet(SIGNUP_CODE_KEY, `failed:${text}`);
  console.warn(`sign-up could not send the verification code: ${text}`);
}

export function clearSignupCodeState(): void {
  sessionRemove(SIGNUP_CODE_KEY);
}

export type SignupCodeState = { kind: 'pending' } | { kind: 'failed'; reason: string } | null;

/** The state of the first code send, left in place. */
export function peekSignupCodeState(): SignupCodeState {
  const raw = sessionGet(SIGNUP_CODE_KEY);
  if (raw === null) return null;
  if (raw.startsWith('pending:')) return { kind: 'pending' };
  if (raw.startsWith('failed:')) {
    return { kind: 'failed', reason: raw.slice('failed:'.length) || DEFAULT_SIGNUP_REASON };
  }
  return null;
}

/** Reads and removes the state of the first code send. */
export function takeSignupCodeState(): SignupCodeState {
  const state = peekSignupCodeState();
  sessionRemove(SIGNUP_CODE_KEY);
  return state;
}

export function storeLoginError(message: string): void {
  sessionSet(LOGIN_ERROR_KEY, message);
}

/** The message left for the form's next mount, left in place. */
export function peekLoginError(): string | null {
  return sessionGet(LOGIN_ERROR_KEY);
}

/** The message left for the form's next mount, removed as it is read. */
export function takeLoginError(): string | null {
  const message = peekLoginError();
  sessionRemove(LOGIN_ERROR_KEY);
  return message;
}
