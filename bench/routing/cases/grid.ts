// The grid router. Search on 1000 × 1000 worlds (islands with a wall and one gap; a maze) of
// passable and impassable cells only, so every engine solves one problem: ours (`searchGrid`),
// pathfinding's AStarFinder (octile, diagonals only where no corner is blocked) on the same
// blocked set, and the tests' textbook Dijkstra. Then `buildChartGrid` on a sea of 2,000 depth
// areas, a 100,000-vertex coast, 500 dangers and 20 lanes, at a million cells and at 500 × 500
// beside per-cell point-in-polygon filling of the same polygons; and `gridRoute` on that grid
// with both ends snapped, its time split into snap, search and simplification.
//
// Parent mode spawns one child per (world, engine) plus an idle child, each under
// `node --expose-gc`, and prints a line per engine; `--rows FILE` appends bench/run's rows.
import PF from "pathfinding";
import { rect, type Pt } from "../../../testbed/charts/routingWorld";
import type { ChartWorld } from "../../../testbed/charts/world";
import {
  buildChartGrid,
  cellCentre,
  cellOf,
  classCosts,
  type ChartGrid,
} from "../../../web/src/planner/routing/grid";
import { gridRoute } from "../../../web/src/planner/routing/gridRoute";
import { rasterLegResult } from "../../../web/src/planner/routing/rasterResult";
import { searchGrid } from "../../../web/src/planner/routing/searchGrid";
import { gridPathToPoints } from "../../../web/src/planner/routing/simplify";
import {
  insideRings,
  referenceGridPath,
  visibilityOptimum,
} from "../../../web/src/planner/routing/testing/reference";
import { waterModelOf } from "../../../web/src/planner/routing/testing/worldModel";
import type { RouteWaypoint } from "../../../web/src/planner/route";
import type { Box, WaterModel } from "../../../web/src/planner/tiles/types";
import { seededRandom } from "../../../web/src/test/seededRandom";
import { child, mb, median, memory, peakRss, writeRows } from "../parent";

declare const gc: () => void;

const M_PER_DEG_LAT = 111_194.93;
const SIDE_M = 59_999.99; // 1000 cells of 60 m
const REQUIRED_M = 2.0;
const ORIGIN: Pt = [-70, 42];
/** The per-cell baseline fills one row in this many and is scaled up. */
const BASELINE_ROW_STEP = 20;
const MID_LAT = ORIGIN[1] + SIDE_M / 2 / M_PER_DEG_LAT;
const KX = M_PER_DEG_LAT * Math.cos((MID_LAT * Math.PI) / 180);
/** Fractions of the square to lon/lat. */
const frac = (x: number, y: number): Pt => [
  ORIGIN[0] + (x * SIDE_M) / KX,
  ORIGIN[1] + (y * SIDE_M) / M_PER_DEG_LAT,
];
const box = (x0: number, y0: number, x1: number, y1: number) =>
  rect(...frac(x0, y0), ...frac(x1, y1));
const BBOX: Box = (() => {
  const [maxLon, maxLat] = frac(1, 1);
  return { minLon: ORIGIN[0], minLat: ORIGIN[1], maxLon, maxLat };
})();

// ---- the search worlds ----

interface SearchWorld {
  name: string;
  land: Pt[][];
  pairs: { A: Pt; B: Pt }[];
}

function searchWorld(name: string): SearchWorld {
  if (name === "islands") {
    const next = seededRandom(126);
    const land: Pt[][] = [
      box(0.495, -0.01, 0.505, 0.47),
      box(0.495, 0.5, 0.505, 1.01),
    ];
    while (land.length < 42) {
      const x = 0.05 + next() * 0.85;
      const y = 0.05 + next() * 0.85;
      if (x < 0.56 && x + 0.08 > 0.44) continue;
      land.push(box(x, y, x + 0.02 + next() * 0.06, y + 0.02 + next() * 0.06));
    }
    const pairs = [
      { A: frac(0.03, 0.1), B: frac(0.97, 0.9) },
      { A: frac(0.03, 0.9), B: frac(0.97, 0.12) },
      { A: frac(0.02, 0.5), B: frac(0.98, 0.52) },
    ];
    return { name, land, pairs };
  }
  // A maze: ten walls, each with its gap at the other end.
  const land: Pt[][] = [];
  for (let k = 1; k <= 10; k++) {
    const y = k / 11;
    land.push(
      k % 2
        ? box(-0.01, y - 0.004, 0.9, y + 0.004)
        : box(0.1, y - 0.004, 1.01, y + 0.004),
    );
  }
  return {
    name,
    land,
    pairs: [
      { A: frac(0.05, 0.02), B: frac(0.05, 0.98) },
      { A: frac(0.5, 0.02), B: frac(0.95, 0.98) },
      { A: frac(0.95, 0.5), B: frac(0.05, 0.96) },
    ],
  };
}

/** The box's frame, so the visibility optimum cannot go round a wall outside the box. */
const FRAME = [
  box(-1, -1, -0.002, 2),
  box(1.002, -1, 2, 2),
  box(-1, -1, 2, -0.002),
  box(-1, 1.002, 2, 2),
];

function searchGridOf(w: SearchWorld): ChartGrid {
  const world: ChartWorld = {
    name: w.name,
    layers: {},
    chart: null,
    depthAreas: [
      {
        rings: [box(-0.01, -0.01, 1.01, 1.01)],
        props: { band: 3, DRVAL1: 10 },
      },
    ],
    land: w.land.map((rings) => ({ rings: [rings], props: {} })),
  };
  return buildChartGrid(waterModelOf(world, BBOX), {
    bbox: BBOX,
    requiredDepthM: REQUIRED_M,
  });
}

interface EngineReport {
  engine: string;
  world: string;
  cells: number;
  expansions: number;
  medianMs: number;
  retainedBytes: number;
  peakRssBytes: number;
  lengthRatio: number;
  costRatio: number;
}

function pathMetres(g: ChartGrid, cells: number[]): number {
  let m = 0;
  for (let i = 1; i < cells.length; i++) {
    const a = cells[i - 1]!;
    const b = cells[i]!;
    m +=
      Math.abs(a - b) === 1 || Math.abs(a - b) === g.cols
        ? g.cellM
        : g.cellM * Math.SQRT2;
  }
  return m;
}

function runEngine(engine: string, name: string): EngineReport {
  const w = searchWorld(name);
  const m0 = memory();
  const g = searchGridOf(w);
  const gridBytes = memory() - m0;
  const costs = classCosts(false);
  const ends = w.pairs.map(({ A, B }) => ({
    s: cellOf(g, ...A),
    t: cellOf(g, ...B),
  }));
  for (const { s, t } of ends)
    if (g.classes[s] !== 0 || g.classes[t] !== 0)
      throw new Error(`${name}: an end is not water`);
  const optimum = ends.map(({ s, t }) =>
    visibilityOptimum(cellCentre(g, s), cellCentre(g, t), [
      ...w.land,
      ...FRAME,
    ]),
  );
  const times: number[] = [];
  const expansions: number[] = [];
  const lengths: number[] = [];
  const ratios: number[] = [];
  let retained = 0;
  const before = memory();
  if (engine === "ours") {
    for (const [i, { s, t }] of ends.entries()) {
      const t0 = performance.now();
      const r = searchGrid(g, s, t, costs);
      times.push(performance.now() - t0);
      // What stays between searches is the grid itself; a search frees its arrays on return.
      retained = gridBytes;
      if (!r.path.length) throw new Error(`ours: no path for pair ${i}`);
      expansions.push(r.expansions);
      lengths.push(pathMetres(g, r.path) / optimum[i]!);
    }
  } else if (engine === "baseline") {
    const matrix = Array.from({ length: g.rows }, (_, r) =>
      Array.from({ length: g.cols }, (_, c) =>
        g.classes[r * g.cols + c] === 0 ? 0 : 1,
      ),
    );
    const grid = new PF.Grid(matrix);
    retained = memory() - before;
    const finder = new PF.AStarFinder({
      diagonalMovement: PF.DiagonalMovement.OnlyWhenNoObstacles,
      heuristic: PF.Heuristic.octile,
    });
    for (const [i, { s, t }] of ends.entries()) {
      const copy = grid.clone();
      const [sc, sr, tc, tr] = [
        s % g.cols,
        Math.floor(s / g.cols),
        t % g.cols,
        Math.floor(t / g.cols),
      ];
      const t0 = performance.now();
      const cells = finder.findPath(sc, sr, tc, tr, copy);
      times.push(performance.now() - t0);
      if (!cells.length) throw new Error(`baseline: no path for pair ${i}`);
      let closed = 0;
      for (const row of copy.nodes)
        for (const node of row)
          if ((node as { closed?: boolean }).closed) closed++;
      expansions.push(closed);
      const path = cells.map(([c, r]) => r! * g.cols + c!);
      const m = pathMetres(g, path);
      lengths.push(m / optimum[i]!);
    }
  } else {
    for (const [i, { s, t }] of ends.entries()) {
      const t0 = performance.now();
      const ref = referenceGridPath(g, s, t, Array.from(costs));
      times.push(performance.now() - t0);
      if (!ref) throw new Error(`reference: no path for pair ${i}`);
      expansions.push(NaN);
      lengths.push(pathMetres(g, ref.cells) / optimum[i]!);
      // Our cost over the reference's, between the same cells.
      ratios.push(searchGrid(g, s, t, costs).costM / ref.cost);
    }
  }
  return {
    engine,
    world: name,
    cells: g.cols * g.rows,
    expansions: median(expansions),
    medianMs: median(times),
    retainedBytes: retained,
    peakRssBytes: peakRss(),
    lengthRatio: median(lengths),
    costRatio: ratios.length ? Math.max(...ratios) : NaN,
  };
}

function runIdle(name: string) {
  const w = searchWorld(name);
  searchGridOf(w);
  return { peakRssBytes: peakRss() };
}

// ---- the build sea ----

function buildSea(): { world: ChartWorld; A: Pt; B: Pt } {
  const next = seededRandom(9126);
  const coast: Pt[] = [];
  const V = 100_000;
  for (let i = 0; i < V; i++) {
    const y = -0.01 + (i / (V - 1)) * 1.02;
    coast.push(
      frac(0.04 + 0.01 * Math.sin(y * 600) + 0.004 * Math.sin(y * 9000), y),
    );
  }
  const landRing: Pt[] = [
    frac(-0.01, -0.01),
    ...coast,
    frac(-0.01, 1.01),
    frac(-0.01, -0.01),
  ];
  const depthAreas: ChartWorld["depthAreas"] = [
    { rings: [box(-0.01, -0.01, 1.01, 1.01)], props: { band: 3, DRVAL1: 12 } },
  ];
  while (depthAreas.length < 2000) {
    const x = 0.06 + next() * 0.9;
    const y = next() * 0.97;
    const w = 0.005 + next() * 0.03;
    const ring: Pt[] = [];
    for (let k = 0; k < 12; k++) {
      const a = (k / 12) * 2 * Math.PI;
      const r = w * (0.6 + 0.4 * next());
      ring.push(frac(x + r * Math.cos(a), y + r * Math.sin(a)));
    }
    ring.push(ring[0]!);
    const shoal = next() < 0.08;
    depthAreas.push({
      rings: [ring],
      props: { band: 5, DRVAL1: shoal ? 1.2 : 3 + next() * 30 },
    });
  }
  const dangers: NonNullable<ChartWorld["dangers"]> = { "36": [], "156": [] };
  for (let i = 0; i < 500; i++) {
    const p = frac(0.07 + next() * 0.9, next());
    if (i % 5) dangers["36"]!.push({ point: p, attributes: {} });
    else
      dangers["156"]!.push({
        line: [p, [p[0] + 0.002, p[1] + 0.001]],
        attributes: {},
      });
  }
  const lanes = Array.from({ length: 20 }, (_, i) => {
    const y = (i + 0.5) / 20;
    return {
      id: `lane-${i}`,
      nam: `Lane ${i}`,
      pts: [0.1, 0.3, 0.5, 0.7, 0.9].map((x) => frac(x, y)),
    };
  });
  // Each lane lies in a dredged strip of the most detailed band, so it is charted deep enough.
  lanes.forEach((_, i) => {
    const y = (i + 0.5) / 20;
    depthAreas.push({
      rings: [box(0.09, y - 0.002, 0.91, y + 0.002)],
      props: { band: 6, DRVAL1: 15 },
    });
  });
  const island = box(0.9, 0.45, 0.93, 0.5);
  const world: ChartWorld = {
    name: "build sea",
    layers: {},
    chart: null,
    depthAreas,
    land: [
      { rings: [landRing], props: {} },
      { rings: [island], props: {} },
    ],
    dangers,
    lanes,
  };
  // Both ends on land, a few hundred metres from water.
  return { world, A: frac(0.025, 0.5), B: frac(0.915, 0.475) };
}

/**
 * Per-cell point-in-polygon classes of the same polygons (bbox test first), the baseline; only
 * every `rowStep`-th row, as the whole takes minutes.
 */
function perCellFill(
  model: WaterModel,
  cols: number,
  rows: number,
  rowStep: number,
): Uint8Array {
  const out = new Uint8Array(cols * rows);
  const dLat = (BBOX.maxLat - BBOX.minLat) / rows;
  const dLon = (BBOX.maxLon - BBOX.minLon) / cols;
  const holds = (b: Box, lon: number, lat: number) =>
    lon >= b.minLon && lon <= b.maxLon && lat >= b.minLat && lat <= b.maxLat;
  for (let r = 0; r < rows; r += rowStep)
    for (let c = 0; c < cols; c++) {
      const lon = BBOX.minLon + (c + 0.5) * dLon;
      const lat = BBOX.minLat + (r + 0.5) * dLat;
      const p: Pt = [lon, lat];
      let cls = 1;
      if (
        model.landAreas.some(
          (a) => holds(a.bbox, lon, lat) && insideRings(p, a.rings as Pt[][]),
        )
      )
        cls = 4;
      else {
        let band = -Infinity;
        let depth = NaN;
        for (const a of model.depthAreas) {
          if (
            a.drval1 === null ||
            !holds(a.bbox, lon, lat) ||
            !insideRings(p, a.rings as Pt[][])
          )
            continue;
          const b = a.band ?? 5;
          if (b > band || (b === band && a.drval1 < depth)) {
            band = b;
            depth = a.drval1;
          }
        }
        if (!Number.isNaN(depth)) cls = depth > REQUIRED_M ? 0 : 2;
      }
      out[r * cols + c] = cls;
    }
  return out;
}

function runBuild() {
  const { world } = buildSea();
  const model = waterModelOf(world, BBOX);
  const times: number[] = [];
  let grid: ChartGrid | null = null;
  for (let i = 0; i < 3; i++) {
    grid = null;
    gc();
    const t0 = performance.now();
    grid = buildChartGrid(model, { bbox: BBOX, requiredDepthM: REQUIRED_M });
    times.push(performance.now() - t0);
  }
  const cells = grid!.cols * grid!.rows;
  const small: number[] = [];
  const cellM = SIDE_M / 500;
  for (let i = 0; i < 3; i++) {
    const t0 = performance.now();
    buildChartGrid(model, { bbox: BBOX, requiredDepthM: REQUIRED_M, cellM });
    small.push(performance.now() - t0);
  }
  const t0 = performance.now();
  perCellFill(model, 500, 500, BASELINE_ROW_STEP);
  // Scaled to every row.
  const baselineMs = (performance.now() - t0) * BASELINE_ROW_STEP;
  return {
    cells,
    millionMs: median(times),
    smallMs: median(small),
    baselineMs,
    peakRssBytes: peakRss(),
    log: grid!.log.slice(-4),
  };
}

function runBuildIdle() {
  const { world } = buildSea();
  waterModelOf(world, BBOX);
  return { peakRssBytes: peakRss() };
}

function runRoute() {
  const { world, A, B } = buildSea();
  const model = waterModelOf(world, BBOX);
  const grid = buildChartGrid(model, {
    bbox: BBOX,
    requiredDepthM: REQUIRED_M,
  });
  const wp = (id: string, p: Pt): RouteWaypoint => ({
    id,
    name: "",
    lon: p[0],
    lat: p[1],
    via: "placed",
  });
  const a = wp("a", A);
  const b = wp("b", B);
  const totals: number[] = [];
  const searches: number[] = [];
  const simplifies: number[] = [];
  let log: string[] = [];
  for (let i = 0; i < 3; i++) {
    log = [];
    const t0 = performance.now();
    const r = gridRoute(a, b, grid, { log });
    totals.push(performance.now() - t0);
    if (
      r.outcome !== "routed" ||
      !(r.endpointGapM.start > 0 && r.endpointGapM.goal > 0)
    )
      throw new Error(
        `route: not routed with both ends snapped: ${log.join(" / ")}`,
      );
    // The search and the simplification again on their own, from the snapped cells.
    const s = cellOf(grid, r.waypoints[1]!.lon, r.waypoints[1]!.lat);
    const t = cellOf(grid, r.waypoints.at(-2)!.lon, r.waypoints.at(-2)!.lat);
    const t1 = performance.now();
    const found = searchGrid(grid, s, t, classCosts(false));
    searches.push(performance.now() - t1);
    const t2 = performance.now();
    const points = gridPathToPoints(grid, found.path, []);
    rasterLegResult(a, b, grid, points, {
      log: [],
      endpointGapM: r.endpointGapM,
    });
    simplifies.push(performance.now() - t2);
  }
  const total = median(totals);
  const search = median(searches);
  const simplify = median(simplifies);
  return {
    totalMs: total,
    snapMs: total - search - simplify,
    searchMs: search,
    simplifyMs: simplify,
    log: log.filter((l) => /^(SNAPPED|search|path|route)/.test(l)),
  };
}

// ---- parent ----

async function main() {
  const [mode, ...rest] = process.argv.slice(2);
  const out = (v: unknown) => console.log(JSON.stringify(v));
  if (mode === "--engine") return out(runEngine(rest[0]!, rest[1]!));
  if (mode === "--idle") return out(runIdle(rest[0]!));
  if (mode === "--build") return out(runBuild());
  if (mode === "--build-idle") return out(runBuildIdle());
  if (mode === "--route") return out(runRoute());
  const rowsFile = mode === "--rows" ? rest[0] : undefined;
  const rows: object[] = [];
  for (const world of ["islands", "maze"]) {
    const idle = child(["--idle", world]);
    const reports: Record<string, EngineReport> = {};
    for (const engine of ["ours", "baseline", "reference"]) {
      const r: EngineReport = child(["--engine", engine, world]);
      reports[engine] = r;
      console.log(
        `grid ${world} (${r.cells} cells) ${engine.padEnd(9)}: ${typeof r.expansions === "number" ? `${r.expansions} expanded` : "expansions not counted"}, median ${r.medianMs.toFixed(1)} ms, retained ${mb(r.retainedBytes)} MB, peak RSS +${mb(r.peakRssBytes - idle.peakRssBytes)} MB, length ÷ optimum ${r.lengthRatio.toFixed(4)}` +
          (engine === "reference"
            ? `, ours ÷ this in cost ${r.costRatio.toFixed(4)} (worst pair)`
            : ""),
      );
    }
    const ours = reports.ours!;
    const base = reports.baseline!;
    rows.push(
      {
        benchmark: `routing grid ${world} 1M: search vs grid A*`,
        figure: ours.medianMs,
        baseline: base.medianMs,
        unit: "ms",
        goal: 1,
        spread: "median of 3 pairs",
      },
      {
        benchmark: `routing grid ${world} 1M: search under 0.5 s`,
        figure: ours.medianMs,
        baseline: 500,
        unit: "ms",
        goal: 1,
        spread: "median of 3 pairs",
      },
      {
        benchmark: `routing grid ${world} 1M: cells expanded vs grid A*`,
        figure: ours.expansions,
        baseline: base.expansions,
        unit: "cells",
        goal: 1,
        spread: "median of 3 pairs",
      },
      {
        benchmark: `routing grid ${world} 1M: search memory vs grid A*`,
        figure: ours.peakRssBytes - idle.peakRssBytes,
        baseline: base.peakRssBytes - idle.peakRssBytes,
        unit: "B",
        goal: 1 / 3,
        spread: "peak RSS over an idle child",
      },
      {
        benchmark: `routing grid ${world} 1M: cost ÷ reference`,
        figure: reports.reference!.costRatio,
        baseline: 1,
        unit: "×",
        goal: 1.02,
        spread: "worst pair; the tie-breaker is inadmissible on purpose",
      },
    );
  }
  const idle = child(["--build-idle"]);
  const b = child(["--build"]);
  console.log(
    `grid build (2000 depth areas, 100k-vertex coast, 500 dangers, 20 lanes): ${b.cells} cells in ${b.millionMs.toFixed(0)} ms, peak RSS +${mb(b.peakRssBytes - idle.peakRssBytes)} MB; 500 × 500 in ${b.smallMs.toFixed(0)} ms against per-cell point-in-polygon ${b.baselineMs.toFixed(0)} ms (one row in ${BASELINE_ROW_STEP}, scaled)`,
  );
  for (const l of b.log) console.log(`  ${l}`);
  rows.push(
    {
      benchmark: "routing grid build 1M cells",
      figure: b.millionMs,
      baseline: 1500,
      unit: "ms",
      goal: 1,
      spread: "median of 3",
    },
    {
      benchmark: "routing grid build 1M cells: memory",
      figure: b.peakRssBytes - idle.peakRssBytes,
      baseline: 100e6,
      unit: "B",
      goal: 1,
      spread: "peak RSS over an idle child",
    },
    {
      benchmark: "routing grid build 500×500 vs per-cell point-in-polygon",
      figure: b.smallMs,
      baseline: b.baselineMs,
      unit: "ms",
      goal: 1,
      spread: "median of 3; baseline once",
    },
  );
  const r = child(["--route"]);
  console.log(
    `grid route, both ends snapped: ${r.totalMs.toFixed(0)} ms = snap ${r.snapMs.toFixed(0)} + search ${r.searchMs.toFixed(0)} + simplification ${r.simplifyMs.toFixed(0)} ms`,
  );
  for (const l of r.log) console.log(`  ${l}`);
  rows.push({
    benchmark: "routing grid route 1M, both ends snapped",
    figure: r.totalMs,
    baseline: null,
    unit: "ms",
    goal: null,
    spread: `snap ${r.snapMs.toFixed(0)}, search ${r.searchMs.toFixed(0)}, simplification ${r.simplifyMs.toFixed(0)} ms`,
  });
  writeRows(rowsFile, rows);
}

await main();
