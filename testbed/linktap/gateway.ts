// Valve gateway stand-in: the gateway's local JSON API ("POST /api.shtml", port 80) on raw TCP
// sockets, so it can answer the way a real gateway does (JSON, at times inside an HTML page)
// and the ways a broken one might, and log the exact bytes it was sent.
//
//   tsx testbed/linktap/gateway.ts --fixture FILE [--control ADDR:PORT] [--log FILE] [--ready FILE]
//
// The fixture (JSON) lists the gateways: {"gateways": [GATEWAY, ...]}, each
//   {"address": "10.213.0.7", "port": 80, "gwId": "A", "volUnit": "L",
//    "valves": [{"id": "A1", "name": "Tank", "speed": 6}], "options": OPTIONS}
// OPTIONS (the variants real gateways show; all optional):
//   listWithoutId  false: {"cmd":16} without gw_id answers only gw_id, no end_dev (default true)
//   endDev         the end_dev array sent instead of the valve ids (may hold "" or be [])
//   devName        the dev_name array sent instead of the names; null leaves dev_name out
//   wateringAs     how cmd 3 writes is_watering: "boolean" (default), "number", "string"
//                  ("true"/"false") or "digit" ("1"/"0")
//   remainDuration false: cmd 3 leaves remain_duration out (default true)
//   volUnit        the vol_unit cmd 16 answers instead of the gateway's (any text)
//
// Commands act on the shared valve model (testbed/valves/model.ts): 0 answers the probe; 16
// lists gw_id, end_dev, dev_name and vol_unit; 3 answers is_watering, volume, remain_duration
// and speed of dev_id; 6 opens dev_id for duration seconds up to volume_limit; 7 closes it.
//
// Each request is read tolerantly (head ended by CRLF CRLF or LF LF, then Content-Length bytes),
// answered, and the connection closed. Reply modes, per gateway:
//   plain          "HTTP/1.1 <status>" head, Content-Length, the JSON (the default)
//   html           the JSON inside an HTML page, as text/html
//   padded         the JSON with blanks around it and a newline after
//   lf             head lines and the blank line ended by LF only
//   bare           the body alone, no head at all
//   not-utf8       a body that starts with bytes that are not UTF-8
//   never-close    the whole answer, then the connection held open
//   silent         the request read, nothing ever sent
//   not-listening  the gateway's listener closed, so a connect is refused
// A script may also give `body` (the exact body text instead of the command's answer) and
// `status` (the status line's code and reason, "200 OK" by default), and `cmd`: then it answers
// only that command, the others keep the gateway's script (`not-listening` cannot be per command).
//
// Control API (HTTP, on --control): GET /__testbed/health; POST /__testbed/reset (modes,
// options, valves, the valves' time and the log back to the fixture's); POST /__testbed/reply
// {gateway?, mode, body?, status?, cmd?} (every gateway when none is named; a gateway is named
// by address or id); POST /__testbed/options {gateway, ...OPTIONS}; GET /__testbed/requests;
// GET /__testbed/valves; POST /__testbed/valves {devId, action, ...} with `open {durationSecs,
// volumeCapL?}` (the cap in litres), `external {durationSecs?}` (no cap), `close` and `set {rf
// broken leak clog meters listed enforceCap battery signal speed}`; POST /__testbed/clock
// {stepMs} (moves the valves' time on).
// The request log holds {seq, gateway, gwId, remote, raw (latin1), rawBase64, command} and goes
// to --log as JSON lines too, so it can be read from another network namespace.
import { appendFileSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { pathToFileURL } from 'node:url';
import { ValveModel, type ValvePatch } from '../valves/model.js';

export type ReplyMode =
  | 'plain'
  | 'html'
  | 'padded'
  | 'lf'
  | 'bare'
  | 'not-utf8'
  | 'never-close'
  | 'silent'
  | 'not-listening';

const MODES: readonly ReplyMode[] = [
  'plain',
  'html',
  'padded',
  'lf',
  'bare',
  'not-utf8',
  'never-close',
  'silent',
  'not-listening',
];

export interface ReplyScript {
  mode: ReplyMode;
  body?: string;
  status?: string;
}

const FLAG_KEYS = ['rf', 'broken', 'leak', 'clog', 'meters', 'listed', 'enforceCap'] as const;
const NUMBER_KEYS = ['battery', 'signal', 'speed'] as const;

export interface GatewayOptions {
  listWithoutId?: boolean;
  endDev?: string[];
  devName?: string[] | null;
  wateringAs?: 'boolean' | 'number' | 'string' | 'digit';
  remainDuration?: boolean;
  volUnit?: string;
}

export interface GatewayFixture {
  address: string;
  port?: number;
  gwId: string;
  volUnit?: string;
  valves?: { id: string; name?: string; speed?: number }[];
  options?: GatewayOptions;
}

export interface LoggedRequest {
  seq: number;
  gateway: string;
  gwId: string;
  remote: string;
  raw: string;
  rawBase64: string;
  command: unknown;
}

const MAX_REQUEST = 1 << 20;

/** Where a request's head ends and its body begins, or undefined while the head is incomplete. */
export function headEnd(buf: Buffer): { head: number; body: number } | undefined {
  const crlf = buf.indexOf('\r\n\r\n');
  const lf = buf.indexOf('\n\n');
  if (crlf < 0 && lf < 0) return undefined;
  if (lf >= 0 && (crlf < 0 || lf < crlf)) return { head: lf, body: lf + 2 };
  return { head: crlf, body: crlf + 4 };
}

function contentLength(head: string): number {
  for (const line of head.split(/\r?\n/)) {
    const m = /^content-length\s*:\s*(\d+)\s*$/i.exec(line);
    if (m?.[1]) return Math.min(Number(m[1]), MAX_REQUEST);
  }
  return 0;
}

function field(command: unknown, key: string): unknown {
  return typeof command === 'object' && command !== null
    ? (command as Record<string, unknown>)[key]
    : undefined;
}

class ControlError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

function isText(v: unknown): v is string {
  return typeof v === 'string';
}

function nonNegative(v: unknown, name: string): number {
  if (typeof v !== 'number' || !Number.isFinite(v) || v < 0)
    throw new ControlError(400, `${name} must be a non-negative number`);
  return v;
}

/** A valve's `set` from the control API: flags and numbers, each checked. */
function valvePatch(b: Record<string, unknown>): ValvePatch {
  const patch: ValvePatch = {};
  for (const k of FLAG_KEYS) {
    if (b[k] === undefined) continue;
    if (typeof b[k] !== 'boolean') throw new ControlError(400, `${k} must be true or false`);
    patch[k] = b[k];
  }
  for (const k of NUMBER_KEYS) if (b[k] !== undefined) patch[k] = nonNegative(b[k], k);
  return patch;
}

export class Gateway {
  reply: ReplyScript = { mode: 'plain' };
  /** Scripts that answer one command only, ahead of `reply`. */
  readonly commandReplies = new Map<number, ReplyScript>();
  options: GatewayOptions;
  private server?: net.Server;
  private sockets = new Set<net.Socket>();

  constructor(
    readonly fixture: GatewayFixture,
    private readonly model: ValveModel,
    private readonly record: (entry: Omit<LoggedRequest, 'seq'>) => void,
  ) {
    this.options = { ...fixture.options };
  }

  get address(): string {
    return this.fixture.address;
  }

  get gwId(): string {
    return this.fixture.gwId;
  }

  /** The port listened on (the fixture's may be 0 for any free one); undefined while closed. */
  get boundPort(): number | undefined {
    const a = this.server?.address();
    return a && typeof a === 'object' ? a.port : undefined;
  }

  /** The JSON answer to one command, as the gateway would give it. */
  answer(command: unknown): unknown {
    const cmd = field(command, 'cmd');
    const gwId = field(command, 'gw_id');
    const devId = field(command, 'dev_id');
    const mine = gwId === undefined || gwId === this.gwId;
    switch (cmd) {
      case 0:
        return { ret: 0 };
      case 16: {
        if (!mine) return { ret: 1, msg: 'gw_id mismatch' };
        const out: Record<string, unknown> = { ret: 0, gw_id: this.gwId };
        if (gwId === undefined && this.options.listWithoutId === false) return out;
        const valves = this.model.valvesOf(this.gwId);
        out.end_dev = this.options.endDev ?? valves.map((v) => v.id);
        if (this.options.devName !== null)
          out.dev_name = this.options.devName ?? valves.map((v) => v.name);
        out.vol_unit = this.options.volUnit ?? this.model.gateway(this.gwId)?.volUnit ?? 'L';
        return out;
      }
      case 3: {
        const status = typeof devId === 'string' && mine ? this.statusOf(devId) : undefined;
        if (!status) return { ret: 1, msg: 'unknown device' };
        return { ret: 0, gw_id: this.gwId, dev_id: devId, ...status };
      }
      case 6: {
        if (!mine || typeof devId !== 'string' || !this.owns(devId))
          return { ret: 1, msg: 'unknown device' };
        const duration = Number(field(command, 'duration') ?? 0);
        const volumeLimit = Number(field(command, 'volume_limit') ?? 0);
        this.model.open(devId, {
          duration: Number.isFinite(duration) ? duration : 0,
          volumeLimit: Number.isFinite(volumeLimit) ? volumeLimit : 0,
        });
        return { ret: 0 };
      }
      case 7:
        if (!mine || typeof devId !== 'string' || !this.owns(devId))
          return { ret: 1, msg: 'unknown device' };
        this.model.close(devId);
        return { ret: 0 };
      default:
        return { ret: 1, msg: 'unknown command' };
    }
  }

  private owns(devId: string): boolean {
    return this.model.valvesOf(this.gwId).some((v) => v.id === devId);
  }

  private statusOf(devId: string): Record<string, unknown> | undefined {
    if (!this.owns(devId)) return undefined;
    const s = this.model.status(devId);
    if (!s) return undefined;
    const w = s.watering;
    const watering =
      this.options.wateringAs === 'number'
        ? w
          ? 1
          : 0
        : this.options.wateringAs === 'string'
          ? String(w)
          : this.options.wateringAs === 'digit'
            ? w
              ? '1'
              : '0'
            : w;
    const out: Record<string, unknown> = { is_watering: watering, volume: s.volume };
    if (this.options.remainDuration !== false) out.remain_duration = s.remainDuration;
    out.speed = s.speed;
    return out;
  }

  /** The bytes sent back, and whether the connection is then closed. */
  response(command: unknown): { bytes: Buffer; close: boolean } | undefined {
    const cmd = field(command, 'cmd');
    const script = (typeof cmd === 'number' && this.commandReplies.get(cmd)) || this.reply;
    const { mode, status = '200 OK' } = script;
    if (mode === 'silent') return undefined;
    const json = script.body ?? JSON.stringify(this.answer(command));
    const head = (type: string, length: number, eol = '\r\n') =>
      `HTTP/1.1 ${status}${eol}Content-Type: ${type}${eol}Content-Length: ${length}${eol}Connection: close${eol}${eol}`;
    const framed = (type: string, body: Buffer) =>
      Buffer.concat([Buffer.from(head(type, body.length)), body]);
    switch (mode) {
      case 'html': {
        const page = `<html><head><title>Gateway</title></head><body><pre>${json}</pre></body></html>`;
        return { bytes: framed('text/html', Buffer.from(page)), close: true };
      }
      case 'padded':
        return { bytes: framed('application/json', Buffer.from(`  ${json}  \n`)), close: true };
      case 'lf': {
        const body = Buffer.from(json);
        return {
          bytes: Buffer.concat([Buffer.from(head('application/json', body.length, '\n')), body]),
          close: true,
        };
      }
      case 'bare':
        return { bytes: Buffer.from(json), close: true };
      case 'not-utf8':
        return {
          bytes: framed(
            'application/json',
            Buffer.concat([Buffer.from([0xff, 0xfe, 0xc3]), Buffer.from(json)]),
          ),
          close: true,
        };
      case 'never-close':
        return { bytes: framed('application/json', Buffer.from(json)), close: false };
      default:
        return { bytes: framed('application/json', Buffer.from(json)), close: true };
    }
  }

  async listen(): Promise<void> {
    if (this.server) return;
    const server = net.createServer((socket) => this.handle(socket));
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen({ host: this.address, port: this.fixture.port ?? 80 }, () => {
        server.off('error', reject);
        resolve();
      });
    });
    this.server = server;
  }

  async close(): Promise<void> {
    const server = this.server;
    this.server = undefined;
    if (server) await new Promise<void>((resolve) => server.close(() => resolve()));
  }

  async setReply(script: ReplyScript): Promise<void> {
    this.reply = script;
    if (script.mode === 'not-listening') await this.close();
    else await this.listen();
  }

  dropConnections(): void {
    for (const s of this.sockets) s.destroy();
    this.sockets.clear();
  }

  private handle(socket: net.Socket): void {
    this.sockets.add(socket);
    socket.on('close', () => this.sockets.delete(socket));
    socket.on('error', () => socket.destroy());
    socket.on('end', () => socket.destroy());
    const remote = `${socket.remoteAddress}:${socket.remotePort}`;
    let buf = Buffer.alloc(0);
    let done = false;
    socket.on('data', (chunk: Buffer) => {
      if (done) return;
      buf = Buffer.concat([buf, chunk]);
      const end = headEnd(buf);
      if (!end) {
        if (buf.length > MAX_REQUEST) socket.destroy();
        return;
      }
      const length = contentLength(buf.subarray(0, end.head).toString('latin1'));
      if (buf.length < end.body + length) return;
      done = true;
      const raw = buf.subarray(0, end.body + length);
      let command: unknown = null;
      try {
        command = JSON.parse(raw.subarray(end.body).toString('utf8'));
      } catch {
        command = null;
      }
      this.record({
        gateway: this.address,
        gwId: this.gwId,
        remote,
        raw: raw.toString('latin1'),
        rawBase64: raw.toString('base64'),
        command,
      });
      const out = this.response(command);
      if (!out) return;
      socket.write(out.bytes);
      if (out.close) socket.end();
    });
  }
}

export interface GatewaySetOptions {
  model?: ValveModel;
  logFile?: string;
}

/** Every gateway of a fixture, on one valve model. */
export class GatewaySet {
  readonly requests: LoggedRequest[] = [];
  readonly gateways: Gateway[];
  private seq = 0;

  private constructor(
    private readonly fixtures: GatewayFixture[],
    readonly model: ValveModel,
    private readonly logFile?: string,
  ) {
    this.gateways = fixtures.map((f) => new Gateway(f, model, (entry) => this.log(entry)));
    this.loadValves();
  }

  static async start(
    fixtures: GatewayFixture[],
    opts: GatewaySetOptions = {},
  ): Promise<GatewaySet> {
    const set = new GatewaySet(fixtures, opts.model ?? new ValveModel(), opts.logFile);
    for (const g of set.gateways) await g.listen();
    return set;
  }

  private loadValves(): void {
    for (const f of this.fixtures) {
      this.model.addGateway({ id: f.gwId, volUnit: f.volUnit ?? 'L' });
      for (const v of f.valves ?? []) this.model.addValve({ ...v, gatewayId: f.gwId });
    }
  }

  private log(entry: Omit<LoggedRequest, 'seq'>): void {
    const full = { seq: ++this.seq, ...entry };
    this.requests.push(full);
    if (this.logFile) appendFileSync(this.logFile, JSON.stringify(full) + '\n');
  }

  find(key: string): Gateway | undefined {
    return this.gateways.find((g) => g.address === key || g.gwId === key);
  }

  async reset(): Promise<void> {
    this.requests.length = 0;
    this.model.resetAll();
    for (const g of this.gateways) {
      g.options = { ...g.fixture.options };
      g.commandReplies.clear();
      g.dropConnections();
      await g.setReply({ mode: 'plain' });
    }
  }

  async stop(): Promise<void> {
    for (const g of this.gateways) {
      g.dropConnections();
      await g.close();
    }
  }

  /** The control API; answers every request itself. */
  async control(req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
    const chunks: Buffer[] = [];
    for await (const c of req) chunks.push(c as Buffer);
    const send = (status: number, value: unknown) => {
      const text = JSON.stringify(value);
      res.writeHead(status, {
        'Content-Type': 'application/json',
        'Content-Length': Buffer.byteLength(text),
      });
      res.end(text);
    };
    let body: Record<string, unknown> = {};
    try {
      const text = Buffer.concat(chunks).toString('utf8');
      if (text) body = JSON.parse(text) as Record<string, unknown>;
    } catch {
      return send(400, { error: 'invalid JSON' });
    }
    const key = `${req.method} ${(req.url ?? '').replace(/\/+$/, '')}`;
    const targets = (): Gateway[] | undefined => {
      if (body.gateway === undefined) return this.gateways;
      const g = typeof body.gateway === 'string' ? this.find(body.gateway) : undefined;
      return g ? [g] : undefined;
    };
    switch (key) {
      case 'GET /__testbed/health':
        return send(200, { ok: true });
      case 'POST /__testbed/reset':
        await this.reset();
        return send(200, { ok: true });
      case 'GET /__testbed/requests':
        return send(200, { requests: this.requests });
      case 'GET /__testbed/valves':
        return send(200, { valves: this.model.snapshot() });
      case 'POST /__testbed/reply': {
        const gs = targets();
        if (!gs) return send(404, { error: 'no such gateway' });
        if (typeof body.mode !== 'string' || !MODES.includes(body.mode as ReplyMode))
          return send(400, { error: `mode must be one of ${MODES.join(', ')}` });
        const script: ReplyScript = { mode: body.mode as ReplyMode };
        if (typeof body.body === 'string') script.body = body.body;
        if (typeof body.status === 'string') script.status = body.status;
        if (body.cmd !== undefined) {
          if (typeof body.cmd !== 'number' || !Number.isInteger(body.cmd))
            return send(400, { error: 'cmd must be a whole number' });
          if (script.mode === 'not-listening')
            return send(400, { error: 'not-listening is for the whole gateway' });
          for (const g of gs) g.commandReplies.set(body.cmd, { ...script });
          return send(200, { ok: true });
        }
        for (const g of gs) await g.setReply({ ...script });
        return send(200, { ok: true });
      }
      case 'POST /__testbed/valves':
        try {
          this.valveControl(body);
        } catch (e) {
          if (e instanceof ControlError) return send(e.status, { error: e.message });
          throw e;
        }
        return send(200, { valves: this.model.snapshot() });
      case 'POST /__testbed/clock': {
        const ms = body.stepMs;
        if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0)
          return send(400, { error: 'stepMs must be a non-negative number' });
        this.model.advance(ms);
        return send(200, { now: this.model.now() });
      }
      case 'POST /__testbed/options': {
        const gs = targets();
        if (!gs || body.gateway === undefined) return send(404, { error: 'name a gateway' });
        const options: Record<string, unknown> = { ...body };
        delete options.gateway;
        for (const g of gs) g.options = { ...g.fixture.options, ...(options as GatewayOptions) };
        return send(200, { ok: true });
      }
      default:
        return send(404, { error: 'not found' });
    }
  }

  // POST /__testbed/valves: {devId, action} with open {durationSecs, volumeCapL?}, external
  // {durationSecs?}, close, set {flags and numbers}.
  private valveControl(b: Record<string, unknown>): void {
    const id = b.devId;
    if (!isText(id) || !this.model.has(id)) throw new ControlError(404, 'no such valve');
    switch (b.action) {
      case 'open': {
        const secs = b.durationSecs;
        if (typeof secs !== 'number' || !Number.isInteger(secs) || secs <= 0)
          throw new ControlError(400, 'durationSecs must be a positive whole number');
        const cap = b.volumeCapL === undefined ? 0 : nonNegative(b.volumeCapL, 'volumeCapL');
        this.model.openFromHub(id, { durationSecs: secs, volumeCapL: cap });
        return;
      }
      case 'external':
        this.model.openExternal(
          id,
          b.durationSecs === undefined ? 0 : nonNegative(b.durationSecs, 'durationSecs'),
        );
        return;
      case 'close':
        this.model.close(id);
        return;
      case 'set':
        this.model.configure(id, valvePatch(b));
        return;
      default:
        throw new ControlError(400, 'action must be open, external, close or set');
    }
  }
}

function splitAddress(spec: string): { host: string; port: number } {
  const m = /^([^:]+):(\d+)$/.exec(spec);
  if (!m?.[1] || !m[2]) throw new Error(`bad address ${spec} (want ADDR:PORT)`);
  return { host: m[1], port: Number(m[2]) };
}

async function main(argv: string[]): Promise<void> {
  const opts: Record<string, string> = {};
  for (let i = 0; i < argv.length; i += 2) {
    const flag = argv[i] ?? '';
    const value = argv[i + 1];
    if (!['--fixture', '--control', '--log', '--ready'].includes(flag) || value === undefined)
      throw new Error(
        'usage: gateway.ts --fixture FILE [--control ADDR:PORT] [--log FILE] [--ready FILE]',
      );
    opts[flag.slice(2)] = value;
  }
  if (!opts.fixture) throw new Error('--fixture is required');
  const fixture = JSON.parse(readFileSync(opts.fixture, 'utf8')) as { gateways?: GatewayFixture[] };
  const set = await GatewaySet.start(fixture.gateways ?? [], { logFile: opts.log });
  if (opts.control) {
    const { host, port } = splitAddress(opts.control);
    const server = http.createServer((req, res) => {
      set.control(req, res).catch((e: unknown) => {
        res.writeHead(500);
        res.end(String(e));
      });
    });
    await new Promise<void>((resolve) => server.listen({ host, port }, resolve));
  }
  if (opts.ready) writeFileSync(opts.ready, 'ready\n');
  console.log('ready');
  const stop = () => {
    void set.stop().finally(() => process.exit(0));
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  main(process.argv.slice(2)).catch((e: unknown) => {
    console.error(`gateway stand-in: ${e instanceof Error ? e.message : String(e)}`);
    process.exit(1);
  });
}
