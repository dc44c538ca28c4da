// The routing data layer, with its stand-ins in this process and each baseline in the same run:
// a graph load of tiles totalling 1 M edges (border edges in two tiles) against JSON.parse of
// the same texts; the land-mask predicate over a 100,000-vertex coast against the plain even-odd
// walk; and water models of 10, 50 and 185 km boxes at 0 and 50 ms of stand-in latency against
// a loop that sends the same ENC requests 120 ms apart (request counts printed beside them).
import { afterAll, beforeAll, bench, describe } from "vitest";
import { bay, BAY_ROUTING } from "../../testbed/charts/world";
import { pointInRings } from "../../web/src/planner/tiles/geometry";
import { landMaskPredicate } from "../../web/src/planner/tiles/landMask";
import {
  fetchRoutingGraph,
  nodeKey,
} from "../../web/src/planner/tiles/routingGraph";
import { boxAround } from "../../web/src/planner/tiles/tileMath";
import type { TileSource } from "../../web/src/planner/tiles/tileSource";
import type { Box, Ring } from "../../web/src/planner/tiles/types";
import { waterModelSource } from "../../web/src/planner/tiles/waterModel";
import {
  encRequests,
  fetchSource,
  setEncLatency,
  startChartStandIns,
  type ChartStandIns,
  type EncRequest,
} from "../chartStandIns";

// --- graph load: 16 tiles of a 4 × 4 block at zoom 12, 1 M edges with their border copies ---
const Z = 12;
const X0 = 1096;
const Y0 = 1500;
const lonOf = (x: number) => (x / 2 ** Z) * 360 - 180;
const latOf = (y: number) =>
  (Math.atan(Math.sinh(Math.PI * (1 - (2 * y) / 2 ** Z))) * 180) / Math.PI;
const GRAPH_BOX: Box = {
  minLon: lonOf(X0) + 1e-4,
  maxLon: lonOf(X0 + 4) - 1e-4,
  maxLat: latOf(Y0) - 1e-4,
  minLat: latOf(Y0 + 4) + 1e-4,
};
const graphTexts = new Map<string, string>();
{
  const perTile = 62_500;
  const side = Math.ceil(Math.sqrt(perTile / 2));
  for (let ty = 0; ty < 4; ty++)
    for (let tx = 0; tx < 4; tx++) {
      const w = lonOf(X0 + tx);
      const n = latOf(Y0 + ty);
      const dLon = (lonOf(X0 + tx + 1) - w) / side;
      const dLat = (latOf(Y0 + ty + 1) - n) / side;
      const edges: unknown[] = [];
      // One column past the east edge: the copies the neighbouring tile carries too.
      for (let r = 0; r < side; r++)
        for (let c = 0; c <= side && edges.length < perTile; c++) {
          const a = nodeKey(w + c * dLon, n + r * dLat);
          edges.push({
            a,
            b: nodeKey(w + (c + 1) * dLon, n + r * dLat),
            m: 12.5,
            d: 4.2,
          });
          edges.push({
            a,
            b: nodeKey(w + c * dLon, n + (r + 1) * dLat),
            m: 12.5,
            s: 1,
          });
        }
      graphTexts.set(
        `/tiles/graph/${Z}/${X0 + tx}/${Y0 + ty}.json`,
        JSON.stringify({ edges }),
      );
    }
  graphTexts.set(
    "/tiles/graph/meta.json",
    JSON.stringify({
      regions: [{ minLon: -180, maxLon: 180, minLat: -85, maxLat: 85 }],
      zoom: Z,
      version: 1,
    }),
  );
}
const scripted: TileSource = {
  base: "",
  encBase: "",
  async fetchText(url) {
    const text = graphTexts.get(url.replace(/\?.*$/, ""));
    return text === undefined
      ? { status: 404, text: "" }
      : { status: 200, text };
  },
  async fetchBytes() {
    return { status: 404, bytes: new Uint8Array() };
  },
};

describe("graph load, 1 M edges over 16 tiles", () => {
  bench(
    "fetchRoutingGraph: parse, check and de-duplicate",
    async () => {
      await fetchRoutingGraph(GRAPH_BOX, scripted);
    },
    { iterations: 3, time: 0 },
  );
  bench(
    "JSON.parse of the same texts",
    () => {
      for (const [path, text] of graphTexts)
        if (path.endsWith(".json")) JSON.parse(text);
    },
    { iterations: 3, time: 0 },
  );
});

// --- land-mask predicate over a 100,000-vertex coast ---
const coast: Ring = [];
{
  let seed = 11;
  const rnd = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
  for (let i = 0; i < 100_000; i++) {
    const a = (i / 100_000) * 2 * Math.PI;
    const r = 0.1 + rnd() * 0.02;
    coast.push([-83.4 + r * Math.cos(a), 44 + r * Math.sin(a)]);
  }
}
const mask = {
  regions: [{ minLon: -83.6, maxLon: -83.2, minLat: 43.8, maxLat: 44.2 }],
  waters: [[coast]],
};
const indexed = landMaskPredicate(mask);
const points = Array.from(
  { length: 1000 },
  (_, i) =>
    [-83.53 + (i % 40) * 0.0065, 43.87 + Math.floor(i / 40) * 0.0104] as const,
);

describe("land-mask predicate, 1,000 points", () => {
  bench("indexed", () => {
    for (const [lon, lat] of points) indexed(lon, lat);
  });
  bench("plain even-odd", () => {
    for (const [lon, lat] of points) pointInRings(lon, lat, [coast]);
  });
});

// --- water models against the stand-ins in this process ---
// The cloud stand-in prints a line per request; the benchmark's own lines go through `say`.
const say = console.log.bind(console);
console.log = () => undefined;
let standIns: ChartStandIns;
let source: TileSource;

beforeAll(async () => {
  standIns = await startChartStandIns(bay);
  source = fetchSource(standIns);
  // Truncated answers on the depth layer, so larger boxes split.
  await fetch(`${standIns.enc}/__testbed/enc/limits`, {
    method: "POST",
    body: JSON.stringify({ layer: 227, maxRecordCount: 3 }),
  });
});
afterAll(() => standIns.stop());

const encLog = () => encRequests(standIns);

const setLatency = (ms: number) => setEncLatency(standIns, ms);

const centre = { lat: BAY_ROUTING.wreck[1], lon: BAY_ROUTING.wreck[0] };
for (const km of [10, 50, 185])
  for (const latency of [0, 50]) {
    const box = boxAround([centre], (km * 1000) / 2) as Box;
    let replay: EncRequest[] = [];
    describe(`water model, ${km} km box, ${latency} ms latency`, () => {
      bench(
        "waterModelSource",
        async () => {
          await setLatency(latency);
          const before = (await encLog()).length;
          const model = await waterModelSource({ source })(box);
          replay = (await encLog()).slice(before);
          say(
            `routing-tiles: ${km} km, ${latency} ms: ${model.requestCount} request(s), ${replay.length} ENC`,
          );
        },
        { iterations: 2, time: 0 },
      );
      bench(
        "the same ENC requests 120 ms apart",
        async () => {
          let last = -Infinity;
          for (const r of replay) {
            const wait = last + 120 - Date.now();
            if (wait > 0) await new Promise((res) => setTimeout(res, wait));
            last = Date.now();
            await (
              await fetch(`${standIns.enc}${r.path}`, {
                method: "POST",
                headers: {
                  "Content-Type": "application/x-www-form-urlencoded",
                },
                body: new URLSearchParams(r.form).toString(),
              })
            ).text();
          }
        },
        { iterations: 2, time: 0 },
      );
    });
  }
