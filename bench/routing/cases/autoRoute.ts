// Auto-routing across stops: 12 places (11 legs of about 4.6 km, zigzagging so neighbouring
// legs' boxes overlap) on a fixture sea with an island on every leg's line, the cloud's tile
// routes and the ENC stand-in in this process on loopback with 50 ms of latency, on the graph
// road and the raster road. Each road runs with the worker's per-run cache and without it (the
// cache's baseline). Beside them, in the same run: pathfinding's AStarFinder leg by leg on the
// chart rasterised at 60 m.
//
// Parent mode spawns a child per measurement and prints a line each; `--rows FILE` appends
// bench/run's rows.
import PF from "pathfinding";
import { inRings, rect, type Pt } from "../../../testbed/charts/routingWorld";
import type { ChartWorld } from "../../../testbed/charts/world";
import { haversineM } from "../../../web/src/core/geo";
import type { RouteWaypoint } from "../../../web/src/planner/route";
import { autoRoute } from "../../../web/src/planner/routing/autoRoute";
import { cachedSource } from "../../../web/src/planner/routing/routingWorker";
import { visibilityOptimum } from "../../../web/src/planner/routing/testing/reference";
import { boxAround } from "../../../web/src/planner/tiles/tileMath";
import type { TileSource } from "../../../web/src/planner/tiles/tileSource";
import { loadChartStandIns } from "../../chartStandIns";
import { child, mb, peakRss, writeRows } from "../parent";

const M_PER_DEG_LAT = (Math.PI * 6_371_000) / 180;
const LAT0 = 42;
const KX = M_PER_DEG_LAT * Math.cos((LAT0 * Math.PI) / 180);
const PLACES = 12;
const STEP_M = 4000;
const SWING_M = 2400;
const ISLAND_M = 600;
const LATENCY_MS = 50;
const ROADS = ["graph", "raster"] as const;

const at = (x: number, y: number): Pt => [
  -70 + x / KX,
  LAT0 + y / M_PER_DEG_LAT,
];

function sea() {
  const points = Array.from({ length: PLACES }, (_, i) =>
    at(i * STEP_M, i % 2 ? SWING_M : -SWING_M),
  );
  const islands = points.slice(1).map((b, i) => {
    const a = points[i]!;
    const c: Pt = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
    const h = ISLAND_M / 2;
    return rect(
      c[0] - h / KX,
      c[1] - h / M_PER_DEG_LAT,
      c[0] + h / KX,
      c[1] + h / M_PER_DEG_LAT,
    );
  });
  const box = boxAround(
    points.map(([lon, lat]) => ({ lon, lat })),
    6000,
  )!;
  const region = {
    minLon: box.minLon,
    maxLon: box.maxLon,
    minLat: box.minLat,
    maxLat: box.maxLat,
  };
  const whole = rect(box.minLon, box.minLat, box.maxLon, box.maxLat);
  const set = { regions: [region], zoom: 12, version: 1 };
  const world: ChartWorld = {
    name: "stops sea",
    layers: {},
    chart: null,
    depthAreas: [{ rings: [whole], props: { band: 3, DRVAL1: 10 } }],
    land: islands.map((rings) => ({ rings: [rings], props: { band: 5 } })),
    water: [[whole, ...islands]],
    tileSets: { graph: set, land: set, depth: set },
  };
  const places: RouteWaypoint[] = points.map((p, i) => ({
    id: `p${i}`,
    name: `Stop ${i}`,
    lon: p[0],
    lat: p[1],
    via: "placed",
  }));
  return { world, places, islands };
}

const say = console.log.bind(console);

/** Loopback fetches held back by the latency, each one counted. */
function liveSource(
  base: string,
  enc: string,
  counts: { n: number },
): TileSource {
  const wait = () => new Promise((r) => setTimeout(r, LATENCY_MS));
  return {
    base,
    encBase: enc,
    async fetchText(url, init) {
      counts.n++;
      await wait();
      const r = await fetch(url, {
        method: init?.method,
        headers: init?.headers,
        body: init?.body,
      });
      return { status: r.status, text: await r.text() };
    },
    async fetchBytes(url) {
      counts.n++;
      await wait();
      const r = await fetch(url);
      return { status: r.status, bytes: new Uint8Array(await r.arrayBuffer()) };
    },
  };
}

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

function optimumM(places: RouteWaypoint[], islands: Pt[][]) {
  let sum = 0;
  for (let i = 1; i < places.length; i++) {
    const a = places[i - 1]!;
    const b = places[i]!;
    sum += visibilityOptimum([a.lon, a.lat], [b.lon, b.lat], islands);
  }
  return sum;
}

async function runRoad(road: (typeof ROADS)[number], cached: boolean) {
  const s = sea();
  console.log = () => undefined;
  const si = await loadChartStandIns(s.world, 250);
  const counts = { n: 0 };
  const live = liveSource(si.base, si.enc, counts);
  const source = cached ? cachedSource(live) : live;
  const t0 = performance.now();
  const plan = await autoRoute(
    s.places,
    {
      draftM: 1.5,
      keelClearanceM: 0.5,
      allowUnsurveyed: false,
      routingModel: road,
    },
    { source },
  );
  const wallMs = performance.now() - t0;
  await si.stop();
  const legs = plan?.legs ?? [];
  const lengthM = legs.reduce((m, l) => m + l.result.distanceM, 0);
  const stats =
    "stats" in source
      ? (source as ReturnType<typeof cachedSource>).stats
      : null;
  return {
    wallMs,
    requests: counts.n,
    hitRate: stats ? stats.hits / Math.max(1, stats.hits + stats.misses) : 0,
    failed: plan?.failedLegs.length ?? -1,
    routers: plan?.routers ?? [],
    expansions: legs.reduce((n, l) => n + expansionsOf(l.result.log), 0),
    ratio: lengthM / optimumM(s.places, s.islands),
    peakRssBytes: peakRss(),
  };
}

/** AStarFinder on a 60 m raster of each leg's box (islands blocked), leg after leg. */
function runBaseline() {
  const s = sea();
  let ms = 0;
  let expansions = 0;
  let lengthM = 0;
  for (let i = 1; i < s.places.length; i++) {
    const A = s.places[i - 1]!;
    const B = s.places[i]!;
    const box = boxAround([A, B], Math.max(500, 0.25 * haversineM(A, B)))!;
    const cell = 60;
    const cols = Math.ceil(((box.maxLon - box.minLon) * KX) / cell);
    const rows = Math.ceil(((box.maxLat - box.minLat) * M_PER_DEG_LAT) / cell);
    const t0 = performance.now();
    const grid = new PF.Grid(cols, rows);
    const lonOf = (c: number) => box.minLon + ((c + 0.5) * cell) / KX;
    const latOf = (r: number) =>
      box.minLat + ((r + 0.5) * cell) / M_PER_DEG_LAT;
    for (let r = 0; r < rows; r++)
      for (let c = 0; c < cols; c++)
        if (inRings(lonOf(c), latOf(r), s.islands))
          grid.setWalkableAt(c, r, false);
    const cellOf = (p: RouteWaypoint): [number, number] => [
      Math.min(cols - 1, Math.floor(((p.lon - box.minLon) * KX) / cell)),
      Math.min(
        rows - 1,
        Math.floor(((p.lat - box.minLat) * M_PER_DEG_LAT) / cell),
      ),
    ];
    const finder = new PF.AStarFinder({
      diagonalMovement: PF.DiagonalMovement.OnlyWhenNoObstacles,
      heuristic: PF.Heuristic.octile,
    });
    const path = finder.findPath(...cellOf(A), ...cellOf(B), grid);
    ms += performance.now() - t0;
    for (const row of grid.nodes)
      for (const n of row) if ((n as { closed?: boolean }).closed) expansions++;
    for (let k = 1; k < path.length; k++) {
      const [c0, r0] = path[k - 1]!;
      const [c1, r1] = path[k]!;
      lengthM += haversineM(
        { lon: lonOf(c0!), lat: latOf(r0!) },
        { lon: lonOf(c1!), lat: latOf(r1!) },
      );
    }
  }
  return {
    ms,
    expansions,
    ratio: lengthM / optimumM(s.places, s.islands),
    peakRssBytes: peakRss(),
  };
}

const f0 = (v: number) => v.toFixed(0);

async function main() {
  const [mode, ...rest] = process.argv.slice(2);
  if (mode === "--road")
    return say(
      JSON.stringify(
        await runRoad(rest[0] as (typeof ROADS)[number], rest[1] === "cached"),
      ),
    );
  if (mode === "--baseline") return say(JSON.stringify(runBaseline()));
  if (mode === "--idle")
    return say(JSON.stringify({ peakRssBytes: peakRss() }));
  const rowsFile = mode === "--rows" ? rest[0] : undefined;
  const rows: object[] = [];
  const idle = child(["--idle"]).peakRssBytes as number;
  const base = child(["--baseline"]);
  say(
    `auto-route ${PLACES - 1} legs baseline (AStarFinder leg by leg, 60 m cells): ${base.expansions} expanded, ` +
      `${f0(base.ms)} ms, ${mb(base.peakRssBytes - idle)} MB over idle, length ÷ optimum ${base.ratio.toFixed(3)}`,
  );
  for (const road of ROADS) {
    const plain = child(["--road", road, "plain"]);
    const cached = child(["--road", road, "cached"]);
    const saved = 1 - cached.requests / Math.max(1, plain.requests);
    say(
      `auto-route ${PLACES - 1} legs ${road} road, ${LATENCY_MS} ms: ${cached.failed} failed, by ${cached.routers.join("+")} ` +
        `in ${f0(cached.wallMs)} ms (without the cache ${f0(plain.wallMs)} ms); requests ${cached.requests} with the cache, ` +
        `${plain.requests} without (${(saved * 100).toFixed(0)}% saved, hit rate ${(cached.hitRate * 100).toFixed(0)}%); ` +
        `${cached.expansions} expanded; ${mb(cached.peakRssBytes - idle)} MB over idle; length ÷ optimum ${cached.ratio.toFixed(3)}` +
        (saved < 0.25 ? " — THE CACHE SAVES LESS THAN A QUARTER" : ""),
    );
    const what = `Auto-route ${PLACES - 1} legs, ${road} road, ${LATENCY_MS} ms`;
    rows.push(
      {
        benchmark: `${what}: tile requests with the run cache vs without`,
        figure: cached.requests,
        baseline: plain.requests,
        unit: "requests",
        goal: 0.75,
      },
      {
        benchmark: `${what}: wall time with the run cache vs without`,
        figure: cached.wallMs,
        baseline: plain.wallMs,
        unit: "ms",
        goal: null,
      },
      {
        benchmark: `${what}: length ÷ optimum vs AStarFinder leg by leg at 60 m`,
        figure: cached.ratio,
        baseline: base.ratio,
        unit: "×",
        goal: null,
      },
      {
        benchmark: `${what}: expansions vs AStarFinder leg by leg at 60 m`,
        figure: cached.expansions,
        baseline: base.expansions,
        unit: "nodes",
        goal: null,
      },
    );
  }
  writeRows(rowsFile, rows);
}

void main().catch((e) => {
  console.error(e);
  process.exit(1);
});
