// The chart services and the cloud API's tile routes as stand-ins in the benchmark's own
// process, on loopback ports the system picks, and a tile source that fetches from them.
import http from "node:http";
import type { AddressInfo } from "node:net";
import { ChartServices } from "../testbed/charts/services";
import type { ChartWorld } from "../testbed/charts/world";
import tiles from "../testbed/cloud/src/routes/tiles";
import { CloudApi } from "../testbed/cloud/src/server";
import type { TileSource } from "../web/src/planner/tiles/tileSource";

export interface ChartStandIns {
  /** The cloud API's origin (its tile routes). */
  base: string;
  /** The chart services' origin (the ENC queries among them). */
  enc: string;
  stop(): Promise<void>;
}

export async function startChartStandIns(
  world: ChartWorld,
): Promise<ChartStandIns> {
  const charts = new ChartServices(world);
  const api = new CloudApi();
  tiles(api);
  const cloud = http.createServer((req, res) => void api.handle(req, res));
  await charts.start(0);
  await new Promise<void>((resolve) => cloud.listen(0, "127.0.0.1", resolve));
  return {
    base: `http://127.0.0.1:${(cloud.address() as AddressInfo).port}`,
    enc: charts.origin,
    async stop() {
      await charts.stop();
      cloud.closeAllConnections();
      cloud.close();
    },
  };
}

/** Starts the stand-ins and loads WORLD into both, its routing mesh spaced `meshSpacingM`. */
export async function loadChartStandIns(
  world: ChartWorld,
  meshSpacingM: number,
): Promise<ChartStandIns> {
  const si = await startChartStandIns(world);
  const post = async (url: string, body: unknown) => {
    const r = await fetch(url, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    if (r.status !== 200)
      throw new Error(`${url}: HTTP ${r.status} ${await r.text()}`);
  };
  await post(`${si.base}/__testbed/tiles`, { world, meshSpacingM });
  await post(`${si.enc}/__testbed/enc`, { world });
  return si;
}

/** A source that fetches every tile and query as it is asked, with nothing in between. */
export function fetchSource(s: ChartStandIns): TileSource {
  return {
    base: s.base,
    encBase: s.enc,
    async fetchText(url, init) {
      const r = await fetch(url, {
        method: init?.method,
        headers: init?.headers,
        body: init?.body,
      });
      return { status: r.status, text: await r.text() };
    },
    async fetchBytes(url) {
      const r = await fetch(url);
      return { status: r.status, bytes: new Uint8Array(await r.arrayBuffer()) };
    },
  };
}

export interface EncRequest {
  method: string;
  path: string;
  form?: Record<string, string>;
}

/** The ENC queries the chart services have answered (the requests with a form). */
export async function encRequests(s: ChartStandIns): Promise<EncRequest[]> {
  return (
    (await (await fetch(`${s.enc}/__testbed/requests`)).json()) as {
      requests: EncRequest[];
    }
  ).requests.filter((r) => r.form);
}

/** Holds every ENC answer back by `ms` (0: none). */
export async function setEncLatency(
  s: ChartStandIns,
  ms: number,
): Promise<void> {
  await fetch(`${s.enc}/__testbed/faults`, { method: "DELETE" });
  if (ms)
    await fetch(`${s.enc}/__testbed/faults`, {
      method: "POST",
      body: JSON.stringify({
        match: { path: "/arcgis/*" },
        delayMs: ms,
        times: 1_000_000,
      }),
    });
}
