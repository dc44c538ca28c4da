// Six-digit verification codes: a new code replaces the old one, lives 10 minutes on the virtual
// clock and allows five mismatches.
import { randomInt, timingSafeEqual } from 'node:crypto';
import { HttpError, objectBody } from '../http.js';
import type { CloudApi } from '../server.js';
import {
  CODE_LIFETIME_MS,
  MAX_MISMATCHES,
  VERIFY_CHANNELS,
  type VerifyChannel,
} from '../verification.js';

interface Pending {
  code: string;
  address: string;
  expiresAt: number;
  mismatches: number;
}

function channelOf(v: unknown): [string, VerifyChannel] {
  const ch = typeof v === 'string' ? VERIFY_CHANNELS.get(v) : undefined;
  if (!ch) throw new HttpError(400, 'unsupported channel');
  return [v as string, ch];
}

function sameCode(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

export default function register(api: CloudApi): void {
  const pending = new Map<string, Pending>();
  api.onReset(() => pending.clear());
  const pendingOf = (uid: string) => [...pending.keys()].filter((k) => k.startsWith(`${uid}\n`));
  api.userData('verificationCodes', {
    holds: (uid) => pendingOf(uid).length > 0,
    erase: (uid) => {
      for (const k of pendingOf(uid)) pending.delete(k);
    },
  });

  api.route('POST', '/api/verify/start', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const [name, channel] = channelOf(body.channel);
    const address = await channel.address(ctx, body.address);
    const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
    pending.set(`${ctx.uid}\n${name}`, {
      code,
      address,
      expiresAt: ctx.now() + CODE_LIFETIME_MS,
      mismatches: 0,
    });
    api.outbox.send(ctx.now(), 'verify', address, { channel: name, uid: ctx.uid, code });
    return { sentTo: address };
  });

  api.route('POST', '/api/verify/confirm', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const [name, channel] = channelOf(body.channel);
    const key = `${ctx.uid}\n${name}`;
    const p = pending.get(key);
    if (!p) throw new HttpError(400, 'no_code');
    if (ctx.now() >= p.expiresAt) {
      pending.delete(key);
      throw new HttpError(400, 'expired');
    }
    if (p.mismatches >= MAX_MISMATCHES) throw new HttpError(400, 'too_many_attempts');
    const code = typeof body.code === 'string' ? body.code.trim() : '';
    if (!sameCode(code, p.code)) {
      p.mismatches += 1;
      throw new HttpError(400, 'mismatch');
    }
    pending.delete(key);
    await channel.confirmed(ctx, p.address);
    return { ok: true };
  });
}
