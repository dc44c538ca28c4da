// The cloud's tiles: the chart coverage document and vector tiles of the charted world
// (testbed/charts), and its routing tiles (graph, land mask, depth, bathymetry). `POST
// /__testbed/tiles` {world} picks the world by name ("bay", "uncharted") or takes a whole world
// object; {meshSpacingM} gives it a graph mesh made here (a graph too large to send);
// {files: {path: value or {text}}} plants exact answers at paths. A reset brings back
// "bay" and drops the planted answers.
import { bay, WORLDS, type ChartWorld } from '../../../charts/world.js';
import { ChartTiles } from '../../../charts/chartTiles.js';
import { routingMeta, routingTile } from '../../../charts/routingTiles.js';
import { graphMesh, type RoutingKind } from '../../../charts/routingWorld.js';
import { HttpError, rawReply } from '../http.js';
import type { CloudApi } from '../server.js';

const TILE = /^\/tiles\/chart\/(\d{1,2})\/(\d{1,5})\/(\d{1,5})\.mvt$/;
const ROUTING_META = /^\/tiles\/(graph|land|depth|bathy)\/meta\.json$/;
const ROUTING_TILE = /^\/tiles\/(graph|land|depth|bathy)\/(\d{1,2})\/(\d{1,7})\/(\d{1,7})\.json$/;

function worldOf(v: unknown): ChartWorld {
  if (typeof v === 'string' && WORLDS[v]) return WORLDS[v];
  if (v && typeof v === 'object' && !Array.isArray(v)) {
    const w = v as Partial<ChartWorld>;
    if (typeof w.name === 'string' && w.layers && typeof w.layers === 'object')
      return { chart: null, ...w } as ChartWorld;
  }
  throw new HttpError(
    400,
    `world must be one of ${Object.keys(WORLDS).join(', ')} or a world object with name and layers`,
  );
}

export default function tiles(api: CloudApi): void {
  let world: ChartWorld = bay;
  let cache = new ChartTiles(world);
  let files = new Map<string, unknown>();
  const use = (w: ChartWorld) => {
    world = w;
    cache = new ChartTiles(w);
  };

  api.route('GET', '/tiles/*', { auth: 'none' }, (ctx) => {
    if (files.has(ctx.path)) {
      const planted = files.get(ctx.path);
      const text =
        planted &&
        typeof planted === 'object' &&
        typeof (planted as { text?: unknown }).text === 'string'
          ? (planted as { text: string }).text
          : JSON.stringify(planted);
      return rawReply(200, text, 'application/json');
    }
    if (ctx.path === '/tiles/chart/meta.json') {
      if (!world.chart) throw new HttpError(404, 'no chart coverage');
      return world.chart;
    }
    const m = TILE.exec(ctx.path);
    if (m) {
      const bytes = cache.tile(Number(m[1]), Number(m[2]), Number(m[3]));
      return bytes ? rawReply(200, bytes, 'application/x-protobuf') : rawReply(204, '');
    }
    const meta = ROUTING_META.exec(ctx.path);
    if (meta) {
      const doc = routingMeta(world, meta[1] as RoutingKind);
      if (!doc) throw new HttpError(404, `no ${meta[1]} coverage`);
      return doc;
    }
    const t = ROUTING_TILE.exec(ctx.path);
    if (t) {
      const value = routingTile(
        world,
        t[1] as RoutingKind,
        Number(t[2]),
        Number(t[3]),
        Number(t[4]),
      );
      if (value === null) throw new HttpError(404, 'no such tile');
      return value;
    }
    throw new HttpError(404, 'not found');
  });

  api.controlRoute('POST', 'tiles', (body) => {
    if (body.world !== undefined) use(worldOf(body.world));
    if (body.meshSpacingM !== undefined) {
      const spacing = body.meshSpacingM;
      if (typeof spacing !== 'number' || !(spacing >= 10))
        throw new HttpError(400, 'meshSpacingM must be a number of metres, 10 or more');
      use({ ...world, graph: graphMesh(world, spacing) });
    }
    if (body.files !== undefined) {
      if (!body.files || typeof body.files !== 'object' || Array.isArray(body.files))
        throw new HttpError(400, 'files must be an object of path: answer');
      for (const [path, value] of Object.entries(body.files as Record<string, unknown>)) {
        if (!path.startsWith('/tiles/'))
          throw new HttpError(400, `file ${path} must be under /tiles/`);
        files.set(path, value);
      }
    }
    return { ok: true, world: world.name };
  });

  api.onReset(() => {
    use(bay);
    files = new Map();
  });
}
