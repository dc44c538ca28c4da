// Worlds kinder charts never are: walls thinner than a cell that only the land mask has, a
// harbour of 40 m breakwalls, a coast of land squares meeting the grid's corners, a lake ringed
// by land, and shoal or land apexes poking between a chord's samples. Each carries the polygons
// that are the truth about it, and the checks every result is held to: nothing on them at all
// (exact segment tests, and samples every 2 m), and a length against the visibility optimum.
import type { ChartWorld } from 'testbed/charts/world';
import { rect, type Pt } from 'testbed/charts/routingWorld';
import type { RouteWaypoint } from '../../route';
import { haversineM } from '../../../core/geo';
import { boxAround } from '../../tiles/tileMath';
import { BOX_MARGIN_FRACTION, MIN_BOX_MARGIN_M } from '../constants';
import { gridFrame } from '../grid';
import type { LegRouteResult } from '../legResult';
import { at, boxM } from './gridWorlds';
import { insideRings, segmentMeetsPolygon, visibilityOptimum } from './reference';
import { lattice, latticeWorld, depthArea } from './worlds';

export const REQUIRED_M = 2;

export interface AwkwardWorld {
  name: string;
  world: ChartWorld;
  A: RouteWaypoint;
  B: RouteWaypoint;
  /** Land and water no deeper than needed: no segment may meet these. */
  forbidden: Pt[][];
  /** The graph's mesh spacing when the stand-in meshes the world; none for a chart-only world. */
  meshSpacingM?: number;
  /** The leg allows water with no charted depth, as this world has on its way. */
  allowUnsurveyed?: boolean;
}

const wp = (id: string, p: Pt): RouteWaypoint => ({
  id,
  name: id,
  lon: p[0],
  lat: p[1],
  via: 'placed',
});

/** Around the whole of a leg's box, with room to spare. */
const WIDE = (): Pt[] => boxM(-4000, -4000, 8000, 4000);
const deepEverywhere = () => depthArea([WIDE()], 10, 5);
const maskSet = (zoom = 14) => {
  const [w, s] = at(-4000, -4000);
  const [e, n] = at(8000, 4000);
  return { regions: [{ minLon: w, minLat: s, maxLon: e, maxLat: n }], zoom, version: 1 };
};

/**
 * Four walls 40 m thick across a 2.5 km leg, each broken by one 150 m gap, the gaps at
 * alternate ends: a route must zigzag through all four. The walls as rectangles in metres.
 */
function mazeWalls(): Pt[][] {
  const walls: Pt[][] = [];
  [500, 1000, 1500, 2000].forEach((x, i) => {
    const north = i % 2 === 0;
    const [g0, g1] = north ? [300, 450] : [-450, -300];
    walls.push(boxM(x, -3000, x + 40, g0), boxM(x, g1, x + 40, 3000));
  });
  return walls;
}

/** The maze with its walls only in the land mask: the chart's depth areas run straight over them. */
export function maskMazeWorld(): AwkwardWorld {
  const walls = mazeWalls();
  return {
    name: 'a maze of 40 m walls that only the land mask has',
    world: {
      name: 'mask maze',
      layers: {},
      chart: null,
      depthAreas: [deepEverywhere()],
      water: [[WIDE(), ...walls]],
      tileSets: { land: maskSet() },
    },
    A: wp('A', at(0, 0)),
    B: wp('B', at(2500, 0)),
    forbidden: walls,
  };
}

/** The same maze as charted breakwalls: ENC land with holes in the depth areas, and the mask. */
export function harbourMazeWorld(): AwkwardWorld {
  const walls = mazeWalls();
  return {
    name: 'a harbour maze of 40 m breakwalls on the chart and in the mask',
    world: {
      name: 'harbour maze',
      layers: {},
      chart: null,
      depthAreas: [depthArea([WIDE(), ...walls], 10, 5)],
      land: walls.map((w) => ({ rings: [w], props: { band: 5 } })),
      water: [[WIDE(), ...walls]],
      tileSets: { land: maskSet() },
    },
    A: wp('A', at(0, 0)),
    B: wp('B', at(2500, 0)),
    forbidden: walls,
  };
}

/**
 * A coast of land squares laid on the raster the leg's grid will have: one square inside each
 * cell just above the diagonal run of cells from A's, so the raster path along the run passes
 * every shared corner with land on one side and water on the other. Only every other cell of
 * the run is charted (the rest is water with no depth, allowed on this leg), so each step is a
 * change of class and stays a segment of its own. The squares stand 15 % of a cell in from
 * their cell's sides, so the diagonal is clear of them by more than half a cell.
 */
export function cornerCoastWorld(
  steps = 41,
  [x0, y0]: [number, number] = [317.31, 4711.9],
): AwkwardWorld {
  const A = wp('A', at(x0, y0));
  const B = wp('B', at(x0 + steps * 60 + 30, y0 + steps * 60 + 30));
  // The leg's box and grid, by the planner's own margin and sizing.
  const box = boxAround(
    [A, B],
    Math.max(MIN_BOX_MARGIN_M, BOX_MARGIN_FRACTION * haversineM(A, B)),
  )!;
  const g = gridFrame(box);
  const cell = (p: RouteWaypoint) => [
    Math.floor((p.lat - box.minLat) / g.cellLatDeg),
    Math.floor((p.lon - box.minLon) / g.cellLonDeg),
  ];
  const [r0, c0] = cell(A) as [number, number];
  const [r1, c1] = cell(B) as [number, number];
  const square = (r: number, c: number, inset: number) =>
    rect(
      box.minLon + (c + inset) * g.cellLonDeg,
      box.minLat + (r + inset) * g.cellLatDeg,
      box.minLon + (c + 1 - inset) * g.cellLonDeg,
      box.minLat + (r + 1 - inset) * g.cellLatDeg,
    );
  const squares: Pt[][] = [];
  const charted: Pt[][] = [];
  for (let k = 0; k <= Math.min(r1 - r0, c1 - c0); k++) {
    squares.push(square(r0 + k, c0 + k + 1, 0.15));
    if (k % 2 === 0) charted.push(square(r0 + k, c0 + k, 0.01));
  }
  return {
    name: 'a coast of land squares whose corners the diagonal steps pass',
    world: {
      name: 'corner coast',
      layers: {},
      chart: null,
      depthAreas: charted.map((c) => depthArea([c], 10, 5)),
      land: squares.map((s) => ({ rings: [s], props: { band: 5 } })),
    },
    A,
    B,
    forbidden: squares,
    allowUnsurveyed: true,
  };
}

/**
 * A lake (300 m, or `side` mesh spacings) in a 2.4 km square of land on a 200 m mesh: the lake
 * holds no edge, so the nearest usable node to a waypoint in it lies across 1.1 km of land, in
 * the sea. A lake under a grid cell wide has no cell of its own the grid calls water.
 */
export function ringedLakeWorld(side = 1.5): AwkwardWorld & { landBlock: Pt[]; lake: Pt[] } {
  const lat = lattice(40, 30);
  const landBlock = lat.box(4.5, 8.5, 16.5, 20.5);
  const lake = lat.box(10.95 - side / 2, 14.95 - side / 2, 10.95 + side / 2, 14.95 + side / 2);
  const world = latticeWorld(lat, {
    depthAreas: [depthArea([lat.box(-0.5, -0.5, 40.5, 30.5)], 10, 3)],
    landRings: [landBlock],
    land: [{ rings: [landBlock, lake], props: { band: 5 } }],
  });
  world.water = [...(world.water ?? []), [lake]];
  world.layers = { lndare: [{ rings: [landBlock, lake], props: { band: 5 } }] };
  return {
    name: 'a lake ringed by land',
    world,
    A: wp('lake', lat.at(10.95, 14.95)),
    B: wp('sea', lat.at(30, 14.95)),
    forbidden: [landBlock],
    meshSpacingM: lat.spacingM,
    landBlock,
    lake,
  };
}

/**
 * Open water on a 200 m mesh, and one thin spike, 1 m wide, poking 4 m across the straight line
 * between the leg's two nodes, well inside one mesh square so no edge meets it: a shoal charted
 * in the depth tiles, or land that only the mask has.
 */
export function apexWorld(kind: 'shoal' | 'land'): AwkwardWorld & { spike: Pt[] } {
  const lat = lattice(30, 12);
  const A = lat.node(2, 3);
  const B = lat.node(26, 9);
  // A point of the line A–B inside the mesh square (13, 5)–(14, 6), and the spike across it.
  const t = 0.4537;
  const px = A.lon + (B.lon - A.lon) * t;
  const py = A.lat + (B.lat - A.lat) * t;
  const kx = 111_194.93 * Math.cos((py * Math.PI) / 180);
  const ky = 111_194.93;
  // The line's unit normal in metres, and its direction.
  const dx = (B.lon - A.lon) * kx;
  const dy = (B.lat - A.lat) * ky;
  const len = Math.hypot(dx, dy);
  const [ux, uy] = [dx / len, dy / len];
  const [nx, ny] = [-uy, ux];
  const m = (along: number, across: number): Pt => [
    px + (ux * along + nx * across) / kx,
    py + (uy * along + ny * across) / ky,
  ];
  const spike: Pt[] = [m(-0.5, -4), m(0.5, -4), m(0.5, 40), m(-0.5, 40), m(-0.5, -4)];
  const deep = depthArea([lat.box(-0.5, -0.5, 30.5, 12.5)], 10, 3);
  const world =
    kind === 'shoal'
      ? latticeWorld(lat, { depthAreas: [deep, depthArea([spike], 1, 5)] })
      : latticeWorld(lat, { depthAreas: [deep], landRings: [spike] });
  world.tileSets = { ...world.tileSets, depth: { regions: [lat.region], zoom: 14, version: 1 } };
  return {
    name:
      kind === 'shoal'
        ? 'a 1 m shoal apex between chord samples'
        : 'a mask land apex between chord samples',
    world,
    A: wp('A', [A.lon, A.lat]),
    B: wp('B', [B.lon, B.lat]),
    forbidden: [spike],
    meshSpacingM: lat.spacingM,
    spike,
  };
}

/** Segments of the result that meet a forbidden polygon: exactly, or at a sample every 2 m. */
export function unsafeSegments(r: LegRouteResult, forbidden: Pt[][]): number[] {
  const bad: number[] = [];
  r.segments.forEach((s, i) => {
    const p: Pt = [s.from.lon, s.from.lat];
    const q: Pt = [s.to.lon, s.to.lat];
    let hit = forbidden.some((f) => segmentMeetsPolygon(p, q, [f]));
    const n = Math.max(1, Math.ceil(s.distanceM / 2));
    for (let k = 0; k <= n && !hit; k++) {
      const x: Pt = [p[0] + ((q[0] - p[0]) * k) / n, p[1] + ((q[1] - p[1]) * k) / n];
      hit = forbidden.some((f) => insideRings(x, [f]));
    }
    if (hit) bad.push(i);
  });
  return bad;
}

/** The result's length against the shortest water path around the forbidden polygons. */
export function lengthRatio(r: LegRouteResult, w: AwkwardWorld): number {
  const best = visibilityOptimum([w.A.lon, w.A.lat], [w.B.lon, w.B.lat], w.forbidden);
  return r.distanceM / best;
}
