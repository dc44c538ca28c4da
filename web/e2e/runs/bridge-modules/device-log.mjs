// Checks the device stand-in's log after the bridge modules suite: "/auth" came as a GET with
// Accept "*/*" and no Content-Type, the POST to "/post" carried its headers and UTF-8 body byte
// for byte, and nothing asked for "/x" (the page policy refused it before any connection).
//   node bridge-device-log.mjs LOG
import { readFileSync } from 'node:fs';

const entries = readFileSync(process.argv[2], 'utf8')
  .split('\n')
  .filter(Boolean)
  .map((l) => JSON.parse(l));
const requests = entries.filter((e) => e.type === 'request');
const problems = [];
const header = (r, name) =>
  r.headers
    .filter((h) => h.toLowerCase().startsWith(`${name.toLowerCase()}:`))
    .map((h) => h.slice(name.length + 1).trim());

const auth = requests.filter((r) => r.requestLine.split(' ')[1] === '/auth');
if (auth.length !== 1) problems.push(`${auth.length} requests for /auth`);
for (const r of auth) {
  if (!r.requestLine.startsWith('GET ')) problems.push(`/auth came as ${r.requestLine}`);
  if (JSON.stringify(header(r, 'Accept')) !== '["*/*"]')
    problems.push(`/auth Accept ${JSON.stringify(header(r, 'Accept'))}`);
  if (header(r, 'Content-Type').length) problems.push('/auth carried a Content-Type');
}

const body = '{"id":1,"src":"e2e","text":"grüß"}';
const post = requests.filter((r) => r.requestLine.split(' ')[1] === '/post');
if (post.length !== 1) problems.push(`${post.length} requests for /post`);
for (const r of post) {
  if (!r.requestLine.startsWith('POST ')) problems.push(`/post came as ${r.requestLine}`);
  for (const line of ['Content-Type: application/json', 'X-Berthlark-Test: two']) {
    if (!r.headers.includes(line))
      problems.push(`no header line "${line}" in ${JSON.stringify(r.headers)}`);
  }
  const sent = Buffer.from(body, 'utf8');
  if (!Buffer.from(r.bodyBase64, 'base64').equals(sent))
    problems.push(`body ${JSON.stringify(r.body)}`);
  if (JSON.stringify(header(r, 'Content-Length')) !== JSON.stringify([String(sent.length)])) {
    problems.push(`Content-Length ${JSON.stringify(header(r, 'Content-Length'))}`);
  }
}

if (requests.some((r) => r.requestLine.split(' ')[1] === '/x'))
  problems.push('a request for /x arrived');
const conns = entries.filter((e) => e.type === 'connection').length;
if (conns !== requests.length)
  problems.push(`${conns} connections for ${requests.length} requests`);

if (problems.length) {
  console.log(problems.join('; '));
  process.exit(1);
}
