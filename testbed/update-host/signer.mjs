// The update host's own signer, on Node's crypto alone: key pairs in the two-line public-key
// text the program trusts, and signature files in the four-line form it verifies.
import {
  createHash,
  createPrivateKey,
  createPublicKey,
  generateKeyPairSync,
  randomBytes,
  sign,
} from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const SECRET = 'secret.json';
const PUBLIC = 'public.key';

/** A fresh pair: `{keyId, secretPem, publicText}` (nothing written). */
export function newPair() {
  const { privateKey, publicKey } = generateKeyPairSync('ed25519');
  const keyId = randomBytes(8);
  const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  const publicText =
    `untrusted comment: berthlark update key ${Buffer.from(keyId).reverse().toString('hex').toUpperCase()}\n` +
    Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64') +
    '\n';
  return {
    keyId: keyId.toString('hex'),
    secretPem: privateKey.export({ format: 'pem', type: 'pkcs8' }).toString(),
    publicText,
  };
}

/** The pair of `dir`, made there (secret half mode 0600) the first time. */
export function ensurePair(dir) {
  const secretFile = join(dir, SECRET);
  if (!existsSync(secretFile) || !existsSync(join(dir, PUBLIC))) {
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    const pair = newPair();
    const tmp = `${secretFile}.tmp-${process.pid}`;
    writeFileSync(tmp, JSON.stringify({ keyId: pair.keyId, secretPem: pair.secretPem }), {
      mode: 0o600,
    });
    chmodSync(tmp, 0o600);
    renameSync(tmp, secretFile);
    writeFileSync(join(dir, PUBLIC), pair.publicText);
  }
  return loadPair(dir);
}

export function loadPair(dir) {
  const secret = JSON.parse(readFileSync(join(dir, SECRET), 'utf8'));
  return {
    keyId: secret.keyId,
    secretPem: secret.secretPem,
    publicText: readFileSync(join(dir, PUBLIC), 'utf8'),
  };
}

/**
 * The signature file's text for `data`. `prehash` true: algorithm "ED" over BLAKE2b-512 of the
 * data; false: "Ed" over the data itself. `badGlobal` spoils the trusted comment's signature.
 */
export function signatureText(pair, data, { trustedComment, prehash = true, badGlobal = false }) {
  const key = createPrivateKey(pair.secretPem);
  const keyId = Buffer.from(pair.keyId, 'hex');
  const message = prehash ? createHash('blake2b512').update(data).digest() : data;
  const sig = sign(null, message, key);
  const global = sign(null, Buffer.concat([sig, Buffer.from(trustedComment, 'utf8')]), key);
  if (badGlobal) global[0] ^= 0x01;
  return (
    'untrusted comment: signature from the berthlark update host\n' +
    Buffer.concat([Buffer.from(prehash ? 'ED' : 'Ed'), keyId, sig]).toString('base64') +
    '\n' +
    `trusted comment: ${trustedComment}\n` +
    global.toString('base64') +
    '\n'
  );
}

/** The public key's raw 32 bytes check: the text this signer wrote for `pair` names that key. */
export function publicKeyOf(pair) {
  return createPublicKey(createPrivateKey(pair.secretPem))
    .export({ format: 'der', type: 'spki' })
    .subarray(-32);
}
