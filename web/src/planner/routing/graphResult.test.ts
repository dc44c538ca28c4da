// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { haversineM } from '../../core/geo';
import { nodeKey } from '../tiles/routingGraph';
import type { GraphEdge } from '../tiles/types';
import { graphLegResult, type GraphResultInputs } from './graphResult';
import type { CellClassName } from './grid';
import { searchGraph } from './searchGraph';
import { offsetM } from './simplify';
import { insideRings, segmentMeetsPolygon } from './testing/reference';
import { graphOf } from './testing/worlds';
import { boxM, at, waypoint } from './testing/gridWorlds';

const R = 2;
type Pt = [number, number];
const key = (p: Pt) => nodeKey(p[0], p[1]);
const pos = (k: string): Pt => {
  const [x, y] = k.split(',').map(Number) as [number, number];
  return [x / 1e5, y / 1e5];
};
const ll = (p: Pt) => ({ lon: p[0], lat: p[1] });

/** A chain of edges through the points, each charted `depth`, with a lane per edge. */
function chain(points: Pt[], lanes: (string | undefined)[] = [], depth = 10): GraphEdge[] {
  return points.slice(1).map((p, i) => {
    const a = key(points[i]!);
    const b = key(p);
    const e: GraphEdge = { a, b, m: haversineM(ll(pos(a)), ll(pos(b))), d: depth, survey: false };
    if (lanes[i] !== undefined) e.lane = lanes[i];
    return e;
  });
}

function inputs(
  edges: GraphEdge[],
  over: Partial<GraphResultInputs> & { complete?: boolean } = {},
) {
  const first = pos(edges[0]!.a);
  const last = pos(edges.at(-1)!.b);
  const A = over.A ?? waypoint('A', first);
  const B = over.B ?? waypoint('B', last);
  const graph = graphOf(edges, over.complete ?? true);
  const log: string[] = [];
  const path = searchGraph(graph, A, B, { requiredDepthM: R, log });
  if (!path) throw new Error('no path');
  let n = 0;
  const base: GraphResultInputs = {
    A,
    B,
    path,
    graph,
    requiredDepthM: R,
    directM: haversineM(A, B),
    box: { minLat: 41, minLon: -71, maxLat: 43, maxLon: -69 },
    log,
    idMaker: () => `t${n++}`,
    shoreClasses: { start: null, goal: null },
    maskPredicate: () => true,
    depthLookup: null,
    gapProbes: { start: null, goal: null },
    waypointProbes: { A: null, B: null },
  };
  return { ...base, ...over, path, graph, log };
}

const row = (count: number, y = 0): Pt[] => Array.from({ length: count }, (_, i) => at(i * 200, y));

describe('runs of the graph path', () => {
  it('keeps one lane as one run, simplified at 15 m to a single segment', () => {
    // A 10 m kink sits within the tolerance.
    const pts = row(11).map((p, i): Pt => (i === 5 ? at(1000, 10) : p));
    const r = graphLegResult(inputs(chain(pts, Array(10).fill('Bay Channel'))));
    expect(r.segments).toHaveLength(1);
    expect(r.segments[0]!.cellCount).toBe(10);
    expect(r.log.find((l) => l.startsWith('ROUTED BY THE GRAPH:'))).toMatch(
      /; channels: Bay Channel$/,
    );
  });

  it('keeps the node where the lane name changes, even on a straight line', () => {
    const edges = chain(row(11), [
      ...Array(4).fill('North Reach'),
      ...Array(6).fill('South Reach'),
    ]);
    const r = graphLegResult(inputs(edges));
    expect(r.waypoints.map((w) => [w.lon, w.lat])).toEqual([
      pos(edges[0]!.a),
      pos(edges[3]!.b),
      pos(edges[9]!.b),
    ]);
  });

  it('lists at most four channel names', () => {
    const names = ['One', 'Two', 'Three', 'Four', 'Five', 'Six'];
    const r = graphLegResult(inputs(chain(row(7), names)));
    expect(r.log.find((l) => l.startsWith('ROUTED BY THE GRAPH:'))).toMatch(
      /; channels: ([A-Za-z]+, ){3}[A-Za-z]+$/,
    );
    expect(r.segments).toHaveLength(6);
  });
});

describe('verdicts and sentences', () => {
  it('calls nothing clear when the graph went unread', () => {
    const r = graphLegResult(inputs(chain(row(6)), { complete: false }));
    expect(r.segments.length).toBeGreaterThan(0);
    expect(r.segments.every((s) => s.verdict === 'unknown')).toBe(true);
    expect(r.chartCoverage).toBe('incomplete');
    expect(r.log).toContain(
      'part of the routing graph behind this route went unread, so no stretch of it is reported as charted deeper than the boat needs, whatever the edges that did arrive say',
    );
    expect(r.failures).toEqual([
      expect.objectContaining({
        layerId: -3,
        kind: 'graphtiles',
        reason: 'request',
        serviceName: 'graph-tiles 14/0/0',
        error: 'HTTP 500',
      }),
    ]);
  });

  const water = (): boolean => true;
  const deepEverywhere = { tileCount: 1, depthAt: (): number | null => 10 };
  it.each([
    [
      'no mask',
      null,
      null,
      ' (the land mask was unavailable, so no chords were pulled — the mesh’s own vertices stand)',
    ],
    [
      'a mask only',
      water,
      null,
      ' (channels keep the chart’s own vertices; every open-water chord was proven against the land mask, 8 m sampling)',
    ],
    [
      'a mask and depth tiles',
      water,
      deepEverywhere,
      ' (channels keep the chart’s own vertices; every open-water chord was proven against the land mask AND the charted depth, 8 m sampling)',
    ],
  ])('ends the simplification sentence for %s', (_, maskPredicate, depthLookup, ending) => {
    const r = graphLegResult(inputs(chain(row(6)), { maskPredicate, depthLookup }));
    const line = r.log.find((l) => l.startsWith('path simplified:'));
    expect(line).toBe(
      `path simplified: 5 graph edge(s) → 1 segment(s), 0.5 nm sailed against 0.5 nm walked by the search${ending}`,
    );
  });

  it.each([
    ['land', 'land', 'hazard', 'first stretch crosses charted land'],
    ['shallow', 'shallow', 'shallow', 'first stretch crosses shallow water'],
    ['not known', null, 'unknown', 'first stretch could NOT be examined'],
  ] as const)('judges a start approach on %s', (_, cls, verdict, part) => {
    const edges = chain(row(6));
    const A = waypoint('A', at(0, -300));
    const r = graphLegResult(
      inputs(edges, { A, shoreClasses: { start: cls as CellClassName | null, goal: null } }),
    );
    const first = r.segments[0]!;
    expect([first.from.id, first.cellClass, first.verdict]).toEqual([
      'A',
      cls ?? 'unknown',
      verdict,
    ]);
    expect(first.distanceM).toBeCloseTo(r.endpointGapM.start, 6);
    expect(r.log).toContain(`shore approaches: ${part}`);
  });
});

describe('a start approach behind a mask breakwall', () => {
  it('follows the mask’s water around it, and says so', () => {
    const wall = boxM(-150, -160, 150, -140);
    const maskPredicate = (lon: number, lat: number) => !insideRings([lon, lat], [wall]);
    const A = waypoint('A', at(0, -300));
    const r = graphLegResult(
      inputs(chain(row(6)), {
        A,
        maskPredicate,
        gapProbes: { start: () => false, goal: null },
        shoreClasses: { start: 'passable', goal: null },
      }),
    );
    expect(r.log).toContain(
      'the start shore approach follows the mask’s water around charted structures',
    );
    const approach = r.segments.filter((s) => s.cellClass === 'passable' && s.cellCount === 0);
    expect(approach.length).toBeGreaterThan(1);
    expect(approach[0]!.from.id).toBe('A');
    for (const s of approach)
      expect(
        segmentMeetsPolygon(
          [s.from.lon, s.from.lat],
          [s.to.lon, s.to.lat],
          [boxM(-140, -152, 140, -148)],
        ),
      ).toBe(false);
  });
});

describe('Decision 1: a pulled chord never cuts a charted shoal', () => {
  // A zigzag 60 m either side of the line A–B through deep water; a 40 m shoal on the line
  // where the zigzag bends away from it, so no edge of the path meets it.
  const pts: Pt[] = Array.from({ length: 11 }, (_, i) =>
    at(i * 200, i === 0 || i === 10 ? 0 : i % 2 ? 60 : -60),
  );
  const shoal = boxM(580, -20, 620, 20);
  const depthAt = (lat: number, lon: number) => (insideRings([lon, lat], [shoal]) ? 1.5 : 10);

  it('holds the conditions under which the near-mesh way alone would carry A–B', () => {
    const edges = chain(pts);
    const nodes = edges.flatMap((e) => [pos(e.a), pos(e.b)]);
    const [A, B] = [nodes[0]!, nodes.at(-1)!];
    expect(segmentMeetsPolygon(A, B, [shoal])).toBe(true);
    for (const e of edges) expect(segmentMeetsPolygon(pos(e.a), pos(e.b), [shoal])).toBe(false);
    // T is half the median edge (233 m), so Dmax = 1.2 T and r = 200.
    const sorted = edges.map((e) => e.m).sort((a, b) => a - b);
    const T = 0.25 * (sorted[4]! + sorted[5]!);
    for (const p of nodes) expect(offsetM(ll(p), ll(A), ll(B))).toBeLessThan(1.2 * T);
    for (let s = 0; s <= 100; s++) {
      const t = s / 100;
      const q = ll([A[0] + (B[0] - A[0]) * t, A[1] + (B[1] - A[1]) * t]);
      expect(Math.min(...nodes.map((n) => haversineM(q, ll(n))))).toBeLessThan(200);
    }
  });

  it('carries A–B across the shoal without depth tiles, as the rule alone would', () => {
    const r = graphLegResult(inputs(chain(pts)));
    expect(r.segments).toHaveLength(1);
  });

  it('refuses every chord that meets the shoal when the depth tiles chart it', () => {
    const r = graphLegResult(inputs(chain(pts), { depthLookup: { tileCount: 1, depthAt } }));
    expect(r.segments.length).toBeGreaterThan(1);
    for (const s of r.segments)
      expect(segmentMeetsPolygon([s.from.lon, s.from.lat], [s.to.lon, s.to.lat], [shoal])).toBe(
        false,
      );
  });
});
