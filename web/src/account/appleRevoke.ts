// Disconnecting Apple when an account that signs in with it is deleted. The desktop shell cannot
// open Apple sign-in, so there the user is told to remove the app from their Apple account.
import { appleAccountSite } from '../bridge/deployment';
import { APPLE_DESKTOP_SIGN_IN_ENABLED } from './googleSignIn';

export const APPLE_PROVIDER = 'apple.com';
export const APPLE_REVOKE_UNSUPPORTED = 'this app cannot open Apple sign-in on desktop';

export function hasAppleProvider(
  user: { providerData: readonly { providerId: string }[] } | null | undefined,
): boolean {
  return user?.providerData.some((p) => p.providerId === APPLE_PROVIDER) ?? false;
}

export function appleSignInSupported(): boolean {
  return APPLE_DESKTOP_SIGN_IN_ENABLED;
}

export function canRevokeAppleHere(): boolean {
  return appleSignInSupported();
}

export function appleNotDisconnectedText(problem: string, site = appleAccountSite): string {
  return `Your account was deleted. We could not disconnect Apple automatically (${problem}) — remove "Berthlark" yourself at ${site} under Sign in with Apple.`;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** "apple revocation: " and the error's code, else its message, else the text itself. */
export function appleRevocationErrorText(e: unknown): string {
  let detail = '';
  if (typeof e === 'object' && e !== null) {
    const { code, message } = e as { code?: unknown; message?: unknown };
    detail = text(code).trim() || text(message).trim();
  } else if (typeof e === 'string') {
    detail = e.trim();
  }
  return `apple revocation: ${detail || 'unknown error'}`;
}
