// Auto-routing across the placed waypoints: one leg after another, joined into one plan only when
// every leg has a usable path. A failed leg is a refusal on the plan, never an exception.
import type { RouteWaypoint } from '../route';
import { defaultTileSource, type TileSource } from '../tiles/tileSource';
import type { Box } from '../tiles/types';
import { midRouteLandM, splitApproaches } from './approaches';
import { emptyByClass, emptyByVerdict, type LegRouteResult, type Verdict } from './legResult';
import { planLeg, type PlanLegOptions } from './planLeg';

export type LegRefusal = 'no-path' | 'crosses-land';

export interface AutoRouteLeg {
  from: RouteWaypoint;
  to: RouteWaypoint;
  result: LegRouteResult;
  /** Metres of `land` class outside the two shore approaches. */
  midRouteLandM: number;
  refusal: LegRefusal | null;
}

export interface AutoRoutePlan {
  legs: AutoRouteLeg[];
  failedLegs: AutoRouteLeg[];
  routers: LegRouteResult['routedBy'][];
  combined: LegRouteResult | null;
}

export type AutoRouteOptions = Pick<
  PlanLegOptions,
  'draftM' | 'keelClearanceM' | 'allowUnsurveyed' | 'routingModel' | 'idMaker' | 'waterModelFor'
>;

export interface AutoRouteProgress {
  /** 1-based leg being planned. */
  leg: number;
  legs: number;
  /** Requests finished so far, over the whole run. */
  requests: number;
}

export interface AutoRouteRun {
  source?: TileSource;
  onProgress?: (p: AutoRouteProgress) => void;
}

/** More middle land than this refuses a routed leg. */
export const MID_ROUTE_LAND_LIMIT_M = 10;

export function legRefusal(result: LegRouteResult): LegRefusal | null {
  if (result.outcome !== 'routed') return 'no-path';
  return midRouteLandM(result) > MID_ROUTE_LAND_LIMIT_M ? 'crosses-land' : null;
}

/** The source with every finished request (answered or failed) counted. */
export function countingSource(
  inner: TileSource,
  onFinished?: (count: number) => void,
): TileSource & { readonly count: number } {
  let count = 0;
  const done = () => {
    count++;
    onFinished?.(count);
  };
  const counted = <T>(p: Promise<T>) => p.finally(done);
  return {
    base: inner.base,
    encBase: inner.encBase,
    get count() {
      return count;
    },
    fetchText: (url, init) => counted(inner.fetchText(url, init)),
    fetchBytes: (url, init) => counted(inner.fetchBytes(url, init)),
  };
}

export async function autoRoute(
  places: readonly RouteWaypoint[],
  options: AutoRouteOptions,
  run: AutoRouteRun = {},
): Promise<AutoRoutePlan | null> {
  if (places.length < 2) return null;
  const legCount = places.length - 1;
  let leg = 1;
  const report = (requests: number) =>
    run.onProgress?.({ leg: Math.min(leg, legCount), legs: legCount, requests });
  const source = countingSource(run.source ?? defaultTileSource(), report);
  const legOptions: PlanLegOptions = { ...options, keelClearanceM: options.keelClearanceM ?? 0 };
  const results: LegRouteResult[] = [];
  for (; leg <= legCount; leg++) {
    report(source.count);
    results.push(await planLeg(places[leg - 1]!, places[leg]!, legOptions, source));
  }
  return planFromLegs(places, results);
}

/** The plan of leg results already made, one per pair of consecutive places. */
export function planFromLegs(
  places: readonly RouteWaypoint[],
  results: readonly LegRouteResult[],
): AutoRoutePlan {
  const legs: AutoRouteLeg[] = results.map((result, i) => ({
    from: places[i]!,
    to: places[i + 1]!,
    result,
    midRouteLandM: midRouteLandM(result),
    refusal: legRefusal(result),
  }));
  const failedLegs = legs.filter((l) => l.refusal !== null);
  const routers: LegRouteResult['routedBy'][] = [];
  for (const l of legs) if (!routers.includes(l.result.routedBy)) routers.push(l.result.routedBy);
  const joined = failedLegs.length ? null : combineLegResults(results);
  return { legs, failedLegs, routers, combined: joined ? markOrigins(joined, places) : null };
}

/** A waypoint in a log line: its trimmed name, else its position. */
export function waypointLabel(w: RouteWaypoint, decimals = 4): string {
  const name = w.name.trim();
  return name || `${w.lat.toFixed(decimals)}, ${w.lon.toFixed(decimals)}`;
}

function unionBox(boxes: (Box | null)[]): Box | null {
  let out: Box | null = null;
  for (const b of boxes) {
    if (!b) continue;
    out = out
      ? {
          minLat: Math.min(out.minLat, b.minLat),
          minLon: Math.min(out.minLon, b.minLon),
          maxLat: Math.max(out.maxLat, b.maxLat),
          maxLon: Math.max(out.maxLon, b.maxLon),
        }
      : { ...b };
  }
  return out;
}

export function combineLegResults(results: readonly LegRouteResult[]): LegRouteResult | null {
  const first = results[0];
  const last = results.at(-1);
  if (!first || !last) return null;
  if (results.length === 1) return first;

  const waypoints: RouteWaypoint[] = [];
  for (const r of results)
    for (const w of r.waypoints) if (waypoints.at(-1)?.id !== w.id) waypoints.push(w);

  const distanceByVerdict = emptyByVerdict();
  const distanceByCellClass = emptyByClass();
  let distanceM = 0;
  let directDistanceM = 0;
  let graphM = 0;
  let rasterM = 0;
  for (const r of results) {
    distanceM += r.distanceM;
    directDistanceM += r.directDistanceM;
    for (const v of Object.keys(distanceByVerdict) as Verdict[])
      distanceByVerdict[v] += r.distanceByVerdict[v];
    for (const c of Object.keys(distanceByCellClass) as (keyof typeof distanceByCellClass)[])
      distanceByCellClass[c] += r.distanceByCellClass[c];
    if (r.routedBy === 'graph') graphM += r.distanceM;
    else rasterM += r.distanceM;
  }

  const cells = results.map((r) => r.cellM);
  const log: string[] = [];
  results.forEach((r, i) => {
    const a = r.waypoints[0];
    const b = r.waypoints.at(-1);
    const ends = a && b ? `${waypointLabel(a)} → ${waypointLabel(b)}` : '';
    log.push(`── leg ${i + 1} of ${results.length}: ${ends} (${r.routedBy})`, ...r.log);
  });

  return {
    waypoints,
    segments: results.flatMap((r) => r.segments),
    outcome: 'routed',
    distanceM,
    directDistanceM,
    distanceByVerdict,
    distanceByCellClass,
    chartCoverage: results.some((r) => r.chartCoverage === 'incomplete')
      ? 'incomplete'
      : first.chartCoverage,
    endpointGapM: { start: first.endpointGapM.start, goal: last.endpointGapM.goal },
    failures: results.flatMap((r) => r.failures),
    bbox: unionBox(results.map((r) => r.bbox)),
    cellM: cells.some((c) => c === null) ? null : Math.max(...(cells as number[])),
    requiredDepthM: first.requiredDepthM,
    graphComparison: null,
    routedBy: graphM > rasterM ? 'graph' : 'raster',
    log,
  };
}

export function markOrigins(
  result: LegRouteResult,
  places: readonly RouteWaypoint[],
): LegRouteResult {
  const placed = new Set(places.map((p) => p.id));
  return {
    ...result,
    waypoints: result.waypoints.map((w) => ({
      ...w,
      via: placed.has(w.id) ? 'placed' : 'routed',
    })),
  };
}

export interface InteriorStops {
  stops: number;
  metres: number;
  landM: number;
}

const landIn = (segs: { cellClass: string; distanceM: number }[]) =>
  segs.reduce((m, s) => (s.cellClass === 'land' ? m + s.distanceM : m), 0);

/** The approaches at the joins between consecutive legs, where a stop is off the network. */
export function interiorStops(plan: Pick<AutoRoutePlan, 'legs'>): InteriorStops {
  const out: InteriorStops = { stops: 0, metres: 0, landM: 0 };
  for (let i = 1; i < plan.legs.length; i++) {
    const a = plan.legs[i - 1]!.result;
    const b = plan.legs[i]!.result;
    if (a.endpointGapM.goal > 0 || b.endpointGapM.start > 0) out.stops++;
    out.metres += a.endpointGapM.goal + b.endpointGapM.start;
    out.landM += landIn(splitApproaches(a).goal) + landIn(splitApproaches(b).start);
  }
  return out;
}
