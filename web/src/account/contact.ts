// The user's contacts as the Account page keeps them: the contact record of `users/{uid}` (a
// mobile number, the channel for it, an alternative address) and the cloud's word on which of
// them are confirmed. The confirmed alternative address is a service of its own, since crew
// invitations are addressed to it too.
import { currentUser } from '../core/auth';
import { cloudCall, recordingFetch, type CloudOptions } from '../core/cloudApi';
import type { DocData } from '../core/docs';
import { normalizeEmail } from '../core/sharing';
import { updateUserConfig } from '../core/useCloudConfig';

export { useVerifiedAltEmail } from '../core/verifiedContacts';

export const APPLE_PRIVATE_RELAY_DOMAIN = 'privaterelay.appleid.com';

/** An address of the relay that hides a user's real one. */
export function isApplePrivateRelayEmail(address: string | null | undefined): boolean {
  return normalizeEmail(address).endsWith(`@${APPLE_PRIVATE_RELAY_DOMAIN}`);
}

export type MessagingChannel = 'sms' | 'whatsapp';

export interface ContactRecord {
  mobile: string;
  /** `whatsapp`, else SMS. */
  messaging: MessagingChannel;
  altEmail: string;
  mobileVerified: boolean;
}

type RawContact = Record<string, unknown>;

function rawContact(userConfig: DocData | null | undefined): RawContact {
  const c = userConfig?.contact;
  return c && typeof c === 'object' && !Array.isArray(c) ? (c as RawContact) : {};
}

/** The contact record of a user document, every field defaulted. */
export function contactOf(userConfig: DocData | null | undefined): ContactRecord {
  const c = rawContact(userConfig);
  const verified = c.verified && typeof c.verified === 'object' ? (c.verified as RawContact) : {};
  return {
    mobile: typeof c.mobile === 'string' ? c.mobile : '',
    messaging: c.messaging === 'whatsapp' ? 'whatsapp' : 'sms',
    altEmail: normalizeEmail(typeof c.altEmail === 'string' ? c.altEmail : ''),
    mobileVerified: verified.mobile === true,
  };
}

export interface ContactChange {
  mobile?: string;
  messaging?: MessagingChannel;
  altEmail?: string;
  mobileVerified?: boolean;
}

/** The whole contact map after `change`, the previous fields spread in. */
export function changedContact(userConfig: DocData | null | undefined, change: ContactChange) {
  const before = rawContact(userConfig);
  const verified =
    before.verified && typeof before.verified === 'object' ? (before.verified as RawContact) : {};
  const next: RawContact = { ...before };
  if (change.mobile !== undefined) next.mobile = change.mobile;
  if (change.messaging !== undefined) next.messaging = change.messaging;
  if (change.altEmail !== undefined) next.altEmail = normalizeEmail(change.altEmail);
  // A new number or channel is unconfirmed until the cloud confirms it again.
  const mobileVerified =
    change.mobile !== undefined || change.messaging !== undefined ? false : change.mobileVerified;
  if (mobileVerified !== undefined) next.verified = { ...verified, mobile: mobileVerified };
  return next;
}

/** Merges the whole contact map, changed, into the user's document. */
export async function writeContact(
  userConfig: DocData | null | undefined,
  change: ContactChange,
  write: (fields: DocData) => Promise<void> = updateUserConfig,
): Promise<void> {
  await write({ contact: changedContact(userConfig, change) });
}

export interface SetPasswordResult {
  ok: boolean;
  error?: string;
  /** The cloud wants a sign-in of the last few minutes. */
  needsRecentSignIn?: boolean;
}

function messageOf(e: unknown, fallback: string): string {
  return e instanceof Error && e.message ? e.message : fallback;
}

/** Gives the signed-in account a password on its confirmed alternative `address`. */
export async function setPasswordViaCloud(
  address: string,
  password: string,
  options: CloudOptions = {},
): Promise<SetPasswordResult> {
  const user = currentUser();
  if (!user) return { ok: false, error: 'Sign in first.' };
  let token: string;
  try {
    token = await user.getIdToken();
  } catch (e) {
    return { ok: false, error: messageOf(e, 'Sign in first.') };
  }
  const recorder = recordingFetch(options.fetchFn);
  const result = await cloudCall<{ error?: unknown }>({
    ...options,
    getToken: () => token,
    fetchFn: recorder.fetchFn,
    method: 'POST',
    path: '/api/auth/set-password',
    body: { email: normalizeEmail(address), password },
  });
  if (result === null || result.status === 0) {
    const failure = result === null ? null : recorder.failure();
    return {
      ok: false,
      error: `Could not reach the server (${messageOf(failure, 'no cloud address')}).`,
    };
  }
  if (result.status < 200 || result.status >= 300) {
    const said = result.json?.error;
    return {
      ok: false,
      error: typeof said === 'string' && said ? said : `Request failed (${result.status}).`,
      needsRecentSignIn: result.status === 401,
    };
  }
  try {
    // The account now has a new sign-in method: a fresh token says so.
    await user.getIdToken(true);
  } catch {
    // The password is set either way.
  }
  return { ok: true };
}
