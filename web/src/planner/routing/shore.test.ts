// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { haversineM } from '../../core/geo';
import type { TileSource } from '../tiles/tileSource';
import { SHORE_JUDGE_BUDGET_MS, judgeShoreApproach, shorePath } from './shore';
import { insideRings, segmentsMeet } from './testing/reference';
import { area, at, boxM, chart } from './testing/gridWorlds';
import { waterModelOf } from './testing/worldModel';
import type { Box } from '../tiles/types';

const ll = (p: [number, number]) => ({ lon: p[0], lat: p[1] });
const noLand = () => false;

describe('shorePath', () => {
  // A mask breakwall 10 m thick and 200 m long across the middle of a 200 m gap.
  const wall = boxM(95, -100, 105, 100);
  const mask = (lon: number, lat: number) => !insideRings([lon, lat], [wall]);

  it('draws a 30 m gap straight: no search at all', () => {
    expect(shorePath(ll(at(0, 0)), ll(at(30, 0)), mask, noLand)).toBeNull();
  });

  it('needs a chart-land probe', () => {
    expect(shorePath(ll(at(0, 0)), ll(at(200, 0)), mask, null)).toBeNull();
  });

  it('leads a 200 m gap around the breakwall through open water', () => {
    const E = ll(at(0, 0));
    const G = ll(at(200, 0));
    const turns = shorePath(E, G, mask, noLand);
    expect(turns?.length).toBeGreaterThan(0);
    const chain = [E, ...turns!, G];
    for (let i = 1; i < chain.length; i++) {
      const a = chain[i - 1]!;
      const b = chain[i]!;
      // Proven at 5 m, a chord may clip a corner by a metre or two, never pass through the wall.
      expect(segmentsMeet([a.lon, a.lat], [b.lon, b.lat], at(100, -95), at(100, 95))).toBe(false);
      const n = Math.ceil(haversineM(a, b) / 5);
      for (let s = 0; s <= n; s++)
        expect(mask(a.lon + ((b.lon - a.lon) * s) / n, a.lat + ((b.lat - a.lat) * s) / n)).toBe(
          true,
        );
    }
  });

  it('bridges from a waypoint on charted land to the water beside it', () => {
    // E on a 20 m charted pier; the wall still stands between E and G.
    const pier = boxM(-10, -10, 10, 10);
    const probe = (lon: number, lat: number) => insideRings([lon, lat], [pier]);
    const turns = shorePath(ll(at(0, 0)), ll(at(200, 0)), mask, probe);
    expect(turns?.length).toBeGreaterThan(0);
    for (const t of turns!) expect(mask(t.lon, t.lat) && !probe(t.lon, t.lat)).toBe(true);
  });
});

describe('judgeShoreApproach', () => {
  afterEach(() => vi.useRealTimers());
  const world = chart({
    depthAreas: [area([boxM(-1000, -1000, 2000, 1000)], 10, 3)],
    land: [{ rings: [boxM(-50, -50, 50, 50)], props: { band: 5 } }],
  });
  const judge = (over: Partial<{ complete: boolean }> = {}) => {
    const log: string[] = [];
    const modelFor = async (box: Box) => waterModelOf(world, box, over);
    return {
      log,
      run: (from: [number, number]) =>
        judgeShoreApproach(ll(from), ll(at(300, 0)), 2, { modelFor }, log),
    };
  };

  it.each([
    ['a start on charted land', at(0, 0), 'land'],
    ['a start in deep water', at(150, 0), 'passable'],
  ] as const)('gives the worst class on the line for %s', async (_, from, cls) => {
    const { log, run } = judge();
    expect(await run(from)).toBe(cls);
    expect(log).toEqual([]);
  });

  it('reports an incomplete model as not known', async () => {
    const { log, run } = judge({ complete: false });
    expect(await run(at(0, 0))).toBeNull();
    expect(log).toEqual([
      'the shore approach could not be fully examined; it is reported as not known',
    ]);
  });

  it('stays silent on any other failure', async () => {
    const log: string[] = [];
    const modelFor = () => Promise.reject(new Error('boom'));
    expect(await judgeShoreApproach(ll(at(0, 0)), ll(at(300, 0)), 2, { modelFor }, log)).toBeNull();
    expect(log).toEqual([]);
  });

  it('gives up after the budget when the chart service holds its answers', async () => {
    vi.useFakeTimers();
    const held: string[] = [];
    const source: TileSource = {
      base: 'http://127.0.0.1:9',
      encBase: 'http://127.0.0.1:9',
      fetchText: (url) => {
        if (url.includes('/tiles/')) return Promise.resolve({ status: 404, text: '' });
        held.push(url);
        return new Promise(() => {});
      },
      fetchBytes: () => Promise.resolve({ status: 404, bytes: new Uint8Array() }),
    };
    const log: string[] = [];
    let settled: unknown = 'pending';
    void judgeShoreApproach(ll(at(0, 0)), ll(at(300, 0)), 2, { source }, log).then(
      (v) => (settled = v),
    );
    await vi.advanceTimersByTimeAsync(SHORE_JUDGE_BUDGET_MS - 1);
    expect(settled).toBe('pending');
    expect(held.length).toBeGreaterThan(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBeNull();
    expect(log).toEqual([
      'the shore approach was not examined in time (the chart service is slow); it is reported as not known',
    ]);
  });
});
