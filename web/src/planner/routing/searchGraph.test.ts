// @vitest-environment node
// The graph search against a textbook Dijkstra and against the worlds' own construction.
import { describe, expect, it } from 'vitest';
import { haversineM } from '../../core/geo';
import { requiredDepthM } from '../plannerSettings';
import { edgeId } from '../tiles/routingGraph';
import type { GraphEdge } from '../tiles/types';
import { searchGraph, type GraphPath } from './searchGraph';
import {
  insideRings,
  legsCost,
  referenceGraphPath,
  segmentMeetsPolygon,
} from './testing/reference';
import {
  CLEARANCE_M,
  DRAFT_M,
  depthArea,
  graphOf,
  lattice,
  latticeCases,
  latticeWorld,
  meshEdges,
  type LatticeCase,
  type Node,
} from './testing/worlds';

const REQUIRED = requiredDepthM(DRAFT_M, CLEARANCE_M) as number;
const nm = (m: number, digits: number) => (m / 1852).toFixed(digits);
const search = (
  edges: GraphEdge[],
  start: Node,
  goal: Node,
  extra: Partial<Parameters<typeof searchGraph>[3]> = {},
  complete = true,
) => {
  const log: string[] = [];
  const path = searchGraph(graphOf(edges, complete), start, goal, {
    requiredDepthM: REQUIRED,
    log,
    ...extra,
  });
  return { path, log };
};
const must = (p: GraphPath | null): GraphPath => {
  if (!p) throw new Error('no path');
  return p;
};
const must2 = <T>(v: T | null): T => {
  if (v === null) throw new Error('the reference found no path');
  return v;
};

describe('graph search against the reference', () => {
  const cases = latticeCases();

  it.each(cases.map((c) => [c.name, c] as [string, LatticeCase]))('%s', (_, c) => {
    const { path: found, log } = search(c.edges, c.start, c.goal, {
      allowUnsurveyed: c.allowUnsurveyed,
    });
    const path = must(found);
    const ref = referenceGraphPath(c.edges, c.start.key, c.goal.key, {
      requiredDepthM: REQUIRED,
      allowUnsurveyed: c.allowUnsurveyed,
    });
    if (!ref) throw new Error('the reference found no path');
    expect(Math.abs(legsCost(path.legs) - ref.cost)).toBeLessThan(1e-9);
    expect(path.endpointGapM).toEqual({ start: 0, goal: 0 });
    expect(path.legs[0]?.from.key).toBe(c.start.key);
    expect(path.legs.at(-1)?.to.key).toBe(c.goal.key);
    path.legs.forEach((l, i) => i > 0 && expect(l.from.key).toBe(path.legs[i - 1]?.to.key));
    for (const l of path.legs)
      for (const poly of c.avoid)
        expect(segmentMeetsPolygon([l.from.lon, l.from.lat], [l.to.lon, l.to.lat], [poly])).toBe(
          false,
        );

    if (c.unique) {
      expect([c.start.key, ...path.legs.map((l) => l.to.key)]).toEqual(ref.nodes);
      // Totals from the construction: the reference's edges as the world made them.
      const sum = (f: (e: GraphEdge) => boolean) =>
        ref.edges.filter(f).reduce((s, e) => s + e.m, 0);
      const charted = ref.edges.filter((e) => e.d !== null && !e.survey).map((e) => e.d as number);
      expect(path.distanceM).toBeCloseTo(
        sum(() => true),
        9,
      );
      expect(path.unchartedDistanceM).toBeCloseTo(
        sum((e) => e.d === null),
        9,
      );
      expect(path.surveyDistanceM).toBeCloseTo(
        sum((e) => e.d !== null && e.survey),
        9,
      );
      expect(path.shallowestChartedDepthM).toBe(charted.length ? Math.min(...charted) : null);
      expect(path.lanesUsed).toEqual([
        ...new Set(ref.edges.flatMap((e) => (e.lane ? [e.lane] : []))),
      ]);
    }

    const s = c.shows;
    const lat = c.lattice;
    const rowNodes = (r: number) =>
      new Set(Array.from({ length: lat.cols + 1 }, (_, col) => lat.node(col, r).key));
    switch (s.kind) {
      case 'row': {
        const row = rowNodes(s.row);
        expect(path.legs).toHaveLength(lat.cols);
        expect(path.legs.every((l) => row.has(l.from.key) && row.has(l.to.key))).toBe(true);
        expect(path.lanesUsed).toEqual(['Row Lane']);
        break;
      }
      case 'through':
        expect(path.legs.some((l) => l.to.key === s.node.key)).toBe(true);
        break;
      case 'deeper than':
        expect(path.legs.every((l) => (l.chartedDepthM as number) > s.depth)).toBe(true);
        break;
      case 'row used': {
        const row = rowNodes(s.row);
        const along = path.legs.filter((l) => row.has(l.from.key) && row.has(l.to.key));
        expect(along.length).toBe(s.used ? lat.cols : 0);
        break;
      }
    }
    expect(log.at(-1)).toMatch(/^graph route: /);
  });

  it('answers each search of one graph by its own rules and exclusions', () => {
    const c = cases.find((k) => k.name.includes('1.3 L detour, with')) as LatticeCase;
    const graph = graphOf(c.edges);
    const cut = new Set([edgeId(c.lattice.node(5, 10).key, c.lattice.node(6, 10).key)]);
    for (const [allowUnsurveyed, excluded] of [
      [true, new Set<string>()],
      [false, new Set<string>()],
      [true, cut],
      [true, new Set<string>()],
    ] as const) {
      const path = must(
        searchGraph(graph, c.start, c.goal, {
          requiredDepthM: REQUIRED,
          allowUnsurveyed,
          excluded,
          log: [],
        }),
      );
      const ref = must2(
        referenceGraphPath(c.edges, c.start.key, c.goal.key, {
          requiredDepthM: REQUIRED,
          allowUnsurveyed,
          excluded,
        }),
      );
      expect(Math.abs(legsCost(path.legs) - ref.cost)).toBeLessThan(1e-9);
      expect([c.start.key, ...path.legs.map((l) => l.to.key)]).toEqual(ref.nodes);
    }
  });
});

describe('the route line of the log', () => {
  const cases = latticeCases();
  const byName = (part: string) => cases.find((c) => c.name.includes(part)) as LatticeCase;

  it.each([
    ['deep everywhere', true, ''],
    ['deep everywhere', false, 'incomplete'],
    ['1.3 L detour, with', true, 'uncharted'],
    ['1.6 L detour', true, 'survey'],
  ])('%s (complete %s) %s', (part, complete, kind) => {
    const c = byName(part);
    const { path, log } = search(c.edges, c.start, c.goal, { allowUnsurveyed: true }, complete);
    const ref = referenceGraphPath(c.edges, c.start.key, c.goal.key, {
      requiredDepthM: REQUIRED,
      allowUnsurveyed: true,
    });
    if (!ref || !path) throw new Error('no path');
    const length = ref.edges.reduce((s, e) => s + e.m, 0);
    const none = ref.edges.filter((e) => e.d === null).reduce((s, e) => s + e.m, 0);
    const survey = ref.edges.filter((e) => e.d !== null && e.survey).reduce((s, e) => s + e.m, 0);
    const charted = ref.edges.filter((e) => e.d !== null && !e.survey).map((e) => e.d as number);
    const depth = charted.length ? `${Math.min(...charted).toFixed(1)} m` : 'none';
    let line = `graph route: ${nm(length, 1)} nm over ${ref.edges.length} edge(s), ${path.expansions} expansion(s); shallowest charted depth ${depth}, ${nm(none, 2)} nm with no depth at all`;
    if (kind === 'survey') {
      expect(survey).toBeGreaterThan(0);
      line += `, ${nm(survey, 2)} nm on survey bathymetry rather than a chart`;
    }
    if (kind === 'uncharted') expect(none).toBeGreaterThan(0);
    const tail = [line];
    if (!complete)
      tail.push(
        'INCOMPLETE: part of the graph behind this route went unfetched, so this path may be avoiding water that is fine and simply did not load',
      );
    expect(log.slice(-tail.length)).toEqual(tail);
    expect(path.complete).toBe(complete);
    expect(path.expansions).toBeGreaterThanOrEqual(ref.edges.length);
  });
});

describe('refusals', () => {
  const lat = lattice(20, 20);
  const shallow = meshEdges(
    latticeWorld(lat, { depthAreas: [depthArea([lat.box(-1, -1, 21, 21)], 1.5)] }),
  );
  const deepEdges = meshEdges(
    latticeWorld(lat, { depthAreas: [depthArea([lat.box(-1, -1, 21, 21)], 10)] }),
  );

  it.each([
    [
      'no draft',
      deepEdges,
      { requiredDepthM: null },
      'no usable draft, so no edge can be compared against it; no graph path was computed',
    ],
    [
      'every edge 1.5 m',
      shallow,
      {},
      `no edge in this graph is deep enough for this boat (${shallow.length} edge(s) considered, needing more than 2.00 m); no path was computed`,
    ],
    [
      'a 50-expansion cap',
      deepEdges,
      { maxExpansions: 50 },
      'CAPPED: the graph search hit its 50-expansion limit; no path was computed',
    ],
  ])('%s', (_, edges, extra, sentence) => {
    const { path, log } = search(edges, lat.node(0, 0), lat.node(20, 20), extra);
    expect(path).toBeNull();
    expect(log).toEqual([sentence]);
  });

  it('appends the graph’s own log first', () => {
    const graph = graphOf(deepEdges);
    graph.log.push('routing graph: 1 tile(s), 840 edge(s) over 1 region(s)');
    const log: string[] = [];
    searchGraph(graph, lat.node(0, 0), lat.node(1, 0), { requiredDepthM: null, log });
    expect(log[0]).toBe('routing graph: 1 tile(s), 840 edge(s) over 1 region(s)');
  });
});

describe('pieces and snapping', () => {
  const deepWorld = (lat: ReturnType<typeof lattice>) =>
    meshEdges(
      latticeWorld(lat, {
        depthAreas: [depthArea([lat.box(-1, -1, lat.cols + 1, lat.rows + 1)], 10)],
      }),
    );

  it('refuses two pieces that each serve only one end', () => {
    const near = lattice(4, 4, [-70, 42]);
    const far = lattice(4, 4, [-69.6, 42]);
    const edges = [...deepWorld(near), ...deepWorld(far)];
    const A = { lat: near.node(0, 2).lat, lon: near.node(0, 2).lon - 0.012 };
    const B = { lat: far.node(4, 2).lat, lon: far.node(4, 2).lon + 0.015 };
    const nodes = [near, far].flatMap((l) =>
      Array.from({ length: 25 }, (_, i) => l.node(i % 5, Math.floor(i / 5))),
    );
    const nearest = (p: { lat: number; lon: number }) =>
      Math.round(Math.min(...nodes.map((n) => haversineM(p, n))));
    const { path, log } = search(edges, A as Node, B as Node);
    expect(path).toBeNull();
    expect(log).toEqual([
      `NO-NODE: no single connected piece of water this boat can use comes within 5000 m of both waypoints (nearest usable node to the start is ${nearest(A)} m, to the goal ${nearest(B)} m, and they are not the same water). No path was computed.`,
    ]);
    // The two pieces are each within reach of one end only.
    expect(nearest(A)).toBeLessThan(5000);
    expect(nearest(B)).toBeLessThan(5000);
  });

  // Near the equator on one meridian, so gaps mirrored across it are equal to the last bit.
  const A = { lat: 0, lon: 0 } as Node;
  const B = { lat: 0, lon: 0.05 } as Node;
  const chain = (keys: string[]): GraphEdge[] =>
    keys.slice(1).map((b, i) => ({ a: keys[i] as string, b, m: 3000, d: 10, survey: false }));
  const P = (x: number, y: number) => `${x},${y}`;

  it.each([
    [
      'equal larger gaps: the smaller sum wins over the first piece',
      [
        chain([P(0, -1500), P(2500, -3000), P(5000, -2000)]),
        chain([P(0, 1000), P(2500, 3000), P(5000, 2000)]),
      ],
      1,
    ],
    [
      'the smaller larger gap wins over the smaller sum',
      [
        chain([P(0, 180), P(2500, 3500), P(5000, 3150)]),
        chain([P(0, -2700), P(2500, -3500), P(5000, -2700)]),
      ],
      1,
    ],
  ])('%s', (_, pieces, winner) => {
    const edges = pieces.flat();
    const path = must(search(edges, A, B).path);
    const want = pieces[winner] as GraphEdge[];
    expect(path.legs.map((l) => l.from.key)).toEqual(want.map((e) => e.a));
    expect(path.legs.at(-1)?.to.key).toBe(want.at(-1)?.b);
  });

  it.each([
    [4496, true],
    [4498, false],
  ])('a goal gap of %i e-5° (%s: within 5000 m)', (y, chosen) => {
    const goalNode = { lat: y / 100_000, lon: 0.05 };
    const gap = haversineM(B, goalNode);
    expect(Math.abs(gap - 5000)).toBeLessThan(2);
    const { path, log } = search(chain([P(0, 100), P(2500, 4500), P(5000, y)]), A, B);
    expect(path !== null).toBe(chosen);
    expect(gap <= 5000).toBe(chosen);
    if (!chosen) expect(log.at(-1)).toMatch(/^NO-NODE: /);
    else expect(must(path).endpointGapM.goal).toBe(gap);
  });

  it('moves a snap blocked by a breakwall to the nearest node in open line', () => {
    const lat = lattice(10, 10);
    const wall = lat.box(-0.4, 4.5, -0.3, 5.5);
    const start = { ...lat.node(0, 5), lon: lat.at(-0.75, 5)[0] };
    const open = (lon: number, lat2: number) => !insideRings([lon, lat2], [wall]);
    const edges = deepWorld(lat);
    const { path, log } = search(edges, start, lat.node(10, 5), {
      openWater: { start: open, goal: () => true },
    });
    // The test's own choice: nodes by distance, the first whose line misses the wall.
    const nodes = Array.from({ length: 121 }, (_, i) => lat.node(i % 11, Math.floor(i / 11)));
    const byDistance = nodes.map((n) => ({ n, m: haversineM(start, n) })).sort((x, y) => x.m - y.m);
    const nearest = byDistance[0] as { n: Node; m: number };
    const taken = byDistance.find(
      ({ n }) => !segmentMeetsPolygon([start.lon, start.lat], [n.lon, n.lat], [wall]),
    ) as { n: Node; m: number };
    expect(nearest.n.key).toBe(lat.node(0, 5).key);
    expect(taken.n.key).not.toBe(nearest.n.key);
    expect(must(path).legs[0]?.from.key).toBe(taken.n.key);
    expect(must(path).endpointGapM.start).toBe(taken.m);
    expect(log).toContain(
      `start snap moved: the straight line to the nearest usable node (${Math.round(nearest.m)} m) crosses land (a breakwall or spit the chart or the mask records); snapped instead to the nearest node reachable through open water (${Math.round(taken.m)} m)`,
    );
  });
});

describe('node keys that are not positions', () => {
  it('leaves such edges out, says so, and routes as the reference does without them', () => {
    const lat = lattice(8, 4);
    const good = meshEdges(
      latticeWorld(lat, { depthAreas: [depthArea([lat.box(-1, -1, 9, 5)], 10)] }),
    );
    const A = lat.node(0, 2);
    const B = lat.node(8, 2);
    const bad: GraphEdge[] = [
      { a: 'x,1', b: '2,3', m: 1, d: 10, survey: false },
      { a: A.key, b: '1.5,2', m: 1, d: 10, survey: false },
      { a: `${B.key},7`, b: A.key, m: 1, d: 10, survey: false },
    ];
    const edges = [...bad.slice(0, 2), ...good, ...bad.slice(2)];
    const graph = graphOf(edges);
    const log: string[] = [];
    const path = must(searchGraph(graph, A, B, { requiredDepthM: REQUIRED, log }));
    expect(log[0]).toBe('3 graph edge(s) with an unreadable node key were left out');
    const ref = referenceGraphPath(good, A.key, B.key, { requiredDepthM: REQUIRED });
    expect([A.key, ...path.legs.map((l) => l.to.key)]).toEqual(ref?.nodes);
    expect(Math.abs(path.distanceM - (ref?.cost ?? NaN))).toBeLessThan(1e-9);
    expect(path.usableNodes.every(Number.isFinite)).toBe(true);
    expect(path.usableNodes).toHaveLength(2 * 9 * 5);
    // A second search of the same graph says it once more, from the graph's own log.
    const again: string[] = [];
    searchGraph(graph, A, B, { requiredDepthM: REQUIRED, log: again });
    expect(again.filter((l) => l.includes('unreadable'))).toHaveLength(1);
  });
});
