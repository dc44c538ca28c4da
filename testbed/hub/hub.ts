// Hub stand-in: the hub HTTP API that the program calls on port 8722, the keyed and key-less
// endpoints, the LinkTap long poll over the shared valve model, and a control API on a port of
// its own for tests (state, member keys, scripted answers, faults, the request log, the relay
// entry that the cloud stand-in hands relayed requests to). README.md beside it lists the
// control API. It listens on loopback or a test-harness address only, and never prints or
// logs a key or token value: the log holds fingerprints instead (`secretMark`).
import http from 'node:http';
import type { AddressInfo, Socket } from 'node:net';
import { secretMark } from '../lib/secretMark.js';
import {
  HUB_RECORD_FIELDS,
  ValveModel,
  type HubRecordField,
  type ValveInit,
  type ValvePatch,
} from '../valves/model.js';

export type Road = 'lan' | 'relay';
export type RoadFilter = Road | 'both';

/** What the hub reports and how it behaves; the control API sets any of it. */
export interface HubState {
  hubId: string;
  name: string;
  vid: string;
  version: string;
  platform: string;
  heartbeatSecs: number;
  /** false: reporting paused. */
  enabled: boolean;
  /** A newer version's text, or "". */
  updateAvailable: string;
  capabilities: string[];
  registered: boolean;
  /** In its set-up window: bootstrap is accepted. */
  adoptable: boolean;
  configDamaged: boolean;
  /** An older hub without the update endpoint: POST /api/hub/update answers 404. */
  oldHub: boolean;
  /** How GET /api/hub/status answers: its JSON, 204 without a body, or a 200 with an empty one. */
  statusAnswer: StatusAnswer;
  log: { path: string; lines: string };
}

export const STATUS_ANSWERS = ['json', 'no-content', 'empty'] as const;
export type StatusAnswer = (typeof STATUS_ANSWERS)[number];

export const DEFAULT_STATE: Readonly<HubState> = Object.freeze({
  hubId: 'hub_standin01',
  name: 'Stand-in hub',
  vid: '',
  version: '2.4.1',
  platform: 'macos-arm64',
  heartbeatSecs: 60,
  enabled: true,
  updateAvailable: '',
  capabilities: ['linktap'],
  registered: false,
  adoptable: true,
  configDamaged: false,
  oldHub: false,
  statusAnswer: 'json',
  log: { path: '/var/log/zorv-hub.log', lines: 'hub started\nwaiting for set-up' },
});

/** A scripted answer: replaces what the hub would have said, `times` times. */
export interface Script {
  method?: string;
  /** A pathname; a trailing "*" matches every path that begins so. */
  path: string;
  status: number;
  /** The body as given; `json` is sent as JSON; neither: an empty body. */
  text?: string;
  json?: unknown;
  contentType?: string;
  times?: number;
  /** Which road it answers on (both by default). */
  road?: RoadFilter;
}

export type FaultKind = 'hang' | 'reset' | 'hold';

/** A fault: never answer, drop the connection, or hold the answer `seconds` before giving it. */
export interface Fault {
  method?: string;
  path: string;
  kind: FaultKind;
  seconds?: number;
  times?: number;
  /** Which road it acts on (the LAN by default). */
  road?: RoadFilter;
}

/**
 * The hub's reach: `up`; `down` (the LAN port closed, the relay still reaches it); `off` (no
 * hub at all); `silent` (a hub that hangs: it accepts every connection, on both roads, and
 * never answers).
 */
export type NetworkState = 'up' | 'down' | 'off' | 'silent';

export interface LoggedRequest {
  seq: number;
  road: Road;
  method: string;
  path: string;
  query: Record<string, string>;
  /** Lower-case names; key and authorization values are fingerprints. */
  headers: Record<string, string>;
  /** The key header: absent, a member's, or one the hub does not know. */
  key: 'none' | 'known' | 'unknown';
  /** The label of the member whose key it was. */
  member: string | null;
  /** Parsed JSON (secret fields as fingerprints), the text when not JSON, null when empty. */
  body: unknown;
  status: number | null;
  outcome: 'answered' | 'scripted' | 'hang' | 'reset' | 'dropped';
}

export interface HubOptions {
  /** 127.0.0.1 unless given; loopback or a harness address only. */
  host?: string;
  /**
   * More addresses the hub API answers on, at the same port: one hub reached as 127.0.0.1 and as
   * the computer's LAN address, as a hub listening on every interface is.
   */
  extraHosts?: string[];
  /** 8722 unless given; 0 for any free port. */
  port?: number;
  controlHost?: string;
  /** 0 (any free port) unless given. */
  controlPort?: number;
  state?: Partial<HubState>;
  /** The valves to serve; a new model unless given (shared with the gateway stand-in). */
  model?: ValveModel;
  /** Valves added to the model at start. */
  valves?: ValveInit[];
  /** No request lines on standard output. */
  quiet?: boolean;
  /** Health reports `ready` false until `ready` is set (start-up work still to do). */
  holdReady?: boolean;
  /** The longest a long poll is held, in seconds (300 unless given): a hub with a shorter hold. */
  maxHoldSecs?: number;
}

interface HubAnswer {
  status: number;
  body: string;
  contentType?: string;
}

interface Incoming {
  road: Road;
  method: string;
  url: URL;
  headers: Record<string, string>;
  bodyText: string;
  /** Aborted when the caller goes away. */
  closed: AbortSignal;
}

type Outcome = HubAnswer | { fault: 'hang' | 'reset' };

class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

const SECRET_FIELDS = new Set(['token', 'shellysecret', 'key', 'password', 'secret']);
const MAX_BODY = 1 << 20;
const MAX_HOLD_SECS = 300;

// How the log shows a secret: a short fingerprint, never the value.
export { secretMark };

function markSecrets(v: unknown): unknown {
  if (Array.isArray(v)) return v.map(markSecrets);
  if (v && typeof v === 'object') {
    const out: Record<string, unknown> = {};
    for (const [k, x] of Object.entries(v)) {
      out[k] =
        SECRET_FIELDS.has(k.toLowerCase()) && typeof x === 'string'
          ? secretMark(x)
          : markSecrets(x);
    }
    return out;
  }
  return v;
}

/** Loopback, or the test harness's private subnet: the only places a stand-in may listen. */
export function isTestAddress(host: string): boolean {
  if (host === 'localhost') return true;
  const m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host);
  if (!m) return false;
  const [a, b] = [Number(m[1]), Number(m[2])];
  if ([m[1], m[2], m[3], m[4]].some((x) => Number(x) > 255)) return false;
  return a === 127 || (a === 10 && b === 213);
}

/** The query as a record, a sensor report's `k` (the webhook secret) as a fingerprint. */
function markQuery(params: URLSearchParams): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of params) out[k] = k === 'k' ? secretMark(v) : v;
  return out;
}

function json(status: number, value: unknown): HubAnswer {
  return { status, body: JSON.stringify(value), contentType: 'application/json' };
}

function pathMatches(pattern: string, path: string): boolean {
  return pattern.endsWith('*') ? path.startsWith(pattern.slice(0, -1)) : pattern === path;
}

function roadMatches(filter: RoadFilter | undefined, road: Road, fallback: RoadFilter): boolean {
  const f = filter ?? fallback;
  return f === 'both' || f === road;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function isText(v: unknown): v is string {
  return typeof v === 'string';
}

function positiveInt(v: unknown): v is number {
  return Number.isInteger(v) && (v as number) > 0;
}

function readBody(req: http.IncomingMessage): Promise<string | null> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on('data', (c: Buffer) => {
      size += c.length;
      if (size > MAX_BODY) {
        resolve(null);
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function headerMap(req: http.IncomingMessage): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(req.headers)) {
    if (v !== undefined) out[k.toLowerCase()] = Array.isArray(v) ? v.join(', ') : v;
  }
  return out;
}

function dropSocket(socket: Socket): void {
  // A reset rather than a clean close, as a hub that crashed mid-answer would give.
  if (typeof socket.resetAndDestroy === 'function') socket.resetAndDestroy();
  else socket.destroy();
}

function listen(server: http.Server, host: string, port: number): Promise<void> {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen({ host, port, exclusive: true }, () => {
      server.off('error', reject);
      resolve();
    });
  });
}

function closeServer(server: http.Server): Promise<void> {
  if (!server.listening) return Promise.resolve();
  return new Promise((resolve) => server.close(() => resolve()));
}

function portOf(server: http.Server): number {
  return (server.address() as AddressInfo).port;
}

export class HubStandIn {
  readonly model: ValveModel;
  state: HubState;
  network: NetworkState = 'up';
  /** What the health call reports as `ready`. */
  ready: boolean;
  readonly host: string;
  readonly extraHosts: readonly string[];
  private readonly controlHost: string;
  private lanPortNumber: number;
  private controlPortNumber = 0;
  private lan: http.Server[] | undefined;
  private control: http.Server | undefined;
  private readonly lanSockets = new Set<Socket>();
  private readonly held = new Set<() => void>();
  private readonly keys = new Map<string, string>(); // label → key
  private shellySecret = '';
  private token = '';
  private scripts: (Script & { remaining: number })[] = [];
  private faults: (Fault & { remaining: number })[] = [];
  private log: LoggedRequest[] = [];
  private seq = 0;
  private readonly initialState: HubState;
  private readonly quiet: boolean;
  private readonly maxHoldSecs: number;

  private constructor(opts: HubOptions) {
    this.host = opts.host ?? '127.0.0.1';
    this.extraHosts = [...new Set(opts.extraHosts ?? [])].filter((h) => h !== this.host);
    this.controlHost = opts.controlHost ?? this.host;
    for (const h of [this.host, ...this.extraHosts, this.controlHost]) {
      if (!isTestAddress(h))
        throw new Error(`the hub stand-in listens on loopback or a harness address only, not ${h}`);
    }
    this.lanPortNumber = opts.port ?? 8722;
    this.controlPortNumber = opts.controlPort ?? 0;
    this.model = opts.model ?? new ValveModel();
    for (const v of opts.valves ?? []) this.model.addValve(v);
    this.initialState = { ...structuredClone(DEFAULT_STATE), ...structuredClone(opts.state ?? {}) };
    this.state = structuredClone(this.initialState);
    this.quiet = opts.quiet === true;
    this.ready = opts.holdReady !== true;
    this.maxHoldSecs = Math.min(opts.maxHoldSecs ?? MAX_HOLD_SECS, MAX_HOLD_SECS);
  }

  static async start(opts: HubOptions = {}): Promise<HubStandIn> {
    const hub = new HubStandIn(opts);
    await hub.openLan();
    const control = http.createServer((req, res) => {
      hub.handleControl(req, res).catch((e: unknown) => {
        console.error('hub control failed:', e instanceof Error ? e.stack : e);
        if (!res.headersSent) res.writeHead(500).end();
        else res.destroy();
      });
    });
    try {
      await listen(control, hub.controlHost, hub.controlPortNumber);
    } catch (e) {
      await hub.closeLan();
      throw e;
    }
    hub.control = control;
    hub.controlPortNumber = portOf(control);
    return hub;
  }

  get lanPort(): number {
    return this.lanPortNumber;
  }

  get controlPort(): number {
    return this.controlPortNumber;
  }

  /** Where the program reaches the hub. */
  get lanUrl(): string {
    return `http://${this.host}:${this.lanPortNumber}`;
  }

  /** Where tests and the cloud stand-in reach the control API. */
  get controlUrl(): string {
    return `http://${this.controlHost}:${this.controlPortNumber}`;
  }

  async stop(): Promise<void> {
    this.releaseHeld();
    await this.closeLan();
    const control = this.control;
    this.control = undefined;
    if (control) {
      control.closeAllConnections();
      await new Promise<void>((resolve) => control.close(() => resolve()));
    }
  }

  async reset(): Promise<void> {
    this.state = structuredClone(this.initialState);
    this.keys.clear();
    this.shellySecret = '';
    this.token = '';
    this.scripts = [];
    this.faults = [];
    this.log = [];
    this.seq = 0;
    this.releaseHeld();
    this.model.resetAll();
    await this.setNetwork('up');
  }

  async setNetwork(next: NetworkState): Promise<void> {
    this.network = next;
    if (next === 'up' || next === 'silent') await this.openLan();
    else await this.closeLan();
  }

  /** The control API's view of the state: key labels and whether secrets are set, never values. */
  view(): Record<string, unknown> {
    return {
      ...this.state,
      keys: [...this.keys.keys()],
      keysSynced: this.keys.size,
      shellyIngestArmed: this.shellySecret !== '',
      shellySecret: this.shellySecret === '' ? null : secretMark(this.shellySecret),
      token: this.token === '' ? null : secretMark(this.token),
      network: this.network,
    };
  }

  requests(): LoggedRequest[] {
    return this.log;
  }

  // --- the hub API, for both roads -------------------------------------------------------

  private async answer(req: Incoming): Promise<Outcome> {
    const path = req.url.pathname;
    const method = req.method.toUpperCase();
    const keyHeader = req.headers['x-zorv-key'];
    const member = keyHeader === undefined ? null : this.memberOf(keyHeader);
    const headers: Record<string, string> = {};
    for (const [k, v] of Object.entries(req.headers)) {
      headers[k] = k === 'x-zorv-key' || k === 'authorization' ? secretMark(v) : v;
    }
    let body: unknown = null;
    if (req.bodyText.trim() !== '') {
      try {
        body = markSecrets(JSON.parse(req.bodyText));
      } catch {
        body = req.bodyText;
      }
    }
    const entry: LoggedRequest = {
      seq: ++this.seq,
      road: req.road,
      method,
      path,
      query: markQuery(req.url.searchParams),
      headers,
      key: keyHeader === undefined ? 'none' : member === null ? 'unknown' : 'known',
      member,
      body,
      status: null,
      outcome: 'answered',
    };
    this.log.push(entry);
    const done = (outcome: Outcome, how: LoggedRequest['outcome']): Outcome => {
      entry.outcome = how;
      if ('status' in outcome) entry.status = outcome.status;
      if (!this.quiet)
        console.log(
          `hub ${req.road} ${method} ${path} ${'status' in outcome ? outcome.status : outcome.fault}`,
        );
      return outcome;
    };

    if (this.network === 'silent') return done({ fault: 'hang' }, 'hang');
    const fault = this.take(this.faults, method, path, req.road, 'lan');
    if (fault?.kind === 'hang' || fault?.kind === 'reset')
      return done({ fault: fault.kind }, fault.kind);
    if (fault?.kind === 'hold') {
      const held = await this.wait((fault.seconds ?? 0) * 1000, req.closed, false);
      if (!held) return done({ fault: 'hang' }, 'dropped');
    }
    const script = this.take(this.scripts, method, path, req.road, 'both');
    if (script) {
      const text = script.json !== undefined ? JSON.stringify(script.json) : (script.text ?? '');
      const contentType =
        script.contentType ??
        (script.json !== undefined
          ? 'application/json'
          : text
            ? 'text/plain; charset=utf-8'
            : undefined);
      return done({ status: script.status, body: text, contentType }, 'scripted');
    }
    let out: HubAnswer;
    try {
      out = await this.route(method, path, req, member, fault?.kind === 'hold');
    } catch (e) {
      if (e instanceof HttpError) out = json(e.status, { error: e.message });
      else throw e;
    }
    if (req.closed.aborted) return done({ fault: 'hang' }, 'dropped');
    return done(out, 'answered');
  }

  private memberOf(key: string): string | null {
    for (const [label, k] of this.keys) if (k === key && key !== '') return label;
    return null;
  }

  private take<T extends { method?: string; path: string; road?: RoadFilter; remaining: number }>(
    list: T[],
    method: string,
    path: string,
    road: Road,
    fallback: RoadFilter,
  ): T | undefined {
    const hit = list.find(
      (x) =>
        x.remaining > 0 &&
        (!x.method || x.method.toUpperCase() === method) &&
        pathMatches(x.path, path) &&
        roadMatches(x.road, road, fallback),
    );
    if (hit) hit.remaining -= 1;
    return hit;
  }

  private async route(
    method: string,
    path: string,
    req: Incoming,
    member: string | null,
    held: boolean,
  ): Promise<HubAnswer> {
    // A sensor's report carries the webhook secret in its query, never a member key.
    const open = new Set([
      '/api/hub/ping',
      '/api/hub/identity',
      '/api/hub/bootstrap',
      '/api/hub/shelly',
    ]);
    const routes: Record<string, string> = {
      '/api/hub/ping': 'GET',
      '/api/hub/identity': 'GET',
      '/api/hub/bootstrap': 'POST',
      '/api/hub/status': 'GET',
      '/api/hub/logs': 'GET',
      '/api/hub/config': 'POST',
      '/api/hub/token': 'POST',
      '/api/hub/clear': 'POST',
      '/api/hub/update': 'POST',
      '/api/hub/linktap/state': 'GET',
      '/api/hub/linktap/valve': 'POST',
      '/api/hub/shelly': 'GET',
    };
    const wanted = routes[path];
    if (wanted === undefined) throw new HttpError(404, 'not found');
    if (!open.has(path) && member === null) throw new HttpError(401, 'unknown key');
    if (wanted !== method) throw new HttpError(405, 'method not allowed');
    const body = (): Record<string, unknown> => {
      if (req.bodyText.trim() === '') return {};
      let v: unknown;
      try {
        v = JSON.parse(req.bodyText);
      } catch {
        throw new HttpError(400, 'invalid JSON');
      }
      if (!isObject(v)) throw new HttpError(400, 'a JSON object is expected');
      return v;
    };
    const s = this.state;
    switch (path) {
      case '/api/hub/ping':
        return json(200, {
          ok: true,
          version: s.version,
          registered: s.registered,
          adoptable: s.adoptable,
          configDamaged: s.configDamaged,
        });
      case '/api/hub/identity':
        return json(200, { hubId: s.hubId });
      case '/api/hub/bootstrap': {
        const b = body();
        if (s.configDamaged)
          throw new HttpError(
            403,
            'The hub’s configuration is damaged; reset the hub before setting it up.',
          );
        if (!s.adoptable) throw new HttpError(403, 'The hub is not in its set-up window.');
        if (!isText(b.vid) || b.vid.trim() === '') throw new HttpError(400, 'vid required');
        if (!isText(b.token) || b.token === '') throw new HttpError(400, 'token required');
        if (b.name !== undefined && !isText(b.name)) throw new HttpError(400, 'name must be text');
        if (b.heartbeatSecs !== undefined && !positiveInt(b.heartbeatSecs))
          throw new HttpError(400, 'heartbeatSecs must be a positive whole number');
        s.registered = true;
        s.adoptable = false;
        s.vid = b.vid.trim();
        if (isText(b.name) && b.name.trim() !== '') s.name = b.name.trim();
        if (positiveInt(b.heartbeatSecs)) s.heartbeatSecs = b.heartbeatSecs;
        this.token = b.token;
        return json(200, { ok: true, hubId: s.hubId });
      }
      case '/api/hub/status':
        if (s.statusAnswer === 'no-content') return { status: 204, body: '' };
        if (s.statusAnswer === 'empty') return { status: 200, body: '' };
        return json(200, {
          hubId: s.hubId,
          name: s.name,
          vid: s.vid,
          version: s.version,
          platform: s.platform,
          heartbeatSecs: s.heartbeatSecs,
          keysSynced: this.keys.size,
          enabled: s.enabled,
          updateAvailable: s.updateAvailable,
          shellyIngestArmed: this.shellySecret !== '',
          capabilities: [...s.capabilities],
        });
      case '/api/hub/logs':
        return json(200, { path: s.log.path, lines: s.log.lines });
      case '/api/hub/config': {
        const b = body();
        if (b.name !== undefined && (!isText(b.name) || b.name.trim() === ''))
          throw new HttpError(400, 'name must be a non-empty text');
        if (b.heartbeatSecs !== undefined && !positiveInt(b.heartbeatSecs))
          throw new HttpError(400, 'heartbeatSecs must be a positive whole number');
        if (b.shellySecret !== undefined && !isText(b.shellySecret))
          throw new HttpError(400, 'shellySecret must be text');
        if (isText(b.name)) s.name = b.name.trim();
        if (positiveInt(b.heartbeatSecs)) s.heartbeatSecs = b.heartbeatSecs;
        if (isText(b.shellySecret)) this.shellySecret = b.shellySecret;
        return json(200, { ok: true, shellyIngestArmed: this.shellySecret !== '' });
      }
      case '/api/hub/token': {
        const b = body();
        if (!isText(b.token) || b.token === '') throw new HttpError(400, 'token required');
        this.token = b.token;
        return json(200, { ok: true });
      }
      case '/api/hub/clear':
        s.registered = false;
        s.adoptable = true;
        s.vid = '';
        this.token = '';
        this.shellySecret = '';
        this.keys.clear();
        return json(200, { ok: true });
      case '/api/hub/update':
        if (s.oldHub) throw new HttpError(404, 'not found');
        return json(200, { ok: true, updating: s.updateAvailable !== '' });
      case '/api/hub/shelly':
        // What the hub does with a report is its own business; the log keeps the query.
        return { status: 200, body: 'OK', contentType: 'text/plain; charset=utf-8' };
      case '/api/hub/linktap/state':
        if (!s.capabilities.includes('linktap')) throw new HttpError(404, 'not found');
        return this.linktapState(req, held);
      case '/api/hub/linktap/valve':
        if (!s.capabilities.includes('linktap')) throw new HttpError(404, 'not found');
        return this.valveCommand(body());
      default:
        throw new HttpError(404, 'not found');
    }
  }

  // Answers at once when `since` is absent or not the current revision; otherwise holds up to
  // `wait` seconds, answering as soon as anything changes. A poll already held by a fault
  // answers at once.
  private async linktapState(req: Incoming, held: boolean): Promise<HubAnswer> {
    const since = req.url.searchParams.get('since');
    const wait = Number(req.url.searchParams.get('wait') ?? 0);
    const now = () => json(200, { rev: this.model.rev(), valves: this.model.hubRecords() });
    if (held || since === null || since !== String(this.model.rev()) || !(wait > 0)) return now();
    await this.wait(Math.min(wait, this.maxHoldSecs) * 1000, req.closed, true);
    return now();
  }

  private valveCommand(b: Record<string, unknown>): HubAnswer {
    const devId = isText(b.devId) ? b.devId.trim().toUpperCase() : '';
    const id = this.model.listedIds().find((x) => x.trim().toUpperCase() === devId);
    if (devId === '' || id === undefined) throw new HttpError(400, 'no such valve on this hub');
    if (b.action === 'close') {
      this.model.close(id);
      return json(200, { ok: true });
    }
    if (b.action !== 'open') throw new HttpError(400, 'action must be open or close');
    if (!positiveInt(b.durationSecs))
      throw new HttpError(400, 'durationSecs must be a positive whole number');
    if (b.volumeCapL !== undefined && !positiveInt(b.volumeCapL))
      throw new HttpError(400, 'volumeCapL must be a positive whole number');
    if (b.mode !== 'normal' && b.mode !== 'washdown')
      throw new HttpError(400, 'mode must be normal or washdown');
    if (b.resumeNormal !== undefined && b.resumeNormal !== true)
      throw new HttpError(400, 'resumeNormal must be true when present');
    this.model.openFromHub(id, {
      durationSecs: b.durationSecs,
      volumeCapL: b.volumeCapL as number | undefined,
      mode: b.mode,
      resumeNormal: b.resumeNormal === true,
    });
    return json(200, { ok: true });
  }

  // Resolves true after `ms`, or early (true) on a model change when `onChange` is set; false
  // when the caller went away or the hub was reset.
  private wait(ms: number, closed: AbortSignal, onChange: boolean): Promise<boolean> {
    return new Promise((resolve) => {
      let unsubscribe = () => {};
      const finish = (v: boolean) => {
        clearTimeout(timer);
        unsubscribe();
        closed.removeEventListener('abort', gone);
        this.held.delete(release);
        resolve(v);
      };
      const gone = () => finish(false);
      const release = () => finish(false);
      const timer = setTimeout(() => finish(true), ms);
      if (onChange) unsubscribe = this.model.onChange(() => finish(true));
      closed.addEventListener('abort', gone, { once: true });
      this.held.add(release);
      if (closed.aborted) finish(false);
    });
  }

  private releaseHeld(): void {
    for (const release of [...this.held]) release();
  }

  // --- the LAN port --------------------------------------------------------------------

  private async openLan(): Promise<void> {
    if (this.lan) return;
    const first = this.lanServer();
    await listen(first, this.host, this.lanPortNumber);
    const servers = [first];
    try {
      // The extra addresses take the port the first one got (a free one when asked for 0).
      for (const host of this.extraHosts) {
        const server = this.lanServer();
        servers.push(server);
        await listen(server, host, portOf(first));
      }
    } catch (e) {
      await Promise.all(servers.map((server) => closeServer(server)));
      throw e;
    }
    this.lan = servers;
    this.lanPortNumber = portOf(first);
  }

  private lanServer(): http.Server {
    const server = http.createServer((req, res) => {
      this.handleLan(req, res).catch((e: unknown) => {
        console.error('hub request failed:', e instanceof Error ? e.stack : e);
        if (!res.headersSent) res.writeHead(500).end();
        else res.destroy();
      });
    });
    server.keepAliveTimeout = 2000;
    server.on('connection', (socket: Socket) => {
      this.lanSockets.add(socket);
      socket.on('close', () => this.lanSockets.delete(socket));
    });
    return server;
  }

  private async closeLan(): Promise<void> {
    const servers = this.lan;
    this.lan = undefined;
    if (!servers) return;
    const closed = Promise.all(servers.map((server) => closeServer(server)));
    for (const s of this.lanSockets) s.destroy();
    this.lanSockets.clear();
    await closed;
  }

  private async handleLan(req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
    const text = await readBody(req);
    if (text === null) {
      res.writeHead(413).end();
      return;
    }
    const closed = new AbortController();
    res.on('close', () => closed.abort());
    const outcome = await this.answer({
      road: 'lan',
      method: req.method ?? 'GET',
      url: new URL(req.url ?? '/', 'http://hub.invalid'),
      headers: headerMap(req),
      bodyText: text,
      closed: closed.signal,
    });
    if ('fault' in outcome) {
      if (outcome.fault === 'reset') dropSocket(req.socket);
      // A hang keeps the connection open until the caller gives up or the hub is reset.
      else this.held.add(() => req.socket.destroy());
      return;
    }
    send(res, outcome);
  }

  // --- the control API -----------------------------------------------------------------

  private async handleControl(req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
    const text = await readBody(req);
    const reply = (status: number, value: unknown) => send(res, json(status, value));
    if (text === null) return reply(413, { error: 'body too large' });
    let body: Record<string, unknown> = {};
    try {
      const v: unknown = text.trim() === '' ? {} : JSON.parse(text);
      if (!isObject(v)) return reply(400, { error: 'a JSON object is expected' });
      body = v;
    } catch {
      return reply(400, { error: 'invalid JSON' });
    }
    const url = new URL(req.url ?? '/', 'http://control.invalid');
    const key = `${req.method} ${url.pathname.replace(/\/+$/, '')}`;
    try {
      switch (key) {
        case 'GET /__testbed/health':
          return reply(200, { ok: true, ready: this.ready });
        case 'POST /__testbed/reset':
          await this.reset();
          return reply(200, { ok: true });
        case 'GET /__testbed/state':
          return reply(200, this.view());
        case 'POST /__testbed/state':
          this.patchState(body);
          return reply(200, this.view());
        case 'POST /__testbed/keys':
          this.changeKeys(body);
          return reply(200, { ok: true, keys: [...this.keys.keys()] });
        case 'POST /__testbed/scripts':
          this.scripts.push({ ...parseScript(body), remaining: timesOf(body) });
          return reply(200, { ok: true });
        case 'DELETE /__testbed/scripts':
          this.scripts = [];
          return reply(200, { ok: true });
        case 'POST /__testbed/faults':
          this.faults.push({ ...parseFault(body), remaining: timesOf(body) });
          return reply(200, { ok: true });
        case 'DELETE /__testbed/faults':
          this.faults = [];
          return reply(200, { ok: true });
        case 'POST /__testbed/network': {
          const lan = body.lan;
          if (lan !== 'up' && lan !== 'down' && lan !== 'off' && lan !== 'silent') {
            return reply(400, { error: 'lan must be up, down, off or silent' });
          }
          await this.setNetwork(lan);
          return reply(200, { ok: true, network: this.network });
        }
        case 'GET /__testbed/requests':
          return reply(200, { requests: this.log });
        case 'GET /__testbed/valves':
          return reply(200, { rev: this.model.rev(), valves: this.model.hubSnapshot() });
        case 'POST /__testbed/valves':
          this.valveControl(body);
          return reply(200, { rev: this.model.rev(), valves: this.model.hubSnapshot() });
        case 'POST /__testbed/clock': {
          const ms = body.stepMs;
          if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0)
            return reply(400, { error: 'stepMs must be a non-negative number' });
          this.model.advance(ms);
          return reply(200, { now: this.model.now(), rev: this.model.rev() });
        }
        case 'POST /__testbed/relay':
          return this.relayEntry(body, req, res);
        default:
          return reply(404, { error: 'not found' });
      }
    } catch (e) {
      if (e instanceof HttpError) return reply(e.status, { error: e.message });
      throw e;
    }
  }

  // The cloud stand-in's relay hands a request here: {method, path, body?, key?}. The answer
  // is {status, body, contentType} as the hub gave it, or {offline: true} when the hub is off.
  private async relayEntry(
    b: Record<string, unknown>,
    req: http.IncomingMessage,
    res: http.ServerResponse,
  ): Promise<void> {
    if (this.network === 'off') return send(res, json(200, { offline: true }));
    if (!isText(b.method) || !isText(b.path) || !b.path.startsWith('/'))
      throw new HttpError(400, 'method and path required');
    if (b.key !== undefined && !isText(b.key)) throw new HttpError(400, 'key must be text');
    const headers: Record<string, string> = {};
    if (isText(b.key)) headers['x-zorv-key'] = b.key;
    let bodyText = '';
    if (b.body !== undefined) {
      headers['content-type'] = 'application/json';
      bodyText = JSON.stringify(b.body);
    }
    const closed = new AbortController();
    res.on('close', () => closed.abort());
    const outcome = await this.answer({
      road: 'relay',
      method: b.method,
      url: new URL(b.path, 'http://hub.invalid'),
      headers,
      bodyText,
      closed: closed.signal,
    });
    if ('fault' in outcome) {
      if (outcome.fault === 'reset') dropSocket(req.socket);
      else this.held.add(() => req.socket.destroy());
      return;
    }
    send(
      res,
      json(200, {
        status: outcome.status,
        body: outcome.body,
        contentType: outcome.contentType ?? null,
      }),
    );
  }

  private patchState(b: Record<string, unknown>): void {
    const s = this.state;
    const texts = ['hubId', 'name', 'vid', 'version', 'platform', 'updateAvailable'] as const;
    const flags = ['enabled', 'registered', 'adoptable', 'configDamaged', 'oldHub'] as const;
    for (const [k, v] of Object.entries(b)) {
      if ((texts as readonly string[]).includes(k)) {
        if (!isText(v)) throw new HttpError(400, `${k} must be text`);
        s[k as (typeof texts)[number]] = v;
      } else if ((flags as readonly string[]).includes(k)) {
        if (typeof v !== 'boolean') throw new HttpError(400, `${k} must be true or false`);
        s[k as (typeof flags)[number]] = v;
      } else if (k === 'heartbeatSecs') {
        if (!positiveInt(v))
          throw new HttpError(400, 'heartbeatSecs must be a positive whole number');
        s.heartbeatSecs = v;
      } else if (k === 'statusAnswer') {
        if (!(STATUS_ANSWERS as readonly unknown[]).includes(v))
          throw new HttpError(400, `statusAnswer must be one of ${STATUS_ANSWERS.join(', ')}`);
        s.statusAnswer = v as StatusAnswer;
      } else if (k === 'capabilities') {
        if (!Array.isArray(v) || !v.every(isText))
          throw new HttpError(400, 'capabilities must be a list of texts');
        s.capabilities = [...v];
      } else if (k === 'log') {
        if (!isObject(v) || !isText(v.path) || !isText(v.lines))
          throw new HttpError(400, 'log must be {path, lines}');
        s.log = { path: v.path, lines: v.lines };
      } else {
        throw new HttpError(400, `unknown state field ${k}`);
      }
    }
  }

  // {add: {label: key}} adds or replaces, {replace: {...}} sets exactly, {remove: [label]},
  // {clear: true}.
  private changeKeys(b: Record<string, unknown>): void {
    const entries = (v: unknown): [string, string][] => {
      if (!isObject(v) || !Object.values(v).every((x) => isText(x) && x !== ''))
        throw new HttpError(400, 'keys are {label: non-empty text}');
      return Object.entries(v) as [string, string][];
    };
    if (b.clear === true) this.keys.clear();
    if (b.replace !== undefined) {
      const next = entries(b.replace);
      this.keys.clear();
      for (const [label, k] of next) this.keys.set(label, k);
    }
    if (b.add !== undefined) for (const [label, k] of entries(b.add)) this.keys.set(label, k);
    if (b.remove !== undefined) {
      if (!Array.isArray(b.remove) || !b.remove.every(isText))
        throw new HttpError(400, 'remove is a list of labels');
      for (const label of b.remove) this.keys.delete(label);
    }
  }

  // {devId, action}: open {durationSecs, volumeCapL?, mode?, resumeNormal?}, external
  // {durationSecs?}, close, set {rf, broken, leak, clog, battery, signal, meters, listed,
  // enforceCap, speed, encoding}.
  private valveControl(b: Record<string, unknown>): void {
    const id = b.devId;
    if (!isText(id) || !this.model.has(id)) throw new HttpError(404, 'no such valve');
    switch (b.action) {
      case 'open':
        if (!positiveInt(b.durationSecs))
          throw new HttpError(400, 'durationSecs must be a positive whole number');
        this.model.openFromHub(id, {
          durationSecs: b.durationSecs,
          volumeCapL: typeof b.volumeCapL === 'number' ? b.volumeCapL : 0,
          mode: isText(b.mode) ? b.mode : 'normal',
          resumeNormal: b.resumeNormal === true,
        });
        return;
      case 'external':
        this.model.openExternal(id, typeof b.durationSecs === 'number' ? b.durationSecs : 0);
        return;
      case 'close':
        this.model.close(id);
        return;
      case 'set':
        this.model.configure(id, parsePatch(b));
        return;
      default:
        throw new HttpError(400, 'action must be open, external, close or set');
    }
  }
}

function send(res: http.ServerResponse, a: HubAnswer): void {
  const headers: Record<string, string | number> = { 'Content-Length': Buffer.byteLength(a.body) };
  if (a.contentType) headers['Content-Type'] = a.contentType;
  res.writeHead(a.status, headers);
  res.end(a.status === 204 || a.status === 304 ? undefined : a.body);
}

function timesOf(b: Record<string, unknown>): number {
  const t = b.times ?? 1;
  if (!positiveInt(t)) throw new HttpError(400, 'times must be a positive whole number');
  return t;
}

function parseRoad(v: unknown): RoadFilter | undefined {
  if (v === undefined) return undefined;
  if (v !== 'lan' && v !== 'relay' && v !== 'both')
    throw new HttpError(400, 'road must be lan, relay or both');
  return v;
}

function parseMatch(b: Record<string, unknown>): { method?: string; path: string } {
  if (!isText(b.path) || !b.path.startsWith('/')) throw new HttpError(400, 'path required');
  if (b.method !== undefined && !isText(b.method)) throw new HttpError(400, 'method must be text');
  return { path: b.path, ...(isText(b.method) ? { method: b.method.toUpperCase() } : {}) };
}

function parseScript(b: Record<string, unknown>): Script {
  const status = b.status;
  if (!Number.isInteger(status) || (status as number) < 200 || (status as number) > 599)
    throw new HttpError(400, 'status must be 200..599');
  if (b.text !== undefined && !isText(b.text)) throw new HttpError(400, 'text must be text');
  if (b.text !== undefined && b.json !== undefined)
    throw new HttpError(400, 'one of text and json');
  if (b.contentType !== undefined && !isText(b.contentType))
    throw new HttpError(400, 'contentType must be text');
  const out: Script = { ...parseMatch(b), status: status as number };
  if (isText(b.text)) out.text = b.text;
  if (b.json !== undefined) out.json = b.json;
  if (isText(b.contentType)) out.contentType = b.contentType;
  const road = parseRoad(b.road);
  if (road) out.road = road;
  return out;
}

function parseFault(b: Record<string, unknown>): Fault {
  const kind = b.kind;
  if (kind !== 'hang' && kind !== 'reset' && kind !== 'hold')
    throw new HttpError(400, 'kind must be hang, reset or hold');
  const out: Fault = { ...parseMatch(b), kind };
  if (kind === 'hold') {
    if (typeof b.seconds !== 'number' || !(b.seconds >= 0) || b.seconds > MAX_HOLD_SECS)
      throw new HttpError(400, `seconds must be 0..${MAX_HOLD_SECS}`);
    out.seconds = b.seconds;
  }
  const road = parseRoad(b.road);
  if (road) out.road = road;
  return out;
}

function parsePatch(b: Record<string, unknown>): ValvePatch {
  const patch: ValvePatch = {};
  for (const k of ['rf', 'broken', 'leak', 'clog', 'meters', 'listed', 'enforceCap'] as const) {
    if (b[k] === undefined) continue;
    if (typeof b[k] !== 'boolean') throw new HttpError(400, `${k} must be true or false`);
    patch[k] = b[k];
  }
  for (const k of ['battery', 'signal', 'speed'] as const) {
    if (b[k] === undefined) continue;
    if (typeof b[k] !== 'number' || !Number.isFinite(b[k]) || b[k] < 0)
      throw new HttpError(400, `${k} must be a non-negative number`);
    patch[k] = b[k];
  }
  if (b.encoding !== undefined) {
    const e = b.encoding;
    if (!isObject(e)) throw new HttpError(400, 'encoding must be an object');
    const fields = (v: unknown, name: string): HubRecordField[] | undefined => {
      if (v === undefined) return undefined;
      if (
        !Array.isArray(v) ||
        !v.every((f) => (HUB_RECORD_FIELDS as readonly unknown[]).includes(f))
      ) {
        throw new HttpError(
          400,
          `encoding.${name} must list fields of ${HUB_RECORD_FIELDS.join(', ')}`,
        );
      }
      return v as HubRecordField[];
    };
    if (e.numbers !== undefined && e.numbers !== 'number' && e.numbers !== 'text')
      throw new HttpError(400, 'encoding.numbers must be number or text');
    patch.encoding = {
      ...(e.numbers !== undefined ? { numbers: e.numbers as 'number' | 'text' } : {}),
      ...(fields(e.missing, 'missing') ? { missing: fields(e.missing, 'missing') } : {}),
      ...(fields(e.empty, 'empty') ? { empty: fields(e.empty, 'empty') } : {}),
    };
  }
  return patch;
}
