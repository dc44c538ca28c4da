// The cloud API stand-in's framework: routes with their kind of authentication, CORS for the
// program's origins, injected faults, a request log without secrets, a virtual clock, an outbox,
// and the control API under /__testbed/ that the suites drive.
import http from 'node:http';
import { applyProjectConfig, clearAccounts } from '../../lib/authEmulator.js';
import { clearFirestore } from '../../lib/firestoreRest.js';
import { verifyBearer, type Caller } from './bearer.js';
import { Clock } from './clock.js';
import { HttpError, objectBody, RawReply, Reply } from './http.js';
import { Outbox } from './outbox.js';

export type AuthKind = 'user' | 'none';

export interface BaseContext {
  method: string;
  path: string;
  query: URLSearchParams;
  body: unknown;
  /** The body's bytes, unparsed: only on a route that declares `body: 'raw'`. */
  raw?: Buffer;
  headers: http.IncomingHttpHeaders;
  now(): number;
  api: CloudApi;
}

export interface UserContext extends BaseContext, Caller {}

export type ContextFor<K extends AuthKind> = K extends 'user' ? UserContext : BaseContext;
export type Handler<K extends AuthKind> = (ctx: ContextFor<K>) => unknown;

// A control call a route file adds under /__testbed/: the JSON object body in, a JSON answer out.
export type ControlHandler = (body: Record<string, unknown>) => unknown;

// A route that takes whatever body its caller sends (a device's webhook) reads at most
// `maxBytes` of it and neither parses nor logs it.
export interface IgnoredBody {
  maxBytes: number;
}

// What a route declares about its body: `raw` hands the bytes to the handler unparsed (and keeps
// them out of the log); `maxBody` raises or lowers the 1 MiB a request may carry.
export interface RouteOptions<K extends AuthKind> {
  auth: K;
  ignoreBody?: IgnoredBody;
  body?: 'raw';
  maxBody?: number;
}

interface Route {
  method: string;
  path: string;
  auth: AuthKind;
  ignoreBody?: IgnoredBody;
  rawBody: boolean;
  maxBody: number;
  handler: (ctx: BaseContext) => unknown;
}

export interface FaultRequest {
  match: { method?: string; path: string };
  times?: number;
  respond?: { status: number; body?: unknown; text?: string; contentType?: string };
  close?: boolean;
  delayMs?: number;
  hang?: boolean;
}

// What a route file keeps of one vehicle or one user outside the document store: asked by the
// purge and the account erasure, and by the holdings control.
export interface VehicleStore {
  holds(vid: string): boolean | Promise<boolean>;
  purge(vid: string): void | Promise<void>;
}

export interface UserStore {
  holds(uid: string): boolean | Promise<boolean>;
  erase(uid: string): void | Promise<void>;
}

export interface Fault extends FaultRequest {
  remaining: number;
}

export interface LogEntry {
  method: string;
  path: string;
  query: Record<string, string>;
  uid: string | null;
  status: number;
  body: unknown;
  fault?: string;
  /** Tile routes only: the request's Origin, which the page's fetch sends and the shell does not. */
  origin?: string;
}

const ALLOWED_ORIGINS = new Set([
  'berthlark://localhost',
  'http://localhost:5173',
  'http://127.0.0.1:5173',
]);
const MAX_BODY = 1 << 20;
// How far past its limit a body is read before the connection is dropped.
const MAX_DRAIN = 1 << 20;

// Values under these names never reach the log (compared without case).
const SECRET_NAMES = new Set([
  'password',
  'newpassword',
  // A router configuration backup carries its Wi-Fi keys and APN password.
  'backup',
  'secret',
  'code',
  'oobcode',
  'token',
  'idtoken',
  'refreshtoken',
  'key',
  'k',
  't',
]);

export function redact(v: unknown): unknown {
  if (Array.isArray(v)) return v.map(redact);
  if (v && typeof v === 'object') {
    const out: Record<string, unknown> = {};
    for (const [k, x] of Object.entries(v))
      out[k] = SECRET_NAMES.has(k.toLowerCase()) ? '<redacted>' : redact(x);
    return out;
  }
  return v;
}

function corsHeaders(origin: string | undefined): Record<string, string> {
  const h: Record<string, string> = { Vary: 'Origin' };
  if (origin && ALLOWED_ORIGINS.has(origin)) h['Access-Control-Allow-Origin'] = origin;
  return h;
}

function sendJson(
  res: http.ServerResponse,
  status: number,
  body: unknown,
  extra: Record<string, string> = {},
): void {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    ...extra,
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
  });
  res.end(text);
}

// Null when the body is longer than `limit`. The rest is still read (up to a bound), so the
// caller gets its 413 instead of a reset connection.
function readBody(req: http.IncomingMessage, limit: number): Promise<Buffer | null> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on('data', (c: Buffer) => {
      size += c.length;
      if (size > limit + MAX_DRAIN) {
        resolve(null);
        req.destroy();
        return;
      }
      if (size <= limit) chunks.push(c);
    });
    req.on('end', () => resolve(size > limit ? null : Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

export function parseFault(v: unknown): Fault {
  const f = objectBody(v) as Partial<FaultRequest>;
  const m = f.match;
  if (!m || typeof m !== 'object' || typeof m.path !== 'string' || !m.path.startsWith('/'))
    throw new HttpError(400, 'match.path required');
  if (m.method !== undefined && typeof m.method !== 'string')
    throw new HttpError(400, 'match.method must be text');
  const times = f.times ?? 1;
  if (!Number.isInteger(times) || times < 1)
    throw new HttpError(400, 'times must be a positive whole number');
  const kinds = [f.respond !== undefined, f.close === true, f.hang === true].filter(Boolean).length;
  if (kinds > 1) throw new HttpError(400, 'one of respond, close, hang');
  if (kinds === 0 && f.delayMs === undefined)
    throw new HttpError(400, 'a fault needs respond, close, hang or delayMs');
  if (f.respond !== undefined) {
    const s = f.respond.status;
    if (!Number.isInteger(s) || s < 200 || s > 599)
      throw new HttpError(400, 'respond.status must be 200..599');
  }
  if (
    f.delayMs !== undefined &&
    (!Number.isInteger(f.delayMs) || f.delayMs < 0 || f.delayMs > 60_000)
  ) {
    throw new HttpError(400, 'delayMs must be 0..60000');
  }
  return {
    ...f,
    match: { path: m.path, method: m.method?.toUpperCase() },
    times,
    remaining: times,
  };
}

export function pathMatches(pattern: string, path: string): boolean {
  return pattern.endsWith('*') ? path.startsWith(pattern.slice(0, -1)) : pattern === path;
}

export class CloudApi {
  readonly clock = new Clock();
  readonly outbox = new Outbox();
  private routes: Route[] = [];
  private controls = new Map<string, ControlHandler>();
  private resetHooks: (() => void)[] = [];
  private vehicleStores = new Map<string, VehicleStore>();
  private userStores = new Map<string, UserStore>();
  private faults: Fault[] = [];
  private log: LogEntry[] = [];
  private hung = new Set<http.ServerResponse>();

  route<K extends AuthKind>(
    method: string,
    path: string,
    opts: RouteOptions<K>,
    handler: Handler<K>,
  ): void {
    const m = method.toUpperCase();
    if (this.routes.some((r) => r.method === m && r.path === path))
      throw new Error(`route ${m} ${path} defined twice`);
    this.routes.push({
      method: m,
      path,
      auth: opts.auth,
      ignoreBody: opts.ignoreBody,
      rawBody: opts.body === 'raw',
      maxBody: opts.maxBody ?? MAX_BODY,
      handler: handler as (ctx: BaseContext) => unknown,
    });
  }

  // A control call of a route file, at `/__testbed/<path>`.
  controlRoute(method: string, path: string, handler: ControlHandler): void {
    const key = `${method.toUpperCase()} /__testbed/${path.replace(/^\/+|\/+$/g, '')}`;
    if (this.controls.has(key)) throw new Error(`control ${key} defined twice`);
    this.controls.set(key, handler);
  }

  // Route state that `POST /__testbed/reset` must clear.
  onReset(fn: () => void): void {
    this.resetHooks.push(fn);
  }

  // State kept per vehicle: removed by the vehicle purge.
  vehicleData(name: string, store: VehicleStore): void {
    if (this.vehicleStores.has(name)) throw new Error(`vehicle store ${name} defined twice`);
    this.vehicleStores.set(name, store);
  }

  // State kept per user: removed when the account is erased.
  userData(name: string, store: UserStore): void {
    if (this.userStores.has(name)) throw new Error(`user store ${name} defined twice`);
    this.userStores.set(name, store);
  }

  async purgeVehicle(vid: string): Promise<void> {
    for (const store of this.vehicleStores.values()) await store.purge(vid);
  }

  async eraseUser(uid: string): Promise<void> {
    for (const store of this.userStores.values()) await store.erase(uid);
  }

  /** The names of the stores still holding anything of the vehicle or the user. */
  async holdings(vid: string | null, uid: string | null): Promise<string[]> {
    const out: string[] = [];
    if (vid !== null)
      for (const [name, store] of this.vehicleStores) if (await store.holds(vid)) out.push(name);
    if (uid !== null)
      for (const [name, store] of this.userStores) if (await store.holds(uid)) out.push(name);
    return [...new Set(out)].sort();
  }

  async reset(emulators: boolean): Promise<void> {
    for (const fn of this.resetHooks) fn();
    this.faults = [];
    this.log = [];
    this.outbox.clear();
    this.clock.reset();
    for (const res of this.hung) res.destroy();
    this.hung.clear();
    if (emulators) {
      await Promise.all([clearFirestore(), clearAccounts()]);
      await applyProjectConfig();
    }
  }

  // Answers still held open by `hang` faults (ended on reset and on shutdown).
  dropHung(): void {
    for (const res of this.hung) res.destroy();
    this.hung.clear();
  }

  // The route a request goes to: exact paths first, then prefix routes ("/tiles/*"); `known`
  // tells a wrong method (405) from an unknown path (404).
  private routeFor(method: string, path: string): { route?: Route; known: boolean } {
    let candidates = this.routes.filter((r) => r.path === path);
    if (!candidates.length)
      candidates = this.routes.filter((r) => r.path.endsWith('*') && pathMatches(r.path, path));
    return { route: candidates.find((r) => r.method === method), known: candidates.length > 0 };
  }

  async handle(req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const method = (req.method ?? 'GET').toUpperCase();
    const path = url.pathname;
    const { route, known } = this.routeFor(method, path);
    const raw = await readBody(req, route?.maxBody ?? MAX_BODY);
    if (raw === null) {
      sendJson(res, 413, { error: 'body too large' }, corsHeaders(req.headers.origin));
      return;
    }
    if (path.startsWith('/__testbed/')) {
      await this.control(method, path, raw, res);
      return;
    }

    const cors = corsHeaders(req.headers.origin);
    let body: unknown;
    let bodyOk = true;
    if (raw.length > 0 && !route?.rawBody) {
      try {
        body = JSON.parse(raw.toString('utf8'));
      } catch {
        bodyOk = false;
      }
    }
    const entry: LogEntry = {
      method,
      path,
      query: redact(Object.fromEntries(url.searchParams)) as Record<string, string>,
      uid: null,
      status: 0,
      body: route?.rawBody ? undefined : bodyOk ? redact(body) : '<not JSON>',
    };
    if (path.startsWith('/tiles/') && typeof req.headers.origin === 'string')
      entry.origin = req.headers.origin;
    const finish = (status: number, fault?: string) => {
      entry.status = status;
      if (fault) entry.fault = fault;
      this.log.push(entry);
      console.log(`${method} ${path} ${status || fault}`);
    };

    if (
      method === 'OPTIONS' &&
      !this.faults.some(
        (f) => f.remaining > 0 && f.match.method === 'OPTIONS' && pathMatches(f.match.path, path),
      )
    ) {
      res.writeHead(204, {
        ...cors,
        ...(cors['Access-Control-Allow-Origin']
          ? {
              'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
              'Access-Control-Allow-Headers': 'Authorization, Content-Type',
              'Access-Control-Max-Age': '600',
            }
          : {}),
      });
      res.end();
      finish(204);
      return;
    }

    const fault = this.faults.find(
      (f) =>
        f.remaining > 0 &&
        (!f.match.method || f.match.method === method) &&
        pathMatches(f.match.path, path),
    );
    if (fault) {
      fault.remaining -= 1;
      if (fault.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
      if (fault.respond) {
        const r = fault.respond;
        if (r.text !== undefined) {
          res.writeHead(r.status, {
            ...cors,
            'Content-Type': r.contentType ?? 'text/plain; charset=utf-8',
          });
          res.end(r.text);
        } else {
          sendJson(res, r.status, r.body ?? {}, {
            ...cors,
            ...(r.contentType ? { 'Content-Type': r.contentType } : {}),
          });
        }
        finish(r.status, 'respond');
        return;
      }
      if (fault.close) {
        finish(0, 'close');
        req.socket.destroy();
        return;
      }
      if (fault.hang) {
        finish(0, 'hang');
        this.hung.add(res);
        res.on('close', () => this.hung.delete(res));
        return;
      }
    }

    if (!route) {
      const status = known ? 405 : 404;
      sendJson(res, status, { error: status === 405 ? 'method not allowed' : 'not found' }, cors);
      finish(status);
      return;
    }

    if (route.ignoreBody) {
      entry.body = undefined;
      if (raw.length > route.ignoreBody.maxBytes) {
        sendJson(res, 413, { error: 'body too large' }, cors);
        finish(413);
        return;
      }
    }

    let status = 500;
    let out: unknown;
    try {
      let caller: Caller | null = null;
      if (route.auth === 'user') {
        caller = await verifyBearer(req.headers.authorization, this.clock.now());
        if (!caller) throw new HttpError(401, 'unauthorized');
        entry.uid = caller.uid;
      }
      if (!bodyOk && !route.ignoreBody) throw new HttpError(400, 'invalid JSON');
      const ctx: BaseContext = {
        method,
        path,
        query: url.searchParams,
        body: route.ignoreBody || route.rawBody ? undefined : body,
        ...(route.rawBody ? { raw } : {}),
        headers: req.headers,
        now: () => this.clock.now(),
        api: this,
        ...(caller ?? {}),
      };
      const result = await route.handler(ctx);
      if (result instanceof RawReply) {
        const headers: Record<string, string> = { ...cors };
        if (result.text.length > 0)
          headers['Content-Type'] = result.contentType ?? 'text/plain; charset=utf-8';
        res.writeHead(result.status, headers);
        res.end(result.text);
        finish(result.status);
        return;
      }
      if (result instanceof Reply) {
        status = result.status;
        out = result.body;
      } else {
        status = 200;
        out = result ?? {};
      }
    } catch (e) {
      if (e instanceof HttpError) {
        status = e.status;
        out = { error: e.message };
      } else {
        console.error(`${method} ${path} failed:`, e instanceof Error ? e.stack : e);
        status = 500;
        out = { error: 'internal error' };
      }
    }
    sendJson(res, status, out, cors);
    finish(status);
  }

  private async control(
    method: string,
    path: string,
    raw: Buffer,
    res: http.ServerResponse,
  ): Promise<void> {
    try {
      const body: unknown = raw.length ? JSON.parse(raw.toString('utf8')) : undefined;
      const key = `${method} ${path.replace(/\/+$/, '')}`;
      switch (key) {
        case 'GET /__testbed/health':
          return sendJson(res, 200, { ok: true });
        case 'POST /__testbed/reset':
          await this.reset(objectBody(body).emulators === true);
          return sendJson(res, 200, { ok: true });
        case 'GET /__testbed/requests':
          return sendJson(res, 200, { requests: this.log });
        case 'POST /__testbed/faults':
          this.faults.push(parseFault(body));
          return sendJson(res, 200, { ok: true });
        case 'DELETE /__testbed/faults':
          this.faults = [];
          return sendJson(res, 200, { ok: true });
        case 'POST /__testbed/holdings': {
          const { vid, uid } = objectBody(body);
          if (
            (vid !== undefined && typeof vid !== 'string') ||
            (uid !== undefined && typeof uid !== 'string')
          )
            throw new HttpError(400, 'vid and uid must be text');
          return sendJson(res, 200, { stores: await this.holdings(vid ?? null, uid ?? null) });
        }
        case 'GET /__testbed/outbox':
          return sendJson(res, 200, { messages: this.outbox.list() });
        case 'POST /__testbed/clock': {
          const ms = objectBody(body).advanceMs;
          if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0)
            throw new HttpError(400, 'advanceMs must be a non-negative number');
          this.clock.advance(ms);
          return sendJson(res, 200, { now: this.clock.now() });
        }
        default: {
          const handler = this.controls.get(key);
          if (!handler) return sendJson(res, 404, { error: 'not found' });
          return sendJson(res, 200, (await handler(objectBody(body))) ?? { ok: true });
        }
      }
    } catch (e) {
      if (e instanceof HttpError) return sendJson(res, e.status, { error: e.message });
      if (e instanceof SyntaxError) return sendJson(res, 400, { error: 'invalid JSON' });
      console.error(`control ${path} failed:`, e instanceof Error ? e.stack : e);
      return sendJson(res, 500, { error: e instanceof Error ? e.message : 'internal error' });
    }
  }
}
