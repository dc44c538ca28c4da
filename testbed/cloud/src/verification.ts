// Contact verification channels. Each names where the code goes for the caller and what a
// confirmed code changes; features that verify other contacts add their channel here.
import { ownerUpdate } from '../../lib/authEmulator.js';
import { HttpError } from './http.js';
import type { UserContext } from './server.js';

export interface VerifyChannel {
  // The address the code is sent to, from the caller and the request's `address`.
  address(ctx: UserContext, requested: unknown): string;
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

export const CODE_LIFETIME_MS = 10 * 60 * 1000;
export const MAX_MISMATCHES = 5;
