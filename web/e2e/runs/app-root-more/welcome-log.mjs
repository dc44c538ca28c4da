// Checks the cloud stand-in's request log after the app-root-more suite: the confirmed account
// asked for its welcome e-mail exactly once, signed in, and the held account never did.
//   node welcome-log.mjs SUITE_STDOUT
import { readFileSync } from 'node:fs';

const line = readFileSync(process.argv[2], 'utf8')
  .split('\n')
  .find((l) => l.startsWith('welcome-check '));
const [, confirmed, held] = /confirmed=(\S+) held=(\S+)/.exec(line ?? '') ?? [];
if (!confirmed || !held) {
  console.log('the suite printed no welcome-check line');
  process.exit(1);
}
const { requests } = await (await fetch('http://127.0.0.1:8787/__testbed/requests')).json();
const welcomes = requests.filter((r) => r.method === 'POST' && r.path === '/api/auth/welcome');
const from = (uid) => welcomes.filter((r) => r.uid === uid).map((r) => r.status);
const seen = { confirmed: from(confirmed), held: from(held) };
// A signed-in entry carries the uid the stand-in took from a verified Bearer token.
if (JSON.stringify(seen) !== JSON.stringify({ confirmed: [200], held: [] })) {
  console.log(`welcome requests by account: ${JSON.stringify(seen)}`);
  process.exit(1);
}
