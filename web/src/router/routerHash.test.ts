// The sign-in hashes against published vectors and against independent implementations:
// Node's crypto for the digests, openssl and busybox's mkpasswd for the crypt strings (spawned
// with argument arrays, passwords on standard input).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import {
  challengeAnswer,
  crypt,
  cryptRounds,
  md5,
  md5Hex,
  sha256,
  sha256Hex,
  sha512,
  sha512Hex,
} from './routerHash';

const hexOf = (b: Uint8Array) => Buffer.from(b).toString('hex');
const MILLION_A = 'a'.repeat(1_000_000);
const M448 = 'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq';
const M896 =
  'abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu';

describe('digests', () => {
  it.each([
    ['', 'd41d8cd98f00b204e9800998ecf8427e'],
    ['a', '0cc175b9c0f1b6a831c399e269772661'],
    ['abc', '900150983cd24fb0d6963f7d28e17f72'],
    ['message digest', 'f96b697d7cb7938d525a2f31aaf161d0'],
    ['abcdefghijklmnopqrstuvwxyz', 'c3fcd3d76192e4007dfb496cca67e13b'],
    [
      'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789',
      'd174ab98d277d9f5a5611c2c9f419d9f',
    ],
    ['1234567890'.repeat(8), '57edf4a22be3c955ac49da2e2107b67a'],
  ])('MD5 of the RFC 1321 message %j', (text, digest) => {
    expect(md5Hex(text)).toBe(digest);
  });

  it.each([
    ['abc', 'abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    ['448-bit', M448, '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1'],
    ['896-bit', M896, 'cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1'],
    ['million a', MILLION_A, 'cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0'],
  ])('SHA-256 of the FIPS 180-4 message %s', (_name, text, digest) => {
    expect(sha256Hex(text)).toBe(digest);
  });

  it.each([
    [
      'abc',
      'abc',
      'ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f',
    ],
    [
      '448-bit',
      M448,
      '204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445',
    ],
    [
      '896-bit',
      M896,
      '8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909',
    ],
    [
      'million a',
      MILLION_A,
      'e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b',
    ],
  ])('SHA-512 of the FIPS 180-4 message %s', (_name, text, digest) => {
    expect(sha512Hex(text)).toBe(digest);
  });

  it("Node's crypto agrees on every length from 0 to 300 bytes", () => {
    const bytes = Uint8Array.from({ length: 300 }, (_, i) => (i * 167 + 13) & 0xff);
    const wrong: string[] = [];
    for (let n = 0; n <= 300; n++) {
      const m = bytes.subarray(0, n);
      for (const [name, ours] of [
        ['md5', md5],
        ['sha256', sha256],
        ['sha512', sha512],
      ] as const) {
        if (hexOf(ours(m)) !== createHash(name).update(m).digest('hex')) wrong.push(`${name}:${n}`);
      }
    }
    expect(wrong).toEqual([]);
  });

  it('hex texts read the UTF-8 bytes of a text', () => {
    expect(sha256Hex('Grüße')).toBe(createHash('sha256').update('Grüße', 'utf8').digest('hex'));
  });
});

describe('crypt', () => {
  it.each([
    ['Hello world!', '$5$saltstring', '$5$saltstring$5B8vYYiY.CVt1RlTTf8KbXBH3hsxY/GNooZaBBGWEc5'],
    [
      'Hello world!',
      '$5$rounds=10000$saltstringsaltstring',
      '$5$rounds=10000$saltstringsaltst$3xv.VbSHBb41AL9AvLeujZkZRBAwqFMz2.opqey6IcA',
    ],
    [
      'Hello world!',
      '$6$saltstring',
      '$6$saltstring$svn8UoSVapNtMuq1ukKS4tPQd8iKwSMHWjl/O817G3uBnIFNjnQJuesI68u4OTLiBFdcbYEdFCoEOfaS35inz1',
    ],
    [
      'the minimum number is still observed',
      '$6$rounds=10$roundstoolow',
      '$6$rounds=1000$roundstoolow$kUMsbe306n21p9R.FRkW3IGn.S9NPN0x50YhH1xhLsPuWGsUSklZt58jaTfF4ZEQpyUNGc0dqbpBYYBaHHrsX.',
    ],
    ['Hello world!', '$1$saltstri', '$1$saltstri$YMyguxXMBpd2TEZ.vS/3q1'],
    ['Hello world!', '$1$rounds=5000$x', '$1$rounds=5$pw58PvLpI0vdyyf6ps2ly/'],
    [
      'pässwörd',
      '$5$abcdefghijklmnopqrst',
      '$5$abcdefghijklmnop$oJUHl0E.sWtLagpkiB0578fobIqGuCJIrtZGjzoAvp2',
    ],
  ])('%j under %s', (password, spec, result) => {
    expect(crypt(password, spec)).toBe(result);
  });

  it.each(['$2a$10$abc', '$7$x', 'plain', ''])(
    '%j is refused with its first four characters',
    (spec) => {
      expect(() => crypt('pw', spec)).toThrow(
        `Unsupported crypt salt (expected $1$/$5$/$6$): ${spec.slice(0, 4)}…`,
      );
    },
  );

  it.each([
    ['$5$abc', 5000],
    ['$6$rounds=10$abc', 1000],
    ['$6$rounds=123456$abc', 123456],
    ['$5$rounds=999999999999$abc', 5000], // ten digits or more: not a rounds prefix
    ['$6$rounds=999999999$ab', 999999999],
    ['$1$rounds=5000000$x', 1000],
  ])('%s computes %i rounds', (spec, rounds) => {
    expect(cryptRounds(spec)).toBe(rounds);
  });
});

describe('crypt against openssl and busybox', () => {
  const passwords = ['', 'hunter2 & co', 'Grüße, 船長 🛥️', 'x7'.repeat(100)];
  const specs: [string, string, string][] = [
    ['1', 'abcdefgh', '$1$abcdefgh'],
    ['1', 'abcdefghijkl', '$1$abcdefghijkl'],
    ['5', 'Ps4lt', '$5$Ps4lt'],
    ['5', 'rounds=1000$Ps4lt', '$5$rounds=1000$Ps4lt'],
    ['5', 'rounds=12345$Ps4lt', '$5$rounds=12345$Ps4lt'],
    ['6', 'Qs4ltQs4lt', '$6$Qs4ltQs4lt'],
    ['6', 'rounds=1000$Qs4ltQs4lt', '$6$rounds=1000$Qs4ltQs4lt'],
    ['6', 'rounds=12345$Qs4ltQs4lt', '$6$rounds=12345$Qs4ltQs4lt'],
  ];

  // Both references check the same pairs: ours are worked out once (the long settings take
  // seconds each on a loaded machine).
  const ours = new Map<string, string>();
  const ourCrypt = (p: string, spec: string): string => {
    const key = JSON.stringify([p, spec]);
    let out = ours.get(key);
    if (out === undefined) ours.set(key, (out = crypt(p, spec)));
    return out;
  };

  // openssl 3.0 prints "<NULL>" for an empty password under $5$ and $6$; busybox covers it.
  const opensslTakes = (alg: string, p: string) => alg === '1' || p !== '';

  it.each(specs)('openssl passwd -%s -salt %s', (alg, salt, spec) => {
    const taken = passwords.filter((p) => opensslTakes(alg, p));
    const out = execFileSync('openssl', ['passwd', `-${alg}`, '-salt', salt, '-stdin'], {
      input: taken.map((p) => p + '\n').join(''),
      encoding: 'utf8',
    });
    expect(taken.map((p) => ourCrypt(p, spec))).toEqual(out.trim().split('\n'));
  });

  // busybox's own crypt code, the password as a line on the descriptor it reads (-P 0); it
  // clamps rounds and cuts a $1$ salt at 8 as openssl does.
  const mkpasswdType = (alg: string) => (alg === '1' ? 'md5' : alg === '5' ? 'sha256' : 'sha512');
  it("busybox's mkpasswd, every password and setting", { timeout: 240_000 }, () => {
    const wrong: string[] = [];
    for (const [alg, salt, spec] of specs) {
      for (const p of passwords) {
        const out = execFileSync(
          'busybox',
          ['mkpasswd', '-P', '0', '-m', mkpasswdType(alg), '-S', salt],
          { input: p + '\n', encoding: 'utf8' },
        ).trim();
        if (ourCrypt(p, spec) !== out) wrong.push(`${spec} / password ${passwords.indexOf(p)}`);
      }
    }
    expect(wrong).toEqual([]);
  });
});

describe('challengeAnswer', () => {
  const cryptString = crypt('test-admin-pw', '$6$q8Zt1kPw');
  const text = `root:${cryptString}:1702345678`;

  it.each([
    ['sha256', '8e4f451d53ee33b223c3d5138d4802d6279cf966d4edc467fb2f393752e55e85'],
    [undefined, 'f5ed6b70b4fcccbf53f5fa4dd746b4bb'],
    ['SHA512', createHash('sha512').update(text).digest('hex')],
    ['sha1', createHash('md5').update(text).digest('hex')],
  ])('hash method %s', (method, answer) => {
    expect(challengeAnswer('root', cryptString, 1702345678, method)).toBe(answer);
  });

  it('a nonce given as text answers as the same number', () => {
    expect(challengeAnswer('root', cryptString, '1702345678', 'sha256')).toBe(
      challengeAnswer('root', cryptString, 1702345678, 'sha256'),
    );
  });
});
