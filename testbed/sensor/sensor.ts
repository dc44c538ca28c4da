// Flood sensor stand-in: a sensor on the vehicle's LAN that reports to the desktop's own
// listener (port 3030), as a Shelly flood sensor's local webhook or a flood webhook would. It
// sends only when told to, through its control API, and only to an address of its own test
// subnet, from its own address, so the listener sees the sensor's IP as the sender.
//
//   tsx testbed/sensor/sensor.ts --source ADDR --control ADDR:PORT [--subnet A.B.C.D/N]
//                                [--log FILE] [--ready FILE]
//
// --subnet defaults to the /24 of --source. It runs only inside the test network harness.
//
// Control API (JSON):
//   GET  /__testbed/health      {ok}
//   POST /__testbed/send        {to, kind: "shelly", vid, device, event, k?}
//                                 → GET /api/shelly?vid=…&device=…&event=…&k=…
//                               {to, kind: "flood", k?, body?, method?}
//                                 → POST /api/webhook/flood?k=… with the JSON body (method may
//                                   be "GET" to try the route with the wrong method)
//                               answer: {status, contentType, body}; {error} when no answer came;
//                               403 {error} for a target outside the subnet
//   GET  /__testbed/requests    what was sent: {seq, method, target, body, status, contentType,
//                               answer, error}, with `k` shown as "<redacted>"
// The log file gets the same entries as JSON lines.
import { appendFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { pathToFileURL } from 'node:url';

export const LISTENER_PORT = 3030;
const REDACTED = '<redacted>';

export type Send =
  | { to: string; kind: 'shelly'; vid: string; device: string; event: string; k?: string }
  | { to: string; kind: 'flood'; k?: string; body?: unknown; method?: 'GET' | 'POST' };

export interface SentRequest {
  seq: number;
  method: string;
  /** The request target with `k` redacted. */
  target: string;
  body: string | null;
  status: number | null;
  contentType: string | null;
  answer: string | null;
  error: string | null;
}

export interface Answer {
  status: number;
  contentType: string | null;
  body: string;
}

function ipv4(text: string): number | undefined {
  const m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(text);
  if (!m) return undefined;
  const parts = m.slice(1).map(Number);
  if (parts.some((p) => p > 255)) return undefined;
  return parts.reduce((n, p) => n * 256 + p, 0);
}

export interface Subnet {
  base: number;
  bits: number;
}

export function parseSubnet(cidr: string): Subnet {
  const [addr = '', bitsText = ''] = cidr.split('/');
  const base = ipv4(addr);
  const bits = Number(bitsText);
  if (base === undefined || !Number.isInteger(bits) || bits < 8 || bits > 30)
    throw new Error(`bad subnet ${cidr}`);
  const mask = (~0 << (32 - bits)) >>> 0;
  return { base: (base & mask) >>> 0, bits };
}

/** The /24 that holds `address`. */
export function subnetOf(address: string): Subnet {
  return parseSubnet(`${address}/24`);
}

/**
 * Why a report may not go to `to`, or undefined when it may: only a host address (not the
 * network or broadcast address) inside the sensor's own subnet.
 */
export function refusal(to: unknown, subnet: Subnet): string | undefined {
  if (typeof to !== 'string') return 'to must be an IPv4 address';
  const n = ipv4(to);
  if (n === undefined) return `${to} is not an IPv4 address`;
  const mask = (~0 << (32 - subnet.bits)) >>> 0;
  const host = (n & ~mask) >>> 0;
  if ((n & mask) >>> 0 !== subnet.base || host === 0 || host === ~mask >>> 0)
    return `${to} is outside the test subnet`;
  return undefined;
}

/** The method, request target and body of one report. */
export function requestOf(send: Send): { method: string; target: string; body: string | null } {
  if (send.kind === 'shelly') {
    const q = new URLSearchParams({ vid: send.vid, device: send.device, event: send.event });
    if (send.k !== undefined) q.set('k', send.k);
    return { method: 'GET', target: `/api/shelly?${q}`, body: null };
  }
  const q = send.k !== undefined ? `?${new URLSearchParams({ k: send.k })}` : '';
  const method = send.method ?? 'POST';
  const body = method === 'POST' ? JSON.stringify(send.body ?? {}) : null;
  return { method, target: `/api/webhook/flood${q}`, body };
}

/** A request target as the log shows it: `k` replaced by "<redacted>". */
export function redactTarget(target: string): string {
  const at = target.indexOf('?');
  if (at < 0) return target;
  const params = target
    .slice(at + 1)
    .split('&')
    .map((p) => (p === 'k' || p.startsWith('k=') ? `k=${REDACTED}` : p));
  return `${target.slice(0, at)}?${params.join('&')}`;
}

export function parseSend(v: unknown): Send {
  if (!v || typeof v !== 'object' || Array.isArray(v)) throw new Error('a JSON object is expected');
  const b = v as Record<string, unknown>;
  const text = (name: string): string => {
    const x = b[name];
    if (typeof x !== 'string') throw new Error(`${name} must be text`);
    return x;
  };
  const optionalText = (name: string): string | undefined =>
    b[name] === undefined ? undefined : text(name);
  const to = text('to');
  if (b.kind === 'shelly') {
    return {
      to,
      kind: 'shelly',
      vid: text('vid'),
      device: text('device'),
      event: text('event'),
      k: optionalText('k'),
    };
  }
  if (b.kind === 'flood') {
    const method = b.method ?? 'POST';
    if (method !== 'GET' && method !== 'POST') throw new Error('method must be GET or POST');
    return { to, kind: 'flood', k: optionalText('k'), body: b.body, method };
  }
  throw new Error('kind must be shelly or flood');
}

export interface SensorOptions {
  source: string;
  subnet?: Subnet;
  /** The listener's port (3030; tests give their own). */
  port?: number;
  log?: string;
  timeoutMs?: number;
}

export class Sensor {
  readonly sent: SentRequest[] = [];
  private seq = 0;
  private readonly subnet: Subnet;

  constructor(private readonly opts: SensorOptions) {
    this.subnet = opts.subnet ?? subnetOf(opts.source);
  }

  /** Sends one report and gives the listener's answer; throws when none came. */
  async send(send: Send): Promise<Answer> {
    const why = refusal(send.to, this.subnet);
    if (why) throw new RefusedTarget(why);
    const { method, target, body } = requestOf(send);
    const entry: SentRequest = {
      seq: ++this.seq,
      method,
      target: redactTarget(target),
      body,
      status: null,
      contentType: null,
      answer: null,
      error: null,
    };
    this.sent.push(entry);
    try {
      const answer = await this.request(send.to, method, target, body);
      entry.status = answer.status;
      entry.contentType = answer.contentType;
      entry.answer = answer.body;
      return answer;
    } catch (e) {
      entry.error = e instanceof Error ? e.message : String(e);
      throw e;
    } finally {
      if (this.opts.log) appendFileSync(this.opts.log, JSON.stringify(entry) + '\n');
    }
  }

  private request(
    to: string,
    method: string,
    target: string,
    body: string | null,
  ): Promise<Answer> {
    return new Promise((resolve, reject) => {
      const headers: Record<string, string> = {};
      if (body !== null) {
        headers['Content-Type'] = 'application/json';
        headers['Content-Length'] = String(Buffer.byteLength(body));
      }
      const req = http.request(
        {
          host: to,
          port: this.opts.port ?? LISTENER_PORT,
          localAddress: this.opts.source,
          method,
          path: target,
          headers,
          agent: false,
          timeout: this.opts.timeoutMs ?? 10_000,
        },
        (res) => {
          const chunks: Buffer[] = [];
          res.on('data', (c: Buffer) => chunks.push(c));
          res.on('end', () =>
            resolve({
              status: res.statusCode ?? 0,
              contentType: res.headers['content-type'] ?? null,
              body: Buffer.concat(chunks).toString('utf8'),
            }),
          );
          res.on('error', reject);
        },
      );
      req.on('timeout', () => req.destroy(new Error('no answer within the time-out')));
      req.on('error', reject);
      req.end(body ?? undefined);
    });
  }
}

export class RefusedTarget extends Error {}

function reply(res: http.ServerResponse, status: number, value: unknown): void {
  const text = JSON.stringify(value);
  res.writeHead(status, {
    'Content-Type': 'application/json',
    'Content-Length': Buffer.byteLength(text),
  });
  res.end(text);
}

export async function control(
  sensor: Sensor,
  req: http.IncomingMessage,
  res: http.ServerResponse,
): Promise<void> {
  const chunks: Buffer[] = [];
  for await (const c of req) chunks.push(c as Buffer);
  const key = `${req.method} ${(req.url ?? '').replace(/\/+$/, '')}`;
  switch (key) {
    case 'GET /__testbed/health':
      return reply(res, 200, { ok: true });
    case 'GET /__testbed/requests':
      return reply(res, 200, { requests: sensor.sent });
    case 'POST /__testbed/send': {
      let send: Send;
      try {
        send = parseSend(JSON.parse(Buffer.concat(chunks).toString('utf8') || 'null'));
      } catch (e) {
        return reply(res, 400, { error: e instanceof Error ? e.message : String(e) });
      }
      try {
        return reply(res, 200, await sensor.send(send));
      } catch (e) {
        const message = e instanceof Error ? e.message : String(e);
        return reply(res, e instanceof RefusedTarget ? 403 : 200, { error: message });
      }
    }
    default:
      return reply(res, 404, { error: 'not found' });
  }
}

async function main(argv: string[]): Promise<void> {
  const opts: Record<string, string> = {};
  for (let i = 0; i < argv.length; i += 2) {
    const flag = argv[i] ?? '';
    const value = argv[i + 1];
    if (
      !['--source', '--control', '--subnet', '--log', '--ready'].includes(flag) ||
      value === undefined
    )
      throw new Error(
        'usage: sensor.ts --source ADDR --control ADDR:PORT [--subnet CIDR] [--log FILE] [--ready FILE]',
      );
    opts[flag.slice(2)] = value;
  }
  // Imported here, so the pure parts above load anywhere (their tests run outside the harness).
  const { requireHarnessSide } = await import('../mdns/harness.js');
  requireHarnessSide();
  if (!opts.source || ipv4(opts.source) === undefined)
    throw new Error('--source must be an IPv4 address');
  const [controlHost = '', controlPort = ''] = (opts.control ?? '').split(':');
  if (ipv4(controlHost) === undefined || !/^\d+$/.test(controlPort))
    throw new Error('--control must be ADDR:PORT');
  const sensor = new Sensor({
    source: opts.source,
    subnet: opts.subnet ? parseSubnet(opts.subnet) : undefined,
    log: opts.log,
  });
  if (opts.log) writeFileSync(opts.log, '');
  const server = http.createServer((req, res) => {
    control(sensor, req, res).catch((e: unknown) => {
      if (!res.headersSent) reply(res, 500, { error: e instanceof Error ? e.message : String(e) });
      else res.destroy();
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen({ host: controlHost, port: Number(controlPort) }, () => resolve());
  });
  if (opts.ready) writeFileSync(opts.ready, 'ready\n');
  console.log('ready');
  const stop = () => server.close(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  main(process.argv.slice(2)).catch((e: unknown) => {
    console.error(`sensor stand-in: ${e instanceof Error ? e.message : String(e)}`);
    process.exit(1);
  });
}
