// The device side of the RPC digest: challenges with fresh nonces, and the check of an
// answer, written out from the formula with Node's own crypto so that a client that gets the
// formula wrong fails here.
import { createHash, randomBytes, randomInt } from 'node:crypto';

export const USER = 'admin';
export const HA2_TEXT = 'dummy_method:dummy_uri';

export function sha256(text: string): string {
  return createHash('sha256').update(text, 'utf8').digest('hex');
}

/** The stored form of a password: sha256("admin:" realm ":" password). */
export function ha1Of(realm: string, password: string): string {
  return sha256(`${USER}:${realm}:${password}`);
}

export type NonceKind = 'digits' | 'hex';

/** A fresh nonce: a number (all digits) or hex text. */
export function freshNonce(kind: NonceKind): number | string {
  if (kind === 'hex') return randomBytes(8).toString('hex');
  // Ten digits, never a leading zero, within a safe integer.
  return randomInt(1_000_000_000, 9_999_999_999);
}

export interface DigestAuth {
  realm?: unknown;
  username?: unknown;
  nonce?: unknown;
  cnonce?: unknown;
  response?: unknown;
  algorithm?: unknown;
}

/** The response that `auth` should carry for this nonce and cnonce. */
export function expectedResponse(ha1: string, nonce: number | string, cnonce: number): string {
  return sha256(`${ha1}:${String(nonce)}:1:${String(cnonce)}:auth:${sha256(HA2_TEXT)}`);
}

/**
 * Whether `auth` answers one of the open challenges (realm and nonce as issued, of the same
 * JSON type) for the stored ha1. Returns the nonce it answered, or null.
 */
export function checkAuth(
  auth: unknown,
  ha1: string,
  realm: string,
  open: readonly (number | string)[],
): number | string | null {
  if (typeof auth !== 'object' || auth === null) return null;
  const a = auth as DigestAuth;
  if (a.realm !== realm || a.username !== USER || a.algorithm !== 'SHA-256') return null;
  const nonce = a.nonce;
  if (typeof nonce !== 'number' && typeof nonce !== 'string') return null;
  if (!open.some((n) => n === nonce)) return null;
  const cnonce = a.cnonce;
  if (typeof cnonce !== 'number' || !Number.isInteger(cnonce) || cnonce < 0 || cnonce > 0xffffffff)
    return null;
  return a.response === expectedResponse(ha1, nonce, cnonce) ? nonce : null;
}

/** The header form of a challenge. */
export function wwwAuthenticate(realm: string, nonce: number | string): string {
  return `Digest qop="auth", realm="${realm}", nonce="${String(nonce)}", algorithm=SHA-256`;
}

/** The body form: the challenge as JSON text in the error message. */
export function bodyChallenge(realm: string, nonce: number | string): string {
  return JSON.stringify({ auth_type: 'digest', nonce, nc: 1, realm, algorithm: 'SHA-256' });
}
