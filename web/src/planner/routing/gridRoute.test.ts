// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { haversineM } from '../../core/geo';
import { buildChartGrid, cellCentre, cellsOnLine, classCosts, type ChartGrid } from './grid';
import { gridRoute } from './gridRoute';
import { noPathResult, notBuiltResult, type LegRouteResult } from './legResult';
import { area, at, boxM, gridCase, waypoint } from './testing/gridWorlds';
import type { Box } from '../tiles/types';
import type { ChartWorld } from 'testbed/charts/world';

const R = 2;

function grid(
  w: number,
  h: number,
  fields: Partial<ChartWorld>,
  requiredDepthM: number | null = R,
  complete = true,
) {
  const c = gridCase(w, h, fields, complete);
  const g = buildChartGrid(c.model, { bbox: c.bbox, requiredDepthM });
  const fine = (box: Box) => buildChartGrid(c.model, { bbox: box, requiredDepthM });
  return { ...c, grid: g, fine };
}

const deepOver = (w: number, h: number) => area([boxM(-10, -10, w + 10, h + 10)], 10, 3);
const land = (x0: number, y0: number, x1: number, y1: number) => area([boxM(x0, y0, x1, y1)], 0);

/** The test's own nearest usable cell centre of the piece holding `inPiece`. */
function nearestUsable(g: ChartGrid, from: { lat: number; lon: number }, west: boolean): number {
  const costs = classCosts(false);
  let best = Infinity;
  for (let c = 0; c < g.classes.length; c++) {
    if (!Number.isFinite(costs[g.classes[c]!]!)) continue;
    const [lon, lat] = cellCentre(g, c);
    if (lon < from.lon !== west) continue;
    best = Math.min(best, haversineM(from, { lat, lon }));
  }
  return best;
}

const kmSums = (r: LegRouteResult) => {
  const sum = (v: string) =>
    (r.segments.filter((s) => s.verdict === v).reduce((m, s) => m + s.distanceM, 0) / 1000).toFixed(
      2,
    );
  return `${sum('clear')} km charted deeper than the boat needs, ${sum('shallow')} km charted shallower, ${sum('hazard')} km with a charted danger or land, ${sum('unknown')} km with nothing charted`;
};

describe('snapping', () => {
  it('starts a waypoint on a marina’s land in the nearest connected water and draws the gap', () => {
    const { grid: g, fine } = grid(3000, 3000, {
      depthAreas: [deepOver(3000, 3000)],
      land: [land(-10, -10, 1000, 3010)],
    });
    const A = waypoint('dock', at(700, 1500), 'Dock');
    const B = waypoint('buoy', at(2500, 1500), 'Buoy');
    const log: string[] = [];
    const r = gridRoute(A, B, g, { log, fineGridFor: fine });
    const gap = nearestUsable(g, A, false);
    expect(gap).toBeGreaterThan(300);
    expect(gap).toBeLessThan(400);
    expect(log).toContain(
      `SNAPPED: the start waypoint sits on charted land; the path starts ${Math.round(gap)} m away in the nearest connected water this boat can use. The gap is drawn and marked, not routed.`,
    );
    expect(r.outcome).toBe('routed');
    expect(r.endpointGapM.start).toBeCloseTo(gap, 6);
    expect(r.endpointGapM.goal).toBe(0);
    const first = r.segments[0]!;
    expect(first.from).toBe(A);
    expect(first.distanceM).toBeCloseTo(gap, 0);
    expect([first.cellClass, first.verdict]).toEqual(['land', 'hazard']);
    expect(r.segments.slice(1).every((s) => s.verdict === 'clear')).toBe(true);
  });

  it('refuses a waypoint 6 km inland and draws nothing', () => {
    const { grid: g } = grid(15000, 3000, {
      depthAreas: [deepOver(15000, 3000)],
      land: [land(-10, -10, 12000, 3010)],
    });
    const log: string[] = [];
    const r = gridRoute(waypoint('a', at(6000, 1500)), waypoint('b', at(14000, 1500)), g, { log });
    expect(log.at(-1)).toBe(
      'NO-WATER: the start waypoint sits on charted land with no water this boat can use within 5000 m of it. No path was computed.',
    );
    expect([r.outcome, r.segments.length, r.distanceM]).toEqual(['no-path', 0, 0]);
  });

  it('says when the water near each end is not connected', () => {
    const { grid: g } = grid(20000, 3000, {
      depthAreas: [deepOver(20000, 3000)],
      land: [land(2000, -10, 14000, 3010)],
    });
    const log: string[] = [];
    const r = gridRoute(waypoint('a', at(2300, 1500)), waypoint('b', at(17000, 1500)), g, { log });
    expect(log.at(-1)).toBe(
      'the water nearest the start and the water nearest the destination are not connected by water this boat can use; no path was computed',
    );
    expect(r.outcome).toBe('no-path');
  });

  it('without a draft finds no water to use unless chartless water is allowed', () => {
    const { grid: g } = grid(3000, 3000, { depthAreas: [deepOver(3000, 3000)] }, null);
    expect(g.counts.unknown).toBe(g.cols * g.rows);
    const A = waypoint('a', at(500, 500));
    const B = waypoint('b', at(2500, 2500));
    const log: string[] = [];
    expect(gridRoute(A, B, g, { log }).outcome).toBe('no-path');
    expect(log.at(-1)).toBe(
      'NO-WATER: the start waypoint sits on unknown water with no water this boat can use within 5000 m of it. No path was computed.',
    );
    const allowed: string[] = [];
    const r = gridRoute(A, B, g, { log: allowed, allowUnsurveyed: true });
    expect(allowed[0]).toBe(
      'unsurveyed water is allowed on this search; any crossing of it is reported as such',
    );
    expect(r.outcome).toBe('routed');
    expect(r.segments.every((s) => s.verdict === 'unknown')).toBe(true);
  });
});

describe('results', () => {
  const ID = /^[a-z0-9]{10}$/;

  it('reports no stretch clear on an incomplete chart, and the km per verdict', () => {
    const { grid: g } = grid(
      3000,
      3000,
      { depthAreas: [deepOver(3000, 3000)], land: [land(1200, 1200, 1800, 1800)] },
      R,
      false,
    );
    const A = waypoint('from-id', at(500, 500), 'From');
    const B = waypoint('to-id', at(2500, 2500), 'To');
    const log: string[] = [];
    const r = gridRoute(A, B, g, { log });
    expect(r.outcome).toBe('routed');
    expect(r.chartCoverage).toBe('incomplete');
    expect(r.segments.length).toBeGreaterThan(1);
    expect(r.segments.map((s) => s.verdict)).toEqual(r.segments.map(() => 'unknown'));
    expect(r.segments.map((s) => s.cellClass)).toEqual(r.segments.map(() => 'passable'));
    expect(log.at(-1)).toBe(
      'part of the chart behind this route went unread, so no stretch of it is reported as charted deeper than the boat needs, whatever the depth areas that did arrive say',
    );
    const route = log.find((l) => l.startsWith('route: '))!;
    expect(route).toBe(
      `route: ${(r.distanceM / 1000).toFixed(2)} km over ${r.segments.length} segment(s) against a ${(r.directDistanceM / 1000).toFixed(2)} km straight line — ${kmSums(r)}`,
    );
    expect(r.waypoints[0]).toBe(A);
    expect(r.waypoints.at(-1)).toBe(B);
    for (const w of r.waypoints.slice(1, -1)) {
      expect(w.id).toMatch(ID);
      expect([w.name, w.via]).toEqual(['', 'routed']);
    }
    expect(r.distanceM).toBeCloseTo(
      r.segments.reduce((m, s) => m + s.distanceM, 0),
      6,
    );
    expect(r.distanceByVerdict.unknown).toBeCloseTo(r.distanceM, 6);
    expect([r.routedBy, r.cellM, r.bbox]).toEqual(['raster', g.cellM, g.bbox]);
    expect(r.failures).toHaveLength(1);
  });

  it('judges each segment by the worst cell on its own line', () => {
    const { grid: g } = grid(3000, 3000, {
      depthAreas: [deepOver(3000, 3000)],
      land: [land(1200, 1200, 1800, 1800)],
    });
    const r = gridRoute(waypoint('a', at(500, 500)), waypoint('b', at(2500, 2500)), g, {});
    expect(r.segments.every((s) => s.verdict === 'clear')).toBe(true);
    for (const s of r.segments) {
      const cells = cellsOnLine(g, [s.from.lon, s.from.lat], [s.to.lon, s.to.lat]);
      expect(s.cellCount).toBe(cells.length);
      expect(s.shallowestChartedDepthM).toBe(10);
      expect(s.cellsWithNoChartedDepth).toBe(0);
    }
  });

  it('gives the fixed results', () => {
    const A = waypoint('a', at(0, 0));
    const B = waypoint('b', at(3000, 4000));
    const direct = haversineM(A, B);
    const built = notBuiltResult(A, B, 2, ['x'], 'complete');
    expect(built.outcome).toBe('not-built');
    expect(built.segments).toHaveLength(1);
    expect(built.segments[0]).toMatchObject({
      from: A,
      to: B,
      verdict: 'unknown',
      cellClass: 'unknown',
    });
    expect(built.distanceM).toBeCloseTo(direct, 6);
    expect(built.distanceByVerdict.unknown).toBeCloseTo(direct, 6);
    const none = noPathResult(A, { ...B, lat: NaN }, null, [], 'incomplete');
    expect([
      none.outcome,
      none.segments,
      none.distanceM,
      none.directDistanceM,
      none.endpointGapM,
    ]).toEqual(['no-path', [], 0, 0, { start: 0, goal: 0 }]);
    const log: string[] = [];
    const { grid: g } = grid(3000, 3000, {});
    const r = gridRoute(A, { ...B, lon: Infinity }, g, { log });
    expect(r.outcome).toBe('not-built');
    expect(log).toEqual(['a waypoint could not be placed on the grid; no path was computed']);
  });
});
