// What the router stand-ins' log never shows: passwords, hashes, keys, PINs, tokens, session ids,
// cookies and Basic credentials.
import { createHash } from 'node:crypto';

export const REDACTED = '<redacted>';
const SECRET_KEYS = new Set([
  'hash',
  'password',
  'old_password',
  'new_password',
  'pwd',
  'password_wifi',
  'pin_code',
  'sid',
  'token',
  'key',
]);

/** A copy of `value` with every secret-bearing field shown as "<redacted>". */
export function redact(value: unknown, key = ''): unknown {
  if (SECRET_KEYS.has(key) && value !== undefined && value !== null && value !== '')
    return REDACTED;
  if (Array.isArray(value)) return value.map((v) => redact(v));
  if (typeof value === 'object' && value !== null) {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, redact(v, k)]));
  }
  return value;
}

/**
 * A secret as the log shows it: "sha256:" and the first 16 hex digits of its SHA-256, so a test
 * that knows the secret can tell it was sent without the log holding it.
 */
export function fingerprint(secret: string): string {
  return `sha256:${createHash('sha256').update(secret, 'utf8').digest('hex').slice(0, 16)}`;
}

/** `Cookie` as "name=<fingerprint of value>; …", `Authorization` as "scheme <fingerprint>". */
export function redactHeaders(headers: Record<string, string>): Record<string, string> {
  const out: Record<string, string> = {};
  const cookie = headers.cookie;
  if (cookie !== undefined) {
    out.cookie = cookie
      .split(';')
      .map((pair) => pair.trim())
      .filter(Boolean)
      .map((pair) => {
        const at = pair.indexOf('=');
        return at < 0
          ? fingerprint(pair)
          : `${pair.slice(0, at)}=${fingerprint(pair.slice(at + 1))}`;
      })
      .join('; ');
  }
  const authorization = headers.authorization;
  if (authorization !== undefined) {
    const m = /^(\S+)\s+(.*)$/.exec(authorization.trim());
    out.authorization = m ? `${m[1]} ${fingerprint(m[2] ?? '')}` : fingerprint(authorization);
  }
  return out;
}
