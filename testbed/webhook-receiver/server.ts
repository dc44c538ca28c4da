// A loopback receiver for the cloud's outgoing webhooks: https with a leaf for a public-looking
// name, from a test CA made at start, and a plain-http control port for the suites.
//
//   node --import tsx webhook-receiver/server.ts --dir DIR [--port 8451] [--control 8457]
//                                                [--name hooks.example.test]   (from testbed/)
//
// Every request to the https port is answered with the status set last (200 at first) and
// logged as {method, path, headers, body}. Control, on http://127.0.0.1:<control>:
//   GET  /__control/requests          {requests: [...]}, oldest first
//   POST /__control/status {status}   the status later requests get
//   POST /__control/reset             forgets the log, answers 200 again
// Ready: DIR/receiver.json {port, control, name, ca} is written, then the line "ready".
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { join } from 'node:path';
import { makeChain } from '../lib/testCa.js';

export interface ReceivedRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: string;
}

function option(argv: string[], name: string, fallback?: string): string | undefined {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : fallback;
}

const argv = process.argv.slice(2);
const dir = option(argv, '--dir');
if (!dir) throw new Error('usage: server.ts --dir DIR [--port P] [--control P] [--name NAME]');
const port = Number(option(argv, '--port', '8451'));
const controlPort = Number(option(argv, '--control', '8457'));
const name = option(argv, '--name', 'hooks.example.test') ?? 'hooks.example.test';
mkdirSync(dir, { recursive: true });

const chain = makeChain(dir, 'webhook-receiver', { ips: ['127.0.0.1'], dns: [name] });
const MAX_BODY = 1 << 20;
let status = 200;
const received: ReceivedRequest[] = [];

function readBody(req: http.IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on('data', (c: Buffer) => {
      size += c.length;
      if (size <= MAX_BODY) chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function json(res: http.ServerResponse, code: number, body: unknown): void {
  const text = JSON.stringify(body);
  res.writeHead(code, {
    'Content-Type': 'application/json',
    'Content-Length': Buffer.byteLength(text),
  });
  res.end(text);
}

const hooks = https.createServer(
  { key: readFileSync(chain.key), cert: readFileSync(chain.cert) },
  (req, res) => {
    void readBody(req).then((body) => {
      received.push({ method: req.method ?? '', path: req.url ?? '/', headers: req.headers, body });
      json(res, status, { received: true });
    });
  },
);

const control = http.createServer((req, res) => {
  void readBody(req).then((text) => {
    const path = (req.url ?? '/').split('?')[0];
    if (req.method === 'GET' && path === '/__control/requests')
      return json(res, 200, { requests: received });
    if (req.method === 'POST' && path === '/__control/reset') {
      received.length = 0;
      status = 200;
      return json(res, 200, { ok: true });
    }
    if (req.method === 'POST' && path === '/__control/status') {
      let next: unknown;
      try {
        next = (JSON.parse(text) as { status?: unknown }).status;
      } catch {
        next = undefined;
      }
      if (typeof next !== 'number' || !Number.isInteger(next) || next < 200 || next > 599)
        return json(res, 400, { error: 'status must be 200..599' });
      status = next;
      return json(res, 200, { ok: true });
    }
    json(res, 404, { error: 'not found' });
  });
});

function listen(server: http.Server, p: number): Promise<void> {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(p, '127.0.0.1', () => resolve());
  });
}

await listen(hooks, port);
await listen(control, controlPort);
writeFileSync(
  join(dir, 'receiver.json'),
  JSON.stringify({ port, control: controlPort, name, ca: chain.ca }),
);
console.log('ready');
for (const sig of ['SIGTERM', 'SIGINT'] as const)
  process.on(sig, () => {
    hooks.closeAllConnections();
    control.closeAllConnections();
    process.exit(0);
  });
