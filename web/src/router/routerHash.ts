// The hashes of the router sign-in challenge: MD5, SHA-256 and SHA-512 over bytes, the crypt
// strings of $1$ (MD5-crypt) and $5$/$6$ (SHA-crypt), and the challenge answer. All of it is
// computed synchronously in the page: the platform's crypto service is asynchronous, has no MD5
// and no crypt.

const utf8 = new TextEncoder();

function hex(bytes: Uint8Array): string {
  let out = '';
  for (const b of bytes) out += (b < 16 ? '0' : '') + b.toString(16);
  return out;
}

// The padded message: the bytes, 0x80, zeros, and the bit length in `lengthBytes` bytes at the
// end of the last block (big-endian for SHA, little-endian for MD5).
function pad(
  bytes: Uint8Array,
  block: number,
  lengthBytes: number,
  bigEndian: boolean,
): Uint8Array {
  const total = Math.ceil((bytes.length + 1 + lengthBytes) / block) * block;
  const out = new Uint8Array(total);
  out.set(bytes);
  out[bytes.length] = 0x80;
  // Bit lengths past 2^53 cannot occur for messages held in memory.
  let bits = bytes.length * 8;
  for (let i = 0; i < 8; i++) {
    out[bigEndian ? total - 1 - i : total - lengthBytes + i] = bits % 256;
    bits = Math.floor(bits / 256);
  }
  return out;
}

// ---- MD5 (RFC 1321) ----

const MD5_S = [
  7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14,
  20, 5, 9, 14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 6, 10, 15, 21, 6,
  10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
];
const MD5_K = Int32Array.from({ length: 64 }, (_, i) =>
  Math.floor(Math.abs(Math.sin(i + 1)) * 4294967296),
);

export function md5(bytes: Uint8Array): Uint8Array {
  const m = pad(bytes, 64, 8, false);
  let a0 = 0x67452301;
  let b0 = 0xefcdab89 | 0;
  let c0 = 0x98badcfe | 0;
  let d0 = 0x10325476;
  const w = new Int32Array(16);
  for (let off = 0; off < m.length; off += 64) {
    for (let i = 0; i < 16; i++) {
      const j = off + i * 4;
      w[i] =
        (m[j] as number) |
        ((m[j + 1] as number) << 8) |
        ((m[j + 2] as number) << 16) |
        ((m[j + 3] as number) << 24);
    }
    let a = a0;
    let b = b0;
    let c = c0;
    let d = d0;
    for (let i = 0; i < 64; i++) {
      let f: number;
      let g: number;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) & 15;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) & 15;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) & 15;
      }
      const sum = (a + f + (MD5_K[i] as number) + (w[g] as number)) | 0;
      const s = MD5_S[i] as number;
      a = d;
      d = c;
      c = b;
      b = (b + ((sum << s) | (sum >>> (32 - s)))) | 0;
    }
    a0 = (a0 + a) | 0;
    b0 = (b0 + b) | 0;
    c0 = (c0 + c) | 0;
    d0 = (d0 + d) | 0;
  }
  const out = new Uint8Array(16);
  [a0, b0, c0, d0].forEach((v, i) => {
    for (let k = 0; k < 4; k++) out[i * 4 + k] = (v >>> (8 * k)) & 0xff;
  });
  return out;
}

// ---- SHA-256 (FIPS 180-4) ----

const SHA256_K = Int32Array.from([
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
  0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
  0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
  0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
  0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
  0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
  0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
  0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
]);

export function sha256(bytes: Uint8Array): Uint8Array {
  const m = pad(bytes, 64, 8, true);
  const h = Int32Array.from([
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
  ]);
  const w = new Int32Array(64);
  for (let off = 0; off < m.length; off += 64) {
    for (let i = 0; i < 16; i++) {
      const j = off + i * 4;
      w[i] =
        ((m[j] as number) << 24) |
        ((m[j + 1] as number) << 16) |
        ((m[j + 2] as number) << 8) |
        (m[j + 3] as number);
    }
    for (let i = 16; i < 64; i++) {
      const x = w[i - 15] as number;
      const y = w[i - 2] as number;
      const s0 = ((x >>> 7) | (x << 25)) ^ ((x >>> 18) | (x << 14)) ^ (x >>> 3);
      const s1 = ((y >>> 17) | (y << 15)) ^ ((y >>> 19) | (y << 13)) ^ (y >>> 10);
      w[i] = ((w[i - 16] as number) + s0 + (w[i - 7] as number) + s1) | 0;
    }
    let a = h[0] as number;
    let b = h[1] as number;
    let c = h[2] as number;
    let d = h[3] as number;
    let e = h[4] as number;
    let f = h[5] as number;
    let g = h[6] as number;
    let hh = h[7] as number;
    for (let i = 0; i < 64; i++) {
      const S1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
      const t1 = (hh + S1 + ((e & f) ^ (~e & g)) + (SHA256_K[i] as number) + (w[i] as number)) | 0;
      const S0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
      const t2 = (S0 + ((a & b) ^ (a & c) ^ (b & c))) | 0;
      hh = g;
      g = f;
      f = e;
      e = (d + t1) | 0;
      d = c;
      c = b;
      b = a;
      a = (t1 + t2) | 0;
    }
    h[0] = ((h[0] as number) + a) | 0;
    h[1] = ((h[1] as number) + b) | 0;
    h[2] = ((h[2] as number) + c) | 0;
    h[3] = ((h[3] as number) + d) | 0;
    h[4] = ((h[4] as number) + e) | 0;
    h[5] = ((h[5] as number) + f) | 0;
    h[6] = ((h[6] as number) + g) | 0;
    h[7] = ((h[7] as number) + hh) | 0;
  }
  const out = new Uint8Array(32);
  for (let i = 0; i < 8; i++) {
    for (let k = 0; k < 4; k++) out[i * 4 + k] = ((h[i] as number) >>> (24 - 8 * k)) & 0xff;
  }
  return out;
}

// ---- SHA-512 (FIPS 180-4), 64-bit words as high and low 32-bit halves ----

// prettier-ignore
const SHA512_K = Int32Array.from([
  0x428a2f98, 0xd728ae22, 0x71374491, 0x23ef65cd, 0xb5c0fbcf, 0xec4d3b2f, 0xe9b5dba5, 0x8189dbbc,
  0x3956c25b, 0xf348b538, 0x59f111f1, 0xb605d019, 0x923f82a4, 0xaf194f9b, 0xab1c5ed5, 0xda6d8118,
  0xd807aa98, 0xa3030242, 0x12835b01, 0x45706fbe, 0x243185be, 0x4ee4b28c, 0x550c7dc3, 0xd5ffb4e2,
  0x72be5d74, 0xf27b896f, 0x80deb1fe, 0x3b1696b1, 0x9bdc06a7, 0x25c71235, 0xc19bf174, 0xcf692694,
  0xe49b69c1, 0x9ef14ad2, 0xefbe4786, 0x384f25e3, 0x0fc19dc6, 0x8b8cd5b5, 0x240ca1cc, 0x77ac9c65,
  0x2de92c6f, 0x592b0275, 0x4a7484aa, 0x6ea6e483, 0x5cb0a9dc, 0xbd41fbd4, 0x76f988da, 0x831153b5,
  0x983e5152, 0xee66dfab, 0xa831c66d, 0x2db43210, 0xb00327c8, 0x98fb213f, 0xbf597fc7, 0xbeef0ee4,
  0xc6e00bf3, 0x3da88fc2, 0xd5a79147, 0x930aa725, 0x06ca6351, 0xe003826f, 0x14292967, 0x0a0e6e70,
  0x27b70a85, 0x46d22ffc, 0x2e1b2138, 0x5c26c926, 0x4d2c6dfc, 0x5ac42aed, 0x53380d13, 0x9d95b3df,
  0x650a7354, 0x8baf63de, 0x766a0abb, 0x3c77b2a8, 0x81c2c92e, 0x47edaee6, 0x92722c85, 0x1482353b,
  0xa2bfe8a1, 0x4cf10364, 0xa81a664b, 0xbc423001, 0xc24b8b70, 0xd0f89791, 0xc76c51a3, 0x0654be30,
  0xd192e819, 0xd6ef5218, 0xd6990624, 0x5565a910, 0xf40e3585, 0x5771202a, 0x106aa070, 0x32bbd1b8,
  0x19a4c116, 0xb8d2d0c8, 0x1e376c08, 0x5141ab53, 0x2748774c, 0xdf8eeb99, 0x34b0bcb5, 0xe19b48a8,
  0x391c0cb3, 0xc5c95a63, 0x4ed8aa4a, 0xe3418acb, 0x5b9cca4f, 0x7763e373, 0x682e6ff3, 0xd6b2b8a3,
  0x748f82ee, 0x5defb2fc, 0x78a5636f, 0x43172f60, 0x84c87814, 0xa1f0ab72, 0x8cc70208, 0x1a6439ec,
  0x90befffa, 0x23631e28, 0xa4506ceb, 0xde82bde9, 0xbef9a3f7, 0xb2c67915, 0xc67178f2, 0xe372532b,
  0xca273ece, 0xea26619c, 0xd186b8c7, 0x21c0c207, 0xeada7dd6, 0xcde0eb1e, 0xf57d4f7f, 0xee6ed178,
  0x06f067aa, 0x72176fba, 0x0a637dc5, 0xa2c898a6, 0x113f9804, 0xbef90dae, 0x1b710b35, 0x131c471b,
  0x28db77f5, 0x23047d84, 0x32caab7b, 0x40c72493, 0x3c9ebe0a, 0x15c9bebc, 0x431d67c4, 0x9c100d4c,
  0x4cc5d4be, 0xcb3e42b6, 0x597f299c, 0xfc657e2a, 0x5fcb6fab, 0x3ad6faec, 0x6c44198c, 0x4a475817,
]);

// prettier-ignore
const SHA512_IV = [
  0x6a09e667, 0xf3bcc908, 0xbb67ae85, 0x84caa73b, 0x3c6ef372, 0xfe94f82b, 0xa54ff53a, 0x5f1d36f1,
  0x510e527f, 0xade682d1, 0x9b05688c, 0x2b3e6c1f, 0x1f83d9ab, 0xfb41bd6b, 0x5be0cd19, 0x137e2179,
];

const TWO32 = 4294967296;

export function sha512(bytes: Uint8Array): Uint8Array {
  const m = pad(bytes, 128, 16, true);
  const h = Int32Array.from(SHA512_IV);
  const wh = new Int32Array(80);
  const wl = new Int32Array(80);
  for (let off = 0; off < m.length; off += 128) {
    for (let i = 0; i < 16; i++) {
      const j = off + i * 8;
      wh[i] =
        ((m[j] as number) << 24) |
        ((m[j + 1] as number) << 16) |
        ((m[j + 2] as number) << 8) |
        (m[j + 3] as number);
      wl[i] =
        ((m[j + 4] as number) << 24) |
        ((m[j + 5] as number) << 16) |
        ((m[j + 6] as number) << 8) |
        (m[j + 7] as number);
    }
    for (let i = 16; i < 80; i++) {
      // sigma0 = rotr 1 ^ rotr 8 ^ shr 7; sigma1 = rotr 19 ^ rotr 61 ^ shr 6
      const xh = wh[i - 15] as number;
      const xl = wl[i - 15] as number;
      const s0h = ((xh >>> 1) | (xl << 31)) ^ ((xh >>> 8) | (xl << 24)) ^ (xh >>> 7);
      const s0l = ((xl >>> 1) | (xh << 31)) ^ ((xl >>> 8) | (xh << 24)) ^ ((xl >>> 7) | (xh << 25));
      const yh = wh[i - 2] as number;
      const yl = wl[i - 2] as number;
      const s1h = ((yh >>> 19) | (yl << 13)) ^ ((yl >>> 29) | (yh << 3)) ^ (yh >>> 6);
      const s1l =
        ((yl >>> 19) | (yh << 13)) ^ ((yh >>> 29) | (yl << 3)) ^ ((yl >>> 6) | (yh << 26));
      const lo =
        ((wl[i - 16] as number) >>> 0) + (s0l >>> 0) + ((wl[i - 7] as number) >>> 0) + (s1l >>> 0);
      wh[i] = (wh[i - 16] as number) + s0h + (wh[i - 7] as number) + s1h + Math.floor(lo / TWO32);
      wl[i] = lo;
    }
    let ah = h[0] as number,
      al = h[1] as number,
      bh = h[2] as number,
      bl = h[3] as number,
      ch = h[4] as number,
      cl = h[5] as number,
      dh = h[6] as number,
      dl = h[7] as number;
    let eh = h[8] as number,
      el = h[9] as number,
      fh = h[10] as number,
      fl = h[11] as number,
      gh = h[12] as number,
      gl = h[13] as number,
      hh = h[14] as number,
      hl = h[15] as number;
    for (let i = 0; i < 80; i++) {
      // Sigma1(e) = rotr 14 ^ rotr 18 ^ rotr 41
      const S1h =
        ((eh >>> 14) | (el << 18)) ^ ((eh >>> 18) | (el << 14)) ^ ((el >>> 9) | (eh << 23));
      const S1l =
        ((el >>> 14) | (eh << 18)) ^ ((el >>> 18) | (eh << 14)) ^ ((eh >>> 9) | (el << 23));
      const chh = (eh & fh) ^ (~eh & gh);
      const chl = (el & fl) ^ (~el & gl);
      const t1lo =
        (hl >>> 0) +
        (S1l >>> 0) +
        (chl >>> 0) +
        ((SHA512_K[2 * i + 1] as number) >>> 0) +
        ((wl[i] as number) >>> 0);
      const t1h =
        (hh +
          S1h +
          chh +
          (SHA512_K[2 * i] as number) +
          (wh[i] as number) +
          Math.floor(t1lo / TWO32)) |
        0;
      const t1l = t1lo | 0;
      // Sigma0(a) = rotr 28 ^ rotr 34 ^ rotr 39
      const S0h = ((ah >>> 28) | (al << 4)) ^ ((al >>> 2) | (ah << 30)) ^ ((al >>> 7) | (ah << 25));
      const S0l = ((al >>> 28) | (ah << 4)) ^ ((ah >>> 2) | (al << 30)) ^ ((ah >>> 7) | (al << 25));
      const mjh = (ah & bh) ^ (ah & ch) ^ (bh & ch);
      const mjl = (al & bl) ^ (al & cl) ^ (bl & cl);
      const t2lo = (S0l >>> 0) + (mjl >>> 0);
      const t2h = (S0h + mjh + Math.floor(t2lo / TWO32)) | 0;
      const t2l = t2lo | 0;
      hh = gh;
      hl = gl;
      gh = fh;
      gl = fl;
      fh = eh;
      fl = el;
      const elo = (dl >>> 0) + (t1l >>> 0);
      eh = (dh + t1h + Math.floor(elo / TWO32)) | 0;
      el = elo | 0;
      dh = ch;
      dl = cl;
      ch = bh;
      cl = bl;
      bh = ah;
      bl = al;
      const alo = (t1l >>> 0) + (t2l >>> 0);
      ah = (t1h + t2h + Math.floor(alo / TWO32)) | 0;
      al = alo | 0;
    }
    const v = [ah, al, bh, bl, ch, cl, dh, dl, eh, el, fh, fl, gh, gl, hh, hl];
    for (let k = 0; k < 16; k += 2) {
      const lo = ((h[k + 1] as number) >>> 0) + ((v[k + 1] as number) >>> 0);
      h[k] = (h[k] as number) + (v[k] as number) + Math.floor(lo / TWO32);
      h[k + 1] = lo;
    }
  }
  const out = new Uint8Array(64);
  for (let i = 0; i < 16; i++) {
    for (let k = 0; k < 4; k++) out[i * 4 + k] = ((h[i] as number) >>> (24 - 8 * k)) & 0xff;
  }
  return out;
}

export const md5Hex = (text: string): string => hex(md5(utf8.encode(text)));
export const sha256Hex = (text: string): string => hex(sha256(utf8.encode(text)));
export const sha512Hex = (text: string): string => hex(sha512(utf8.encode(text)));

// ---- crypt ----

const ALPHABET = './0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';

// Three bytes as `n` characters of the crypt alphabet, low six bits first.
function to64(b2: number, b1: number, b0: number, n: number): string {
  let w = (b2 << 16) | (b1 << 8) | b0;
  let out = '';
  for (let i = 0; i < n; i++) {
    out += ALPHABET[w & 0x3f];
    w >>>= 6;
  }
  return out;
}

function concat(parts: readonly Uint8Array[]): Uint8Array {
  let length = 0;
  for (const p of parts) length += p.length;
  const out = new Uint8Array(length);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// `source` repeated and cut to `length` bytes.
function stretch(source: Uint8Array, length: number): Uint8Array {
  const out = new Uint8Array(length);
  for (let at = 0; at < length; at += source.length) {
    out.set(source.subarray(0, Math.min(source.length, length - at)), at);
  }
  return out;
}

const MIN_ROUNDS = 1000;
const MAX_ROUNDS = 999_999_999;
const DEFAULT_ROUNDS = 5000;

interface Setting {
  alg: '1' | '5' | '6';
  salt: string;
  rounds: number;
  roundsGiven: boolean;
}

function parseSetting(spec: string): Setting {
  const m = /^\$([156])\$/.exec(spec);
  if (!m) {
    throw new Error(`Unsupported crypt salt (expected $1$/$5$/$6$): ${spec.slice(0, 4)}…`);
  }
  const alg = m[1] as Setting['alg'];
  let rest = spec.slice(3);
  let rounds = alg === '1' ? 1000 : DEFAULT_ROUNDS;
  let roundsGiven = false;
  if (alg !== '1') {
    const r = /^rounds=(\d{1,9})\$/.exec(rest);
    if (r) {
      rounds = Math.min(MAX_ROUNDS, Math.max(MIN_ROUNDS, Number(r[1])));
      roundsGiven = true;
      rest = rest.slice(r[0].length);
    }
  }
  const end = rest.indexOf('$');
  const salt = (end < 0 ? rest : rest.slice(0, end)).slice(0, alg === '1' ? 8 : 16);
  return { alg, salt, rounds, roundsGiven };
}

/** The rounds `crypt` would compute for `spec` (clamped), without computing; throws as `crypt`. */
export function cryptRounds(spec: string): number {
  return parseSetting(spec).rounds;
}

function md5Crypt(pw: Uint8Array, saltText: string): string {
  const salt = utf8.encode(saltText);
  const magic = utf8.encode('$1$');
  const alt = md5(concat([pw, salt, pw]));
  const parts: Uint8Array[] = [pw, magic, salt];
  for (let left = pw.length; left > 0; left -= 16) parts.push(alt.subarray(0, Math.min(16, left)));
  const zero = new Uint8Array(1);
  const first = pw.subarray(0, 1);
  for (let i = pw.length; i > 0; i >>= 1) parts.push(i & 1 ? zero : first);
  let final = md5(concat(parts));
  for (let i = 0; i < 1000; i++) {
    const round: Uint8Array[] = [i & 1 ? pw : final];
    if (i % 3) round.push(salt);
    if (i % 7) round.push(pw);
    round.push(i & 1 ? final : pw);
    final = md5(concat(round));
  }
  const f = final;
  const text =
    to64(f[0] as number, f[6] as number, f[12] as number, 4) +
    to64(f[1] as number, f[7] as number, f[13] as number, 4) +
    to64(f[2] as number, f[8] as number, f[14] as number, 4) +
    to64(f[3] as number, f[9] as number, f[15] as number, 4) +
    to64(f[4] as number, f[10] as number, f[5] as number, 4) +
    to64(0, 0, f[11] as number, 2);
  return `$1$${saltText}$${text}`;
}

// The final permutation of SHA-crypt: triples of digest bytes, then the leftover ones.
const SHA256_ORDER = [
  [0, 10, 20],
  [21, 1, 11],
  [12, 22, 2],
  [3, 13, 23],
  [24, 4, 14],
  [15, 25, 5],
  [6, 16, 26],
  [27, 7, 17],
  [18, 28, 8],
  [9, 19, 29],
] as const;
const SHA512_ORDER = Array.from({ length: 21 }, (_, i) => {
  // Bytes i, i+21 and i+42, rotated left by i mod 3: (0,21,42), (22,43,1), (44,2,23), ...
  const t = [i, i + 21, i + 42];
  const r = i % 3;
  return [t[r] as number, t[(r + 1) % 3] as number, t[(r + 2) % 3] as number] as const;
});

function shaCrypt(pw: Uint8Array, s: Setting): string {
  const hash = s.alg === '5' ? sha256 : sha512;
  const size = s.alg === '5' ? 32 : 64;
  const salt = utf8.encode(s.salt);
  const b = hash(concat([pw, salt, pw]));
  const aParts: Uint8Array[] = [pw, salt, stretch(b, pw.length)];
  for (let i = pw.length; i > 0; i >>= 1) aParts.push(i & 1 ? b : pw);
  let c = hash(concat(aParts));
  const dp = hash(concat(Array<Uint8Array>(pw.length).fill(pw)));
  const p = stretch(dp, pw.length);
  const ds = hash(concat(Array<Uint8Array>(16 + (c[0] as number)).fill(salt)));
  const sBytes = stretch(ds, salt.length);
  // One buffer for every round: the longest round input is C or P, S, P, and C or P.
  const buf = new Uint8Array(2 * Math.max(size, p.length) + p.length + sBytes.length);
  for (let i = 0; i < s.rounds; i++) {
    let at = 0;
    const put = (x: Uint8Array) => {
      buf.set(x, at);
      at += x.length;
    };
    put(i & 1 ? p : c);
    if (i % 3) put(sBytes);
    if (i % 7) put(p);
    put(i & 1 ? c : p);
    c = hash(buf.subarray(0, at));
  }
  let text = '';
  if (s.alg === '5') {
    for (const [x, y, z] of SHA256_ORDER)
      text += to64(c[x] as number, c[y] as number, c[z] as number, 4);
    text += to64(0, c[31] as number, c[30] as number, 3);
  } else {
    for (const [x, y, z] of SHA512_ORDER)
      text += to64(c[x] as number, c[y] as number, c[z] as number, 4);
    text += to64(0, 0, c[63] as number, 2);
  }
  const rounds = s.roundsGiven ? `rounds=${s.rounds}$` : '';
  return `$${s.alg}$${rounds}${s.salt}$${text}`;
}

/** The crypt string of `password` under the setting `spec` ($1$, $5$ or $6$). */
export function crypt(password: string, spec: string): string {
  const setting = parseSetting(spec);
  const pw = utf8.encode(password);
  return setting.alg === '1' ? md5Crypt(pw, setting.salt) : shaCrypt(pw, setting);
}

/**
 * The answer to a router's sign-in challenge: the hex digest of "user:crypt:nonce", by the
 * challenge's hash method (sha256, sha512, else MD5).
 */
export function challengeAnswer(
  user: string,
  cryptString: string,
  nonce: string | number,
  hashMethod?: string | null,
): string {
  const text = `${user}:${cryptString}:${String(nonce)}`;
  const method = (hashMethod ?? '').toLowerCase();
  if (method === 'sha256') return sha256Hex(text);
  if (method === 'sha512') return sha512Hex(text);
  return md5Hex(text);
}
