// The place-search stand-in: `GET /api` over https answers a GeoJSON FeatureCollection of the
// fixture's places whose name, street or city holds every word of `q`, nearest to `lat`/`lon`
// first when both are given, cut to `limit`. Control on plain http under /__testbed/:
//   GET    requests   {requests: [{method, path, query, headers, at}]}, oldest first
//   POST   faults     {status?, body?, message?, text?, noFeatures?, delayMs?, hang?, times?}
//   DELETE faults     clears the fault
//   POST   fixture    {places}: replaces the places
//   POST   reset      default fixture, no fault, empty log
//   GET    health     {ok: true}
import { readFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import type { AddressInfo } from 'node:net';
import { fileURLToPath } from 'node:url';
import { makeChain } from '../lib/testCa.js';

export interface Place {
  name?: string;
  housenumber?: string;
  street?: string;
  city?: string;
  state?: string;
  country?: string;
  countrycode?: string;
  osm_type?: string;
  osm_id?: number;
  type?: string;
  osm_key?: string;
  osm_value?: string;
  lat: number;
  lon: number;
}

export interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: http.IncomingHttpHeaders;
  /** Milliseconds since the epoch when the request arrived. */
  at: number;
}

/** What the next answers do instead of (or before) the normal one. */
export interface Fault {
  /** Answer this status (with `body`, or an empty body). */
  status?: number;
  body?: string;
  /** A JSON body {message} without features. */
  message?: string;
  /** A body that is not JSON. */
  text?: string;
  /** A JSON object without a features list. */
  noFeatures?: boolean;
  /** Wait this long before answering. */
  delayMs?: number;
  /** Never answer. */
  hang?: boolean;
  /** Applies to this many requests, then clears itself; every request when absent. */
  times?: number;
}

const PROPERTY_KEYS = [
  'name',
  'housenumber',
  'street',
  'city',
  'state',
  'country',
  'countrycode',
  'osm_type',
  'osm_id',
  'type',
  'osm_key',
  'osm_value',
] as const;

export const DEFAULT_FIXTURE = fileURLToPath(new URL('./fixtures/bay.json', import.meta.url));

export function loadFixture(file = DEFAULT_FIXTURE): Place[] {
  return (JSON.parse(readFileSync(file, 'utf8')) as { places: Place[] }).places;
}

/** The fixture's places matching every word of `q`, nearest to the bias first. */
export function matchPlaces(
  places: Place[],
  q: string,
  bias: { lat: number; lon: number } | null,
  limit: number,
): Place[] {
  const words = q.toLowerCase().split(/\s+/).filter(Boolean);
  const hits = places.filter((p) => {
    const hay = [p.name, p.street, p.city].filter(Boolean).join(' ').toLowerCase();
    return words.every((w) => hay.includes(w));
  });
  if (bias) {
    const cos = Math.cos((bias.lat * Math.PI) / 180);
    const d = (p: Place) => (p.lat - bias.lat) ** 2 + ((p.lon - bias.lon) * cos) ** 2;
    hits.sort((a, b) => d(a) - d(b));
  }
  return hits.slice(0, limit);
}

function featureOf(p: Place) {
  const properties: Record<string, unknown> = {};
  for (const k of PROPERTY_KEYS) if (p[k] !== undefined) properties[k] = p[k];
  return { type: 'Feature', geometry: { type: 'Point', coordinates: [p.lon, p.lat] }, properties };
}

function send(res: http.ServerResponse, status: number, body: string, type = 'application/json') {
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

function readBody(req: http.IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function isFault(v: unknown): v is Fault {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return false;
  const f = v as Record<string, unknown>;
  const num = (k: string, min: number, max: number) =>
    f[k] === undefined ||
    (Number.isInteger(f[k]) && (f[k] as number) >= min && (f[k] as number) <= max);
  const str = (k: string) => f[k] === undefined || typeof f[k] === 'string';
  const bool = (k: string) => f[k] === undefined || typeof f[k] === 'boolean';
  return (
    num('status', 100, 599) &&
    num('delayMs', 0, 600_000) &&
    num('times', 1, 1_000_000) &&
    str('body') &&
    str('message') &&
    str('text') &&
    bool('noFeatures') &&
    bool('hang')
  );
}

export class PlacesStandIn {
  places: Place[] = loadFixture();
  fault: Fault | null = null;
  readonly requests: LoggedRequest[] = [];
  private api: https.Server | null = null;
  private control: http.Server | null = null;
  private chainDir: string;
  ca = '';

  /** `dir` receives the test CA and the leaf (made at start). */
  constructor(dir: string) {
    this.chainDir = dir;
  }

  get origin(): string {
    return `https://127.0.0.1:${(this.api?.address() as AddressInfo).port}`;
  }

  get controlOrigin(): string {
    return `http://127.0.0.1:${(this.control?.address() as AddressInfo).port}`;
  }

  async start(port: number, controlPort: number): Promise<void> {
    const chain = makeChain(this.chainDir, 'places');
    this.ca = chain.ca;
    this.api = https.createServer(
      { key: readFileSync(chain.key), cert: readFileSync(chain.cert) },
      (req, res) => this.serve(req, res),
    );
    this.control = http.createServer((req, res) => void this.steer(req, res));
    await listen(this.api, port);
    await listen(this.control, controlPort);
  }

  async stop(): Promise<void> {
    for (const s of [this.api, this.control]) {
      if (!s) continue;
      s.closeAllConnections();
      await new Promise<void>((resolve) => s.close(() => resolve()));
    }
  }

  private takeFault(): Fault | null {
    const f = this.fault;
    if (f?.times !== undefined && --f.times <= 0) this.fault = null;
    return f;
  }

  private serve(req: http.IncomingMessage, res: http.ServerResponse): void {
    const url = new URL(req.url ?? '/', 'https://127.0.0.1');
    this.requests.push({
      method: req.method ?? '',
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers: req.headers,
      at: Date.now(),
    });
    if (url.pathname !== '/api' || req.method !== 'GET') {
      send(res, 404, JSON.stringify({ message: 'not found' }));
      return;
    }
    const fault = this.takeFault();
    if (fault?.hang) return;
    const answer = () => this.answer(url.searchParams, fault, res);
    if (fault?.delayMs) setTimeout(answer, fault.delayMs);
    else answer();
  }

  private answer(params: URLSearchParams, fault: Fault | null, res: http.ServerResponse): void {
    if (res.destroyed) return;
    if (fault?.status !== undefined) return send(res, fault.status, fault.body ?? '');
    if (fault?.message !== undefined)
      return send(res, 200, JSON.stringify({ message: fault.message }));
    if (fault?.text !== undefined) return send(res, 200, fault.text, 'text/html');
    if (fault?.noFeatures) return send(res, 200, JSON.stringify({ type: 'FeatureCollection' }));
    const q = params.get('q');
    if (!q) return send(res, 400, JSON.stringify({ message: 'missing q' }));
    const limit = Number.parseInt(params.get('limit') ?? '', 10);
    const lat = Number.parseFloat(params.get('lat') ?? '');
    const lon = Number.parseFloat(params.get('lon') ?? '');
    const bias = Number.isFinite(lat) && Number.isFinite(lon) ? { lat, lon } : null;
    const hits = matchPlaces(this.places, q, bias, limit > 0 ? limit : 15);
    send(res, 200, JSON.stringify({ type: 'FeatureCollection', features: hits.map(featureOf) }));
  }

  private async steer(req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
    const text = await readBody(req);
    const path = new URL(req.url ?? '/', 'http://127.0.0.1').pathname.replace(/^\/__testbed\//, '');
    const ok = () => send(res, 200, JSON.stringify({ ok: true }));
    let body: unknown = null;
    if (text) {
      try {
        body = JSON.parse(text);
      } catch {
        return send(res, 400, JSON.stringify({ error: 'body is not JSON' }));
      }
    }
    const route = `${req.method} ${path}`;
    switch (route) {
      case 'GET health':
        return send(res, 200, JSON.stringify({ ok: true }));
      case 'GET requests':
        return send(res, 200, JSON.stringify({ requests: this.requests }));
      case 'POST faults':
        if (!isFault(body)) return send(res, 400, JSON.stringify({ error: 'not a fault' }));
        this.fault = { ...body };
        return ok();
      case 'DELETE faults':
        this.fault = null;
        return ok();
      case 'POST fixture': {
        const places = (body as { places?: unknown } | null)?.places;
        const valid = (p: unknown) =>
          typeof p === 'object' &&
          p !== null &&
          typeof (p as Place).lat === 'number' &&
          typeof (p as Place).lon === 'number';
        if (!Array.isArray(places) || !places.every(valid)) {
          return send(
            res,
            400,
            JSON.stringify({ error: 'fixture must be {places: [{lat, lon, ...}]}' }),
          );
        }
        this.places = places as Place[];
        return ok();
      }
      case 'POST reset':
        this.places = loadFixture();
        this.fault = null;
        this.requests.length = 0;
        return ok();
      default:
        return send(res, 404, JSON.stringify({ error: `no control ${route}` }));
    }
  }
}

function listen(server: http.Server, port: number): Promise<void> {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve());
  });
}
