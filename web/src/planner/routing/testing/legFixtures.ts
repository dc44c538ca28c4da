// Hand-built leg results for the joining and report cases: segments of known metres, verdicts
// and classes along a line of made-up positions, so every total is known in advance.
import type { RouteWaypoint } from '../../route';
import type { Box } from '../../tiles/types';
import type { CellClassName } from '../grid';
import {
  classVerdict,
  emptyByClass,
  emptyByVerdict,
  type LegRouteResult,
  type RouteSegment,
  type Verdict,
} from '../legResult';
import { planFromLegs, type AutoRoutePlan } from '../autoRoute';

export const place = (id: string, name = id, lat = 44, lon = -83): RouteWaypoint => ({
  id,
  name,
  lat,
  lon,
  via: 'placed',
});

export interface SegmentSpec {
  m: number;
  cls?: CellClassName;
  verdict?: Verdict;
}

export interface LegSpec {
  from?: RouteWaypoint;
  to?: RouteWaypoint;
  segments?: SegmentSpec[];
  outcome?: LegRouteResult['outcome'];
  routedBy?: LegRouteResult['routedBy'];
  gaps?: { start?: number; goal?: number };
  directM?: number;
  coverage?: LegRouteResult['chartCoverage'];
  bbox?: Box | null;
  cellM?: number | null;
  log?: string[];
}

let serial = 0;

/** A leg result whose waypoints run from `from` through one turn per segment to `to`. */
export function legResult(spec: LegSpec = {}): LegRouteResult {
  const from = spec.from ?? place('a');
  const to = spec.to ?? place('b');
  const specs = spec.segments ?? [{ m: 1000 }];
  const turns = specs
    .slice(0, -1)
    .map((_, i): RouteWaypoint => ({ ...place(`t${++serial}`, ''), lat: from.lat + i * 0.001 }));
  const points = specs.length ? [from, ...turns, to] : [from, to];
  const segments: RouteSegment[] = specs.map((s, i) => {
    const cls = s.cls ?? 'passable';
    return {
      from: points[i]!,
      to: points[i + 1]!,
      distanceM: s.m,
      cellClass: cls,
      verdict: s.verdict ?? classVerdict(cls),
      shallowestChartedDepthM: null,
      cellCount: 1,
      cellsWithNoChartedDepth: 0,
    };
  });
  const byVerdict = emptyByVerdict();
  const byClass = emptyByClass();
  let total = 0;
  for (const s of segments) {
    byVerdict[s.verdict] += s.distanceM;
    byClass[s.cellClass] += s.distanceM;
    total += s.distanceM;
  }
  return {
    waypoints: points,
    segments,
    outcome: spec.outcome ?? 'routed',
    distanceM: total,
    directDistanceM: spec.directM ?? total,
    distanceByVerdict: byVerdict,
    distanceByCellClass: byClass,
    chartCoverage: spec.coverage ?? 'complete',
    endpointGapM: { start: spec.gaps?.start ?? 0, goal: spec.gaps?.goal ?? 0 },
    failures: [],
    bbox: spec.bbox === undefined ? null : spec.bbox,
    cellM: spec.cellM === undefined ? null : spec.cellM,
    requiredDepthM: 2,
    graphComparison: null,
    routedBy: spec.routedBy ?? 'graph',
    log: spec.log ?? [],
  };
}

/** A plan as `autoRoute` assembles it, from leg results already made. */
export const planOf = (results: LegRouteResult[]): AutoRoutePlan =>
  planFromLegs([results[0]!.waypoints[0]!, ...results.map((r) => r.waypoints.at(-1)!)], results);
