// The leg planner through its real loaders, at the cloud's tile routes and the chart services'
// stand-in; right answers come from the worlds' own polygons.
import { describe, expect, it } from 'vitest';
import { BAY_ROUTING, bay, type ChartWorld } from 'testbed/charts/world';
import { rect, type Pt } from 'testbed/charts/routingWorld';
import { haversineM } from '../../core/geo';
import {
  chartsRequests,
  loadMeshWorld,
  loadWorld,
  setupChartStandIns,
  testbed,
} from '../testing/chartStandIns';
import type { RouteWaypoint } from '../route';
import { planLeg, type PlanLegOptions } from './planLeg';
import { insideRings, segmentMeetsPolygon } from './testing/reference';
import { offsetM } from './simplify';
import { CLEARANCE_M, DRAFT_M, marinaWorld, ringedShoalWorld } from './testing/worlds';

setupChartStandIns();

const wp = (id: string, lon: number, lat: number): RouteWaypoint => ({
  id,
  name: id,
  lon,
  lat,
  via: 'placed',
});
const options = (over: Partial<PlanLegOptions> = {}): PlanLegOptions => ({
  draftM: DRAFT_M,
  keelClearanceM: CLEARANCE_M,
  allowUnsurveyed: false,
  routingModel: 'auto',
  ...over,
});

const cloudTiles = async () =>
  (await testbed.requests()).filter((r) => r.path.startsWith('/tiles/'));
const encQueries = async () =>
  (await chartsRequests()).filter((r) => !r.path.startsWith('/__testbed'));

// A leg through the bay's 5-to-10 m water, east of the breakwall, clear of the shoal.
const A = wp('A', -83.44, 43.985);
const B = wp('B', -83.34, 43.975);
/** What the bay's truth calls land or water no deeper than 2 m. */
const bayForbidden: Pt[][] = [
  rect(-83.575, 43.9325, -83.46, 44.0675),
  BAY_ROUTING.peninsula,
  BAY_ROUTING.breakwall,
  BAY_ROUTING.shoal,
];

function meets(r: Awaited<ReturnType<typeof planLeg>>, rings: Pt[][]) {
  return r.segments.some((s) => {
    const n = Math.ceil(s.distanceM);
    for (let i = 0; i <= n; i++) {
      const p: Pt = [
        s.from.lon + ((s.to.lon - s.from.lon) * i) / n,
        s.from.lat + ((s.to.lat - s.from.lat) * i) / n,
      ];
      if (rings.some((ring) => insideRings(p, [ring]))) return true;
    }
    return false;
  });
}

/** The box line by the leg's own arithmetic: margin max(500 m, a quarter of the leg). */
function boxLine(a: RouteWaypoint, b: RouteWaypoint) {
  const d = haversineM(a, b);
  const m = Math.max(500, 0.25 * d);
  const perDeg = (Math.PI * 6_371_000) / 180;
  const dLat = m / perDeg;
  const dLon = m / (perDeg * Math.cos((((a.lat + b.lat) / 2) * Math.PI) / 180));
  const f = (v: number) => v.toFixed(4);
  const s = Math.min(a.lat, b.lat) - dLat;
  const w = Math.min(a.lon, b.lon) - dLon;
  const n = Math.max(a.lat, b.lat) + dLat;
  const e = Math.max(a.lon, b.lon) + dLon;
  return `box: ${f(s)},${f(w)} → ${f(n)},${f(e)} (${(m / 1000).toFixed(1)} km margin around a ${(d / 1000).toFixed(1)} km leg)`;
}

describe('planLeg refusals', () => {
  it('asks for nothing on a leg past the auto-routing limit', async () => {
    await loadWorld('bay');
    const far = wp('far', A.lon, A.lat + (186_000 / 6_371_000) * (180 / Math.PI));
    const r = await planLeg(A, far, options());
    expect(r.outcome).toBe('not-built');
    expect(r.log).toEqual([
      'CAPPED: the direct distance is 186.0 km, past the 185.2 km auto-routing limit. No chart was fetched and no path was computed — this is the straight line, and nothing along it has been examined.',
    ]);
    expect(await cloudTiles()).toEqual([]);
    expect(await encQueries()).toEqual([]);
  });

  it('refuses an end that is not a position', async () => {
    const r = await planLeg(A, { ...B, lat: NaN }, options());
    expect(r.outcome).toBe('not-built');
    expect(r.log).toEqual([
      'one or both waypoints are not a usable position; no water model was built',
    ]);
  });
});

describe('planLeg on the bay', () => {
  it('routes on the graph, with its sentences in order and nothing on land or a shoal', async () => {
    await loadWorld('bay');
    const r = await planLeg(A, B, options());
    expect(r.routedBy).toBe('graph');
    expect(r.outcome).toBe('routed');
    const at = (p: (l: string) => boolean) => r.log.findIndex(p);
    const order = [
      at((l) => l === boxLine(A, B)),
      at((l) => l.startsWith('routing graph: ')),
      at((l) => l.startsWith('graph route: ')),
      at(
        (l) =>
          l.startsWith('path simplified: ') &&
          l.endsWith(
            ' (channels keep the chart’s own vertices; every open-water chord was proven against the land mask AND the charted depth, exactly, at every crossing of their outlines)',
          ),
      ),
      at((l) => /^ROUTED BY THE GRAPH: \d+\.\d nm over \d+ edge\(s\), /.test(l)),
    ];
    expect(order.every((i) => i >= 0)).toBe(true);
    expect([...order].sort((x, y) => x - y)).toEqual(order);
    expect(meets(r, bayForbidden)).toBe(false);
    expect(r.segments.every((s) => s.verdict === 'clear')).toBe(true);
  });

  it('pulls no chords when the land mask is not published', async () => {
    const tileSets = { ...bay.tileSets };
    delete tileSets.land;
    await loadWorld({ ...bay, tileSets } as ChartWorld);
    const r = await planLeg(A, B, options());
    expect(r.routedBy).toBe('graph');
    expect(r.log.find((l) => l.startsWith('path simplified: '))).toMatch(
      / \(the land mask was unavailable, so no chords were pulled — the mesh’s own vertices stand\)$/,
    );
  });

  it('never asks for the graph on the raster road', async () => {
    await loadWorld('bay');
    const r = await planLeg(A, B, options({ routingModel: 'raster' }));
    expect(r.routedBy).toBe('raster');
    expect(r.outcome).toBe('routed');
    expect((await cloudTiles()).some((q) => q.path.startsWith('/tiles/graph/'))).toBe(false);
    expect(meets(r, bayForbidden)).toBe(false);
  });

  it('hands a NO-NODE leg over to the grid, which speaks after the graph', async () => {
    await loadWorld('bay');
    // 5.6 km inside the bay's western land: no usable node within 5 km.
    const inland = wp('inland', -83.57, 44.0);
    const r = await planLeg(inland, wp('east', -83.44, 44.0), options());
    expect(r.routedBy).toBe('raster');
    const noNode = r.log.findIndex((l) => l.startsWith('NO-NODE: '));
    const grid = r.log.findIndex((l) => l.startsWith('water model: '));
    expect(noNode).toBeGreaterThan(0);
    expect(grid).toBeGreaterThan(noNode);
  });

  it('with no draft: the graph declines, the grid knows no water, no path', async () => {
    await loadWorld('bay');
    const r = await planLeg(A, B, options({ draftM: null }));
    const graph = r.log.indexOf(
      'no usable draft, so no edge can be compared against it; no graph path was computed',
    );
    const grid = r.log.indexOf(
      'no usable draft, so no depth comparison was possible: every water cell is UNKNOWN and no cell is charted deeper than the boat needs',
    );
    expect(graph).toBeGreaterThan(0);
    expect(grid).toBeGreaterThan(graph);
    expect(r.outcome).toBe('no-path');
  });
});

describe('planLeg shore approaches', () => {
  it('marks a start on the marina’s charted land as the hazard it is', async () => {
    const m = marinaWorld();
    await loadMeshWorld(m.world, m.lat.spacingM);
    const start = wp('dock', m.A[0], m.A[1]);
    expect(haversineM(start, m.node)).toBeCloseTo(300, -1);
    const r = await planLeg(start, wp('B', m.B.lon, m.B.lat), options());
    expect(r.routedBy).toBe('graph');
    expect(r.endpointGapM.start).toBeCloseTo(haversineM(start, m.node), 3);
    const first = r.segments[0]!;
    expect([first.from.id, first.to.lon, first.to.lat]).toEqual(['dock', m.node.lon, m.node.lat]);
    expect([first.cellClass, first.verdict]).toEqual(['land', 'hazard']);
    expect(r.log).toContain('shore approaches: first stretch crosses charted land');
  });
});

describe('Decision 1 at the stand-ins', () => {
  it('pulls no chord across a charted shoal that the usable mesh rings', async () => {
    const w = ringedShoalWorld();
    await loadWorld(w.world);
    const pt = (n: { lon: number; lat: number }): Pt => [n.lon, n.lat];
    // The conditions under which the near-mesh way alone would carry A–B across the shoal.
    expect(segmentMeetsPolygon(pt(w.A), pt(w.B), [w.shoal])).toBe(true);
    for (let i = 1; i < w.nodes.length; i++)
      expect(segmentMeetsPolygon(pt(w.nodes[i - 1]!), pt(w.nodes[i]!), [w.shoal])).toBe(false);
    const lengths = w.nodes.slice(1).map((n, i) => haversineM(w.nodes[i]!, n));
    const sorted = [...lengths].sort((a, b) => a - b);
    const T = 0.25 * (sorted[5]! + sorted[6]!);
    const r = Math.min(1200, Math.max(200, 1.5 * T));
    for (const n of w.nodes) expect(offsetM(n, w.A, w.B)).toBeLessThan(1.2 * T);
    for (let s = 0; s <= 200; s++) {
      const q = {
        lon: w.A.lon + ((w.B.lon - w.A.lon) * s) / 200,
        lat: w.A.lat + ((w.B.lat - w.A.lat) * s) / 200,
      };
      expect(Math.min(...w.nodes.map((n) => haversineM(q, n)))).toBeLessThan(r);
    }

    const res = await planLeg(wp('A', w.A.lon, w.A.lat), wp('B', w.B.lon, w.B.lat), options());
    expect(res.routedBy).toBe('graph');
    expect(res.log.find((l) => l.startsWith('path simplified: '))).toMatch(/AND the charted depth/);
    expect(res.segments.length).toBeGreaterThan(1);
    expect(meets(res, [w.shoal])).toBe(false);
  });
});
