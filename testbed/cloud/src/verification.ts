// Contact verification channels. Each names where the code goes for the caller and what a
// confirmed code changes; features that verify other contacts add their channel here.
import { ownerUpdate } from '../../lib/authEmulator.js';
import { getDoc, patchDoc, type Fields } from '../../lib/firestoreRest.js';
import { HttpError } from './http.js';
import { normalizeAddress, normalizeEmail } from './notifyList.js';
import type { UserContext } from './server.js';

export interface VerifyChannel {
  // The address the code is sent to, from the caller and the request's `address`.
  address(ctx: UserContext, requested: unknown): string | Promise<string>;
  confirmed(ctx: UserContext, address: string): Promise<void>;
}

export const VERIFY_CHANNELS = new Map<string, VerifyChannel>();

VERIFY_CHANNELS.set('email', {
  // Always the account's own address: this confirms the sign-in address.
  address(ctx) {
    if (!ctx.email) throw new HttpError(400, 'no address');
    return ctx.email;
  },
  async confirmed(ctx) {
    await ownerUpdate(ctx.uid, { emailVerified: true });
  },
});

// What the cloud confirmed is kept where no client can write: `verifiedContacts/{uid}`.
async function recordVerified(uid: string, fields: Fields): Promise<void> {
  const r = await patchDoc(`verifiedContacts/${uid}`, fields, 'owner');
  if (r.status !== 200) throw new HttpError(503, 'document store unavailable');
}

// The number stored in the caller's contact record: the code goes only where the user put it,
// never to a number the request names.
async function storedMobile(uid: string): Promise<string> {
  const read = await getDoc(`users/${uid}`, 'owner');
  if (read.status !== 200 && read.status !== 404)
    throw new HttpError(503, 'document store unavailable');
  const contact = read.data?.contact;
  const raw = contact && typeof contact === 'object' ? (contact as Fields).mobile : undefined;
  const text = typeof raw === 'string' ? raw.trim() : '';
  if (!/^\+\d{7,15}$/.test(text)) throw new HttpError(400, 'no number');
  return text;
}

for (const channel of ['sms', 'whatsapp'] as const) {
  VERIFY_CHANNELS.set(channel, {
    address: (ctx) => storedMobile(ctx.uid),
    async confirmed(ctx, mobile) {
      await recordVerified(ctx.uid, { mobile, mobileChannel: channel });
    },
  });
}

VERIFY_CHANNELS.set('altEmail', {
  address(ctx, requested) {
    const address = normalizeAddress('email', requested);
    if (address === null || address === normalizeEmail(ctx.email))
      throw new HttpError(400, 'invalid address');
    return address;
  },
  async confirmed(ctx, altEmail) {
    await recordVerified(ctx.uid, { altEmail });
  },
});

export const CODE_LIFETIME_MS = 10 * 60 * 1000;
export const MAX_MISMATCHES = 5;
