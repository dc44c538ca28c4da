// The depth check with its stand-ins in this process: checkRouteDepths with the program's
// sources (depth tiles, the ENC batch and point samplers, the hazard corridor) on 10, 100 and
// 300 km routes at 0 and 50 ms of stand-in latency, each against a loop in the same run that
// sends the same requests 120 ms apart (request counts printed beside them). The rate limits,
// not the computation, should set the time.
import { afterAll, beforeAll, bench, describe } from "vitest";
import { STRAIT, straitDeep } from "../../testbed/charts/worlds/strait";
import { checkRouteDepths } from "../../web/src/planner/depth/checkRouteDepths";
import {
  depthTileSampler,
  withFallback,
} from "../../web/src/planner/depth/depthTileSampler";
import { encSamplers } from "../../web/src/planner/depth/encSamplers";
import { hazardCorridorSource } from "../../web/src/planner/depth/hazardCorridor";
import type { TripRoute } from "../../web/src/planner/route";
import type { TileSource } from "../../web/src/planner/tiles/tileSource";
import {
  encRequests,
  fetchSource,
  setEncLatency,
  startChartStandIns,
  type ChartStandIns,
  type EncRequest,
} from "../chartStandIns";

const M_PER_DEG = 111_194.93;
// The cloud stand-in prints a line per request; the benchmark's own lines go through `say`.
const say = console.log.bind(console);
console.log = () => undefined;
let standIns: ChartStandIns;
let source: TileSource;

beforeAll(async () => {
  standIns = await startChartStandIns(straitDeep);
  await fetch(`${standIns.base}/__testbed/tiles`, {
    method: "POST",
    body: JSON.stringify({ world: "strait-deep" }),
  });
  source = fetchSource(standIns);
});
afterAll(() => standIns.stop());

const encLog = () => encRequests(standIns);

const setLatency = (ms: number) => setEncLatency(standIns, ms);

const route = (km: number): TripRoute => ({
  id: `north-${km}`,
  name: "",
  waypoints: [
    { id: "a", name: "", lat: STRAIT.south, lon: STRAIT.lon, via: "placed" },
    {
      id: "b",
      name: "",
      lat: STRAIT.south + (km * 1000) / M_PER_DEG,
      lon: STRAIT.lon,
      via: "placed",
    },
  ],
  plannedSpeedKts: null,
  departAt: null,
  updatedAt: 0,
});

for (const km of [10, 100, 300])
  for (const latency of [0, 50]) {
    let replay: EncRequest[] = [];
    describe(`depth check, ${km} km route, ${latency} ms latency`, () => {
      bench(
        "checkRouteDepths",
        async () => {
          await setLatency(latency);
          const before = (await encLog()).length;
          const { sampler, batchSampler } = encSamplers({ source });
          const r = await checkRouteDepths(route(km), {
            draftM: 1.8,
            keelClearanceM: 0.5,
            sampler,
            batchSampler: withFallback(
              depthTileSampler({ source }),
              batchSampler,
            ),
            hazardSource: hazardCorridorSource({ source }),
          });
          replay = (await encLog()).slice(before);
          say(
            `depth-check: ${km} km, ${latency} ms: ${r?.samples.length} sample(s), ${replay.length} ENC request(s)`,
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
            const form = new URLSearchParams(r.form).toString();
            const res =
              r.method === "GET"
                ? await fetch(`${standIns.enc}${r.path}?${form}`)
                : await fetch(`${standIns.enc}${r.path}`, {
                    method: "POST",
                    headers: {
                      "Content-Type": "application/x-www-form-urlencoded",
                    },
                    body: form,
                  });
            await res.text();
            last = Date.now();
          }
        },
        { iterations: 2, time: 0 },
      );
    });
  }
