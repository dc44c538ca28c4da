// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { segmentMeetsPolygon } from './testing/reference';
import { CLASS_SEVERITY, CellClass, buildChartGrid, cellOf, cellsOnLine, classCosts } from './grid';
import { searchGrid } from './searchGrid';
import { greedyChords, gridPathToPoints, simplifyDP, type ChordCheck } from './simplify';
import { area, at, boxM, gridCase } from './testing/gridWorlds';

// Points x metres east and y north on the equator, where a degree is the same both ways.
const M = 111_194.93;
const pts = (xy: [number, number][]) => xy.map(([x, y], i) => ({ i, lon: x / M, lat: y / M }));
const refusing =
  (...chords: [number, number][]): ChordCheck =>
  (i, j) =>
    !chords.some(([a, b]) => a === i && b === j);
const idx = (list: { i: number }[]) => list.map((p) => p.i);

describe('simplifyDP and greedyChords', () => {
  const bent = pts([
    [0, 0],
    [100, 10],
    [200, 0],
    [300, 80],
    [400, 0],
  ]);
  const straight = pts([
    [0, 0],
    [100, 0],
    [200, 0],
    [300, 0],
    [400, 0],
  ]);
  const all: ChordCheck = () => true;
  it.each([
    // (0,4): p3 at 80 m > T keeps 3; (0,3): p2 at 51.5 m keeps 2; (0,2): p1 at 10 m stands.
    ['a bend beyond the tolerance', bent, all, [0, 2, 3, 4]],
    // (0,2) is within T but refused: split at the middle index, 1.
    ['a refused chord within the tolerance', bent, refusing([0, 2]), [0, 1, 2, 3, 4]],
    // All offsets 0, (0,4) refused: the middle index 2, then both halves stand.
    ['a straight line with its long chord refused', straight, refusing([0, 4]), [0, 2, 4]],
    ['two points', straight.slice(0, 2), refusing([0, 1]), [0, 1]],
  ])('simplifyDP: %s', (_, points, check, kept) => {
    expect(idx(simplifyDP(points, 20, check))).toEqual(kept);
  });

  it.each([
    ['every chord passing', all, [0, 4]],
    ['(0,4) and (0,3) refused', refusing([0, 4], [0, 3]), [0, 2, 4]],
    ['every chord refused', () => false, [0, 1, 2, 3, 4]],
    ['(1,4) refused after (0,1)', refusing([0, 4], [0, 3], [0, 2], [1, 4]), [0, 1, 3, 4]],
  ] as const)('greedyChords: %s', (_, check, kept) => {
    expect(idx(greedyChords(straight, check))).toEqual(kept);
  });
});

describe('gridPathToPoints', () => {
  const SIZE = 3000;
  const shoal = boxM(1000, 1200, 2000, 1800);
  const survey = [...at(2200, -10), ...at(2600, SIZE + 10)] as [number, number, number, number];
  const { bbox, model } = gridCase(SIZE, SIZE, {
    depthAreas: [
      area([boxM(-10, -10, 2200, SIZE + 10)], 10, 3),
      area([boxM(2600, -10, SIZE + 10, SIZE + 10)], 10, 3),
      area([shoal], 1.5),
    ],
    bathy: [{ bbox: survey, w: 1, h: 1, dm: [60] }],
  });
  const grid = buildChartGrid(model, { bbox, requiredDepthM: 2 });
  // Around the shoal's south-west corner and on across the survey strip.
  const start = cellOf(grid, ...at(500, 500));
  const goal = cellOf(grid, ...at(2900, 2500));
  const path = searchGrid(grid, start, goal, classCosts(false)).path;

  it('never carries a chord into a worse cell or across the shoal', () => {
    expect(path.length).toBeGreaterThan(30);
    const log: string[] = [];
    const out = gridPathToPoints(grid, path, log);
    const half = grid.cellM / 2;
    const shrunk = boxM(1000 + half, 1200 + half, 2000 - half, 1800 - half);
    for (let i = 1; i < out.length; i++) {
      const a = out[i - 1]!;
      const b = out[i]!;
      const limit = Math.max(
        CLASS_SEVERITY[CellClass[a.cellClass]]!,
        CLASS_SEVERITY[CellClass[b.cellClass]]!,
      );
      for (const c of cellsOnLine(grid, [a.lon, a.lat], [b.lon, b.lat]))
        expect(CLASS_SEVERITY[grid.classes[c]!]).toBeLessThanOrEqual(limit);
      expect(segmentMeetsPolygon([a.lon, a.lat], [b.lon, b.lat], [shrunk])).toBe(false);
    }
    // Every change of class keeps its points: the last cell of a run and the first of the next.
    const cells = out.map((p) => p.cell);
    for (let i = 1; i < path.length; i++)
      if (grid.classes[path[i]!] !== grid.classes[path[i - 1]!]) {
        expect(cells).toContain(path[i - 1]);
        expect(cells).toContain(path[i]);
      }
    expect(out[0]!.cell).toBe(start);
    expect(out.at(-1)!.cell).toBe(goal);
    const runs = path.filter(
      (c, i) => i === 0 || grid.classes[c] !== grid.classes[path[i - 1]!],
    ).length;
    expect(runs).toBeGreaterThanOrEqual(3);
    expect(log).toEqual([
      `path: ${path.length} cell(s) → ${runs} run(s) of one class → ${out.length} waypoint(s), simplified at a 60 m tolerance (one cell), never across a change of class and never into a worse one`,
    ]);
    expect(out.length).toBeLessThan(path.length / 4);
  });
});
