// Fixture worlds of the router's tests: lattices of `graphMesh` with shoals, strips and walls,
// pieces of water apart, a breakwall, a mask-only spit and wall, and a peninsula, each with the
// polygons that are the truth about it.
import type { ChartWorld } from 'testbed/charts/world';
import {
  graphMesh,
  greatCircleM,
  keyPoint,
  key,
  meshGrid,
  rect,
  type AreaFeature,
  type MeshOptions,
  type Pt,
  type WorldEdge,
} from 'testbed/charts/routingWorld';
import type { GraphEdge, Region, RoutingGraph } from '../../tiles/types';

export const SPACING_M = 200;
/** Draft 1.5 m and clearance 0.5 m. */
export const DRAFT_M = 1.5;
export const CLEARANCE_M = 0.5;
const M_PER_DEG_LAT = (Math.PI * 6_371_000) / 180;

export interface Node {
  key: string;
  lon: number;
  lat: number;
}

export interface Lattice {
  region: Region;
  cols: number;
  rows: number;
  spacingM: number;
  /** A grid position, fractions allowed. */
  at(c: number, r: number): Pt;
  /** The node at (c, r): its key and the key's position. */
  node(c: number, r: number): Node;
  /** The closed ring of the grid rectangle c0..c1 × r0..r1. */
  box(c0: number, r0: number, c1: number, r1: number): Pt[];
}

/** A lattice of (cols + 1) × (rows + 1) nodes from `origin` (its south-west node). */
export function lattice(
  cols: number,
  rows: number,
  origin: Pt = [-70, 42],
  spacingM = SPACING_M,
): Lattice {
  const dLat = spacingM / M_PER_DEG_LAT;
  const minLat = origin[1];
  const maxLat = minLat + (rows + 0.5) * dLat;
  const dLon = dLat / Math.cos((((minLat + maxLat) / 2) * Math.PI) / 180);
  const region = { minLon: origin[0], maxLon: origin[0] + (cols + 0.5) * dLon, minLat, maxLat };
  const grid = meshGrid(region, spacingM);
  if (grid.cols !== cols || grid.rows !== rows) throw new Error('lattice does not fit its region');
  const node = (c: number, r: number): Node => {
    const [lon, lat] = grid.at(c, r);
    const k = key(lon, lat);
    const [x, y] = keyPoint(k);
    return { key: k, lon: x, lat: y };
  };
  const box = (c0: number, r0: number, c1: number, r1: number) => {
    const [w, s] = grid.at(c0, r0);
    const [e, n] = grid.at(c1, r1);
    return rect(w, s, e, n);
  };
  return { region, cols, rows, spacingM, at: grid.at, node, box };
}

/** A world over the lattice: mask water everywhere but `land`, with the given depth features. */
export function latticeWorld(
  lat: Lattice,
  fields: Partial<ChartWorld> & { landRings?: Pt[][] },
  zoom = 14,
): ChartWorld {
  const { landRings = [], ...rest } = fields;
  return {
    name: 'lattice',
    layers: {},
    chart: null,
    water: [[lat.box(-0.5, -0.5, lat.cols + 0.5, lat.rows + 0.5), ...landRings]],
    tileSets: {
      graph: { regions: [lat.region], zoom, version: 1 },
      land: { regions: [lat.region], zoom, version: 1 },
    },
    ...rest,
  };
}

export const depthArea = (rings: Pt[][], depth: number, band = 5): AreaFeature => ({
  rings,
  props: { band, DRVAL1: depth },
});

export function toGraphEdge(e: WorldEdge): GraphEdge {
  const edge: GraphEdge = { a: e.a, b: e.b, m: e.m as number, d: e.d ?? null, survey: e.s === 1 };
  if (e.lane !== undefined) edge.lane = e.lane;
  return edge;
}

/** The routing graph a loader would give for these edges. */
export function graphOf(edges: GraphEdge[], complete = true): RoutingGraph {
  return {
    meta: { regions: [], zoom: 14, version: 1 },
    edges,
    complete,
    failures: complete ? [] : ['graph tile 14/0/0: HTTP 500'],
    log: [],
  };
}

export const EXACT: MeshOptions = { exactKeys: true, leastDepth: true };

export const meshEdges = (world: ChartWorld, spacingM = SPACING_M): GraphEdge[] =>
  graphMesh(world, spacingM, EXACT).map(toGraphEdge);

/** What a case's path must show besides its cost. */
export type Shows =
  | { kind: 'row'; row: number }
  | { kind: 'through'; node: Node }
  | { kind: 'deeper than'; depth: number }
  | { kind: 'row used'; row: number; used: boolean };

export interface LatticeCase {
  name: string;
  lattice: Lattice;
  edges: GraphEdge[];
  start: Node;
  goal: Node;
  allowUnsurveyed: boolean;
  /** The optimum is unique by construction, so the nodes must match too. */
  unique: boolean;
  /** Polygons no path edge may meet. */
  avoid: Pt[][];
  shows: Shows;
}

const COLS = 20;
const ROWS = 20;
const MID = 10;

/** Deep water (10 m) over the lattice, with holes cut for the given rings. */
const deep = (lat: Lattice, holes: Pt[][] = []) =>
  depthArea([lat.box(-0.5, -0.5, lat.cols + 0.5, lat.rows + 0.5), ...holes], 10, 3);

export const ROW_LANE = 'Row Lane';

/** The lattices of the search's table: 21 × 21 nodes 200 m apart. */
export function latticeCases(): LatticeCase[] {
  const lat = lattice(COLS, ROWS);
  const cases: LatticeCase[] = [];
  const base = {
    lattice: lat,
    start: lat.node(0, MID),
    goal: lat.node(COLS, MID),
    allowUnsurveyed: false,
    unique: true,
    avoid: [] as Pt[][],
  };

  cases.push({
    ...base,
    name: 'deep everywhere: the straight row',
    edges: meshEdges(
      latticeWorld(lat, {
        depthAreas: [deep(lat)],
        lanes: [{ id: 'row', nam: ROW_LANE, pts: [lat.at(0, MID), lat.at(COLS, MID)] }],
      }),
    ),
    shows: { kind: 'row', row: MID },
  });

  const shoals = [lat.box(9.5, -0.5, 10.5, 9.5), lat.box(9.5, 10.5, 10.5, ROWS + 0.5)];
  cases.push({
    ...base,
    name: 'a 1.9 m shoal band with one 2.1 m gap: through the gap, meeting no shoal',
    edges: meshEdges(
      latticeWorld(lat, {
        depthAreas: [
          deep(lat),
          ...shoals.map((s) => depthArea([s], 1.9)),
          depthArea([lat.box(9.5, 9.5, 10.5, 10.5)], 2.1),
        ],
      }),
    ),
    start: lat.node(0, 3),
    goal: lat.node(COLS, 3),
    unique: false,
    avoid: shoals,
    shows: { kind: 'through', node: lat.node(10, 10) },
  });

  cases.push({
    ...base,
    name: 'edges charted exactly 2.00 m on the direct line: never used',
    edges: meshEdges(
      latticeWorld(lat, {
        depthAreas: [deep(lat), depthArea([lat.box(0.5, MID - 0.25, COLS - 0.5, MID + 0.25)], 2.0)],
      }),
    ),
    shows: { kind: 'deeper than', depth: 2.0 },
  });

  // A strip along the direct line (L = 20 edges) with shoals beside it, so the charted detour
  // leaves the line by k rows: 20 + 2k edges, (1 + k / 10) L.
  const strip = lat.box(0.5, MID - 0.5, COLS - 0.5, MID + 0.5);
  const beside = (k: number) =>
    k > 1 ? [depthArea([lat.box(0.5, MID - k + 0.5, COLS - 0.5, MID + k - 0.5), strip], 1.5)] : [];
  for (const [k, allow, shortcut] of [
    [1, true, false],
    [1, false, false],
    [3, true, true],
    [3, false, false],
  ] as const)
    cases.push({
      ...base,
      name: `a no-depth shortcut against a ${(1 + k / 10).toFixed(1)} L detour, ${allow ? 'with' : 'without'} allowUnsurveyed: ${shortcut ? 'the shortcut' : 'the detour'}`,
      edges: meshEdges(latticeWorld(lat, { depthAreas: [deep(lat, [strip]), ...beside(k)] })),
      allowUnsurveyed: allow,
      shows: { kind: 'row used', row: MID, used: shortcut },
    });

  const [w, s] = lat.at(0.5, MID - 0.5);
  const [e, n] = lat.at(COLS - 0.5, MID + 0.5);
  for (const [k, shortcut] of [
    [4, false],
    [6, true],
  ] as const)
    cases.push({
      ...base,
      name: `survey edges against a ${(1 + k / 10).toFixed(1)} L detour: ${shortcut ? 'the survey edges (cost × 1.5)' : 'the detour'}`,
      edges: meshEdges(
        latticeWorld(lat, {
          depthAreas: [deep(lat, [strip]), ...beside(k)],
          bathy: [{ bbox: [w, s, e, n], w: 1, h: 1, dm: [100] }],
        }),
      ),
      shows: { kind: 'row used', row: MID, used: shortcut },
    });

  // The no-depth strip flagged as survey: costed as uncharted (× 1.2, so the shortcut beats the
  // 1.3 L detour) where × 1.5 would lose to it.
  const surveyNoDepth = meshEdges(
    latticeWorld(lat, { depthAreas: [deep(lat, [strip]), ...beside(3)] }),
  ).map((edge) => (edge.d === null ? { ...edge, survey: true } : edge));
  for (const allow of [true, false])
    cases.push({
      ...base,
      name: `survey edges with no depth against a 1.3 L detour, ${allow ? 'with' : 'without'} allowUnsurveyed: ${allow ? 'costed × 1.2, the shortcut' : 'the detour'}`,
      edges: surveyNoDepth,
      allowUnsurveyed: allow,
      shows: { kind: 'row used', row: MID, used: allow },
    });
  return cases;
}

/**
 * A world of its own: a lattice of deep water with mask-only land rings, and the graph the cloud
 * stand-in meshes for it (`loadMeshWorld` at the lattice's spacing).
 */
export function maskWorld(
  lat: Lattice,
  landRings: Pt[][],
  zoom = 14,
): { world: ChartWorld; edges: GraphEdge[] } {
  const world = latticeWorld(lat, { depthAreas: [deep(lat)], landRings }, zoom);
  return { world, edges: graphMesh(world, lat.spacingM).map(toGraphEdge) };
}

/** A spit only in the mask, 30 m wide, across rows 5 to 7 of a 30 × 12 lattice between A and B. */
export function spitWorld() {
  const lat = lattice(30, 12);
  const spit = lat.box(14.25, 4.5, 14.4, 7.5);
  return { lat, spit, ...maskWorld(lat, [spit]), A: lat.node(2, 6), B: lat.node(28, 6) };
}

/** Open water, 30 × 30 nodes, A and B on row 5, graph tiles at zoom 16 (about 450 m). */
export function openWorld() {
  const lat = lattice(30, 30);
  return { lat, ...maskWorld(lat, [], 16), A: lat.node(2, 5), B: lat.node(28, 5) };
}

/** A mask wall across the whole region between A and B, 40 km apart (500 m mesh). */
export function wallWorld() {
  const lat = lattice(100, 60, [-70, 41.9], 500);
  const wall = lat.box(50.25, -0.5, 50.4, 60.5);
  return { lat, wall, ...maskWorld(lat, [wall], 12), A: lat.node(10, 30), B: lat.node(90, 30) };
}

/** A peninsula from the south edge to 5.1 km north of the leg, 10 km long (250 m mesh). */
export function peninsulaWorld() {
  const lat = lattice(104, 64, [-70, 41.9], 250);
  const peninsula = lat.box(50.5, -0.5, 53.5, 32 + 20.5);
  return {
    lat,
    peninsula,
    ...maskWorld(lat, [peninsula]),
    A: lat.node(32, 32),
    B: lat.node(72, 32),
  };
}

/**
 * A marina whose docks sit on charted land (ENC, chart tiles and mask alike), 600 m square on
 * a 20 × 10 lattice; A on its docks lies 300 m from the nearest node, (5, 5).
 */
export function marinaWorld() {
  const lat = lattice(20, 10);
  const marina = lat.box(1.5, 3.5, 4.5, 6.5);
  const world = latticeWorld(lat, {
    depthAreas: [deep(lat)],
    land: [{ rings: [marina], props: { band: 5 } }],
    landRings: [marina],
  });
  world.layers = { lndare: [{ rings: [marina], props: { band: 5 } }] };
  return { lat, marina, world, A: lat.at(3.5, 5), node: lat.node(5, 5), B: lat.node(18, 5) };
}

/**
 * A small 1.5 m shoal ringed by usable nodes: a graph zigzagging 60 m either side of the line
 * A–B through 10 m water, and the shoal (40 m square) on that line where the zigzag bends away
 * from it, so no edge meets it. Depth tiles chart it; the graph is the world's own.
 */
export function ringedShoalWorld() {
  const lat = lattice(12, 4);
  const shoal = lat.box(2.9, 1.9, 3.1, 2.1);
  const points = Array.from({ length: 13 }, (_, i) =>
    lat.at(i, i === 0 || i === 12 ? 2 : i % 2 ? 2.3 : 1.7),
  );
  const keys = points.map(([lon, lat]) => key(lon, lat));
  const graph = keys.slice(1).map((b, i) => {
    const a = keys[i] as string;
    return { a, b, m: greatCircleM(keyPoint(a), keyPoint(b)), d: 10 };
  });
  const world = latticeWorld(lat, { depthAreas: [deep(lat), depthArea([shoal], 1.5)], graph });
  world.tileSets = { ...world.tileSets, depth: { regions: [lat.region], zoom: 14, version: 1 } };
  const node = (k: string): Node => {
    const [lon, lat] = keyPoint(k);
    return { key: k, lon, lat };
  };
  return { lat, shoal, world, nodes: keys.map(node), A: node(keys[0]!), B: node(keys[12]!) };
}
