// The outside map services on one loopback port: street raster tiles, the "dark" vector style
// with its tiles, glyphs and sprite, the USGS tile services, the ArcGIS image exports (NCEI,
// USACE, ENC Online) and the seamark tiles. Each raster answers a 256-pixel PNG in its own
// colour, so a screen capture tells which service drew a pixel. Control API under /__testbed/:
// health, reset, requests (with arrival times), faults (as the cloud stand-in takes them) and
// signal/<name> (POST sets it, GET reads {set}).
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import TinySDF from '@mapbox/tiny-sdf';
import { createCanvas, GlobalFonts } from '@napi-rs/canvas';
import { PbfWriter } from 'pbf';
import { parseFault, pathMatches, type Fault } from '../cloud/src/server.js';
import { ChartTiles } from './chartTiles.js';
import { SERVICE_COLOURS, type ServiceName } from './colours.js';
import { answerEnc, ENC_QUERY } from './enc.js';
import { bay, WORLDS, type ChartWorld } from './world.js';

const USGS = '/arcgis/rest/services';
const EXPORTS: Record<string, ServiceName> = {
  [`${USGS}/DEM_mosaics/DEM_global_mosaic_hillshade/ImageServer/exportImage`]: 'ncei',
  [`${USGS}/IENC/USACE_IENC_Master_Service/MapServer/export`]: 'ienc',
  [`${USGS}/MCS/ENCOnline/MapServer/exts/MaritimeChartService/MapServer/export`]: 'encOnline',
};
const TILED: [RegExp, ServiceName][] = [
  [/^\/seamark\/\d+\/\d+\/\d+\.png$/, 'seamarks'],
  [/^\/ne2_shaded\/\d+\/\d+\/\d+\.png$/, 'ne2Shaded'],
  [new RegExp(`^${USGS}/USGSTopo/MapServer/tile/\\d+/\\d+/\\d+$`), 'usgsTopo'],
  [new RegExp(`^${USGS}/USGSImageryOnly/MapServer/tile/\\d+/\\d+/\\d+$`), 'usgsImagery'],
  [new RegExp(`^${USGS}/USGSHydroCached/MapServer/tile/\\d+/\\d+/\\d+$`), 'usgsHydro'],
  [/^\/\d+\/\d+\/\d+\.png$/, 'street'],
];
/** What every export must be asked with, as the map asks. */
const EXPORT_PARAMS: Record<string, string> = {
  bboxSR: '3857',
  imageSR: '3857',
  size: '256,256',
  format: 'png32',
  transparent: 'true',
  dpi: '96',
  f: 'image',
};
const ORIGINS = new Set([
  'berthlark://localhost',
  'http://localhost:5173',
  'http://127.0.0.1:5173',
]);
const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';

export interface RequestEntry {
  method: string;
  path: string;
  query: Record<string, string>;
  status: number;
  at: number;
  fault?: string;
  /** The decoded form fields of an ENC query (its body, or its query for a GET). */
  form?: Record<string, string>;
  /** The Origin header, which the page's own fetch sends and the shell's LAN command does not. */
  origin?: string;
}

function png(colour: string | null): Buffer {
  const canvas = createCanvas(256, 256);
  if (colour) {
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = colour;
    ctx.fillRect(0, 0, 256, 256);
  }
  return canvas.toBuffer('image/png');
}

/** The glyphs of 0..255 as signed distance fields, in the map library's glyph protobuf. */
export function glyphRange(fontstack: string): Uint8Array {
  if (!GlobalFonts.has('DejaVu Sans')) GlobalFonts.registerFromPath(FONT, 'DejaVu Sans');
  class NodeSdf extends TinySDF {
    _createCanvas(size: number) {
      return createCanvas(size, size) as unknown as HTMLCanvasElement;
    }
  }
  const sdf = new NodeSdf({ fontSize: 24, buffer: 3, radius: 8, fontFamily: 'DejaVu Sans' });
  const pbf = new PbfWriter();
  pbf.writeMessage(
    1,
    (_: null, p: PbfWriter) => {
      p.writeStringField(1, fontstack);
      p.writeStringField(2, '0-255');
      for (let id = 32; id < 256; id++) {
        if (id >= 127 && id < 160) continue;
        const g = sdf.draw(String.fromCharCode(id));
        p.writeMessage(
          3,
          (_x: null, q: PbfWriter) => {
            q.writeVarintField(1, id);
            if (g.glyphWidth > 0 && g.glyphHeight > 0) q.writeBytesField(2, new Uint8Array(g.data));
            q.writeVarintField(3, g.glyphWidth);
            q.writeVarintField(4, g.glyphHeight);
            q.writeSVarintField(5, g.glyphLeft);
            // The library's glyph tops are measured from 24 px above the baseline.
            q.writeSVarintField(6, g.glyphTop - 24);
            q.writeVarintField(7, Math.round(g.glyphAdvance));
          },
          null,
        );
      }
    },
    null,
  );
  return pbf.finish();
}

function sprite(scale: number): { json: string; png: Buffer } {
  const size = 16 * scale;
  const canvas = createCanvas(size, size);
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#d0d4da';
  ctx.beginPath();
  ctx.arc(size / 2, size / 2, size / 3, 0, 2 * Math.PI);
  ctx.fill();
  return {
    json: JSON.stringify({ dot: { x: 0, y: 0, width: size, height: size, pixelRatio: scale } }),
    png: canvas.toBuffer('image/png'),
  };
}

/** The street style's own vector tiles: the world's land and water. */
function streetWorld(world: ChartWorld): ChartWorld {
  return {
    name: `${world.name}-street`,
    layers: {
      landcover: world.layers.lndare ?? [],
      water: (world.layers.depare ?? []).filter((f) => f.props.band === 3),
    },
    chart: null,
  };
}

function darkStyle(origin: string): unknown {
  return {
    version: 8,
    name: 'dark',
    sources: {
      openmaptiles: {
        type: 'vector',
        tiles: [`${origin}/openmaptiles/{z}/{x}/{y}.pbf`],
        minzoom: 5,
        maxzoom: 14,
      },
      ne2_shaded: {
        type: 'raster',
        tiles: [`${origin}/ne2_shaded/{z}/{x}/{y}.png`],
        tileSize: 256,
        maxzoom: 6,
      },
    },
    glyphs: `${origin}/fonts/{fontstack}/{range}.pbf`,
    sprite: `${origin}/sprites/dark`,
    layers: [
      { id: 'background', type: 'background', paint: { 'background-color': '#1b2330' } },
      { id: 'ne2_shaded', type: 'raster', source: 'ne2_shaded', maxzoom: 7 },
      {
        id: 'water',
        type: 'fill',
        source: 'openmaptiles',
        'source-layer': 'water',
        paint: { 'fill-color': '#1f3347' },
      },
      {
        id: 'landcover',
        type: 'fill',
        source: 'openmaptiles',
        'source-layer': 'landcover',
        paint: { 'fill-color': '#2b2f36' },
      },
      {
        id: 'place-label',
        type: 'symbol',
        source: 'openmaptiles',
        'source-layer': 'landcover',
        layout: {
          'text-field': ['get', 'OBJNAM'],
          'text-font': ['Noto Sans Regular'],
          'text-size': 12,
        },
        paint: { 'text-color': '#c0c4ca' },
      },
    ],
  };
}

export class ChartServices {
  private server: http.Server | null = null;
  private log: RequestEntry[] = [];
  private faults: Fault[] = [];
  private signals = new Set<string>();
  private hung = new Set<http.ServerResponse>();
  private readonly pngs = new Map<ServiceName, Buffer>();
  private readonly glyphs = new Map<string, Uint8Array>();
  private readonly sprites = [sprite(1), sprite(2)] as const;
  private readonly street: ChartTiles;
  private encWorld: ChartWorld;
  private encAnswers = new Map<string, unknown>();
  private encLimits = new Map<string, number>();
  origin = '';

  constructor(private readonly world: ChartWorld = bay) {
    this.encWorld = world;
    for (const [name, colour] of Object.entries(SERVICE_COLOURS))
      this.pngs.set(name as ServiceName, png(colour));
    this.street = new ChartTiles(streetWorld(world));
    // Made at start, so the first map does not wait on them.
    this.glyphs.set('Noto Sans Regular', glyphRange('Noto Sans Regular'));
  }

  async start(port = 0, host = '127.0.0.1'): Promise<number> {
    const server = http.createServer((req, res) => this.handle(req, res));
    server.keepAliveTimeout = 5000;
    this.server = server;
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, host, () => resolve());
    });
    const bound = (server.address() as AddressInfo).port;
    this.origin = `http://${host}:${bound}`;
    return bound;
  }

  async stop(): Promise<void> {
    for (const res of this.hung) res.destroy();
    this.hung.clear();
    const s = this.server;
    if (!s) return;
    await new Promise<void>((resolve) => {
      s.close(() => resolve());
      s.closeAllConnections();
    });
  }

  reset(): void {
    this.log = [];
    this.faults = [];
    this.signals.clear();
    for (const res of this.hung) res.destroy();
    this.hung.clear();
    this.encWorld = this.world;
    this.encAnswers.clear();
    this.encLimits.clear();
  }

  private cors(req: http.IncomingMessage): Record<string, string> {
    const origin = req.headers.origin;
    return origin && ORIGINS.has(origin)
      ? { 'Access-Control-Allow-Origin': origin, Vary: 'Origin' }
      : { Vary: 'Origin' };
  }

  private handle(req: http.IncomingMessage, res: http.ServerResponse): void {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const method = (req.method ?? 'GET').toUpperCase();
    const path = url.pathname;
    // The page under test reads signals and clears faults itself.
    if (path.startsWith('/__testbed/')) {
      const cors = this.cors(req);
      if (method === 'OPTIONS') {
        res.writeHead(204, { ...cors, 'Access-Control-Allow-Methods': 'GET, POST, DELETE' });
        res.end();
        return;
      }
      const chunks: Buffer[] = [];
      req.on('data', (c: Buffer) => chunks.push(c));
      req.on('end', () =>
        this.control(method, path, Buffer.concat(chunks).toString('utf8'), res, cors),
      );
      return;
    }
    const entry: RequestEntry = {
      method,
      path,
      query: Object.fromEntries(url.searchParams),
      status: 0,
      at: Date.now(),
      ...(req.headers.origin ? { origin: req.headers.origin } : {}),
    };
    this.log.push(entry);
    if (ENC_QUERY.test(path) && method !== 'OPTIONS') {
      const chunks: Buffer[] = [];
      req.on('data', (c: Buffer) => chunks.push(c));
      req.on('end', () => {
        const body = Buffer.concat(chunks).toString('utf8');
        entry.form = Object.fromEntries(
          method === 'POST' ? new URLSearchParams(body) : url.searchParams,
        );
        this.dispatch(method, url, entry, req, res);
      });
      return;
    }
    this.dispatch(method, url, entry, req, res);
  }

  private dispatch(
    method: string,
    url: URL,
    entry: RequestEntry,
    req: http.IncomingMessage,
    res: http.ServerResponse,
  ): void {
    const path = url.pathname;
    const cors = this.cors(req);
    const send = (status: number, body: string | Uint8Array, type?: string) => {
      entry.status = status;
      res.writeHead(status, { ...cors, ...(type ? { 'Content-Type': type } : {}) });
      res.end(body);
    };
    if (method === 'OPTIONS') {
      entry.status = 204;
      res.writeHead(204, { ...cors, 'Access-Control-Allow-Methods': 'GET, OPTIONS' });
      res.end();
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
      void this.applyFault(fault, entry, req, res, cors, () =>
        this.route(method, url, send, entry),
      );
      return;
    }
    this.route(method, url, send, entry);
  }

  private async applyFault(
    fault: Fault,
    entry: RequestEntry,
    req: http.IncomingMessage,
    res: http.ServerResponse,
    cors: Record<string, string>,
    then: () => void,
  ): Promise<void> {
    if (fault.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
    if (fault.respond) {
      entry.fault = 'respond';
      entry.status = fault.respond.status;
      res.writeHead(fault.respond.status, {
        ...cors,
        'Content-Type': fault.respond.contentType ?? 'text/plain; charset=utf-8',
      });
      res.end(fault.respond.text ?? JSON.stringify(fault.respond.body ?? {}));
    } else if (fault.close) {
      entry.fault = 'close';
      req.socket.destroy();
    } else if (fault.hang) {
      entry.fault = 'hang';
      this.hung.add(res);
      res.on('close', () => this.hung.delete(res));
    } else {
      then();
    }
  }

  private route(
    method: string,
    url: URL,
    send: (status: number, body: string | Uint8Array, type?: string) => void,
    entry: RequestEntry,
  ): void {
    const path = url.pathname;
    if (entry.form && (method === 'GET' || method === 'POST')) {
      const answer = answerEnc(this.encWorld, path, entry.form, this.encAnswers, this.encLimits);
      if (answer) return send(answer.status, answer.text, 'application/json');
    }
    if (method !== 'GET') return send(405, 'method not allowed', 'text/plain');
    if (path === '/styles/dark')
      return send(200, JSON.stringify(darkStyle(this.origin)), 'application/json');
    let m = /^\/sprites\/dark(@2x)?\.(json|png)$/.exec(path);
    if (m) {
      const s = this.sprites[m[1] ? 1 : 0];
      return m[2] === 'json'
        ? send(200, s.json, 'application/json')
        : send(200, s.png, 'image/png');
    }
    m = /^\/fonts\/([^/]+)\/(\d+)-(\d+)\.pbf$/.exec(path);
    if (m) {
      const stack = decodeURIComponent(m[1] as string);
      if (m[2] !== '0' || m[3] !== '255')
        return send(200, new Uint8Array(0), 'application/x-protobuf');
      let g = this.glyphs.get(stack);
      if (!g) this.glyphs.set(stack, (g = glyphRange(stack)));
      return send(200, g, 'application/x-protobuf');
    }
    m = /^\/openmaptiles\/(\d+)\/(\d+)\/(\d+)\.pbf$/.exec(path);
    if (m) {
      const t = this.street.tile(Number(m[1]), Number(m[2]), Number(m[3]));
      return t ? send(200, t, 'application/x-protobuf') : send(204, '');
    }
    const exported = EXPORTS[path];
    if (exported) {
      const q = url.searchParams;
      const wrong = Object.entries(EXPORT_PARAMS).find(([k, v]) => q.get(k) !== v);
      if (!q.get('bbox') || wrong)
        return send(400, `bad export: ${wrong ? wrong[0] : 'bbox'}`, 'text/plain');
      return send(200, this.pngs.get(exported) as Buffer, 'image/png');
    }
    for (const [pattern, name] of TILED)
      if (pattern.test(path)) return send(200, this.pngs.get(name) as Buffer, 'image/png');
    send(404, 'not found', 'text/plain');
  }

  private encControl(body: unknown): { ok: true; world: string } {
    const b = (body ?? {}) as { world?: unknown; answers?: unknown };
    if (typeof b.world === 'string') {
      const w = WORLDS[b.world];
      if (!w) throw Object.assign(new Error(`no world ${b.world}`), { status: 400 });
      this.encWorld = w;
    } else if (b.world && typeof b.world === 'object') {
      this.encWorld = b.world as ChartWorld;
    }
    if (b.answers && typeof b.answers === 'object')
      for (const [layer, answer] of Object.entries(b.answers)) this.encAnswers.set(layer, answer);
    return { ok: true, world: this.encWorld.name };
  }

  private control(
    method: string,
    path: string,
    text: string,
    res: http.ServerResponse,
    cors: Record<string, string>,
  ): void {
    const json = (status: number, body: unknown) => {
      res.writeHead(status, { ...cors, 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    try {
      const body: unknown = text ? JSON.parse(text) : undefined;
      const key = `${method} ${path.replace(/\/+$/, '')}`;
      const signal = /^(GET|POST) \/__testbed\/signal\/([\w-]+)$/.exec(key);
      if (signal) {
        if (signal[1] === 'POST') this.signals.add(signal[2] as string);
        return json(200, { set: this.signals.has(signal[2] as string) });
      }
      switch (key) {
        case 'GET /__testbed/health':
          return json(200, { ok: true });
        case 'POST /__testbed/reset':
          this.reset();
          return json(200, { ok: true });
        case 'GET /__testbed/requests':
          return json(200, { requests: this.log });
        case 'POST /__testbed/faults':
          this.faults.push(parseFault(body));
          return json(200, { ok: true });
        case 'DELETE /__testbed/faults':
          this.faults = [];
          return json(200, { ok: true });
        case 'POST /__testbed/enc':
          return json(200, this.encControl(body));
        case 'POST /__testbed/enc/limits': {
          const b = (body ?? {}) as { layer?: unknown; maxRecordCount?: unknown };
          const n = b.maxRecordCount;
          if (
            (typeof b.layer !== 'number' && typeof b.layer !== 'string') ||
            typeof n !== 'number' ||
            !Number.isInteger(n) ||
            n < 0
          )
            return json(400, { error: 'layer and a whole maxRecordCount required' });
          this.encLimits.set(String(b.layer), n);
          return json(200, { ok: true });
        }
        default:
          return json(404, { error: 'not found' });
      }
    } catch (e) {
      const status = (e as { status?: number }).status ?? 400;
      return json(status, { error: e instanceof Error ? e.message : String(e) });
    }
  }
}
