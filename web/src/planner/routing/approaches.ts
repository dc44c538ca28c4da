// Reading a leg result back: which segments are its shore approaches, how much charted land lies
// in them and in between, and the depth samples the route map draws.
import type { LegRouteResult, RouteSegment, Verdict } from './legResult';

// A straight approach is exactly its gap, but the two are measured apart; a millimetre of
// rounding must not swallow the next segment.
const GAP_SLACK_M = 0.001;

export interface Approaches {
  start: RouteSegment[];
  middle: RouteSegment[];
  goal: RouteSegment[];
}

export function splitApproaches(
  result: Pick<LegRouteResult, 'segments' | 'endpointGapM'>,
): Approaches {
  const segs = result.segments;
  let gap = result.endpointGapM.start;
  let i = 0;
  while (gap > GAP_SLACK_M && i < segs.length) gap -= segs[i++]!.distanceM;
  gap = result.endpointGapM.goal;
  let j = segs.length;
  while (gap > GAP_SLACK_M && j > 0) gap -= segs[--j]!.distanceM;
  return {
    start: segs.slice(0, i),
    middle: j > i ? segs.slice(i, j) : [],
    goal: segs.slice(j),
  };
}

const landM = (segs: Iterable<RouteSegment>) => {
  let m = 0;
  for (const s of segs) if (s.cellClass === 'land') m += s.distanceM;
  return m;
};

/** Metres of charted land between the two approaches. */
export const midRouteLandM = (result: Pick<LegRouteResult, 'segments' | 'endpointGapM'>): number =>
  landM(splitApproaches(result).middle);

/** Metres of charted land in the two approaches, a segment in both counted once. */
export function approachLandM(result: Pick<LegRouteResult, 'segments' | 'endpointGapM'>): number {
  const { start, goal } = splitApproaches(result);
  return landM(new Set([...start, ...goal]));
}

export interface DepthSample {
  lat: number;
  lon: number;
  depthM: number | null;
  verdict: Verdict;
}

/** One sample per segment start, and the last segment's end with that segment's values. */
export function resultDepthSamples(result: Pick<LegRouteResult, 'segments'>): DepthSample[] {
  const at = (p: { lat: number; lon: number }, s: RouteSegment): DepthSample => ({
    lat: p.lat,
    lon: p.lon,
    depthM: s.shallowestChartedDepthM,
    verdict: s.verdict,
  });
  const out = result.segments.map((s) => at(s.from, s));
  const last = result.segments.at(-1);
  if (last) out.push(at(last.to, last));
  return out;
}
