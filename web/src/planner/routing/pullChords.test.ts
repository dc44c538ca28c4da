// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { pullChords, type PullChordOptions } from './simplify';

// x metres east on the equator.
const M = 111_194.93;
const run = Array.from({ length: 6 }, (_, i) => ({ lon: (i * 200) / M, lat: 0 }));
const nodesAlong = Float64Array.from(run.flatMap((p) => [p.lon, p.lat]));
const none = new Float64Array();
const base: PullChordOptions = { maxDeviationM: 120, water: () => true };
const beyond = (xM: number) => (lon: number) => lon * M > xM;

describe('pullChords', () => {
  it.each([
    ['two points stand as they are', run.slice(0, 2), nodesAlong, base, [0, 1]],
    ['near the mesh all along: one chord', run, nodesAlong, base, [0, 5]],
    ['far from every node, no depth tiles: no chord', run, none, base, [0, 1, 2, 3, 4, 5]],
    [
      'far from every node but charted deep all along: one chord',
      run,
      none,
      { ...base, depthAt: () => 10, requiredDepthM: 2 },
      [0, 5],
    ],
    [
      'depth not known along it, away from the mesh: no chord',
      run,
      none,
      { ...base, depthAt: () => null, requiredDepthM: 2 },
      [0, 1, 2, 3, 4, 5],
    ],
    [
      'a shoal at 700 m voids the chords over it even near the mesh',
      run,
      nodesAlong,
      {
        ...base,
        depthAt: (_: number, lon: number) => (Math.abs(lon * M - 700) < 5 ? 1.5 : 10),
        requiredDepthM: 2,
      },
      [0, 3, 4, 5],
    ],
    [
      'land past 900 m: chords stop short of it',
      run,
      nodesAlong,
      { ...base, water: (lon: number) => !beyond(900)(lon) || lon * M > 1100 },
      [0, 4, 5],
    ],
  ] as const)('%s', (_, points, nodes, options, kept) => {
    expect(pullChords([...points], nodes, 200, options as PullChordOptions)).toEqual(kept);
  });

  it('refuses a chord the points stray from by more than the greatest deviation', () => {
    const bent = run.map((p, i) => (i === 2 ? { ...p, lat: 150 / M } : p));
    const nodes = Float64Array.from(bent.flatMap((p) => [p.lon, p.lat]));
    expect(pullChords(bent, nodes, 200, base)).toEqual([0, 2, 5]);
  });
});
