// The graph branch of a leg over tiles from the cloud stand-in, through the caller's source.
import { describe, expect, it } from 'vitest';
import { inWater, keyPoint } from 'testbed/charts/routingWorld';
import { haversineM, type LatLon } from '../../core/geo';
import { requiredDepthM } from '../plannerSettings';
import {
  loadMeshWorld,
  loadWorld,
  must,
  setupChartStandIns,
  testbed,
} from '../testing/chartStandIns';
import { boxAround, clipBox, tileX, tileY, tilesOfBox } from '../tiles/tileMath';
import { defaultTileSource, type TileSource } from '../tiles/tileSource';
import type { Box, Region } from '../tiles/types';
import { BOX_MARGIN_FRACTION, MIN_BOX_MARGIN_M } from './constants';
import { routeOnGraph, type GraphBranchResult } from './graphBranch';
import type { GraphPath } from './searchGraph';
import {
  insideRings,
  referenceGraphPath,
  segmentEntry,
  segmentMeetsPolygon,
} from './testing/reference';
import {
  CLEARANCE_M,
  DRAFT_M,
  openWorld,
  peninsulaWorld,
  spitWorld,
  wallWorld,
  type Node,
} from './testing/worlds';

setupChartStandIns();

const REQUIRED = requiredDepthM(DRAFT_M, CLEARANCE_M);
const NO_PATH =
  'the routing graph found no path this boat can use; routing from the chart instead, which searches water the graph does not represent';
const FOUR_ROUNDS =
  'the graph path still crosses the land mask after four exclusion rounds; treating as no path';
const widening = (m: number) =>
  `no path in the first box; widening the corridor to a ${(m / 1000).toFixed(1)} km margin and asking the graph again — a detour around a peninsula can leave a box drawn around the straight line`;

function firstBox(A: LatLon, B: LatLon) {
  const directM = haversineM(A, B);
  const marginM = Math.max(MIN_BOX_MARGIN_M, BOX_MARGIN_FRACTION * directM);
  return { directM, marginM, box: must(boxAround([A, B], marginM)) };
}

async function route(A: Node, B: Node, source: TileSource = defaultTileSource()) {
  const { directM, marginM, box } = firstBox(A, B);
  const log: string[] = [];
  const result = await routeOnGraph(
    A,
    B,
    box,
    { directM, marginM, requiredDepthM: REQUIRED, allowUnsurveyed: false },
    source,
    log,
  );
  return { result, log, box, directM, marginM };
}

function pathOf(r: GraphBranchResult) {
  if (r.kind !== 'path') throw new Error('handed over instead of a path');
  return r;
}

/** Whether any leg, sampled every metre, enters the ring or leaves the world's water. */
function meetsLand(
  path: GraphPath,
  ring: [number, number][],
  water: (p: [number, number]) => boolean,
) {
  for (const l of path.legs) {
    const n = Math.ceil(haversineM(l.from, l.to));
    for (let i = 0; i <= n; i++) {
      const p: [number, number] = [
        l.from.lon + ((l.to.lon - l.from.lon) * i) / n,
        l.from.lat + ((l.to.lat - l.from.lat) * i) / n,
      ];
      if (insideRings(p, [ring]) || !water(p)) return true;
    }
  }
  return false;
}

const regionBox = (r: Region): Box => ({
  minLat: r.minLat,
  minLon: r.minLon,
  maxLat: r.maxLat,
  maxLon: r.maxLon,
});

describe('the graph branch at the cloud stand-in', () => {
  it('hands over when the graph has no coverage, fetching nothing more', async () => {
    await loadWorld('uncharted');
    const { A, B } = spitWorld();
    const { result, log } = await route(A, B);
    expect(result).toEqual({ kind: 'handover' });
    expect(log).toEqual(['the routing graph has no coverage here; routing from the chart instead']);
    expect((await testbed.requests()).some((r) => r.path.startsWith('/tiles/chart/'))).toBe(false);
  });

  it('excludes the edges across a spit only the mask knows, once, and routes round it', async () => {
    const w = spitWorld();
    await loadMeshWorld(w.world, w.lat.spacingM);
    // The first path is the straight row, which crosses the spit.
    const straight = must(
      referenceGraphPath(w.edges, w.A.key, w.B.key, { requiredDepthM: REQUIRED as number }),
    );
    const at = (k: string) => keyPoint(k);
    const offenders = straight.edges.filter((e) => segmentMeetsPolygon(at(e.a), at(e.b), [w.spit]));
    expect(offenders).toHaveLength(1);
    const off = offenders[0] as (typeof offenders)[0];
    const point = must(segmentEntry(at(off.a), at(off.b), [w.spit]));
    const neighbours = w.edges.filter((e) => {
      if (e === off || (e.a === off.a && e.b === off.b)) return false;
      const [pa, pb] = [at(e.a), at(e.b)];
      const near =
        point[0] >= Math.min(pa[0], pb[0]) - 0.02 &&
        point[0] <= Math.max(pa[0], pb[0]) + 0.02 &&
        point[1] >= Math.min(pa[1], pb[1]) - 0.02 &&
        point[1] <= Math.max(pa[1], pb[1]) + 0.02;
      return near && segmentMeetsPolygon(pa, pb, [w.spit]);
    }).length;
    expect(neighbours).toBeGreaterThan(0);

    const { result, log, box } = await route(w.A, w.B);
    const r = pathOf(result);
    const rounds = log.filter((l) => l.includes('cross the land mask'));
    expect(rounds).toEqual([
      `1 edge(s) of the graph path cross the land mask (a sand spit or breakwall below the build sources’ resolution); excluded along with ${neighbours} neighbouring edge(s) that cross it too, searching again`,
    ]);
    expect(meetsLand(r.path, w.spit, (p) => inWater(w.world, p[0], p[1]))).toBe(false);
    expect(r.box).toEqual(box);
    expect(r.landTest).not.toBeNull();
    expect(r.maskPredicate).not.toBeNull();
    expect(r.probes.A).not.toBeNull();
    expect(r.probes.B).not.toBeNull();
    expect(log.at(-1)).toMatch(/^graph route: /);
  });

  it('gives up on a mask wall after four rounds, widens, and hands over', async () => {
    const w = wallWorld();
    await loadMeshWorld(w.world, w.lat.spacingM);
    const { result, log, marginM, directM } = await route(w.A, w.B);
    expect(result).toEqual({ kind: 'handover' });
    const at = (s: string) => log.indexOf(s);
    const wide = widening(Math.max(2 * marginM, 0.6 * directM));
    expect(at(FOUR_ROUNDS)).toBeGreaterThan(-1);
    expect(at(wide)).toBeGreaterThan(at(FOUR_ROUNDS));
    expect(log.at(-1)).toBe(NO_PATH);
    expect(
      log.filter((l) => l.includes('cross the land mask (a sand spit')).length,
    ).toBeGreaterThanOrEqual(4);
  });

  it('finds the way round a peninsula in the wider box, loading both boxes', async () => {
    const w = peninsulaWorld();
    await loadMeshWorld(w.world, w.lat.spacingM);
    const { result, log, box, marginM, directM } = await route(w.A, w.B);
    const r = pathOf(result);
    const wideM = Math.max(2 * marginM, 0.6 * directM);
    const wideBox = must(boxAround([w.A, w.B], wideM));
    expect(log).toContain(widening(wideM));
    expect(r.box).toEqual(wideBox);
    expect(meetsLand(r.path, w.peninsula, (p) => inWater(w.world, p[0], p[1]))).toBe(false);
    // The path leaves the first box to round the peninsula's tip.
    expect(r.path.legs.some((l) => l.to.lat > box.maxLat)).toBe(true);

    const requests = (await testbed.requests()).map((q) => q.path);
    const region = regionBox(w.lat.region);
    for (const kind of ['graph', 'land']) {
      expect(requests.filter((p) => p === `/tiles/${kind}/meta.json`)).toHaveLength(2);
      for (const b of [box, wideBox])
        for (const t of tilesOfBox(must(clipBox(b, region)), 14))
          expect(requests).toContain(`/tiles/${kind}/14/${t.x}/${t.y}.json`);
    }
  });

  it('routes over a graph with a failed tile, and says it is incomplete', async () => {
    const w = openWorld();
    await loadMeshWorld(w.world, w.lat.spacingM);
    const far = w.lat.node(15, 11);
    await testbed.addFault({
      match: { path: `/tiles/graph/16/${tileX(far.lon, 16)}/${tileY(far.lat, 16)}.json` },
      respond: { status: 500, text: 'boom' },
    });
    const { result, log } = await route(w.A, w.B);
    const r = pathOf(result);
    expect(r.path.complete).toBe(false);
    expect(r.graph.complete).toBe(false);
    expect(log).toContain(
      'INCOMPLETE: part of the graph behind this route went unfetched, so this path may be avoiding water that is fine and simply did not load',
    );
    expect(log.some((l) => l.startsWith('INCOMPLETE: 1 graph tile(s) went unfetched.'))).toBe(true);
  });

  it('hands over when a loader rejects', async () => {
    const w = openWorld();
    await loadMeshWorld(w.world, w.lat.spacingM);
    const base = defaultTileSource();
    // A transport that answers a graph tile with garbage the loader trips over.
    const source: TileSource = {
      ...base,
      fetchText: (url, init) =>
        /\/tiles\/graph\/\d+\//.test(url)
          ? Promise.resolve({
              get status(): number {
                throw new Error('boom');
              },
              text: '',
            })
          : base.fetchText(url, init),
    };
    const { result, log } = await route(w.A, w.B, source);
    expect(result).toEqual({ kind: 'handover' });
    expect(log.at(-1)).toBe(
      'the routing graph could not be read (boom); routing from the chart instead',
    );
  });

  it('routes from the mask alone when the chart tiles stall past the probes’ time-out', async () => {
    const w = spitWorld();
    await loadMeshWorld(w.world, w.lat.spacingM);
    await testbed.addFault({ match: { path: '/tiles/chart/*' }, delayMs: 25_000, times: 1000 });
    const { result, log } = await route(w.A, w.B);
    const r = pathOf(result);
    expect(r.probes).toEqual({ A: null, B: null });
    expect(r.landTest).not.toBeNull();
    expect(log.filter((l) => l.includes('cross the land mask (a sand spit'))).toHaveLength(1);
    expect(meetsLand(r.path, w.spit, (p) => inWater(w.world, p[0], p[1]))).toBe(false);
  });
});
