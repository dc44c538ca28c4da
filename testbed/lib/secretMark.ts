// How the stand-ins show a secret: a short fingerprint of its SHA-256, never the value. A
// stand-in that keeps only a secret's digest shows the same fingerprint from the digest, so a
// test can see that two of them hold the same secret.
import { createHash } from 'node:crypto';

/** The SHA-256 of a secret, as hex. */
export function secretDigest(value: string): string {
  return createHash('sha256').update(value, 'utf8').digest('hex');
}

/** The fingerprint of a secret whose digest (hex) is kept. */
export function digestMark(digestHex: string): string {
  return `<secret ${digestHex.slice(0, 12)}>`;
}

/** The fingerprint of a secret. */
export function secretMark(value: string): string {
  return digestMark(secretDigest(value));
}
