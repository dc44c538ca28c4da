// The vendor's Shelly cloud as the program meets it: one https endpoint, GET
// "/device/status?id=…&auth_key=…", answering from a table of devices, and misbehaving on
// demand (a refusal, a 500, garbage, silence). Served on loopback only, with a leaf of a test
// CA that the program trusts only when told to. The key is never logged.
import { appendFileSync, mkdirSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import type { AddressInfo, Socket } from 'node:net';
import { makeChain } from '../lib/testCa.js';

/** How a device's status request is answered. */
export type Mode = 'ok' | 'refuse' | 'error' | 'garbage' | 'silent';
const MODES: readonly Mode[] = ['ok', 'refuse', 'error', 'garbage', 'silent'];

export interface CloudDevice {
  id: string;
  status: Record<string, unknown>;
  mode?: Mode;
}

export interface StartOptions {
  /** Where the CA and leaf are written. */
  dir: string;
  authKey: string;
  devices?: CloudDevice[];
  host?: string;
  port?: number;
  controlPort?: number;
  logFile?: string;
  quiet?: boolean;
}

export interface LogEntry {
  seq: number;
  method: string;
  path: string;
  /** The query as received, `auth_key` shown as "<redacted>". */
  query: Record<string, string>;
  status: number | null;
  outcome: string;
}

export const REDACTED = '<redacted>';

function loopback(host: string): boolean {
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

function copy<T>(v: T): T {
  return JSON.parse(JSON.stringify(v)) as T;
}

export class ShellyCloudStandIn {
  private devices = new Map<string, CloudDevice>();
  private log: LogEntry[] = [];
  private seq = 0;
  private held = new Set<Socket>();

  private constructor(
    private readonly options: StartOptions,
    private readonly server: https.Server,
    private readonly control: http.Server,
    readonly ca: string,
  ) {
    this.reset();
  }

  static async start(options: StartOptions): Promise<ShellyCloudStandIn> {
    const host = options.host ?? '127.0.0.1';
    if (!loopback(host)) throw new Error(`shellycloud: ${host} is not a loopback address`);
    mkdirSync(options.dir, { recursive: true });
    const chain = makeChain(options.dir, 'shellycloud', { ips: [host], dns: ['localhost'] });
    const { readFileSync } = await import('node:fs');
    let self: ShellyCloudStandIn | null = null;
    const server = https.createServer(
      { key: readFileSync(chain.key), cert: readFileSync(chain.cert) },
      (req, res) => self?.serve(req, res),
    );
    const control = http.createServer((req, res) => void self?.serveControl(req, res));
    self = new ShellyCloudStandIn(options, server, control, chain.ca);
    server.on('connection', (s: Socket) => {
      self?.held.add(s);
      s.on('close', () => self?.held.delete(s));
    });
    await new Promise<void>((ok) => server.listen(options.port ?? 0, host, ok));
    await new Promise<void>((ok) => control.listen(options.controlPort ?? 0, host, ok));
    return self;
  }

  get host(): string {
    return (this.server.address() as AddressInfo).address;
  }
  get port(): number {
    return (this.server.address() as AddressInfo).port;
  }
  get controlUrl(): string {
    return `http://${this.host}:${(this.control.address() as AddressInfo).port}`;
  }

  reset(): void {
    this.devices = new Map((this.options.devices ?? []).map((d) => [d.id, copy(d)]));
    this.log = [];
  }

  requests(): LogEntry[] {
    return copy(this.log);
  }

  async stop(): Promise<void> {
    for (const s of this.held) s.destroy();
    await Promise.all(
      [this.server, this.control].map((srv) => new Promise<void>((ok) => srv.close(() => ok()))),
    );
  }

  private record(entry: Omit<LogEntry, 'seq'>): void {
    const full = { seq: ++this.seq, ...entry };
    this.log.push(full);
    if (this.options.logFile) appendFileSync(this.options.logFile, JSON.stringify(full) + '\n');
    if (!this.options.quiet) console.log(`shellycloud: ${JSON.stringify(full)}`);
  }

  private serve(req: http.IncomingMessage, res: http.ServerResponse): void {
    const url = new URL(req.url ?? '/', 'https://stand-in');
    const query = Object.fromEntries(url.searchParams);
    if ('auth_key' in query) query.auth_key = REDACTED;
    const answer = (status: number, body: string, outcome: string, type = 'application/json') => {
      this.record({ method: req.method ?? '', path: url.pathname, query, status, outcome });
      res.writeHead(status, { 'Content-Type': type });
      res.end(body);
    };
    if (url.pathname !== '/device/status') return answer(404, '{"isok":false}', 'not found');
    if (req.method !== 'GET') return answer(405, '{"isok":false}', 'method not allowed');
    const id = url.searchParams.get('id') ?? '';
    const device = this.devices.get(id);
    if (url.searchParams.get('auth_key') !== this.options.authKey) {
      return answer(
        200,
        JSON.stringify({ isok: false, errors: { wrong_auth_key: 'Invalid auth key' } }),
        'wrong key',
      );
    }
    if (!device) {
      return answer(
        200,
        JSON.stringify({ isok: false, errors: { device_not_found: id } }),
        'unknown device',
      );
    }
    switch (device.mode ?? 'ok') {
      case 'refuse':
        return answer(
          200,
          JSON.stringify({ isok: false, errors: { device_offline: id } }),
          'refused',
        );
      case 'error':
        return answer(500, 'Internal Server Error', 'error', 'text/plain');
      case 'garbage':
        return answer(200, '<html><body>maintenance</body></html>', 'garbage', 'text/html');
      case 'silent':
        // Reads the request and never answers; the connection stays until the caller gives up.
        this.record({
          method: req.method ?? '',
          path: url.pathname,
          query,
          status: null,
          outcome: 'silent',
        });
        return;
      default:
        return answer(
          200,
          JSON.stringify({ isok: true, data: { online: true, device_status: device.status } }),
          'ok',
        );
    }
  }

  private async serveControl(req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
    const reply = (status: number, body: unknown) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    const chunks: Buffer[] = [];
    for await (const c of req) chunks.push(c as Buffer);
    let body: Record<string, unknown> = {};
    try {
      body = chunks.length
        ? (JSON.parse(Buffer.concat(chunks).toString('utf8')) as typeof body)
        : {};
    } catch {
      return reply(400, { error: 'body is not JSON' });
    }
    const path = (req.url ?? '').replace(/^\/__testbed\//, '');
    const route = `${req.method} ${path}`;
    if (route === 'GET health') return reply(200, { ok: true, port: this.port });
    if (route === 'POST reset') {
      this.reset();
      return reply(200, { ok: true });
    }
    if (route === 'GET requests') return reply(200, { requests: this.log });
    if (route === 'POST state') {
      const id = typeof body.id === 'string' ? body.id : '';
      if (!id) return reply(400, { error: 'id is needed' });
      const mode = body.mode as Mode | undefined;
      if (mode !== undefined && !MODES.includes(mode))
        return reply(400, { error: `no mode ${String(mode)}` });
      const prev = this.devices.get(id) ?? { id, status: {} };
      const status =
        typeof body.status === 'object' && body.status !== null
          ? (body.status as Record<string, unknown>)
          : prev.status;
      this.devices.set(id, { id, status, mode: mode ?? prev.mode });
      return reply(200, { ok: true });
    }
    return reply(404, { error: `no control call ${route}` });
  }
}
