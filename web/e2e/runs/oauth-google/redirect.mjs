// Plays Google for the in-shell sign-in: reads the authorisation address the opener recorder
// got, checks it, then sends the browser's side of the redirect to the loopback listener — a
// GET of the page, then errors without the request's state (ignored), then the POST its script
// makes with the full address (the fragment carries an unsigned ID token for the request's nonce
// and client). Exits 1 with the reason on a fault.
//
//   node oauth-redirect.mjs RECORDER_FILE EMAIL
import { readFileSync } from 'node:fs';
import { request } from 'node:http';

const [file, email] = process.argv.slice(2);
const fail = (why) => {
  console.log(why);
  process.exit(1);
};

const lines = readFileSync(file, 'utf8').split('\n').filter(Boolean);
if (lines.length !== 1) fail(`the recorder got ${lines.length} links: ${lines.join(' ')}`);
const raw = lines[0];
const url = new URL(raw);
const q = url.searchParams;
if (url.pathname !== '/o/oauth2/v2/auth') fail(`path ${url.pathname}`);
if (!raw.includes('redirect_uri=http%3A%2F%2F127.0.0.1%3A14205%2F')) fail(`redirect_uri in ${raw}`);
if (!raw.includes('scope=email%20profile%20openid')) fail(`scope in ${raw}`);
if (q.get('response_type') !== 'id_token') fail(`response_type in ${raw}`);
for (const key of ['nonce', 'state']) {
  if (!/^[0-9a-f]{64}$/.test(q.get(key) ?? '')) fail(`${key} in ${raw}`);
}
if (!q.get('client_id')) fail(`client_id in ${raw}`);

const b64 = (v) => Buffer.from(JSON.stringify(v)).toString('base64url');
const claims = {
  sub: `e2e-${Date.now()}`,
  email,
  email_verified: true,
  nonce: q.get('nonce'),
  aud: q.get('client_id'),
};
const token = `${b64({ alg: 'none', typ: 'JWT' })}.${b64(claims)}.`;
const back = `http://127.0.0.1:14205/#id_token=${token}&state=${q.get('state')}&authuser=0`;

function send(method, path, body) {
  return new Promise((resolve, reject) => {
    const req = request(
      {
        host: '127.0.0.1',
        port: 14205,
        method,
        path,
        headers: { Host: '127.0.0.1:14205', 'Content-Type': 'text/plain;charset=UTF-8' },
      },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (c) => (text += c));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

const page = await send('GET', '/', undefined);
if (page.status !== 200) fail(`the page answered ${page.status}`);
if (
  !/^default-src 'none'; script-src 'sha256-[A-Za-z0-9+/=]+'; connect-src 'self'$/.test(
    page.headers['content-security-policy'] ?? '',
  )
) {
  fail(`the page policy: ${page.headers['content-security-policy']}`);
}
if (
  !page.text.includes('Authentication successful! You can close this tab and return to the app.')
) {
  fail(`the page text: ${page.text.slice(0, 300)}`);
}
// First what any page could make the browser post: errors without our state, which must leave
// the wait going, so that the real answer after them still signs in.
for (const foreign of [
  'http://127.0.0.1:14205/#error=x',
  `http://127.0.0.1:14205/#error=x&state=${'f'.repeat(64)}`,
  'http://127.0.0.1:14205/#error=%3Cb%3Eowned%3C%2Fb%3E',
]) {
  const r = await send('POST', '/__redirect', foreign);
  if (r.status !== 204) fail(`a foreign redirect answered ${r.status}`);
}
const posted = await send('POST', '/__redirect', back);
if (posted.status !== 204) fail(`the redirect answered ${posted.status}`);
