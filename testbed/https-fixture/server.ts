// HTTPS fixture for the web view's fetch: a test CA and its leaf for 127.0.0.1, made with
// openssl at start, and the listeners the fetch checks need.
//
//   node --import tsx https-fixture/server.ts --dir DIR [--https-port P] [--serve PREFIX=FOLDER]
//                                                                           (from testbed/)
//
// Listeners, all on 127.0.0.1 with ports the system picks (--https-port fixes that of "https"):
//   https      leaf of the test CA (DIR/ca.pem); the routes below
//   plain      plain http; "/json"
//   untrusted  leaf of a second CA that nobody trusts; "/json"
//   control    like https, not logged: "GET /log" answers the log so far as a JSON array
// Routes of "https":
//   /json        200 JSON {"fixture":"berthlark","n":42,"text":"Grüße"}, header X-Fixture: json
//   /echo        200 "echoed" (the request is in the log, body and all)
//   /to-https    302 to /json               /to-http   302 to http://127.0.0.1:<plain>/json
//   /see-other   303 to /echo               /temporary 307 to /echo
//   /cross       302 to https://localhost:<https>/echo (another origin, same server)
//   /loop        302 to /loop
//   /silent      reads the request, never answers
//   /big         5 MiB of deterministic bytes (their SHA-256 is in the ready line)
// With --serve, "https" and "plain" also serve the files of FOLDER under PREFIX (for example
// /hub/latest/), read at each request, so a test rewrites them as it goes; a name listed in
// FOLDER/.redirects.json ({"NAME": "LOCATION"}) answers 302 to LOCATION instead.
//
// Ready: one JSON line on standard output, also written to DIR/fixture.json:
//   {"ready":true,"https":P,"plain":P,"untrusted":P,"control":P,"ca":FILE,"log":FILE,
//    "bigSha256":HEX,"bigBytes":N}
// The log (DIR/log.jsonl, JSON lines): {"kind":"connection"|"close","listener","conn"} for each
// connection, {"kind":"request","listener","conn","method","path","headers":[[name,value],...],
// "bodyBase64"} for each request, headers as sent (names in their case, in order, values' bytes
// read as UTF-8).
import { createHash } from 'node:crypto';
import { appendFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import type { AddressInfo, Socket } from 'node:net';
import { join } from 'node:path';
import { makeChain as makeTestChain } from '../lib/testCa.js';

type Listener = 'https' | 'plain' | 'untrusted' | 'control';

function option(argv: string[], name: string): string | undefined {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : undefined;
}

const argv = process.argv.slice(2);
const dir = option(argv, '--dir');
if (!dir) throw new Error('usage: server.ts --dir DIR [--https-port P] [--serve PREFIX=FOLDER]');
const httpsPort = Number(option(argv, '--https-port') ?? 0);
const serveSpec = option(argv, '--serve');
const served = serveSpec
  ? {
      prefix: serveSpec.slice(0, serveSpec.indexOf('=')),
      folder: serveSpec.slice(serveSpec.indexOf('=') + 1),
    }
  : null;
mkdirSync(dir, { recursive: true });
const logFile = join(dir, 'log.jsonl');
writeFileSync(logFile, '');

const makeChain = (name: string) => makeTestChain(dir, name);

function big(bytes: number): Buffer {
  const out = Buffer.alloc(bytes);
  let x = 0x2545f491;
  for (let i = 0; i < bytes; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

const BIG = big(5 * 1024 * 1024);
const entries: object[] = [];
function log(entry: object): void {
  entries.push(entry);
  appendFileSync(logFile, JSON.stringify(entry) + '\n');
}

// Connection ids by listener and peer port (a request's socket may be the TLS wrapper).
const connIds = new Map<string, number>();
let nextConn = 0;
function track(listener: Listener, socket: Socket): void {
  if (listener === 'control') return;
  const key = `${listener}:${socket.remotePort}`;
  const conn = ++nextConn;
  connIds.set(key, conn);
  log({ kind: 'connection', listener, conn });
  socket.on('close', () => log({ kind: 'close', listener, conn }));
}

// Node reads header bytes as Latin-1; the log shows the bytes as UTF-8, as the program sends them.
function pairs(raw: string[]): [string, string][] {
  const utf8 = (s: string) => Buffer.from(s, 'latin1').toString('utf8');
  const out: [string, string][] = [];
  for (let i = 0; i + 1 < raw.length; i += 2) {
    out.push([raw[i] as string, utf8(raw[i + 1] as string)]);
  }
  return out;
}

const ports = { https: 0, plain: 0, untrusted: 0, control: 0 };

function handler(listener: Listener) {
  return (req: http.IncomingMessage, res: http.ServerResponse) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const path = req.url ?? '/';
      if (listener === 'control') {
        if (path === '/log') {
          res.writeHead(200, { 'Content-Type': 'application/json' });
          res.end(JSON.stringify(entries));
        } else {
          res.writeHead(404).end();
        }
        return;
      }
      log({
        kind: 'request',
        listener,
        conn: connIds.get(`${listener}:${req.socket.remotePort}`) ?? 0,
        method: req.method,
        path,
        headers: pairs(req.rawHeaders),
        bodyBase64: Buffer.concat(chunks).toString('base64'),
      });
      route(listener, path.split('?')[0] ?? path, res);
    });
  };
}

function redirect(res: http.ServerResponse, status: number, location: string): void {
  res.writeHead(status, { Location: location, 'Content-Type': 'text/plain' });
  res.end(`see ${location}`);
}

// A file of the served folder, a redirect listed for it, or false when the path is not one.
function serveFile(path: string, res: http.ServerResponse): boolean {
  if (!served || !path.startsWith(served.prefix)) return false;
  const name = path.slice(served.prefix.length);
  if (name === '' || name.includes('/') || name.startsWith('.')) return false;
  let redirects: Record<string, string> = {};
  try {
    redirects = JSON.parse(readFileSync(join(served.folder, '.redirects.json'), 'utf8'));
  } catch {
    // none listed
  }
  const to = redirects[name];
  if (to) {
    redirect(res, 302, to);
    return true;
  }
  let bytes: Buffer;
  try {
    bytes = readFileSync(join(served.folder, name));
  } catch {
    return false;
  }
  res.writeHead(200, {
    'Content-Type': 'application/octet-stream',
    'Content-Length': bytes.length,
  });
  res.end(bytes);
  return true;
}

function route(listener: Listener, path: string, res: http.ServerResponse): void {
  if ((listener === 'https' || listener === 'plain') && serveFile(path, res)) return;
  const json = () => {
    res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'X-Fixture': 'json' });
    res.end(JSON.stringify({ fixture: 'berthlark', n: 42, text: 'Grüße' }));
  };
  if (listener !== 'https') {
    if (path === '/json') return json();
    res.writeHead(404).end();
    return;
  }
  switch (path) {
    case '/json':
      return json();
    case '/echo':
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end('echoed');
      return;
    case '/to-https':
      return redirect(res, 302, '/json');
    case '/to-http':
      return redirect(res, 302, `http://127.0.0.1:${ports.plain}/json`);
    case '/see-other':
      return redirect(res, 303, '/echo');
    case '/temporary':
      return redirect(res, 307, '/echo');
    case '/cross':
      return redirect(res, 302, `https://localhost:${ports.https}/echo`);
    case '/loop':
      return redirect(res, 302, '/loop');
    case '/silent':
      return; // the socket stays open until the client goes away
    case '/big':
      res.writeHead(200, {
        'Content-Type': 'application/octet-stream',
        'Content-Length': BIG.length,
      });
      res.end(BIG);
      return;
    default:
      res.writeHead(404).end();
  }
}

function listen(server: http.Server | https.Server, listener: Listener, port = 0): Promise<number> {
  server.on('connection', (socket: Socket) => track(listener, socket));
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve((server.address() as AddressInfo).port));
  });
}

const trusted = makeChain('trusted');
const stranger = makeChain('untrusted');
const tls = (c: { key: string; cert: string }) => ({
  key: readFileSync(c.key),
  cert: readFileSync(c.cert),
});

ports.https = await listen(https.createServer(tls(trusted), handler('https')), 'https', httpsPort);
ports.plain = await listen(http.createServer(handler('plain')), 'plain');
ports.untrusted = await listen(
  https.createServer(tls(stranger), handler('untrusted')),
  'untrusted',
);
ports.control = await listen(https.createServer(tls(trusted), handler('control')), 'control');

const ready = {
  ready: true,
  ...ports,
  ca: trusted.ca,
  log: logFile,
  bigSha256: createHash('sha256').update(BIG).digest('hex'),
  bigBytes: BIG.length,
};
writeFileSync(join(dir, 'fixture.json'), JSON.stringify(ready));
console.log(JSON.stringify(ready));
for (const sig of ['SIGTERM', 'SIGINT'] as const) process.on(sig, () => process.exit(0));
