// The graph router over meshed seas of about 10 k, 100 k and 1 M edges (250 m spacing; islands,
// a wall with one gap, shoals) and 20 seeded pairs across the wall, beside a grid A* baseline
// (pathfinding's AStarFinder, octile, diagonals only where no corner is blocked) on the same
// world rasterised at the mesh spacing, and the textbook Dijkstra of the tests. Then the graph
// branch over an in-memory tile source with a 100 k-vertex coast and a mask-only spit that
// forces exclusion rounds, its time per round beside one search alone.
//
// Parent mode spawns one child per (size, engine), and an idle child per size, each under
// `node --expose-gc`, and prints a line per engine; `--rows FILE` appends bench/run's rows.
import PF from "pathfinding";
import {
  chartedDepth,
  graphMesh,
  inRings,
  meshGrid,
  rect,
  type Pt,
} from "../../../testbed/charts/routingWorld";
import { routingMeta, routingTile } from "../../../testbed/charts/routingTiles";
import type { ChartWorld } from "../../../testbed/charts/world";
import { haversineM } from "../../../web/src/core/geo";
import { boxAround } from "../../../web/src/planner/tiles/tileMath";
import type { TileSource } from "../../../web/src/planner/tiles/tileSource";
import type {
  GraphEdge,
  RoutingGraph,
} from "../../../web/src/planner/tiles/types";
import { routeOnGraph } from "../../../web/src/planner/routing/graphBranch";
import { indexGraph } from "../../../web/src/planner/routing/graphIndex";
import { searchGraph } from "../../../web/src/planner/routing/searchGraph";
import {
  legsCost,
  referenceGraphPath,
  visibilityOptimum,
} from "../../../web/src/planner/routing/testing/reference";
import { seededRandom } from "../../../web/src/test/seededRandom";
import { child, mb, median, memory, peakRss, writeRows } from "../parent";

const SPACING_M = 250;
const REQUIRED_M = 2.0;
const PAIRS = 20;
const SIZES: [string, number][] = [
  ["10k", 71],
  ["100k", 224],
  ["1M", 707],
];
const M_PER_DEG_LAT = (Math.PI * 6_371_000) / 180;

declare const gc: () => void;

// ---- the world: a square sea, islands, a wall with one gap, shoals ----

interface Sea {
  world: ChartWorld;
  /** Land and shoal rectangles, the obstacles of the visibility optimum. */
  obstacles: Pt[][];
  land: Pt[][];
  shoals: Pt[][];
  at: (c: number, r: number) => Pt;
  n: number;
  /** Fractions of the square to lon/lat. */
  frac: (x: number, y: number) => Pt;
}

function sea(n: number): Sea {
  const side = n * SPACING_M;
  const dLat = side / M_PER_DEG_LAT;
  const minLat = 42;
  const maxLat = minLat + dLat + (0.5 * SPACING_M) / M_PER_DEG_LAT;
  const dLon = dLat / Math.cos((((minLat + maxLat) / 2) * Math.PI) / 180);
  const region = {
    minLon: -70,
    maxLon: -70 + dLon + (0.5 * dLon) / n,
    minLat,
    maxLat,
  };
  const frac = (x: number, y: number): Pt => [
    region.minLon + x * dLon,
    minLat + y * dLat,
  ];
  const box = (x0: number, y0: number, x1: number, y1: number) =>
    rect(...frac(x0, y0), ...frac(x1, y1));
  // The wall is at least three spacings thick, so no edge hops it.
  const half = Math.max(0.005, (1.5 * SPACING_M) / side);
  const land = [
    box(0.5 - half, -0.01, 0.5 + half, 0.45),
    box(0.5 - half, 0.55, 0.5 + half, 1.01),
    box(0.15, 0.6, 0.3, 0.75),
    box(0.2, 0.2, 0.3, 0.3),
    box(0.7, 0.15, 0.85, 0.35),
    box(0.65, 0.65, 0.8, 0.8),
  ];
  const shoals = [box(0.35, 0.35, 0.45, 0.65), box(0.6, 0.42, 0.68, 0.58)];
  const world: ChartWorld = {
    name: `sea-${n}`,
    layers: {},
    chart: null,
    water: [[box(-0.01, -0.01, 1.01, 1.01), ...land]],
    depthAreas: [
      {
        rings: [box(-0.01, -0.01, 1.01, 1.01)],
        props: { band: 3, DRVAL1: 10 },
      },
      ...shoals.map((s) => ({ rings: [s], props: { band: 5, DRVAL1: 1.5 } })),
    ],
    tileSets: { graph: { regions: [region], zoom: 12, version: 1 } },
  };
  const grid = meshGrid(region, SPACING_M);
  return {
    world,
    obstacles: [...land, ...shoals],
    land,
    shoals,
    at: grid.at,
    n,
    frac,
  };
}

function graphOf(s: Sea): RoutingGraph {
  // Through JSON, as the loader hands the graph over: flat key strings, one object per edge.
  const meshed = JSON.parse(
    JSON.stringify(graphMesh(s.world, SPACING_M, { exactKeys: true })),
  ) as ReturnType<typeof graphMesh>;
  const edges: GraphEdge[] = meshed.map((e) => ({
    a: e.a,
    b: e.b,
    m: e.m as number,
    d: e.d ?? null,
    survey: e.s === 1,
  }));
  return {
    meta: { regions: [], zoom: 12, version: 1 },
    edges,
    complete: true,
    failures: [],
    log: [],
  };
}

function pairs(s: Sea): { A: Pt; B: Pt }[] {
  const next = seededRandom(61);
  // Two spacings clear of every obstacle, so the grid's nearest cell is free as well.
  const dLat = (2 * SPACING_M) / M_PER_DEG_LAT;
  const dLon = dLat / Math.cos((42 * Math.PI) / 180);
  const blocked = (p: Pt) =>
    s.obstacles.some((o) => {
      const lons = o.map((q) => q[0]);
      const lats = o.map((q) => q[1]);
      return (
        p[0] >= Math.min(...lons) - dLon &&
        p[0] <= Math.max(...lons) + dLon &&
        p[1] >= Math.min(...lats) - dLat &&
        p[1] <= Math.max(...lats) + dLat
      );
    });
  const pick = (x0: number, x1: number): Pt => {
    for (;;) {
      const p = s.frac(x0 + next() * (x1 - x0), 0.05 + next() * 0.9);
      if (!blocked(p)) return p;
    }
  };
  return Array.from({ length: PAIRS }, () => ({
    A: pick(0.05, 0.4),
    B: pick(0.6, 0.95),
  }));
}

const ll = (p: Pt) => ({ lon: p[0], lat: p[1] });

interface EngineReport {
  engine: string;
  size: string;
  edges: number;
  expansions: number;
  medianMs: number;
  retainedBytes: number;
  peakRssBytes: number;
  lengthRatio: number;
  costRatio: number | null;
  indexMs?: number;
}

// ---- the engines, one per child ----

function runEngine(engine: string, size: string, n: number): EngineReport {
  const s = sea(n);
  const graph = graphOf(s);
  const ps = pairs(s);
  const optimum = ps.map(({ A, B }) => visibilityOptimum(A, B, s.obstacles));
  const before = memory();
  const times: number[] = [];
  const expansions: number[] = [];
  const lengths: number[] = [];
  const costs: number[] = [];
  let retained = 0;
  let indexMs: number | undefined;

  if (engine === "ours") {
    const indexTimes: number[] = [];
    for (let i = 0; i < 3; i++) {
      const copy = { ...graph };
      const t = performance.now();
      indexGraph(copy);
      indexTimes.push(performance.now() - t);
    }
    gc();
    const base = memory();
    const t = performance.now();
    indexGraph(graph);
    indexTimes.push(performance.now() - t);
    retained = memory() - base;
    indexMs = median(indexTimes);
    for (const [i, { A, B }] of ps.entries()) {
      const t0 = performance.now();
      const path = searchGraph(graph, ll(A), ll(B), {
        requiredDepthM: REQUIRED_M,
        log: [],
      });
      times.push(performance.now() - t0);
      if (!path) throw new Error(`ours: no path for pair ${i}`);
      expansions.push(path.expansions);
      lengths.push(
        (path.distanceM + path.endpointGapM.start + path.endpointGapM.goal) /
          optimum[i]!,
      );
    }
  } else if (engine === "baseline") {
    const blockedAt = (p: Pt) =>
      s.land.some((o) => inRings(p[0], p[1], [o])) ||
      !((chartedDepth(s.world, p[0], p[1]) ?? 0) > REQUIRED_M);
    const side = n + 1;
    const matrix = Array.from({ length: side }, (_, r) =>
      Array.from({ length: side }, (_, c) => (blockedAt(s.at(c, r)) ? 1 : 0)),
    );
    const grid = new PF.Grid(matrix);
    retained = memory() - before;
    const finder = new PF.AStarFinder({
      diagonalMovement: PF.DiagonalMovement.OnlyWhenNoObstacles,
      heuristic: PF.Heuristic.octile,
    });
    const cellOf = (p: Pt): [number, number] => {
      const o = s.at(0, 0);
      const one = s.at(1, 1);
      return [
        Math.round((p[0] - o[0]) / (one[0] - o[0])),
        Math.round((p[1] - o[1]) / (one[1] - o[1])),
      ];
    };
    for (const [i, { A, B }] of ps.entries()) {
      const g = grid.clone();
      const [ac, ar] = cellOf(A);
      const [bc, br] = cellOf(B);
      const t0 = performance.now();
      const cells = finder.findPath(ac, ar, bc, br, g);
      times.push(performance.now() - t0);
      if (!cells.length) throw new Error(`baseline: no path for pair ${i}`);
      let closed = 0;
      for (const row of g.nodes)
        for (const node of row)
          if ((node as { closed?: boolean }).closed) closed++;
      expansions.push(closed);
      let m =
        haversineM(ll(A), ll(s.at(ac, ar))) +
        haversineM(ll(B), ll(s.at(bc, br)));
      for (let k = 1; k < cells.length; k++)
        m += haversineM(
          ll(s.at(...(cells[k - 1] as [number, number]))),
          ll(s.at(...(cells[k] as [number, number]))),
        );
      lengths.push(m / optimum[i]!);
    }
  } else {
    // The reference needs node keys: the same nodes ours snaps to (the nearest usable node).
    indexGraph(graph);
    for (const [i, { A, B }] of ps.entries()) {
      const path = searchGraph(graph, ll(A), ll(B), {
        requiredDepthM: REQUIRED_M,
        log: [],
      })!;
      const from = path.legs[0]!.from.key;
      const to = path.legs.at(-1)!.to.key;
      const t0 = performance.now();
      const ref = referenceGraphPath(graph.edges, from, to, {
        requiredDepthM: REQUIRED_M,
      });
      times.push(performance.now() - t0);
      if (!ref) throw new Error(`reference: no path for pair ${i}`);
      expansions.push(ref.expanded);
      const m = ref.edges.reduce((x, e) => x + e.m, 0);
      lengths.push(
        (m + path.endpointGapM.start + path.endpointGapM.goal) / optimum[i]!,
      );
      // Our cost over the reference's, between the same nodes.
      costs.push(legsCost(path.legs) / ref.cost);
    }
  }
  return {
    engine,
    size,
    edges: graph.edges.length,
    expansions: median(expansions),
    medianMs: median(times),
    retainedBytes: retained,
    peakRssBytes: peakRss(),
    lengthRatio: median(lengths),
    costRatio: costs.length
      ? Math.max(...costs.map((c) => Math.abs(c - 1))) + 1
      : null,
    ...(indexMs !== undefined ? { indexMs } : {}),
  };
}

function runIdle(
  size: string,
  n: number,
): { size: string; peakRssBytes: number } {
  const s = sea(n);
  const graph = graphOf(s);
  pairs(s);
  void graph;
  return { size, peakRssBytes: peakRss() };
}

// ---- the graph branch: a 100 k-vertex coast and a mask-only spit ----

async function runBranch(): Promise<Record<string, number>> {
  const n = 160;
  const s = sea(n);
  // A coast along the west edge: 100 k vertices of a wiggled line, land to its west.
  const coast: Pt[] = [];
  const V = 100_000;
  for (let i = 0; i < V; i++) {
    const y = i / (V - 1);
    coast.push(s.frac(0.03 + 0.01 * Math.sin(y * 400), y * 1.02 - 0.01));
  }
  const water: Pt[] = [
    ...coast,
    s.frac(1.01, 1.01),
    s.frac(1.01, -0.01),
    coast[0]!,
  ];
  // The spit: mask-only, across the direct line, of a length that takes four rounds to clear.
  const spit = rect(...s.frac(0.5, 0.39), ...s.frac(0.503, 0.66));
  const world = (withSpit: boolean): ChartWorld => ({
    name: "coast",
    layers: {},
    chart: null,
    water: [withSpit ? [water, spit] : [water]],
    depthAreas: [
      {
        rings: [rect(...s.frac(-1, -1), ...s.frac(2, 2))],
        props: { band: 3, DRVAL1: 10 },
      },
    ],
    tileSets: {
      graph: {
        regions: s.world.tileSets!.graph!.regions,
        zoom: 12,
        version: 1,
      },
      land: { regions: s.world.tileSets!.graph!.regions, zoom: 12, version: 1 },
    },
  });
  // The graph knows neither the spit nor the coast's wiggles: it is meshed east of the coast.
  const meshWater = [[rect(...s.frac(0.05, -0.01), ...s.frac(1.01, 1.01))]];
  const meshed = (w: ChartWorld) => ({
    ...w,
    graph: graphMesh({ ...w, water: meshWater }, SPACING_M),
  });
  const scripted = (w: ChartWorld): TileSource => {
    const cache = new Map<string, string>();
    const answer = (url: string): { status: number; text: string } => {
      const path = new URL(url).pathname;
      const hit = cache.get(path);
      if (hit !== undefined) return { status: 200, text: hit };
      const meta = /^\/tiles\/(graph|land)\/meta\.json$/.exec(path);
      const tile = /^\/tiles\/(graph|land)\/(\d+)\/(\d+)\/(\d+)\.json$/.exec(
        path,
      );
      const value = meta
        ? routingMeta(w, meta[1] as "graph")
        : tile
          ? routingTile(w, tile[1] as "graph", +tile[2]!, +tile[3]!, +tile[4]!)
          : null;
      if (value === null) return { status: 404, text: "" };
      const text = JSON.stringify(value);
      cache.set(path, text);
      return { status: 200, text };
    };
    return {
      base: "http://tiles.invalid",
      encBase: "http://enc.invalid",
      fetchText: async (url) => answer(url),
      // No chart tiles: the probes stand, empty.
      fetchBytes: async () => ({ status: 204, bytes: new Uint8Array() }),
    };
  };
  const A = s.frac(0.3, 0.5);
  const B = s.frac(0.7, 0.5);
  const directM = haversineM(ll(A), ll(B));
  const marginM = Math.max(500, 0.25 * directM);
  const box = boxAround([ll(A), ll(B)], marginM)!;
  const timed = async (w: ChartWorld) => {
    const source = scripted(w);
    const opts = {
      directM,
      marginM,
      requiredDepthM: REQUIRED_M,
      allowUnsurveyed: false,
    };
    await routeOnGraph(ll(A), ll(B), box, opts, source, []); // warms the tile answers
    const runs: number[] = [];
    let log: string[] = [];
    for (let i = 0; i < 3; i++) {
      log = [];
      const t = performance.now();
      await routeOnGraph(ll(A), ll(B), box, opts, source, log);
      runs.push(performance.now() - t);
    }
    return {
      ms: median(runs),
      rounds: log.filter((l) => l.includes("cross the land mask (a sand spit"))
        .length,
      log,
    };
  };
  const spitWorld = meshed(world(true));
  const plainWorld = meshed(world(false));
  const withSpit = await timed(spitWorld);
  const plain = await timed(plainWorld);
  const graph: RoutingGraph = {
    meta: { regions: [], zoom: 12, version: 1 },
    edges: spitWorld.graph.map((e) => ({
      a: e.a,
      b: e.b,
      m: e.m as number,
      d: e.d ?? null,
      survey: false,
    })),
    complete: true,
    failures: [],
    log: [],
  };
  indexGraph(graph);
  const searches: number[] = [];
  for (let i = 0; i < 5; i++) {
    const t = performance.now();
    searchGraph(graph, ll(A), ll(B), { requiredDepthM: REQUIRED_M, log: [] });
    searches.push(performance.now() - t);
  }
  if (!withSpit.log.at(-1)?.startsWith("graph route:"))
    throw new Error(`branch: no path: ${withSpit.log.join(" / ")}`);
  return {
    edges: graph.edges.length,
    rounds: withSpit.rounds,
    totalMs: withSpit.ms,
    plainMs: plain.ms,
    perRoundMs: withSpit.rounds
      ? (withSpit.ms - plain.ms) / withSpit.rounds
      : NaN,
    searchMs: median(searches),
  };
}

// ---- parent: children, lines, rows ----

async function main() {
  const [mode, ...rest] = process.argv.slice(2);
  if (mode === "--engine") {
    const [engine, size] = rest as [string, string];
    const n = SIZES.find(([s]) => s === size)![1];
    console.log(JSON.stringify(runEngine(engine, size, n)));
    return;
  }
  if (mode === "--idle") {
    const size = rest[0]!;
    console.log(
      JSON.stringify(runIdle(size, SIZES.find(([s]) => s === size)![1])),
    );
    return;
  }
  if (mode === "--branch") {
    console.log(JSON.stringify(await runBranch()));
    return;
  }
  const rowsFile = mode === "--rows" ? rest[0] : undefined;
  const rows: object[] = [];
  for (const [size] of SIZES) {
    const idle = child(["--idle", size]) as { peakRssBytes: number };
    const reports: Record<string, EngineReport> = {};
    for (const engine of ["ours", "baseline", "reference"]) {
      const r = child(["--engine", engine, size]) as EngineReport;
      reports[engine] = r;
      console.log(
        `graph ${size} (${r.edges} edges) ${engine.padEnd(9)}: ${r.expansions} expanded, median ${r.medianMs.toFixed(2)} ms` +
          (r.indexMs !== undefined
            ? ` (index ${r.indexMs.toFixed(1)} ms)`
            : "") +
          `, retained ${mb(r.retainedBytes)} MB` +
          (engine === "ours"
            ? ` (${(r.retainedBytes / r.edges).toFixed(1)} B/edge)`
            : "") +
          `, peak RSS +${mb(r.peakRssBytes - idle.peakRssBytes)} MB, length ÷ optimum ${r.lengthRatio.toFixed(3)}` +
          (r.costRatio !== null
            ? `, ours ÷ this in cost ${r.costRatio.toFixed(9)} (worst pair)`
            : ""),
      );
    }
    const ours = reports.ours!;
    const base = reports.baseline!;
    rows.push(
      {
        benchmark: `routing graph ${size}: search vs grid A*`,
        figure: ours.medianMs,
        baseline: base.medianMs,
        unit: "ms",
        goal: 1,
        spread: `${PAIRS} pairs; index ${ours.indexMs?.toFixed(1)} ms apart`,
      },
      {
        benchmark: `routing graph ${size}: nodes expanded vs grid A*`,
        figure: ours.expansions,
        baseline: base.expansions,
        unit: "nodes",
        goal: 1,
        spread: `median of ${PAIRS}`,
      },
      {
        benchmark: `routing graph ${size}: cost ÷ reference`,
        figure: reports.reference!.costRatio ?? NaN,
        baseline: 1,
        unit: "×",
        goal: 1 + 1e-9,
        spread: "worst pair",
      },
    );
    if (size === "1M") {
      rows.push(
        {
          benchmark: "routing graph 1M: search once indexed",
          figure: ours.medianMs,
          baseline: 150,
          unit: "ms",
          goal: 1,
          spread: `median of ${PAIRS}`,
        },
        {
          benchmark: "routing graph 1M: index bytes per edge",
          figure: ours.retainedBytes / ours.edges,
          baseline: 48,
          unit: "B",
          goal: 1,
          spread: "heap + array buffers after gc()",
        },
      );
    }
  }
  const b = child(["--branch"]) as Record<string, number>;
  console.log(
    `graph branch (${b.edges} edges, 100k-vertex coast): ${b.rounds} round(s), ${b.totalMs!.toFixed(1)} ms in all, ${b.perRoundMs!.toFixed(1)} ms per round; one search alone ${b.searchMs!.toFixed(1)} ms`,
  );
  rows.push({
    benchmark: "routing graph branch: time per exclusion round",
    figure: b.perRoundMs,
    baseline: b.searchMs,
    unit: "ms",
    goal: null,
    spread: `${b.rounds} rounds; branch ${b.totalMs!.toFixed(0)} ms, without the spit ${b.plainMs!.toFixed(0)} ms`,
  });
  writeRows(rowsFile, rows);
}

await main();
