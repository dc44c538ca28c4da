// The leg planner end to end: legs of 10, 50 and 185 km across fixture seas (an island across
// the line, a 1.5 m shoal before it), on the graph road and the raster road, with the cloud's
// tile routes and the ENC stand-in in this process on loopback at 0 and 50 ms of latency, and
// again over an in-memory replay of the same answers (I/O excluded). Beside them, in the same
// run: pathfinding's AStarFinder on the chart rasterised at 60 m (land and shoal blocked), and
// pullChords on a 1,000-node run and shorePath on a 900 × 900 local grid, each against
// Douglas–Peucker at 15 m of the same run. Each leg is planned a second time in the same
// process (tiles already read once), and on the graph road the search is timed alone on the
// leg's graph, against AStarFinder's search alone; the longest leg's rows carry the goals.
//
// Parent mode spawns a child per measurement (and an idle child for the RSS floor) and prints
// a line each; `--rows FILE` appends bench/run's rows.
import PF from "pathfinding";
import { inRings, rect, type Pt } from "../../../testbed/charts/routingWorld";
import type { ChartWorld } from "../../../testbed/charts/world";
import { haversineM } from "../../../web/src/core/geo";
import { boxAround } from "../../../web/src/planner/tiles/tileMath";
import type { TileSource } from "../../../web/src/planner/tiles/tileSource";
import type { RouteWaypoint } from "../../../web/src/planner/route";
import {
  planLeg,
  type LegTimings,
} from "../../../web/src/planner/routing/planLeg";
import { searchGraph } from "../../../web/src/planner/routing/searchGraph";
import { shorePath } from "../../../web/src/planner/routing/shore";
import { fetchRoutingGraph } from "../../../web/src/planner/tiles/routingGraph";
import {
  pullChords,
  simplifyDP,
} from "../../../web/src/planner/routing/simplify";
import { visibilityOptimum } from "../../../web/src/planner/routing/testing/reference";
import { loadChartStandIns } from "../../chartStandIns";
import { child, mb, peakRss, writeRows } from "../parent";

const M_PER_DEG_LAT = (Math.PI * 6_371_000) / 180;
const LEGS_KM = [10, 50, 185];
const LATENCIES = [0, 50];
const ROADS = ["graph", "raster"] as const;
const REQUIRED_M = 2.0;

// ---- the sea of one leg ----

interface Sea {
  world: ChartWorld;
  A: RouteWaypoint;
  B: RouteWaypoint;
  island: Pt[];
  shoal: Pt[];
  spacingM: number;
}

function sea(km: number): Sea {
  const L = km * 1000;
  const lat0 = 42;
  const kx = M_PER_DEG_LAT * Math.cos((lat0 * Math.PI) / 180);
  const at = (x: number, y: number): Pt => [
    -70 + x / kx,
    lat0 + y / M_PER_DEG_LAT,
  ];
  const A: Pt = at(0, 0);
  const B: Pt = at(L - 1, 0);
  const box = boxAround(
    [
      { lon: A[0], lat: A[1] },
      { lon: B[0], lat: B[1] },
    ],
    Math.max(1000, 0.6 * L),
  )!;
  const region = {
    minLon: box.minLon,
    maxLon: box.maxLon,
    minLat: box.minLat,
    maxLat: box.maxLat,
  };
  const whole = rect(box.minLon, box.minLat, box.maxLon, box.maxLat);
  const island = rect(...at(0.48 * L, -0.15 * L), ...at(0.52 * L, 0.15 * L));
  const shoal = rect(...at(0.3 * L, -0.02 * L), ...at(0.32 * L, 0.02 * L));
  const set = { regions: [region], zoom: km > 60 ? 10 : 12, version: 1 };
  const world: ChartWorld = {
    name: `sea ${km} km`,
    layers: {},
    chart: null,
    depthAreas: [
      { rings: [whole], props: { band: 3, DRVAL1: 10 } },
      { rings: [shoal], props: { band: 5, DRVAL1: 1.5 } },
    ],
    land: [{ rings: [island], props: { band: 5 } }],
    water: [[whole, island]],
    tileSets: { graph: set, land: set, depth: set },
  };
  const wp = (id: string, p: Pt): RouteWaypoint => ({
    id,
    name: id,
    lon: p[0],
    lat: p[1],
    via: "placed",
  });
  return {
    world,
    A: wp("A", A),
    B: wp("B", B),
    island,
    shoal,
    spacingM: Math.max(250, L / 40),
  };
}

// ---- the stand-ins in this process, and the sources over them ----

const say = console.log.bind(console);

async function standIns(s: Sea) {
  console.log = () => undefined;
  return loadChartStandIns(s.world, s.spacingM);
}

interface Counts {
  cloud: number;
  enc: number;
}

/** A loopback source with injected latency that counts and records every answer. */
function liveSource(
  base: string,
  enc: string,
  latencyMs: number,
  counts: Counts,
  tape: Map<string, unknown>,
): TileSource {
  const wait = () =>
    latencyMs
      ? new Promise((r) => setTimeout(r, latencyMs))
      : Promise.resolve();
  const count = (url: string) =>
    url.startsWith(enc) ? counts.enc++ : counts.cloud++;
  return {
    base,
    encBase: enc,
    async fetchText(url, init) {
      count(url);
      await wait();
      const r = await fetch(url, {
        method: init?.method,
        headers: init?.headers,
        body: init?.body,
      });
      const answer = { status: r.status, text: await r.text() };
      tape.set(`${url} ${init?.body ?? ""}`, answer);
      return answer;
    },
    async fetchBytes(url) {
      count(url);
      await wait();
      const r = await fetch(url);
      const answer = {
        status: r.status,
        bytes: new Uint8Array(await r.arrayBuffer()),
      };
      tape.set(`${url} `, answer);
      return answer;
    },
  };
}

/** The same answers from memory. */
function replaySource(
  base: string,
  enc: string,
  tape: Map<string, unknown>,
): TileSource {
  const get = (k: string) => {
    const v = tape.get(k);
    if (!v) throw new Error(`not on the tape: ${k}`);
    return v;
  };
  return {
    base,
    encBase: enc,
    fetchText: async (url, init) =>
      get(`${url} ${init?.body ?? ""}`) as { status: number; text: string },
    fetchBytes: async (url) =>
      get(`${url} `) as { status: number; bytes: Uint8Array },
  };
}

// ---- children ----

const expansionsOf = (log: string[]) => {
  for (const l of log) {
    const g = /graph route: .*?, (\d+) expansion\(s\)/.exec(l);
    if (g) return Number(g[1]);
  }
  for (const l of log) {
    const c = /^search: (\d+) cell\(s\) expanded/.exec(l);
    if (c) return Number(c[1]);
  }
  return 0;
};

async function runLeg(
  road: (typeof ROADS)[number],
  km: number,
  latency: number,
) {
  const s = sea(km);
  const si = await standIns(s);
  const counts: Counts = { cloud: 0, enc: 0 };
  const tape = new Map<string, unknown>();
  const options = {
    draftM: 1.5,
    keelClearanceM: 0.5,
    allowUnsurveyed: false,
    routingModel: road,
  };
  // One round trip, for the floor of the ENC requests.
  const t = performance.now();
  await (await fetch(`${si.enc}/__testbed/health`)).text();
  const rttMs = performance.now() - t + latency;
  const timings: LegTimings = { graphMs: 0, assemblyMs: 0, gridMs: 0 };
  const t0 = performance.now();
  const live = await planLeg(
    s.A,
    s.B,
    options,
    liveSource(si.base, si.enc, latency, counts, tape),
    timings,
  );
  const wallMs = performance.now() - t0;
  // The same leg again in the same process: what a second leg over tiles already read costs.
  const tw = performance.now();
  const again: Counts = { cloud: 0, enc: 0 };
  await planLeg(
    s.A,
    s.B,
    options,
    liveSource(si.base, si.enc, latency, again, new Map()),
  );
  const warmMs = performance.now() - tw;
  // The graph search alone, on the leg's graph already loaded and indexed.
  let searchMs: number | null = null;
  if (road === "graph") {
    const box = boxAround([s.A, s.B], Math.max(500, 0.25 * km * 1000))!;
    const graph = await fetchRoutingGraph(
      box,
      replaySource(si.base, si.enc, tape),
    );
    if (graph) {
      const search = () =>
        searchGraph(graph, s.A, s.B, { requiredDepthM: REQUIRED_M, log: [] });
      search();
      const ts = performance.now();
      search();
      searchMs = performance.now() - ts;
    }
  }
  const mem: LegTimings = { graphMs: 0, assemblyMs: 0, gridMs: 0 };
  const t1 = performance.now();
  await planLeg(s.A, s.B, options, replaySource(si.base, si.enc, tape), mem);
  const memoryMs = performance.now() - t1;
  await si.stop();
  const optimum = visibilityOptimum(
    [s.A.lon, s.A.lat],
    [s.B.lon, s.B.lat],
    [s.island, s.shoal],
  );
  return {
    routedBy: live.routedBy,
    outcome: live.outcome,
    wallMs,
    warmMs,
    searchMs,
    timings,
    memoryMs,
    memoryTimings: mem,
    requests: counts,
    encFloorMs: counts.enc * Math.max(120, rttMs),
    expansions: expansionsOf(live.log),
    ratio: live.distanceM / optimum,
    peakRssBytes: peakRss(),
    log: live.log,
    points: live.waypoints.map((w) => [
      Math.round((w.lon + 70) * M_PER_DEG_LAT * Math.cos((42 * Math.PI) / 180)),
      Math.round((w.lat - 42) * M_PER_DEG_LAT),
    ]),
  };
}

function runBaseline(km: number) {
  const s = sea(km);
  const box = boxAround([s.A, s.B], Math.max(500, 0.25 * km * 1000))!;
  const kx =
    M_PER_DEG_LAT * Math.cos((((box.minLat + box.maxLat) / 2) * Math.PI) / 180);
  const widthM = (box.maxLon - box.minLon) * kx;
  const heightM = (box.maxLat - box.minLat) * M_PER_DEG_LAT;
  // 60 m, coarsened like the chart grid when that would pass a million cells.
  let cell = 60;
  if ((widthM / cell) * (heightM / cell) > 1_000_000)
    cell = Math.sqrt((widthM * heightM) / 1_000_000) * 1.001;
  const cols = Math.ceil(widthM / cell);
  const rows = Math.ceil(heightM / cell);
  const t0 = performance.now();
  const grid = new PF.Grid(cols, rows);
  const lonOf = (c: number) => box.minLon + ((c + 0.5) * cell) / kx;
  const latOf = (r: number) => box.minLat + ((r + 0.5) * cell) / M_PER_DEG_LAT;
  for (let r = 0; r < rows; r++)
    for (let c = 0; c < cols; c++) {
      const lon = lonOf(c);
      const lat = latOf(r);
      if (inRings(lon, lat, [s.island]) || inRings(lon, lat, [s.shoal]))
        grid.setWalkableAt(c, r, false);
    }
  const cellOf = (p: RouteWaypoint): [number, number] => [
    Math.min(cols - 1, Math.floor(((p.lon - box.minLon) * kx) / cell)),
    Math.min(
      rows - 1,
      Math.floor(((p.lat - box.minLat) * M_PER_DEG_LAT) / cell),
    ),
  ];
  const [sc, sr] = cellOf(s.A);
  const [gc, gr] = cellOf(s.B);
  const finder = new PF.AStarFinder({
    diagonalMovement: PF.DiagonalMovement.OnlyWhenNoObstacles,
    heuristic: PF.Heuristic.octile,
  });
  const tSearch = performance.now();
  const path = finder.findPath(sc, sr, gc, gr, grid);
  const ms = performance.now() - t0;
  const searchMs = performance.now() - tSearch;
  let expansions = 0;
  for (const row of grid.nodes)
    for (const n of row) if ((n as { closed?: boolean }).closed) expansions++;
  let length = 0;
  for (let i = 1; i < path.length; i++) {
    const [c0, r0] = path[i - 1]!;
    const [c1, r1] = path[i]!;
    length += haversineM(
      { lon: lonOf(c0!), lat: latOf(r0!) },
      { lon: lonOf(c1!), lat: latOf(r1!) },
    );
  }
  const optimum = visibilityOptimum(
    [s.A.lon, s.A.lat],
    [s.B.lon, s.B.lat],
    [s.island, s.shoal],
  );
  return {
    ms,
    searchMs,
    expansions,
    cellM: cell,
    ratio: path.length ? length / optimum : Infinity,
    peakRssBytes: peakRss(),
  };
}

function runSimplify() {
  const M = 111_194.93;
  // A 1,000-node open-water run, 200 m edges zigzagging 40 m either side of a straight line.
  const run = Array.from({ length: 1000 }, (_, i) => ({
    lon: (i * 200) / M,
    lat: ((i % 2 ? 40 : -40) * (i % 7 ? 1 : 0)) / M,
  }));
  const nodes = Float64Array.from(run.flatMap((p) => [p.lon, p.lat]));
  const time = (f: () => unknown) => {
    const t = performance.now();
    f();
    return performance.now() - t;
  };
  const pullMs = time(() =>
    pullChords(run, nodes, 200, {
      maxDeviationM: 120,
      water: () => true,
      depthAt: () => 10,
      requiredDepthM: REQUIRED_M,
    }),
  );
  const dpMs = time(() => simplifyDP(run, 15, () => true));
  // A 5 km gap with a mask wall across it: a 11 km box of 12.2 m cells, 900 × 900.
  const kx = M * Math.cos((42 * Math.PI) / 180);
  const at = (x: number, y: number) => ({ lon: -70 + x / kx, lat: 42 + y / M });
  const wall = rect(
    at(2490, -2000).lon,
    at(0, -2000).lat,
    at(2510, 0).lon,
    at(0, 2000).lat,
  );
  const mask = (lon: number, lat: number) => !inRings(lon, lat, [wall]);
  const shoreMs = time(() =>
    shorePath(at(0, 0), at(5000, 0), mask, () => false),
  );
  const shoreRun = Array.from({ length: 900 }, (_, i) => at(i * 12.2, 0));
  const shoreDpMs = time(() => simplifyDP(shoreRun, 15, () => true));
  return { pullMs, dpMs, shoreMs, shoreDpMs };
}

// ---- parent ----

const f0 = (v: number) => v.toFixed(0);

async function main() {
  const [mode, ...rest] = process.argv.slice(2);
  if (mode === "--leg") {
    const r = await runLeg(
      rest[0] as (typeof ROADS)[number],
      Number(rest[1]),
      Number(rest[2]),
    );
    if (process.env.LEG_LOG)
      process.stderr.write(
        r.log.join("\n") + "\n" + JSON.stringify(r.points) + "\n",
      );
    say(JSON.stringify({ ...r, log: undefined }));
    return;
  }
  if (mode === "--baseline")
    return say(JSON.stringify(runBaseline(Number(rest[0]))));
  if (mode === "--simplify") return say(JSON.stringify(runSimplify()));
  if (mode === "--idle")
    return say(JSON.stringify({ peakRssBytes: peakRss() }));
  const rowsFile = mode === "--rows" ? rest[0] : undefined;
  const rows: object[] = [];
  const idle = child(["--idle"]).peakRssBytes as number;
  for (const km of LEGS_KM) {
    const base = child(["--baseline", String(km)]);
    say(
      `leg ${km} km baseline (AStarFinder, ${base.cellM.toFixed(0)} m cells): ${base.expansions} expanded, ${f0(base.ms)} ms, ` +
        `${mb(base.peakRssBytes - idle)} MB over idle, length ÷ optimum ${base.ratio.toFixed(3)}`,
    );

    for (const road of ROADS)
      for (const latency of LATENCIES) {
        const r = child(["--leg", road, String(km), String(latency)]);
        const t = r.timings as LegTimings;
        say(
          `leg ${km} km ${road} road, ${latency} ms: ${r.outcome} by ${r.routedBy} in ${f0(r.wallMs)} ms ` +
            `(graph loads + search ${f0(t.graphMs)}, assembly + simplification ${f0(t.assemblyMs)}, grid ${f0(t.gridMs)}); ` +
            `in memory ${f0(r.memoryMs)} ms (graph ${f0(r.memoryTimings.graphMs)}, assembly ${f0(r.memoryTimings.assemblyMs)}, grid ${f0(r.memoryTimings.gridMs)}); ` +
            `requests ${r.requests.cloud} cloud, ${r.requests.enc} ENC (floor ${f0(r.encFloorMs)} ms); ` +
            `${r.expansions} expanded; ${mb(r.peakRssBytes - idle)} MB over idle; length ÷ optimum ${r.ratio.toFixed(3)}; ` +
            `again in the same process ${f0(r.warmMs)} ms` +
            (typeof r.searchMs === "number"
              ? `; search alone ${r.searchMs.toFixed(1)} ms against ${f0(base.searchMs)} ms`
              : "") +
            (road === "graph" && r.routedBy === "graph" && r.ratio > base.ratio
              ? " — ABOVE THE BASELINE"
              : ""),
        );
        rows.push({
          benchmark: `leg ${km} km ${road} road, ${latency} ms: whole leg vs AStarFinder build + search`,
          figure: r.wallMs,
          baseline: base.ms,
          unit: "ms",
          goal: null,
        });
        if (road !== "graph" || latency !== 0 || km !== LEGS_KM.at(-1))
          continue;
        // The long leg's goals: cold within 2× the baseline, warm within half, search 5× faster.
        rows.push({
          benchmark: `leg ${km} km graph road: whole planLeg cold vs AStarFinder build + search`,
          figure: r.wallMs,
          baseline: base.ms,
          unit: "ms",
          goal: 2,
        });
        rows.push({
          benchmark: `leg ${km} km graph road: whole planLeg warm vs AStarFinder build + search`,
          figure: r.warmMs,
          baseline: base.ms,
          unit: "ms",
          goal: 0.5,
        });
        if (typeof r.searchMs === "number")
          rows.push({
            benchmark: `leg ${km} km graph road: graph search vs AStarFinder search`,
            figure: r.searchMs,
            baseline: base.searchMs,
            unit: "ms",
            goal: 0.2,
          });
        rows.push({
          benchmark: `leg ${km} km graph road: peak memory of the leg over idle`,
          figure: (r.peakRssBytes - idle) / 1e6,
          baseline: null,
          unit: "MB",
          goal: null,
        });
      }
  }
  const simp = child(["--simplify"]);
  say(
    `pullChords, 1,000-node run: ${simp.pullMs.toFixed(1)} ms against DP at 15 m ${simp.dpMs.toFixed(2)} ms`,
  );
  say(
    `shorePath, 900 × 900 local grid: ${simp.shoreMs.toFixed(1)} ms against DP at 15 m ${simp.shoreDpMs.toFixed(2)} ms`,
  );
  rows.push({
    benchmark: "leg pullChords, 1,000-node run vs Douglas–Peucker at 15 m",
    figure: simp.pullMs,
    baseline: simp.dpMs,
    unit: "ms",
    goal: null,
  });
  rows.push({
    benchmark: "leg shorePath, 900 × 900 local grid vs Douglas–Peucker at 15 m",
    figure: simp.shoreMs,
    baseline: simp.shoreDpMs,
    unit: "ms",
    goal: null,
  });
  writeRows(rowsFile, rows);
}

void main().catch((e) => {
  console.error(e);
  process.exit(1);
});
