// The cloud's chart tiles: the coverage document and the vector tiles of the charted world
// (testbed/charts). `POST /__testbed/tiles` {world} picks the world by name ("bay",
// "uncharted"); a reset brings back "bay".
import { bay, WORLDS, type ChartWorld } from '../../../charts/world.js';
import { ChartTiles } from '../../../charts/chartTiles.js';
import { HttpError, rawReply } from '../http.js';
import type { CloudApi } from '../server.js';

const TILE = /^\/tiles\/chart\/(\d{1,2})\/(\d{1,5})\/(\d{1,5})\.mvt$/;

export default function tiles(api: CloudApi): void {
  let world: ChartWorld = bay;
  let cache = new ChartTiles(world);
  const use = (w: ChartWorld) => {
    world = w;
    cache = new ChartTiles(w);
  };

  api.route('GET', '/tiles/*', { auth: 'none' }, (ctx) => {
    if (ctx.path === '/tiles/chart/meta.json') {
      if (!world.chart) throw new HttpError(404, 'no chart coverage');
      return world.chart;
    }
    const m = TILE.exec(ctx.path);
    if (!m) throw new HttpError(404, 'not found');
    const bytes = cache.tile(Number(m[1]), Number(m[2]), Number(m[3]));
    return bytes ? rawReply(200, bytes, 'application/x-protobuf') : rawReply(204, '');
  });

  api.controlRoute('POST', 'tiles', (body) => {
    const name = body.world;
    const w = typeof name === 'string' ? WORLDS[name] : undefined;
    if (!w) throw new HttpError(400, `world must be one of ${Object.keys(WORLDS).join(', ')}`);
    use(w);
    return { ok: true, world: w.name };
  });

  api.onReset(() => use(bay));
}
