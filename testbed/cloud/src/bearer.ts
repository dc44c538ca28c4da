// The Bearer check. Only the Authentication emulator's unsigned tokens are accepted, and only
// after the emulator confirms them; a production cloud verifies signatures instead.
import { lookup } from '../../lib/authEmulator.js';
import { PROJECT_ID } from '../../lib/endpoints.js';

export interface Caller {
  uid: string;
  email: string;
  emailVerified: boolean;
  // When the user last signed in (the token's `auth_time`), in ms; 0 when the token has none.
  authTime: number;
}

function decodePart(part: string): Record<string, unknown> | null {
  try {
    const v: unknown = JSON.parse(Buffer.from(part, 'base64url').toString('utf8'));
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export async function verifyBearer(
  authorization: string | undefined,
  nowMs: number,
): Promise<Caller | null> {
  const m = /^Bearer ([A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)$/.exec(authorization ?? '');
  if (!m) return null;
  const token = m[1] ?? '';
  const [h = '', p = ''] = token.split('.');
  const header = decodePart(h);
  const payload = decodePart(p);
  if (!header || !payload || header.alg !== 'none') return null;
  if (payload.iss !== `https://securetoken.google.com/${PROJECT_ID}` || payload.aud !== PROJECT_ID)
    return null;
  if (typeof payload.sub !== 'string' || payload.sub === '') return null;
  if (typeof payload.exp !== 'number' || payload.exp * 1000 <= nowMs) return null;
  const account = await lookup(token);
  if (!account || account.localId !== payload.sub || account.disabled) return null;
  return {
    uid: account.localId,
    email: account.email ?? '',
    emailVerified: account.emailVerified === true,
    authTime: typeof payload.auth_time === 'number' ? payload.auth_time * 1000 : 0,
  };
}
