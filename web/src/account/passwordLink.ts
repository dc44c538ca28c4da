// Adding a password to an account that signs in with Google. A link that needs a recent sign-in
// is retried once after a Google popup in a browser; the desktop shell has no popup (its Google
// road is the loopback capture), so there the user is asked to sign in again.
import { isNativeShell } from '../bridge/linktapHttp';
import {
  currentUser,
  linkPasswordToUser,
  reauthenticateWithGooglePopup,
  type User,
} from '../core/auth';
import { validatePasswordChange } from './passwordChange';
import { errorCode, errorMessage } from './texts';

/** The text for a failed password link. */
export function passwordLinkErrorText(error: unknown): string {
  const code = errorCode(error);
  if (code.includes('credential-already-in-use') || code.includes('email-already-in-use'))
    return 'That email already has a password on another account. Sign in with it instead.';
  if (code.includes('provider-already-linked')) return 'This account already has a password.';
  if (code.includes('weak-password')) return 'Password is too weak.';
  if (code.includes('too-many-requests')) return 'Too many attempts — please try again later.';
  if (code.includes('requires-recent-login'))
    return 'For security, please sign out and back in, then retry.';
  return errorMessage(error).trim() || 'Could not set a password.';
}

export interface PasswordLinkActions {
  link(user: User, email: string, password: string): Promise<void>;
  reauthenticate(user: User): Promise<void>;
  /** Whether a popup can open here. */
  canPopup(): boolean;
}

const accountActions: PasswordLinkActions = {
  link: linkPasswordToUser,
  reauthenticate: reauthenticateWithGooglePopup,
  canPopup: () => !isNativeShell(),
};

export type PasswordLinkResult = { ok: true } | { ok: false; error: string };

export async function linkPasswordCredential(
  change: { newPassword: string; confirmPassword: string },
  actions: PasswordLinkActions = accountActions,
  user: User | null = currentUser(),
): Promise<PasswordLinkResult> {
  const invalid = validatePasswordChange(change);
  if (invalid) return { ok: false, error: invalid };
  if (!user) return { ok: false, error: 'Please sign in again.' };
  if (!user.email) return { ok: false, error: 'No email on this account.' };
  const email = user.email;
  try {
    try {
      await actions.link(user, email, change.newPassword);
    } catch (e) {
      if (!errorCode(e).includes('requires-recent-login') || !actions.canPopup()) throw e;
      await actions.reauthenticate(user);
      await actions.link(user, email, change.newPassword);
    }
    return { ok: true };
  } catch (e) {
    return { ok: false, error: passwordLinkErrorText(e) };
  }
}
