// Random picks for ids and generated passwords, from the platform's cryptographic source.
// Bytes are drawn one at a time and rejection-sampled, so every choice is unbiased.

/** Fills `bytes` with random bytes. */
export type ByteSource = (bytes: Uint8Array) => void;

const cryptoBytes: ByteSource = (bytes) => {
  crypto.getRandomValues(bytes);
};

let source: ByteSource = cryptoBytes;

/** Replaces the byte source (tests script it); null restores the platform's. */
export function setRandomByteSource(next: ByteSource | null): void {
  source = next ?? cryptoBytes;
}

function nextByte(): number {
  const one = new Uint8Array(1);
  source(one);
  return one[0] ?? 0;
}

/** A uniform integer in [0, n) for n from 1 to 256. */
export function randomInt(n: number): number {
  if (!Number.isInteger(n) || n < 1 || n > 256) throw new Error('randomInt supports 1..256');
  // Bytes at or above the largest multiple of n would favour the low results.
  const limit = Math.floor(256 / n) * n;
  for (;;) {
    const byte = nextByte();
    if (byte < limit) return byte % n;
  }
}

/** One character of `text` (1 to 256 characters). */
export function randomPick(text: string): string {
  return text.charAt(randomInt(text.length));
}

export const ID_ALPHABET = 'abcdefghijklmnopqrstuvwxyz0123456789';

/** `n` characters of a-z and 0-9. */
export function randomId(n: number): string {
  let out = '';
  for (let i = 0; i < n; i++) out += randomPick(ID_ALPHABET);
  return out;
}

/** A shuffled copy of `items` (at most 256): Fisher-Yates from the last position down. */
export function shuffle<T>(items: readonly T[]): T[] {
  const out = [...items];
  for (let i = out.length - 1; i > 0; i--) {
    const j = randomInt(i + 1);
    const held = out[i] as T;
    out[i] = out[j] as T;
    out[j] = held;
  }
  return out;
}
