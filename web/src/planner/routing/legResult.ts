// The leg result both routers return, the verdict of a cell class, and the two fixed results of
// a leg that was searched without a path or never searched at all.
import { haversineM } from '../../core/geo';
import type { RouteWaypoint } from '../route';
import type { Box, ChartFailure } from '../tiles/types';
import type { CellClassName } from './grid';

export type Verdict = 'clear' | 'shallow' | 'hazard' | 'unknown';
export type LegOutcome = 'routed' | 'no-path' | 'not-built';

export interface RouteSegment {
  from: RouteWaypoint;
  to: RouteWaypoint;
  distanceM: number;
  verdict: Verdict;
  cellClass: CellClassName;
  shallowestChartedDepthM: number | null;
  cellCount: number;
  cellsWithNoChartedDepth: number;
}

export interface LegRouteResult {
  waypoints: RouteWaypoint[];
  segments: RouteSegment[];
  outcome: LegOutcome;
  distanceM: number;
  directDistanceM: number;
  distanceByVerdict: Record<Verdict, number>;
  distanceByCellClass: Record<CellClassName, number>;
  chartCoverage: 'complete' | 'incomplete';
  endpointGapM: { start: number; goal: number };
  failures: ChartFailure[];
  bbox: Box | null;
  cellM: number | null;
  requiredDepthM: number | null;
  graphComparison: null;
  routedBy: 'graph' | 'raster';
  log: string[];
}

export function classVerdict(cls: CellClassName): Verdict {
  switch (cls) {
    case 'passable':
      return 'clear';
    case 'shallow':
      return 'shallow';
    case 'hazard':
    case 'land':
    case 'caution':
      return 'hazard';
    default:
      return 'unknown';
  }
}

export const emptyByVerdict = (): Record<Verdict, number> => ({
  clear: 0,
  shallow: 0,
  hazard: 0,
  unknown: 0,
});

export const emptyByClass = (): Record<CellClassName, number> => ({
  passable: 0,
  unknown: 0,
  shallow: 0,
  hazard: 0,
  land: 0,
  caution: 0,
  survey: 0,
});

/** Great-circle distance between the ends, 0 when either is not a finite position. */
export function directDistance(A: RouteWaypoint, B: RouteWaypoint): number {
  const finite = [A.lat, A.lon, B.lat, B.lon].every(Number.isFinite);
  return finite ? haversineM(A, B) : 0;
}

/** What a fixed result takes from the grid it was refused on. */
export interface ResultGrid {
  bbox: Box;
  cellM: number;
  failures: ChartFailure[];
}

function fixedResult(
  A: RouteWaypoint,
  B: RouteWaypoint,
  requiredDepthM: number | null,
  log: string[],
  coverage: 'complete' | 'incomplete',
  grid: ResultGrid | null,
  outcome: LegOutcome,
): LegRouteResult {
  return {
    waypoints: [A, B],
    segments: [],
    outcome,
    distanceM: 0,
    directDistanceM: directDistance(A, B),
    distanceByVerdict: emptyByVerdict(),
    distanceByCellClass: emptyByClass(),
    chartCoverage: coverage,
    endpointGapM: { start: 0, goal: 0 },
    failures: grid ? grid.failures : [],
    bbox: grid ? grid.bbox : null,
    cellM: grid ? grid.cellM : null,
    requiredDepthM,
    graphComparison: null,
    routedBy: 'raster',
    log,
  };
}

/** A search ran and found nothing: no segments, nothing drawn. */
export function noPathResult(
  A: RouteWaypoint,
  B: RouteWaypoint,
  requiredDepthM: number | null,
  log: string[],
  coverage: 'complete' | 'incomplete',
  grid: ResultGrid | null = null,
): LegRouteResult {
  return fixedResult(A, B, requiredDepthM, log, coverage, grid, 'no-path');
}

/** Nothing was searched: the straight line A–B, all of it `unknown`. */
export function notBuiltResult(
  A: RouteWaypoint,
  B: RouteWaypoint,
  requiredDepthM: number | null,
  log: string[],
  coverage: 'complete' | 'incomplete',
  grid: ResultGrid | null = null,
): LegRouteResult {
  const r = fixedResult(A, B, requiredDepthM, log, coverage, grid, 'not-built');
  const d = r.directDistanceM;
  r.segments = [
    {
      from: A,
      to: B,
      distanceM: d,
      verdict: 'unknown',
      cellClass: 'unknown',
      shallowestChartedDepthM: null,
      cellCount: 0,
      cellsWithNoChartedDepth: 0,
    },
  ];
  r.distanceM = d;
  r.distanceByVerdict.unknown = d;
  r.distanceByCellClass.unknown = d;
  return r;
}
