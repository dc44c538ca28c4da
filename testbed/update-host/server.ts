// The update host: the update manifest, the packages and the downloads page over https on
// 127.0.0.1:8443 (a leaf of a test CA made at start; the program trusts it through
// BERTHLARK_TEST_CA_FILE), and a control API on plain http 127.0.0.1:8449.
//
//   node --import tsx update-host/server.ts --dir DIR [--key-dir KEYS] [--port P] [--control-port P]
//                                                                              (from testbed/)
//
// KEYS holds the signing pair (make-key; default $BL_BUILD_DIR/update-key, else
// build/native/update-key): the same folder the local deployment's public key is read from.
// Routes: "GET /stable/latest.json" (404 until a release is published), "GET /packages/<name>",
// "GET /download" (the downloads page).
// Control (`/__testbed/`):
//   POST release {version, minSupportedVersion?, criticalNote?, notes?, platforms?, package?,
//                 name?, sign}   publishes; `platforms` lists the keys (default linux-x86_64 and
//                 linux-aarch64) or maps each to {url} to override its address; `package` is
//                 Base64 (default a small fixed file); `name` the package's file name. `sign`:
//                 "good" | "none" | "wrong-key" | "tampered" | "bad-global" | "legacy-Ed" |
//                 "comment-version:<v>". Answers {url, bytes}.
//   POST faults {truncateAt?, noContentLength?, status?, stallMs?, contentLength?}  for package
//                 answers: cut after N bytes, no Content-Length (chunked), another status, a wait
//                 before the body, a declared length of its own (only the head is sent)
//   GET requests  every request so far {method, path, headers}
//   POST reset    no release, no faults, an empty log
//   GET health
// Ready: one JSON line {"ready":true,"ca":FILE,"port":P,"control":P}, also DIR/update-host.json.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import type { AddressInfo } from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeChain } from '../lib/testCa.js';
// @ts-expect-error plain JavaScript, shared with make-key and the configuration generator
import { ensurePair, newPair, signatureText } from './signer.mjs';

interface Pair {
  keyId: string;
  secretPem: string;
  publicText: string;
}
interface Faults {
  truncateAt?: number;
  noContentLength?: boolean;
  status?: number;
  stallMs?: number;
  contentLength?: number;
}
interface Release {
  manifest: Record<string, unknown>;
}

function option(argv: string[], name: string): string | undefined {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : undefined;
}

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const dir = option(argv, '--dir');
if (!dir)
  throw new Error('usage: server.ts --dir DIR [--key-dir KEYS] [--port P] [--control-port P]');
mkdirSync(dir, { recursive: true });
const keyDir = resolve(
  option(argv, '--key-dir') ??
    join(process.env.BL_BUILD_DIR ?? join(here, '../../build/native'), 'update-key'),
);
const pair: Pair = ensurePair(keyDir);
const port = Number(option(argv, '--port') ?? 8443);
const controlPort = Number(option(argv, '--control-port') ?? 8449);

// A small fixed package: what `release` serves when the test brings none.
const DEFAULT_PACKAGE = Buffer.from('#!/bin/sh\necho berthlark update stand-in\n');

let release: Release | null = null;
const packages = new Map<string, Buffer>();
let faults: Faults = {};
const requests: object[] = [];

function base(): string {
  return `https://127.0.0.1:${port}`;
}

type Body = Record<string, unknown>;

function publish(body: Body): { url: string; bytes: number } {
  const version = String(body.version ?? '');
  const sign = String(body.sign ?? 'good');
  const served =
    typeof body.package === 'string' ? Buffer.from(body.package, 'base64') : DEFAULT_PACKAGE;
  const name =
    typeof body.name === 'string' ? body.name : `berthlark-${version.trim().replace(/^[vV]/, '')}`;
  if (!/^[A-Za-z0-9._-]+$/.test(name)) throw new Error(`bad package name ${name}`);
  const url = `${base()}/packages/${name}`;
  let signedVersion = version.trim().replace(/^[vV]/, '');
  if (sign.startsWith('comment-version:')) signedVersion = sign.slice('comment-version:'.length);
  const comment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${name}\tversion:${signedVersion}`;
  let signature: string | null = null;
  switch (sign) {
    case 'none':
      break;
    case 'wrong-key':
      signature = signatureText(newPair(), served, { trustedComment: comment });
      break;
    case 'bad-global':
      signature = signatureText(pair, served, { trustedComment: comment, badGlobal: true });
      break;
    case 'legacy-Ed':
      signature = signatureText(pair, served, { trustedComment: comment, prehash: false });
      break;
    case 'good':
    case 'tampered':
      signature = signatureText(pair, served, { trustedComment: comment });
      break;
    default:
      if (!sign.startsWith('comment-version:')) throw new Error(`unknown sign ${sign}`);
      signature = signatureText(pair, served, { trustedComment: comment });
  }
  const bytes = Buffer.from(served);
  if (sign === 'tampered') {
    const at = Math.floor(bytes.length / 2);
    bytes.writeUInt8(bytes.readUInt8(at) ^ 0x01, at);
  }
  packages.set(name, bytes);

  const keys = body.platforms ?? ['linux-x86_64', 'linux-aarch64'];
  const platforms: Record<string, { url: string; signature?: string }> = {};
  const entry = (over?: { url?: string }) => {
    const e: { url: string; signature?: string } = { url: over?.url ?? url };
    if (signature !== null) e.signature = Buffer.from(signature).toString('base64');
    return e;
  };
  if (Array.isArray(keys)) for (const k of keys) platforms[String(k)] = entry();
  else
    for (const [k, v] of Object.entries(keys as Record<string, { url?: string }>))
      platforms[k] = entry(v);

  const manifest: Record<string, unknown> = {
    version,
    notes: typeof body.notes === 'string' ? body.notes : `Berthlark ${version.trim()}`,
    pub_date: new Date().toISOString(),
    platforms,
  };
  if (body.minSupportedVersion !== undefined)
    manifest.minSupportedVersion = body.minSupportedVersion;
  if (body.criticalNote !== undefined) manifest.criticalNote = body.criticalNote;
  release = { manifest };
  return { url, bytes: bytes.length };
}

function servePackage(bytes: Buffer, res: http.ServerResponse): void {
  const f = faults;
  const status = f.status ?? 200;
  const headers: Record<string, string | number> = { 'Content-Type': 'application/octet-stream' };
  if (f.contentLength !== undefined) headers['Content-Length'] = f.contentLength;
  else if (!f.noContentLength) headers['Content-Length'] = bytes.length;
  res.writeHead(status, headers);
  if (f.contentLength !== undefined) {
    // Only the head: a client that believes the length must refuse it before reading on.
    res.flushHeaders();
    setTimeout(() => res.destroy(), 30_000).unref();
    return;
  }
  const send = () => {
    if (f.truncateAt !== undefined && f.truncateAt < bytes.length) {
      res.write(bytes.subarray(0, f.truncateAt), () => res.destroy());
      return;
    }
    res.end(bytes);
  };
  if (f.stallMs) setTimeout(send, f.stallMs);
  else send();
}

const page = `<!doctype html><meta charset="utf-8"><title>Berthlark downloads</title>
<h1>Berthlark downloads</h1><p>The latest build of Berthlark for your computer.</p>`;

function site(req: http.IncomingMessage, res: http.ServerResponse): void {
  const path = (req.url ?? '/').split('?')[0] ?? '/';
  requests.push({ method: req.method, path, headers: req.headers });
  if (req.method !== 'GET') {
    res.writeHead(405).end();
    return;
  }
  if (path === '/stable/latest.json') {
    if (!release) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
    res.end(JSON.stringify(release.manifest));
    return;
  }
  if (path.startsWith('/packages/')) {
    const bytes = packages.get(path.slice('/packages/'.length));
    if (!bytes) {
      res.writeHead(404).end();
      return;
    }
    servePackage(bytes, res);
    return;
  }
  if (path === '/download') {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(page);
    return;
  }
  res.writeHead(404).end();
}

function json(res: http.ServerResponse, status: number, value: unknown): void {
  const text = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': text.length });
  res.end(text);
}

function control(req: http.IncomingMessage, res: http.ServerResponse): void {
  const chunks: Buffer[] = [];
  req.on('data', (c: Buffer) => chunks.push(c));
  req.on('end', () => {
    const path = (req.url ?? '/').split('?')[0];
    let body: Body = {};
    try {
      const text = Buffer.concat(chunks).toString('utf8');
      body = text ? (JSON.parse(text) as Body) : {};
    } catch {
      return json(res, 400, { error: 'not JSON' });
    }
    try {
      if (req.method === 'POST' && path === '/__testbed/release')
        return json(res, 200, publish(body));
      if (req.method === 'POST' && path === '/__testbed/faults') {
        faults = body as Faults;
        return json(res, 200, { ok: true });
      }
      if (req.method === 'GET' && path === '/__testbed/requests') return json(res, 200, requests);
      if (req.method === 'POST' && path === '/__testbed/reset') {
        release = null;
        packages.clear();
        faults = {};
        requests.length = 0;
        return json(res, 200, { ok: true });
      }
      if (req.method === 'GET' && path === '/__testbed/health') return json(res, 200, { ok: true });
      json(res, 404, { error: 'no such control route' });
    } catch (err) {
      json(res, 400, { error: (err as Error).message });
    }
  });
}

function listen(server: http.Server, p: number): Promise<number> {
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(p, '127.0.0.1', () => ok((server.address() as AddressInfo).port));
  });
}

const chain = makeChain(dir, 'update-host');
const tls = { key: readFileSync(chain.key), cert: readFileSync(chain.cert) };
const ports = {
  port: await listen(https.createServer(tls, site), port),
  control: await listen(http.createServer(control), controlPort),
};
const ready = { ready: true, ca: chain.ca, ...ports };
writeFileSync(join(dir, 'update-host.json'), JSON.stringify(ready));
console.log(JSON.stringify(ready));
for (const sig of ['SIGTERM', 'SIGINT'] as const) process.on(sig, () => process.exit(0));
