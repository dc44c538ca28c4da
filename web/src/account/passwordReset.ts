// The password reset request of the sign-in form: checked here, sent by the cloud (which
// answers alike for known and unknown addresses).
import { cloudCall, type CloudOptions } from '../core/cloudApi';
import { isDemoEmail } from './demoAccount';
import { errorCode, errorMessage } from './texts';

export const RESET_SENT_MESSAGE =
  'If that address has a Berthlark account, a reset link is on its way — it expires in an hour, so check your spam folder if you do not see it. If you normally sign in with Google, the link still works: it sets a password for you, and "Continue with Google" keeps working too.';

/** At least 5 characters, an "@" neither first nor last, no white space. */
export function isPlausibleEmail(address: string): boolean {
  return (
    address.length >= 5 &&
    address.includes('@') &&
    !address.startsWith('@') &&
    !address.endsWith('@') &&
    !/\s/.test(address)
  );
}

/** Sends the reset request for `email`; throws an error with a `code` when it is refused. */
export type ResetSender = (email: string) => Promise<void>;

function codedError(code: string, message: string): Error & { code: string } {
  return Object.assign(new Error(message), { code });
}

/** POST "/api/auth/password-reset" without a token. */
export async function sendViaWorker(email: string, options: CloudOptions = {}): Promise<void> {
  const result = await cloudCall<{ error?: unknown }>({
    ...options,
    anonymous: true,
    method: 'POST',
    path: '/api/auth/password-reset',
    body: { email },
  });
  if (result === null || result.status === 0) {
    throw codedError('auth/network-request-failed', 'network error');
  }
  if (result.status === 429) throw codedError('auth/too-many-requests', 'too many requests');
  const refusal = result.json?.error;
  if (result.status === 400 && typeof refusal === 'string' && refusal !== '') {
    throw codedError('zorv/refused', refusal);
  }
  // Every other answer counts as sent: the cloud tells nobody which addresses exist.
}

export interface ResetOutcome {
  /** Shown in green when true. */
  ok: boolean;
  message: string;
}

export async function requestPasswordReset(
  address: string,
  send: ResetSender = (email) => sendViaWorker(email),
): Promise<ResetOutcome> {
  const email = address.trim();
  if (!isPlausibleEmail(email)) {
    return { ok: false, message: 'Enter the email address you sign in with.' };
  }
  if (isDemoEmail(email)) {
    return {
      ok: false,
      message:
        'That is the shared demo login. Its password is published in the app, so it cannot be reset.',
    };
  }
  try {
    await send(email);
    return { ok: true, message: RESET_SENT_MESSAGE };
  } catch (e) {
    const code = errorCode(e);
    if (code.includes('user-not-found')) return { ok: true, message: RESET_SENT_MESSAGE };
    if (code === 'zorv/refused') {
      return { ok: false, message: errorMessage(e) || 'That account cannot be reset here.' };
    }
    if (code.includes('invalid-email')) {
      return { ok: false, message: 'That does not look like an email address.' };
    }
    if (code.includes('too-many-requests')) {
      return { ok: false, message: 'Too many attempts — please wait a few minutes and try again.' };
    }
    if (code.includes('network')) {
      return { ok: false, message: 'No connection. Check your network and try again.' };
    }
    return { ok: false, message: 'Could not send the email. Please try again.' };
  }
}
