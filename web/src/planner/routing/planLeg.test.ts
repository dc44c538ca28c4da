// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { TileSource } from '../tiles/tileSource';
import { planLeg } from './planLeg';
import { at, waypoint } from './testing/gridWorlds';

const A = waypoint('A', at(0, 0));
const B = waypoint('B', at(3000, 0));
const opts = { draftM: 1.5, keelClearanceM: 0.5, allowUnsurveyed: false } as const;

/** A source every request of which fails at once. */
const deadSource: TileSource = {
  base: 'http://127.0.0.1:9',
  encBase: 'http://127.0.0.1:9',
  fetchText: () => Promise.reject(new Error('connection refused')),
  fetchBytes: () => Promise.reject(new Error('connection refused')),
};

describe('planLeg never throws', () => {
  it('returns not-built with the reason when the grid road throws (Decision 2)', async () => {
    const r = await planLeg(
      A,
      B,
      { ...opts, routingModel: 'raster', waterModelFor: () => Promise.reject(new Error('boom')) },
      deadSource,
    );
    expect(r.outcome).toBe('not-built');
    expect(r.log.at(-1)).toBe('the chart grid could not be built (boom); no path was computed');
    expect(r.segments).toHaveLength(1);
    expect(r.segments[0]!.verdict).toBe('unknown');
  });

  it('hands over from a graph it cannot reach and still answers', async () => {
    const r = await planLeg(A, B, { ...opts, routingModel: 'auto' }, deadSource);
    expect(r.log).toContain(
      'the routing graph has no coverage here; routing from the chart instead',
    );
    expect(r.routedBy).toBe('raster');
    expect(['no-path', 'routed', 'not-built']).toContain(r.outcome);
  });
});
