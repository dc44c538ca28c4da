// Connecting a second sign-in method: a Google sign-in for an address that already has an
// account (with another method) cannot sign in by itself; its credential is kept as a pending
// link and added to that account once the user signs in the way they did before.
import {
  currentUser,
  googleCredentialFromError,
  linkToUser,
  type AuthCredential,
  type User,
} from '../core/auth';
import { tokenEmail } from './googleSignIn';
import { errorCode, linkErrorText, wrongAccountText } from './texts';

export interface PendingLink {
  /** The federated credential that could not sign in. */
  credential: AuthCredential;
  provider: 'Google';
  /** The account address the credential belongs to. */
  email: string;
}

const LINKABLE = ['auth/account-exists-with-different-credential', 'auth/email-already-in-use'];

export function isLinkableConflict(error: unknown): boolean {
  return LINKABLE.includes(errorCode(error));
}

function errorEmail(error: unknown): string | undefined {
  const data = (error as { customData?: { email?: unknown } } | null)?.customData;
  const email = typeof data?.email === 'string' ? data.email.trim().toLowerCase() : '';
  return email || undefined;
}

/**
 * The pending link a failed Google sign-in leaves: only for a conflict with an existing
 * account, with a credential to keep and an address to match it against later.
 */
export function pendingLinkFromError(error: unknown, idToken?: string): PendingLink | null {
  if (!isLinkableConflict(error)) return null;
  const credential = googleCredentialFromError(error);
  if (!credential) return null;
  const email =
    tokenEmail(idToken ?? (credential as { idToken?: string }).idToken) ?? errorEmail(error);
  return email ? { credential, provider: 'Google', email } : null;
}

function normalized(address: string | null | undefined): string {
  return (address ?? '').trim().toLowerCase();
}

/**
 * After a successful sign-in: links the pending credential when the signed-in user is the
 * account it was for. Resolves the text to show, or null when there is nothing to say.
 */
export async function finishPendingLink(
  link: PendingLink | null,
  user: User | null = currentUser(),
): Promise<string | null> {
  if (!link || !user) return null;
  const want = normalized(link.email);
  const have = normalized(user.email);
  if (want === '' || have === '' || want !== have)
    return wrongAccountText(link.provider, link.email);
  try {
    await linkToUser(user, link.credential);
    return null;
  } catch (e) {
    return linkErrorText(e, link.provider);
  }
}
