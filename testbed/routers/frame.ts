// The frame of the router stand-ins: each router is one vendor's model (state in memory) behind
// listeners of its own (http, https with a leaf of the run's test CA, https with a leaf of a CA
// nobody trusts), and one control API on a port of its own (README.md) injects faults by path
// or method (status and body, non-JSON, a closed connection, a delay, a hang), changes state and
// reads the request log. It listens on loopback or a harness address only. Its console output
// is method, path and status; the log it keeps redacts passwords, hashes, tokens and session ids.
import { execFileSync } from 'node:child_process';
import { appendFileSync, mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import type { AddressInfo, Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeChain } from '../lib/testCa.js';
import { redactHeaders, redact } from './redact.js';
import { CradlepointRouter, type CradlepointInit } from './cradlepoint/cradlepoint.js';
import { GlinetRouter, type GlinetInit } from './glinet/glinet.js';
import { PeplinkRouter, type PeplinkInit } from './peplink/peplink.js';

export { fingerprint, REDACTED, redact } from './redact.js';

export interface RouterRequest {
  httpMethod: string;
  path: string;
  query: URLSearchParams;
  contentType: string | null;
  /** Lower-case names; a repeated header's values joined by ", ". */
  headers: Record<string, string>;
  body: string;
  /** The listener's address the request came to. */
  localAddress: string;
}

export interface RouterReply {
  status: number;
  /** An object is sent as JSON; a text as it is. */
  body: unknown;
  contentType?: string;
  /** More response headers (`Set-Cookie`, `WWW-Authenticate`). */
  headers?: Record<string, string>;
  /** What the model made of the request, for the log ("login ok", "denied", ...). */
  outcome?: string;
  /** Close the connection without an answer (a router that is down or has moved). */
  close?: boolean;
}

/** One vendor's router: what the frame asks of a model. */
export interface RouterModel {
  readonly vendor: string;
  handle(req: RouterRequest): RouterReply;
  /** The name faults match: a JSON-RPC method, or "module.method" of a `call`. */
  methodOf(req: RouterRequest): string | null;
  /** The request's parameters for the log, before redaction. */
  paramsOf(req: RouterRequest): unknown;
  /** The state, without secrets. */
  state(): Record<string, unknown>;
  setState(patch: Record<string, unknown>): void;
  reset(): void;
}

export type Tls = 'trusted' | 'untrusted';

export interface ListenerInit {
  address: string;
  port: number;
  tls?: Tls;
}

export type RouterInit = { name?: string; listen: ListenerInit[] } & (
  | ({ vendor: 'glinet' } & GlinetInit)
  | ({ vendor: 'peplink' } & PeplinkInit)
  | ({ vendor: 'cradlepoint' } & CradlepointInit)
);

export interface Fault {
  /** A router's name; every router when absent. */
  router?: string;
  /** A request path ("/rpc", "/api/router/login"). */
  path?: string;
  /** A JSON-RPC method, or "module.method" of a `call` ("modem.get_status"). */
  method?: string;
  /** Answer with this status and body instead (an object as JSON, a text as it is). */
  status?: number;
  body?: unknown;
  contentType?: string;
  /** Close the connection without an answer. */
  close?: boolean;
  /** Hold the answer this long first. */
  delayMs?: number;
  /** Never answer. */
  hang?: boolean;
  /** How many requests it takes (1 by default; 0 for all). */
  times?: number;
  /** How many matching requests it lets through first (0). */
  skip?: number;
}

export interface LogEntry {
  seq: number;
  /** When the request was answered (or given up), in milliseconds since the epoch. */
  at: number;
  router: string;
  listener: string;
  httpMethod: string;
  path: string;
  method: string | null;
  params: unknown;
  /**
   * The request's `Cookie` and `Authorization`, each secret shown as its fingerprint
   * (`redact.ts`): "bauth=sha256:…", "Basic sha256:…". Absent headers are left out.
   */
  headers: Record<string, string>;
  status: number | null;
  outcome: string;
}

export interface RoutersOptions {
  routers: RouterInit[];
  controlHost?: string;
  /** 0 for a free port. */
  controlPort?: number;
  /** Where the certificates are made (a temporary folder when absent). */
  certDir?: string;
  quiet?: boolean;
  /** JSON lines of the (redacted) request log. */
  logFile?: string;
}

/** Loopback, or the test harness's subnet. */
export function addressAllowed(address: string): boolean {
  const m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(address);
  if (!m || m.slice(1).some((p) => Number(p) > 255)) return false;
  if (m[1] === '127' || (m[1] === '10' && m[2] === '213')) return true;
  // A router's own LAN address (192.168.8.1) only on the lan side of a harness pair, where it
  // exists because the harness put it there.
  return m[1] === '192' && m[2] === '168' && onHarnessLanSide();
}

function onHarnessLanSide(): boolean {
  const netns = fileURLToPath(new URL('../../scripts/netns', import.meta.url));
  try {
    execFileSync(netns, ['guard', '--lan'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

function makeModel(init: RouterInit): RouterModel {
  switch (init.vendor) {
    case 'glinet':
      return new GlinetRouter(init);
    case 'peplink':
      return new PeplinkRouter(init);
    case 'cradlepoint':
      return new CradlepointRouter(init);
    default:
      throw new Error(
        `no router stand-in for vendor ${String((init as { vendor: unknown }).vendor)}`,
      );
  }
}

interface Router {
  name: string;
  model: RouterModel;
  listeners: { address: string; port: number; tls: Tls | null }[];
}

export class RoutersStandIn {
  readonly routers: Router[] = [];
  /** The CA files: the one a run trusts, and the one nobody does. */
  ca = { trusted: '', untrusted: '' };
  controlUrl = '';
  private faults: (Fault & { times: number })[] = [];
  private log: LogEntry[] = [];
  private seq = 0;
  private servers: http.Server[] = [];
  private sockets = new Set<Socket>();

  private constructor(private readonly options: RoutersOptions) {}

  static async start(options: RoutersOptions): Promise<RoutersStandIn> {
    const stand = new RoutersStandIn(options);
    try {
      await stand.listen();
    } catch (e) {
      await stand.stop();
      throw e;
    }
    return stand;
  }

  private async listen(): Promise<void> {
    const o = this.options;
    const addresses = o.routers.flatMap((r) => r.listen.map((l) => l.address));
    for (const a of [...addresses, o.controlHost ?? '127.0.0.1']) {
      if (!addressAllowed(a)) {
        throw new Error(
          `the router stand-ins listen on loopback or a harness address only, not ${a}`,
        );
      }
    }
    const tlsWanted = o.routers.some((r) => r.listen.some((l) => l.tls));
    let tls: Record<Tls, { key: Buffer; cert: Buffer }> | null = null;
    if (tlsWanted) {
      const dir = o.certDir ?? mkdtempSync(join(tmpdir(), 'bl-routers-'));
      mkdirSync(dir, { recursive: true });
      const names = { ips: [...new Set([...addresses, '127.0.0.1'])], dns: ['localhost'] };
      const trusted = makeChain(dir, 'routers', names);
      const untrusted = makeChain(dir, 'stranger', names);
      this.ca = { trusted: trusted.ca, untrusted: untrusted.ca };
      const read = (c: { key: string; cert: string }) => ({
        key: readFileSync(c.key),
        cert: readFileSync(c.cert),
      });
      tls = { trusted: read(trusted), untrusted: read(untrusted) };
    }
    o.routers.forEach((init, i) => {
      const router: Router = {
        name: init.name ?? `${init.vendor}-${i + 1}`,
        model: makeModel(init),
        listeners: [],
      };
      this.routers.push(router);
    });
    for (const [i, init] of o.routers.entries()) {
      const router = this.routers[i] as Router;
      for (const l of init.listen) {
        const kind = l.tls ? `https-${l.tls}` : 'http';
        const handler = (req: http.IncomingMessage, res: http.ServerResponse) =>
          this.serve(router, kind, req, res);
        const server =
          l.tls && tls ? https.createServer(tls[l.tls], handler) : http.createServer(handler);
        const port = await this.bind(server, l.address, l.port);
        router.listeners.push({ address: l.address, port, tls: l.tls ?? null });
      }
    }
    const control = http.createServer((req, res) => this.control(req, res));
    const host = o.controlHost ?? '127.0.0.1';
    const port = await this.bind(control, host, o.controlPort ?? 0);
    this.controlUrl = `http://${host}:${port}`;
  }

  private bind(server: http.Server, address: string, port: number): Promise<number> {
    this.servers.push(server);
    // Idle connections stay open until the client ends them: a server that closes one just as
    // a client reuses it resets that request, a race the suites would lose on a slow machine.
    server.keepAliveTimeout = 0;
    server.on('connection', (s: Socket) => {
      this.sockets.add(s);
      s.on('close', () => this.sockets.delete(s));
    });
    return new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, address, () => resolve((server.address() as AddressInfo).port));
    });
  }

  async stop(): Promise<void> {
    for (const s of this.sockets) s.destroy();
    await Promise.all(
      this.servers.map((s) => new Promise<void>((resolve) => s.close(() => resolve()))),
    );
  }

  reset(): void {
    for (const r of this.routers) r.model.reset();
    this.faults = [];
    this.log = [];
    this.seq = 0;
  }

  addFault(f: Fault): void {
    this.faults.push({ ...f, times: f.times ?? 1 });
  }

  requests(): LogEntry[] {
    return this.log.map((e) => ({ ...e }));
  }

  routerNamed(name: string | undefined): Router {
    const r = name === undefined ? this.routers[0] : this.routers.find((x) => x.name === name);
    if (!r) throw new Error(`no router ${String(name)}`);
    return r;
  }

  private takeFault(router: Router, path: string, method: string | null): Fault | null {
    const i = this.faults.findIndex(
      (f) =>
        (f.router === undefined || f.router === router.name) &&
        (f.path === undefined || f.path === path) &&
        (f.method === undefined || f.method === method),
    );
    if (i < 0) return null;
    const f = this.faults[i] as Fault & { times: number };
    if (f.skip) {
      f.skip -= 1;
      return null;
    }
    if (f.times > 0) {
      f.times -= 1;
      if (f.times === 0) this.faults.splice(i, 1);
    }
    return f;
  }

  private record(entry: Omit<LogEntry, 'seq' | 'at'>): void {
    const full = { seq: ++this.seq, at: Date.now(), ...entry };
    this.log.push(full);
    if (this.options.logFile) appendFileSync(this.options.logFile, JSON.stringify(full) + '\n');
    if (!this.options.quiet) {
      console.log(`${entry.httpMethod} ${entry.path} ${entry.status ?? '-'}`);
    }
  }

  private serve(
    router: Router,
    listener: string,
    req: http.IncomingMessage,
    res: http.ServerResponse,
  ): void {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const url = new URL(req.url ?? '/', 'http://router');
      const headers: Record<string, string> = {};
      for (const [name, value] of Object.entries(req.headers)) {
        if (value !== undefined) headers[name] = Array.isArray(value) ? value.join(', ') : value;
      }
      const request: RouterRequest = {
        httpMethod: req.method ?? 'GET',
        path: url.pathname,
        query: url.searchParams,
        contentType: req.headers['content-type'] ?? null,
        headers,
        body: Buffer.concat(chunks).toString('utf8'),
        localAddress: req.socket.localAddress ?? '',
      };
      const method = router.model.methodOf(request);
      const base = {
        router: router.name,
        listener,
        httpMethod: request.httpMethod,
        path: request.path,
        method,
        params: redact(router.model.paramsOf(request)),
        headers: redactHeaders(headers),
      };
      const fault = this.takeFault(router, request.path, method);
      if (fault?.hang) {
        this.record({ ...base, status: null, outcome: 'hang' });
        return;
      }
      if (fault?.close) {
        this.record({ ...base, status: null, outcome: 'closed' });
        req.socket.destroy();
        return;
      }
      const answer = () => {
        let reply: RouterReply;
        if (fault && (fault.status !== undefined || fault.body !== undefined)) {
          reply = { status: fault.status ?? 200, body: fault.body ?? '', outcome: 'fault' };
          if (fault.contentType) reply.contentType = fault.contentType;
        } else {
          reply = router.model.handle(request);
        }
        if (reply.close) {
          this.record({ ...base, status: null, outcome: reply.outcome ?? 'closed' });
          req.socket.destroy();
          return;
        }
        const isText = typeof reply.body === 'string';
        const body = isText ? (reply.body as string) : JSON.stringify(reply.body);
        res.writeHead(reply.status, {
          ...reply.headers,
          'Content-Type': reply.contentType ?? (isText ? 'text/html' : 'application/json'),
        });
        res.end(body);
        this.record({ ...base, status: reply.status, outcome: reply.outcome ?? '' });
      };
      if (fault?.delayMs) setTimeout(answer, fault.delayMs);
      else answer();
    });
  }

  private control(req: http.IncomingMessage, res: http.ServerResponse): void {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const send = (status: number, value: unknown) => {
        res.writeHead(status, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(value));
      };
      try {
        const text = Buffer.concat(chunks).toString('utf8');
        const body = (text ? JSON.parse(text) : {}) as Record<string, unknown>;
        const route = `${req.method} ${(req.url ?? '').split('?')[0]}`;
        switch (route) {
          case 'GET /__testbed/health':
            return send(200, {
              ok: true,
              routers: this.routers.map((r) => ({
                name: r.name,
                vendor: r.model.vendor,
                listeners: r.listeners,
              })),
              ca: this.ca,
            });
          case 'POST /__testbed/reset':
            this.reset();
            return send(200, {});
          case 'GET /__testbed/state':
            return send(200, {
              routers: this.routers.map((r) => ({ name: r.name, ...r.model.state() })),
            });
          case 'POST /__testbed/state': {
            const { router, ...patch } = body;
            const r = this.routerNamed(router as string | undefined);
            r.model.setState(patch);
            return send(200, { name: r.name, ...r.model.state() });
          }
          case 'POST /__testbed/faults':
            this.addFault(body as Fault);
            return send(200, {});
          case 'DELETE /__testbed/faults':
            this.faults = [];
            return send(200, {});
          case 'GET /__testbed/requests':
            return send(200, { requests: this.requests() });
          default:
            return send(404, { error: `no control route ${route}` });
        }
      } catch (e) {
        send(400, { error: e instanceof Error ? e.message : String(e) });
      }
    });
  }
}
