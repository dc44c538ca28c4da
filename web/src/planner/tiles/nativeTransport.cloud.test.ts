// The loaders over the shell's road: plain http to the stand-ins through the real
// `lan_http_request` (berthlark-ipc), compared with the same loads over the page's fetch.
import { beforeEach, describe, expect, it } from 'vitest';
import type { ChartWorld } from 'testbed/charts/world';
import { rect } from 'testbed/charts/routingWorld';
import { setupFakeShell } from '../../bridge/testing/fakeShell';
import { answerLanHttpNatively } from '../../hub/testing/nativeLanHttp';
import { fetchRoutingGraph } from './routingGraph';
import { tileX, tileY } from './tileMath';
import { waterModelSource } from './waterModel';
import {
  chartsRequests,
  loadMeshWorld,
  setupChartStandIns,
  testbed,
} from '../testing/chartStandIns';
import type { Box } from './types';

setupChartStandIns();
const shell = setupFakeShell();
beforeEach(() => answerLanHttpNatively(shell));

const lonOf = (x: number) => (x / 4096) * 360 - 180;
const latOf = (y: number) => (Math.atan(Math.sinh(Math.PI * (1 - (2 * y) / 4096))) * 180) / Math.PI;

describe('over lan_http_request', () => {
  it('loads a graph tile of more than 5 MB as the page fetch does', async () => {
    const x = tileX(-83.45, 12);
    const y = tileY(44.0, 12);
    const region = {
      minLon: lonOf(x) + 0.001,
      maxLon: lonOf(x + 1) - 0.001,
      minLat: latOf(y + 1) + 0.001,
      maxLat: latOf(y) - 0.001,
    };
    const world: ChartWorld = {
      name: 'dense',
      chart: null,
      layers: {},
      water: [[rect(region.minLon, region.minLat, region.maxLon, region.maxLat)]],
      tileSets: { graph: { regions: [region], zoom: 12, version: 2 } },
    };
    await loadMeshWorld(world, 35);
    const tile = await testbed.cloud(`/tiles/graph/12/${x}/${y}.json?v=2`);
    expect(tile.text.length).toBeGreaterThan(5_000_000);
    const box: Box = {
      minLat: region.minLat,
      minLon: region.minLon,
      maxLat: region.maxLat,
      maxLon: region.maxLon,
    };

    const viaShell = await fetchRoutingGraph(box);
    const natively = shell.calls.filter((c) => c.cmd === 'lan_http_request').length;
    shell.reset();
    const viaPage = await fetchRoutingGraph(box);
    expect(natively).toBe(2);
    expect(viaShell?.complete).toBe(true);
    expect(viaShell?.edges.length).toBe((tile.body as { edges: unknown[] }).edges.length);
    expect(viaShell).toEqual(viaPage);
  });

  it('builds the same bay water model, ENC queries posted through the native command', async () => {
    const box: Box = { minLat: 43.95, minLon: -83.48, maxLat: 44.02, maxLon: -83.36 };
    const viaShell = await waterModelSource({ rateLimitMs: 0 })(box);
    const posted = (await chartsRequests()).filter((r) => r.form);
    const natively = shell.calls.filter((c) => c.cmd === 'lan_http_request').length;
    shell.reset();
    const viaPage = await waterModelSource({ rateLimitMs: 0 })(box);
    expect(natively).toBe(viaShell.requestCount + 3);
    expect(posted).toHaveLength(10);
    expect(posted.every((r) => r.method === 'POST' && r.form?.f === 'json')).toBe(true);
    expect(viaShell.complete).toBe(true);
    expect(viaShell).toEqual(viaPage);
  });
});
