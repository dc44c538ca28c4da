// @vitest-environment node
// The search on seeded worlds of about 100 × 100 cells against a textbook Dijkstra. The
// tie-breaker is not admissible, so the bound is the Part's, not optimality.
import { describe, expect, it } from 'vitest';
import type { Pt } from 'testbed/charts/routingWorld';
import { CellClass, buildChartGrid, cellOf, classCosts, type ChartGrid } from './grid';
import { gridRoute } from './gridRoute';
import { searchGrid } from './searchGrid';
import { seededRandom } from '../../test/seededRandom';
import { area, at, boxM, gridCase, waypoint } from './testing/gridWorlds';
import { referenceGridPath } from './testing/reference';

const SIZE = 6000;
const R = 2;
const deep = area([boxM(-10, -10, SIZE + 10, SIZE + 10)], 10, 3);

interface World {
  name: string;
  land: Pt[][];
  A: Pt;
  B: Pt;
  optimal?: boolean;
}

function worlds(): World[] {
  const next = seededRandom(126);
  const islands: Pt[][] = [];
  while (islands.length < 14) {
    const x = 800 + next() * 4000;
    const y = 300 + next() * 5000;
    const w = 150 + next() * 500;
    const h = 150 + next() * 500;
    islands.push(boxM(x, y, x + w, y + h));
  }
  const maze: Pt[][] = [];
  for (let k = 1; k <= 4; k++) {
    const y = k * 1200 - 50;
    maze.push(k % 2 ? boxM(-10, y, 5000, y + 100) : boxM(1000, y, SIZE + 10, y + 100));
  }
  return [
    { name: 'open water', land: [], A: at(300, 500), B: at(5700, 5300), optimal: true },
    { name: 'seeded islands', land: islands, A: at(300, 3000), B: at(5700, 3100) },
    {
      name: 'a wall with one gap',
      land: [boxM(2950, -10, 3050, 2600), boxM(2950, 2800, 3050, SIZE + 10)],
      A: at(500, 5500),
      B: at(5500, 500),
    },
    { name: 'a maze', land: maze, A: at(300, 300), B: at(300, 5700) },
  ];
}

function gridOf(w: World): ChartGrid {
  const { bbox, model } = gridCase(SIZE, SIZE, {
    depthAreas: [deep],
    land: w.land.map((r) => area([r], 0)),
  });
  return buildChartGrid(model, { bbox, requiredDepthM: R });
}

describe('searchGrid', () => {
  const costs = classCosts(false);
  for (const w of worlds())
    it(`${w.name}: a usable 8-connected path, within 2 % of the reference's cost`, () => {
      const g = gridOf(w);
      expect(g.cols * g.rows).toBeGreaterThan(9000);
      const start = cellOf(g, ...w.A);
      const goal = cellOf(g, ...w.B);
      const ours = searchGrid(g, start, goal, costs);
      const ref = referenceGridPath(g, start, goal, Array.from(costs));
      expect(ref).not.toBeNull();
      expect(ours.path[0]).toBe(start);
      expect(ours.path.at(-1)).toBe(goal);
      const usable = (c: number) => Number.isFinite(costs[g.classes[c]!]!);
      let walked = 0;
      for (let i = 0; i < ours.path.length; i++) {
        const c = ours.path[i]!;
        expect(usable(c)).toBe(true);
        if (!i) continue;
        const p = ours.path[i - 1]!;
        const [pr, pc, r, cc] = [
          Math.floor(p / g.cols),
          p % g.cols,
          Math.floor(c / g.cols),
          c % g.cols,
        ];
        expect(Math.max(Math.abs(pr - r), Math.abs(pc - cc))).toBe(1);
        const diagonal = pr !== r && pc !== cc;
        if (diagonal) expect(usable(pr * g.cols + cc) || usable(r * g.cols + pc)).toBe(true);
        walked += costs[g.classes[c]!]! * g.cellM * (diagonal ? Math.SQRT2 : 1);
      }
      expect(ours.costM).toBeCloseTo(walked, 6);
      expect(ours.costM).toBeGreaterThanOrEqual(ref!.cost - 1e-6);
      expect(ours.costM).toBeLessThanOrEqual(ref!.cost * 1.02);
      if (w.optimal) expect(ours.costM).toBeCloseTo(ref!.cost, 6);
    });

  it('gives the one cell for a start on the goal, and nothing across a closed wall', () => {
    const g = gridOf({
      name: 'closed',
      land: [boxM(2950, -10, 3050, SIZE + 10)],
      A: at(0, 0),
      B: at(0, 0),
    });
    const a = cellOf(g, ...at(500, 500));
    expect(searchGrid(g, a, a, costs)).toEqual({ path: [a], expansions: 0, costM: 0 });
    const none = searchGrid(g, a, cellOf(g, ...at(5500, 500)), costs);
    expect(none.path).toEqual([]);
    expect(none.expansions).toBeGreaterThan(4000);
  });

  it('lets no diagonal slip between two impassable cells', () => {
    // 3 × 3 cells: land at (1,0) and (0,1); the only way from (0,0) to (1,1) is that diagonal.
    const classes = new Uint8Array([0, 4, 0, 4, 0, 0, 0, 0, 0]);
    const g = { cols: 3, rows: 3, cellM: 60, classes };
    expect(searchGrid(g, 0, 4, costs).path).toEqual([]);
    classes[1] = CellClass.passable;
    expect(searchGrid(g, 0, 4, costs).path).toEqual([0, 4]);
  });
});

describe('gridRoute search texts', () => {
  it('logs the expansions and the path length', () => {
    const w = worlds()[2]!;
    const log: string[] = [];
    gridRoute(waypoint('a', w.A), waypoint('b', w.B), gridOf(w), { log });
    expect(log.find((l) => l.startsWith('search: '))).toMatch(
      /^search: \d+ cell\(s\) expanded, \d+ cell\(s\) on the path$/,
    );
  });

  it('stops at the expansion cap and says it is not a finding', () => {
    const w = worlds()[3]!;
    const log: string[] = [];
    const r = gridRoute(waypoint('a', w.A), waypoint('b', w.B), gridOf(w), {
      log,
      maxExpansions: 100,
    });
    expect(r.outcome).toBe('no-path');
    expect(r.segments).toEqual([]);
    expect(log).toContain('search: 100 cell(s) expanded, 0 cell(s) on the path');
    expect(log.at(-1)).toBe(
      'CAPPED: the search hit its 100-expansion limit before reaching the destination, so it stopped looking. No path was computed and nothing is drawn as one — this is not a finding that no route exists.',
    );
  });

  it('says when no route exists inside the area', () => {
    const w: World = {
      name: 'closed',
      land: [boxM(2950, -10, 3050, SIZE + 10)],
      A: at(500, 500),
      B: at(5500, 500),
    };
    const log: string[] = [];
    const g = gridOf(w);
    gridRoute(waypoint('a', w.A), waypoint('b', w.B), g, { log });
    expect(log.at(-1)).toMatch(
      /^no route found through charted, deep-enough water inside this area — \d+ cell\(s\) were examined\. Nothing is drawn as a path\.$/,
    );
  });
});
