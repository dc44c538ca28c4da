// Sends one flood report to the program's listener from the lan side of a harness pair, as a
// flood sensor on the boat's network would, with the vehicle's webhook secret as `k`. The
// secret comes from this run's cloud stand-in (signed in as the seeded account) and goes to
// curl on its standard input, so it appears on no command line and in no output. Prints the
// listener's HTTP status.
//
//   node fresh-water-flood.mjs NETNS_SCRIPT TARGET_HOST:PORT  (with the cloud suite's args on stdin)
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';

const [netns, target] = process.argv.slice(2);
const a = JSON.parse(readFileSync(0, 'utf8'));
const AUTH = 'http://127.0.0.1:9099/identitytoolkit.googleapis.com/v1';
const CLOUD = 'http://127.0.0.1:8787';

async function json(url, init) {
  const r = await fetch(url, init);
  if (!r.ok) throw new Error(`${new URL(url).pathname}: HTTP ${r.status}`);
  return r.json();
}

const { idToken } = await json(`${AUTH}/accounts:signInWithPassword?key=testbed`, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ email: a.email, password: a.password, returnSecureToken: true }),
});
const { secret } = await json(`${CLOUD}/api/webhooksecret?vid=${encodeURIComponent(a.vid)}`, {
  headers: { Authorization: `Bearer ${idToken}` },
});

const curl = spawn(
  netns,
  ['exec', 'lan', 'curl', '-sS', '-o', '/dev/null', '-w', '%{http_code}', '-X', 'POST', '-K', '-'],
  { stdio: ['pipe', 'pipe', 'inherit'] },
);
let out = '';
curl.stdout.on('data', (d) => (out += d));
curl.stdin.end(`url = "http://${target}/api/webhook/flood?k=${encodeURIComponent(secret)}"\n`);
curl.on('close', (code) => {
  console.log(out.trim() || `curl ended with ${code}`);
  process.exit(code === 0 && out.trim() === '200' ? 0 : 1);
});
