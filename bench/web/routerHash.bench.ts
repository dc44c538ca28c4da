// The sign-in crypt runs on the page's one thread: $1$, $5$ and $6$ at their default rounds and
// at 100000 (the most a challenge may ask for), each against as many bare 64-byte digests as it
// hashes (SHA-crypt hashes about once per round, MD5-crypt 1000 times), in the same run.
import { bench, describe } from "vitest";
import { crypt, md5, sha256, sha512 } from "../../web/src/router/routerHash";

const PASSWORD = "Harbour-Admin 42";
const BLOCK = new Uint8Array(64).map((_, i) => i * 7);

function digests(hash: (b: Uint8Array) => Uint8Array, n: number): void {
  let x = BLOCK;
  for (let i = 0; i < n; i++) x = hash(x.length === 64 ? x : BLOCK);
}

for (const [name, spec, rounds, hash] of [
  ["$1$ (1000 rounds)", "$1$Bq7Lm2Xz", 1000, md5],
  ["$5$ default (5000 rounds)", "$5$Bq7Lm2XzBq7Lm2Xz", 5000, sha256],
  ["$6$ default (5000 rounds)", "$6$Bq7Lm2XzBq7Lm2Xz", 5000, sha512],
  ["$5$ rounds=100000", "$5$rounds=100000$Bq7Lm2Xz", 100_000, sha256],
  ["$6$ rounds=100000", "$6$rounds=100000$Bq7Lm2Xz", 100_000, sha512],
] as const) {
  describe(name, () => {
    bench(`crypt ${name}`, () => {
      crypt(PASSWORD, spec);
    });
    bench(`${rounds} bare 64-byte digests`, () => {
      digests(hash, rounds);
    });
  });
}
