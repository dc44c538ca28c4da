// The tile loaders against the cloud stand-in's routing tiles, over the program's own transports.
import { describe, expect, it } from 'vitest';
import type { ChartWorld } from 'testbed/charts/world';
import { bay, BAY_ROUTING } from 'testbed/charts/world';
import { chartedDepth, rect } from 'testbed/charts/routingWorld';
import { chartLandProbe } from './chartLandProbe';
import { depthTileLookup } from './depthTiles';
import { fetchLandMask, landMaskPredicate } from './landMask';
import { fetchRoutingGraph, nodeKey, edgeId } from './routingGraph';
import { boxAround, tileX, tileY, tilesOfBox } from './tileMath';
import { loadWorld, must, setupChartStandIns, testbed } from '../testing/chartStandIns';
import type { Box } from './types';

setupChartStandIns();

const lonOf = (x: number, z: number) => (x / 2 ** z) * 360 - 180;
const latOf = (y: number, z: number) =>
  (Math.atan(Math.sinh(Math.PI * (1 - (2 * y) / 2 ** z))) * 180) / Math.PI;
const tilePath = (kind: string, z: number, lon: number, lat: number, ext = 'json') =>
  `/tiles/${kind}/${z}/${tileX(lon, z)}/${tileY(lat, z)}.${ext}`;
const regionBox = (r: { minLon: number; maxLon: number; minLat: number; maxLat: number }): Box => ({
  minLat: r.minLat,
  minLon: r.minLon,
  maxLat: r.maxLat,
  maxLon: r.maxLon,
});
const fault = (path: string, f: Omit<testbed.Fault, 'match'>) =>
  testbed.addFault({ match: { path }, ...f });

describe('chart-land probe', () => {
  // Band-3 land under band-5 depth, band-5 land over band-3 depth, band-5 land with a hole.
  const A: [number, number] = [-83.45, 44.0];
  const B: [number, number] = [-83.435, 44.0];
  const C: [number, number] = [-83.425, 44.0];
  const probeWorld: ChartWorld = {
    name: 'probe',
    chart: null,
    layers: {
      lndare: [
        { rect: [-83.46, 43.995, -83.44, 44.005], props: { band: 3 } },
        { rect: [-83.44, 43.995, -83.43, 44.005], props: { band: 5 } },
        {
          rings: [rect(-83.43, 43.995, -83.42, 44.005), rect(-83.427, 43.998, -83.423, 44.002)],
          props: { band: 5 },
        },
      ],
      depare: [
        { rect: [-83.46, 43.995, -83.44, 44.005], props: { band: 5, DRVAL1: 2 } },
        { rect: [-83.44, 43.995, -83.43, 44.005], props: { band: 3, DRVAL1: 5 } },
      ],
    },
  };
  const box = must(boxAround([{ lat: 44.0, lon: -83.44 }], 2000));
  const pointTiles = new Set([A, B, C].map(([lon, lat]) => `${tileX(lon, 14)}/${tileY(lat, 14)}`));
  const spare = must(tilesOfBox(box, 14).find((t) => !pointTiles.has(`${t.x}/${t.y}`)));
  const sparePath = `/tiles/chart/14/${spare.x}/${spare.y}.mvt`;

  it('overrules coarser land with finer depth, keeps finer land, and honours holes', async () => {
    await loadWorld(probeWorld);
    const probe = must(await chartLandProbe(box));
    expect(probe).not.toBeNull();
    expect(probe(...A)).toBe(false);
    expect(probe(...B)).toBe(true);
    expect(probe(-83.428, 44.0)).toBe(true);
    expect(probe(...C)).toBe(false);
    expect(probe(-83.41, 44.0)).toBe(false);
  });

  it('asks nothing for a box of 7 × 7 tiles', async () => {
    const x0 = tileX(-83.45, 14);
    const y0 = tileY(44.0, 14);
    const big: Box = {
      minLon: lonOf(x0, 14) + 1e-6,
      maxLon: lonOf(x0 + 6, 14) + 1e-6,
      maxLat: latOf(y0, 14) - 1e-6,
      minLat: latOf(y0 + 7, 14) + 1e-6,
    };
    expect(tilesOfBox(big, 14)).toHaveLength(49);
    expect(await chartLandProbe(big)).toBeNull();
    expect((await testbed.requests()).filter((r) => r.path.startsWith('/tiles/chart/'))).toEqual(
      [],
    );
  });

  it.each([
    ['a 404', { respond: { status: 404, text: 'none' } }],
    ['a 204', { respond: { status: 204, text: '' } }],
    [
      'an empty body',
      { respond: { status: 200, text: '', contentType: 'application/x-protobuf' } },
    ],
  ])('skips %s', async (_, f) => {
    await loadWorld(probeWorld);
    await fault(sparePath, f);
    const probe = must(await chartLandProbe(box));
    expect(probe(...B)).toBe(true);
    expect((await testbed.requests()).find((r) => r.path === sparePath)?.fault).toBe('respond');
  });

  it('is void when one tile answers 500', async () => {
    await loadWorld(probeWorld);
    await fault(sparePath, { respond: { status: 500, text: 'boom' } });
    expect(await chartLandProbe(box)).toBeNull();
  });

  it('is void when one tile stalls past its time-out', async () => {
    await loadWorld(probeWorld);
    await fault(sparePath, { delayMs: 25_000 });
    const started = Date.now();
    expect(await chartLandProbe(box)).toBeNull();
    expect(Date.now() - started).toBeLessThan(25_000);
  });
});

describe('routing graph', () => {
  // An edge across the border of two zoom-12 tiles, so both tiles carry it (one reversed).
  const border = lonOf(tileX(-83.42, 12) + 1, 12);
  const P = (lon: number, lat: number) => nodeKey(lon, lat);
  const a = P(border - 0.005, 44.0);
  const b = P(border + 0.005, 44.0);
  const region = { minLon: border - 0.03, maxLon: border + 0.03, minLat: 43.99, maxLat: 44.01 };
  const graphWorld: ChartWorld = {
    name: 'graph',
    chart: null,
    layers: {},
    tileSets: { graph: { regions: [region], zoom: 12, version: 7 } },
    graph: [
      { a, b, m: 800, d: 6.5 },
      { a: b, b: P(border + 0.01, 44.0), d: 3 },
      { a: P(border - 0.02, 44.0), b: a, m: 1200 },
      { a: b, b: P(border + 0.02, 44.005), m: 900, d: 12, s: 1, lane: 'Outer Lane' },
    ],
  };

  it('keys nodes and edges', () => {
    expect(nodeKey(-83.45, 44.0)).toBe('-8345000,4400000');
    expect(edgeId('b', 'a')).toBe('a|b');
    expect(edgeId('-1,2', '-1,1')).toBe('-1,1|-1,2');
  });

  it('keeps each edge once, drops one without length, and reads depth, survey and lane', async () => {
    await loadWorld(graphWorld);
    const g = must(await fetchRoutingGraph(regionBox(region)));
    const tiles = new Set(
      (await testbed.requests())
        .filter((r) => r.path.startsWith('/tiles/graph/12/'))
        .map((r) => `${r.path}?v=${r.query.v}`),
    );
    expect([...tiles].every((t) => t.endsWith('.json?v=7'))).toBe(true);
    expect(tiles.size).toBeGreaterThan(1);
    expect(g.complete).toBe(true);
    const byId = new Map(g.edges.map((e) => [edgeId(e.a, e.b), e]));
    expect(g.edges).toHaveLength(3);
    expect(byId.get(edgeId(a, b))).toMatchObject({ m: 800, d: 6.5, survey: false });
    expect(byId.get(edgeId(P(border - 0.02, 44.0), a))).toMatchObject({ d: null, survey: false });
    expect(byId.get(edgeId(b, P(border + 0.02, 44.005)))).toMatchObject({
      survey: true,
      lane: 'Outer Lane',
    });
    expect(g.log).toEqual([`routing graph: ${tiles.size} tile(s), 3 edge(s) over 1 region(s)`]);
  });

  it('gives no graph without its coverage document or outside every region', async () => {
    await loadWorld(graphWorld);
    await fault('/tiles/graph/meta.json', { respond: { status: 503, text: 'down' } });
    expect(await fetchRoutingGraph(regionBox(region))).toBeNull();
    expect(await fetchRoutingGraph({ minLat: 10, minLon: 10, maxLat: 11, maxLon: 11 })).toBeNull();
  });

  it('loads the other tiles when one fails, and says the graph is incomplete', async () => {
    await loadWorld(graphWorld);
    const failing = tilePath('graph', 12, border + 0.005, 44.0);
    await fault(failing, { respond: { status: 500, text: 'boom' } });
    const g = must(await fetchRoutingGraph(regionBox(region)));
    expect(g.complete).toBe(false);
    expect(g.failures).toEqual([`graph tile ${failing.slice(13, -5)}: HTTP 500`]);
    // The border edge still arrives from the western tile.
    expect(g.edges.some((e) => edgeId(e.a, e.b) === edgeId(a, b))).toBe(true);
    expect(g.log.at(-1)).toBe(
      'INCOMPLETE: 1 graph tile(s) went unfetched. Water missing from this graph is UNKNOWN, not absent — it must not be routed around as though it were land.',
    );
  });
});

describe('land mask', () => {
  const box = regionBox(BAY_ROUTING.region);

  it('runs without a mask when its coverage document is not available', async () => {
    await fault('/tiles/land/meta.json', { respond: { status: 503, text: 'down' } });
    const r = await fetchLandMask(box);
    expect(r.landMask).toBeNull();
    expect(r.failures).toEqual([]);
    expect(r.log).toEqual([
      'land mask: not available (HTTP 503) — running without it, as before it existed',
    ]);
  });

  it('reads the bay: water, land, the breakwall and the lake; a failed tile reads as land', async () => {
    const r = await fetchLandMask(box);
    const p = landMaskPredicate(must(r.landMask));
    expect(p(-83.45, 44.0)).toBe(true);
    expect(p(-83.52, 44.0)).toBe(false);
    expect(p(-83.4495, 43.96)).toBe(false); // the breakwall
    expect(p(-83.485, 44.045)).toBe(false); // the peninsula
    expect(p(-83.55, 44.01)).toBe(true); // the lake
    expect(p(-83.2, 44.0)).toBeNull();

    const water: [number, number] = [-83.37, 44.03];
    const failing = tilePath('land', 12, ...water);
    await fault(failing, { respond: { status: 502, text: 'bad gateway' } });
    const broken = await fetchLandMask(box);
    const name = failing.slice('/tiles/land/'.length, -5);
    expect(broken.failures).toEqual([
      {
        layerId: -1,
        serviceName: `land-mask ${name}`,
        kind: 'landmask',
        bbox: box,
        reason: 'request',
        error: 'HTTP 502',
      },
    ]);
    expect(broken.log).toContain(`land mask tile ${name}: FAILED — HTTP 502`);
    expect(landMaskPredicate(must(broken.landMask))(...water)).toBe(false);
  });
});

describe('depth-tile lookup', () => {
  const box = regionBox(BAY_ROUTING.region);
  it.each([
    [-83.47, 44.0],
    [-83.43, 43.97],
    [-83.38, 44.00009],
    [-83.52, 44.0],
  ])('answers the world’s charted depth at (%d, %d)', async (lon, lat) => {
    const lookup = must(await depthTileLookup(box));
    expect(lookup.tileCount).toBe(tilesOfBox(box, must(bay.tileSets?.depth).zoom).length);
    expect(lookup.depthAt(lat, lon)).toBe(chartedDepth(bay, lon, lat));
  });

  it('is void when one tile fails', async () => {
    await fault(tilePath('depth', 13, -83.43, 43.97), { close: true });
    expect(await depthTileLookup(box)).toBeNull();
  });
});
