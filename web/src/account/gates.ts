// The questions the app root asks about the sign-in state before it shows anything.
import type { User } from '../core/auth';
import { isDemoDomainEmail } from './demoAccount';

export const EMAIL_ACTION_MODES = [
  'resetPassword',
  'verifyEmail',
  'recoverEmail',
  'verifyAndChangeEmail',
] as const;

export type EmailActionMode = (typeof EMAIL_ACTION_MODES)[number];

export interface EmailActionRequest {
  mode: EmailActionMode;
  oobCode: string;
  continueUrl?: string;
}

/** The e-mail action in the page's query, or null when it names none (or has no code). */
export function parseEmailAction(
  search: string = window.location.search,
): EmailActionRequest | null {
  const params = new URLSearchParams(search);
  const mode = params.get('mode') ?? '';
  const oobCode = params.get('oobCode') ?? '';
  if (oobCode === '' || !(EMAIL_ACTION_MODES as readonly string[]).includes(mode)) return null;
  const request: EmailActionRequest = { mode: mode as EmailActionMode, oobCode };
  const continueUrl = params.get('continueUrl');
  if (continueUrl !== null) request.continueUrl = continueUrl;
  return request;
}

/** The part of a user the gate looks at. */
export type ConfirmableUser = Pick<User, 'email' | 'emailVerified'> & {
  providerData: readonly { providerId: string }[];
};

/**
 * True for a password account whose address is not confirmed yet (demo-domain addresses never
 * need confirming): the app root then shows only `ConfirmEmailPage`.
 */
export function needsEmailConfirmation(user: ConfirmableUser | null | undefined): boolean {
  if (!user || user.emailVerified || isDemoDomainEmail(user.email)) return false;
  return user.providerData.some((p) => p.providerId === 'password');
}
