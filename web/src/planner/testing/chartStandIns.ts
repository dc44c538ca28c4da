// The cloud's routing tiles and the ENC services for the *.cloud.test.ts suites: both stand-ins
// must be running (scripts/run-local). Each test starts from a reset of both; `loadWorld` puts
// one charted world into the two, so tiles and ENC answers describe the same water.
import { beforeAll, beforeEach } from 'vitest';
import * as testbed from 'testbed/lib/client';
import { CLOUD_BASE } from 'testbed/lib/endpoints';
import type { ChartWorld } from 'testbed/charts/world';
import type { RequestEntry } from 'testbed/charts/services';
import type { Fault } from 'testbed/lib/client';
import { mapServices } from '../../bridge/deployment';
import { DEFAULT_WORKER_URL } from '../../bridge/workerBase';

export { testbed };
export const CHARTS_BASE = mapServices.enc_direct;

async function charts(method: string, path: string, body?: unknown): Promise<unknown> {
  const res = await fetch(`${CHARTS_BASE}/__testbed/${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(30_000),
  });
  const text = await res.text();
  if (res.status !== 200) throw new Error(`charts ${method} ${path}: HTTP ${res.status} ${text}`);
  return JSON.parse(text) as unknown;
}

async function cloudControl(path: string, body: unknown): Promise<void> {
  const r = await testbed.cloud(`/__testbed/${path}`, { method: 'POST', body });
  if (r.status !== 200) throw new Error(`cloud ${path}: HTTP ${r.status} ${r.text}`);
}

export function setupChartStandIns(): void {
  beforeAll(async () => {
    if (DEFAULT_WORKER_URL !== CLOUD_BASE)
      throw new Error(
        `the deployment's cloud base ${DEFAULT_WORKER_URL} is not the stand-in ${CLOUD_BASE}`,
      );
    try {
      await testbed.cloud('/__testbed/health', { timeoutMs: 3000 });
      await charts('GET', 'health');
    } catch {
      throw new Error('no cloud or chart-services stand-in: run these suites with the testbed up');
    }
  });
  beforeEach(async () => {
    await Promise.all([testbed.reset({ emulators: false }), charts('POST', 'reset')]);
  });
}

/** One world in both stand-ins: a name ("bay") or a whole fixture world. */
export async function loadWorld(world: ChartWorld | string): Promise<void> {
  await Promise.all([cloudControl('tiles', { world }), charts('POST', 'enc', { world })]);
}

/** A world whose graph the cloud stand-in makes itself, as a mesh `spacingM` apart. */
export async function loadMeshWorld(world: ChartWorld, spacingM: number): Promise<void> {
  await Promise.all([
    cloudControl('tiles', { world, meshSpacingM: spacingM }),
    charts('POST', 'enc', { world }),
  ]);
}

/** Exact answers at tile paths (`/tiles/bathy/12/1/2.json`): a JSON value or {text}. */
export const plantTiles = (files: Record<string, unknown>) => cloudControl('tiles', { files });

/** Exact answers of ENC layers by id. */
export const plantEnc = async (answers: Record<string, unknown>) => {
  await charts('POST', 'enc', { answers });
};

export const encLimit = async (layer: number, maxRecordCount: number) => {
  await charts('POST', 'enc/limits', { layer, maxRecordCount });
};

export const chartsFault = async (f: Fault) => {
  await charts('POST', 'faults', f);
};

export async function chartsRequests(): Promise<RequestEntry[]> {
  return ((await charts('GET', 'requests')) as { requests: RequestEntry[] }).requests;
}

/** The value, or a failed test when it is missing. */
export function must<T>(value: T | null | undefined, what = 'value'): T {
  if (value === null || value === undefined) throw new Error(`${what} is missing`);
  return value;
}
