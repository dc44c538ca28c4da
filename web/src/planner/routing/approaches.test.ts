// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { approachLandM, midRouteLandM, resultDepthSamples, splitApproaches } from './approaches';
import type { CellClassName } from './grid';
import type { RouteSegment, Verdict } from './legResult';

const wp = (i: number) => ({
  id: `w${i}`,
  name: '',
  lat: 42 + i / 1000,
  lon: -70,
  via: 'routed' as const,
});
const seg = (
  i: number,
  distanceM: number,
  cellClass: CellClassName = 'passable',
  verdict: Verdict = 'clear',
  depth: number | null = 5,
): RouteSegment => ({
  from: wp(i),
  to: wp(i + 1),
  distanceM,
  verdict,
  cellClass,
  shallowestChartedDepthM: depth,
  cellCount: 1,
  cellsWithNoChartedDepth: 0,
});

// Segments of 100, 200, 300 and 400 m.
const four = [
  seg(0, 100, 'land', 'hazard'),
  seg(1, 200, 'land', 'hazard'),
  seg(2, 300),
  seg(3, 400, 'land', 'hazard'),
];
const ids = (list: RouteSegment[]) => list.map((s) => s.from.id);

describe('splitApproaches and the land in each part', () => {
  it.each([
    ['no gaps', 0, 0, [], ['w0', 'w1', 'w2', 'w3'], [], 0, 700],
    ['a start gap inside the first segment', 50, 0, ['w0'], ['w1', 'w2', 'w3'], [], 100, 600],
    ['a start gap equal to the first segment', 100, 0, ['w0'], ['w1', 'w2', 'w3'], [], 100, 600],
    ['a start gap reaching into the second', 150, 0, ['w0', 'w1'], ['w2', 'w3'], [], 300, 400],
    ['both gaps, one segment each', 100, 400, ['w0'], ['w1', 'w2'], ['w3'], 500, 200],
    [
      'gaps covering everything: overlapping, no middle',
      1000,
      1000,
      ['w0', 'w1', 'w2', 'w3'],
      [],
      ['w0', 'w1', 'w2', 'w3'],
      700,
      0,
    ],
  ] as const)('%s', (_, start, goal, s, m, g, approachLand, midLand) => {
    const r = { segments: four, endpointGapM: { start, goal } };
    const parts = splitApproaches(r);
    expect([ids(parts.start), ids(parts.middle), ids(parts.goal)]).toEqual([s, m, g]);
    expect(approachLandM(r)).toBe(approachLand);
    expect(midRouteLandM(r)).toBe(midLand);
  });
});

describe('resultDepthSamples', () => {
  it('gives one sample per segment start and the last end with the last segment’s values', () => {
    const segments = [
      seg(0, 10, 'passable', 'clear', 4),
      seg(1, 10, 'unknown', 'unknown', null),
      seg(2, 10, 'shallow', 'shallow', 1.2),
    ];
    expect(resultDepthSamples({ segments })).toEqual([
      { lat: wp(0).lat, lon: -70, depthM: 4, verdict: 'clear' },
      { lat: wp(1).lat, lon: -70, depthM: null, verdict: 'unknown' },
      { lat: wp(2).lat, lon: -70, depthM: 1.2, verdict: 'shallow' },
      { lat: wp(3).lat, lon: -70, depthM: 1.2, verdict: 'shallow' },
    ]);
    expect(resultDepthSamples({ segments: [] })).toEqual([]);
  });
});
