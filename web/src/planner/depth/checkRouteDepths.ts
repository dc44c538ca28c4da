// The depth check of a route: samples every step along it, their charted depths, the charted
// dangers near them, verdicts per sample and per leg, and the counts the card reports. Nothing
// is `clear` unless a chart says so: a gap, a failed lookup or an unanswered danger query turns
// it into `unknown`.
import { haversineM, type LatLon } from '../../core/geo';
import { depthVerdict, requiredDepthM, worstVerdict, type DepthVerdict } from '../plannerSettings';
import { densifyRoute, type RouteWaypoint, type TripRoute } from '../route';
import { distanceToRoute } from '../tiles/encReaders';
import {
  M_PER_DEG_LAT,
  mPerDegLon,
  pointInRings,
  ringsBox,
  type ChartedDanger,
  type Point,
} from '../tiles';
import { message } from '../tiles/tileSource';
import { positionKey, type BatchSampler, type DepthAnswer, type PointSampler } from './encRequests';
import { CORRIDOR_M, type HazardCorridorAnswer, type HazardSource } from './hazardCorridor';

export const DEFAULT_STEP_M = 100;

export interface DepthSample {
  lat: number;
  lon: number;
  depthM: number | null;
  verdict: DepthVerdict;
}

export interface AttributedHazard {
  hazard: ChartedDanger;
  sampleIndex: number;
  legIndex: number;
  sampleDistanceM: number;
}

export interface HazardCheck {
  coverage: 'not-checked' | 'complete' | 'incomplete';
  hazards: AttributedHazard[];
  chartedDangerCount: number;
  unknownDepthCount: number;
  shoalerThanAreaCount: number;
  shoalerThanRequiredCount: number;
  droppedHazardCount: number;
  unansweredQueryCount: number;
  corridorM: number;
  degradedSampleCount: number;
}

export interface DepthCheckLeg {
  legIndex: number;
  from: RouteWaypoint;
  to: RouteWaypoint;
  /** Indices into `samples`; a sample at a waypoint belongs to both legs that meet there. */
  samples: number[];
  verdict: DepthVerdict;
  hazards: AttributedHazard[];
}

export interface DepthCheckResult {
  draftM: number | null;
  keelClearanceM: number | null;
  requiredDepthM: number | null;
  samples: DepthSample[];
  verdict: DepthVerdict;
  counts: Record<DepthVerdict, number>;
  shallowestChartedM: number | null;
  chartedPointCount: number;
  noDataPointCount: number;
  failedPointCount: number;
  /** Charted samples no deeper than the required depth, whatever else marks them. */
  shallowerPointCount: number;
  requestedStepM: number;
  sampledStepM: number | null;
  maxSampleGapM: number | null;
  stepDegradationRatio: number | null;
  hazardCheck: HazardCheck;
  legs: DepthCheckLeg[];
  /** The danger lookup's log, one plain sentence a line. */
  log: string[];
}

export interface CheckRouteDepthsOptions {
  draftM: number | null | undefined;
  keelClearanceM: number | null | undefined;
  stepM?: number;
  sampler?: PointSampler;
  batchSampler?: BatchSampler;
  hazardSource?: HazardSource;
}

const isObj = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === 'object' && !Array.isArray(v);
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

const failedAnswer = (error: string): DepthAnswer => ({ depthM: null, failed: true, error });

function readAnswer(a: unknown): DepthAnswer {
  if (!isObj(a) || a.failed !== false)
    return failedAnswer(isObj(a) && typeof a.error === 'string' ? a.error : 'no answer');
  return {
    depthM: typeof a.depthM === 'number' && Number.isFinite(a.depthM) ? a.depthM : null,
    failed: false,
  };
}

/** The depth answer of every sample: the batch once for the distinct positions, else points. */
async function sampleDepths(
  samples: readonly LatLon[],
  sampler: PointSampler | undefined,
  batchSampler: BatchSampler | undefined,
): Promise<DepthAnswer[]> {
  const byKey = new Map<string, DepthAnswer>();
  if (batchSampler) {
    const distinct = new Map<string, LatLon>();
    for (const s of samples) distinct.set(positionKey(s.lat, s.lon), s);
    const keys = [...distinct.keys()];
    let got: unknown;
    try {
      got = await batchSampler([...distinct.values()]);
    } catch (e) {
      got = failedAnswer(message(e));
    }
    const whole = Array.isArray(got) && got.length === keys.length;
    const error = isObj(got) && typeof got.error === 'string' ? got.error : 'no answer';
    keys.forEach((k, i) => {
      // A failed batch answer stays failed: the point sampler is for what the batch was not asked.
      byKey.set(k, whole ? readAnswer((got as unknown[])[i]) : failedAnswer(error));
    });
  }
  const out: DepthAnswer[] = [];
  for (const s of samples) {
    const k = positionKey(s.lat, s.lon);
    let a = byKey.get(k);
    if (!a) {
      if (!sampler) a = failedAnswer('no depth source');
      else {
        try {
          const d = await sampler(s.lat, s.lon);
          a = { depthM: typeof d === 'number' && Number.isFinite(d) ? d : null, failed: false };
        } catch (e) {
          a = failedAnswer(message(e));
        }
      }
      byKey.set(k, a);
    }
    out.push(a);
  }
  return out;
}

interface Marker {
  lat: number;
  lon: number;
  geometryKind?: string;
  vertices?: Point[];
  parts?: Point[][];
}

/**
 * The samples a danger marks: those within the corridor of its point, or, for a line or area
 * with several vertices, within the corridor of any of its segments or inside its rings.
 */
function markedBy(d: Marker, samples: readonly LatLon[], corridorM: number): number[] {
  const parts = d.parts?.length ? d.parts : d.vertices && d.vertices.length > 1 ? [d.vertices] : [];
  // Samples beyond the danger's box widened by the corridor cannot be near it.
  const box = ringsBox(parts.length ? parts : [[[d.lon, d.lat]]]);
  const dLat = (corridorM * 1.01) / M_PER_DEG_LAT;
  const dLon =
    (corridorM * 1.01) / mPerDegLon(Math.max(Math.abs(box.minLat), Math.abs(box.maxLat)));
  const out: number[] = [];
  samples.forEach((s, i) => {
    if (
      s.lat < box.minLat - dLat ||
      s.lat > box.maxLat + dLat ||
      s.lon < box.minLon - dLon ||
      s.lon > box.maxLon + dLon
    )
      return;
    if (!parts.length) {
      if (haversineM(s, d) <= corridorM) out.push(i);
      return;
    }
    if (d.geometryKind === 'area' && pointInRings(s.lon, s.lat, parts)) {
      out.push(i);
      return;
    }
    const near = parts.some(
      (part) =>
        distanceToRoute(
          s,
          part.map(([lon, lat]) => ({ lat, lon })),
        ) <= corridorM,
    );
    if (near) out.push(i);
  });
  return out;
}

function nearestSample(
  p: LatLon,
  samples: readonly LatLon[],
): { index: number; distanceM: number } {
  let index = 0;
  let distanceM = Infinity;
  samples.forEach((s, i) => {
    const d = haversineM(p, s);
    if (d < distanceM) {
      distanceM = d;
      index = i;
    }
  });
  return { index, distanceM };
}

export async function checkRouteDepths(
  route: TripRoute,
  options: CheckRouteDepthsOptions,
): Promise<DepthCheckResult | null> {
  const stepM = options.stepM ?? DEFAULT_STEP_M;
  const points = densifyRoute(route, stepM);
  if (!points.length) return null;
  const draftM =
    typeof options.draftM === 'number' && Number.isFinite(options.draftM) && options.draftM > 0
      ? options.draftM
      : null;
  const clearance = options.keelClearanceM;
  const keelClearanceM =
    typeof clearance === 'number' && Number.isFinite(clearance) && clearance >= 0
      ? clearance
      : null;
  const required = requiredDepthM(draftM, keelClearanceM);

  const answers = await sampleDepths(points, options.sampler, options.batchSampler);
  const samples: DepthSample[] = points.map((p, i) => {
    const depthM = (answers[i] as DepthAnswer).depthM;
    return {
      lat: p.lat,
      lon: p.lon,
      depthM,
      verdict: depthVerdict(depthM, draftM, keelClearanceM),
    };
  });
  let chartedPointCount = 0;
  let failedPointCount = 0;
  let noDataPointCount = 0;
  let shallowestChartedM: number | null = null;
  for (const [i, s] of samples.entries()) {
    if (s.depthM !== null) {
      chartedPointCount += 1;
      if (shallowestChartedM === null || s.depthM < shallowestChartedM)
        shallowestChartedM = s.depthM;
    } else if ((answers[i] as DepthAnswer).failed) failedPointCount += 1;
    else noDataPointCount += 1;
  }
  const shallowerPointCount = samples.filter(
    (s) => s.depthM !== null && depthVerdict(s.depthM, draftM, keelClearanceM) === 'shallow',
  ).length;

  // Charted dangers.
  const hazardCheck: HazardCheck = {
    coverage: 'not-checked',
    hazards: [],
    chartedDangerCount: 0,
    unknownDepthCount: 0,
    shoalerThanAreaCount: 0,
    shoalerThanRequiredCount: 0,
    droppedHazardCount: 0,
    unansweredQueryCount: 0,
    corridorM: CORRIDOR_M,
    degradedSampleCount: 0,
  };
  let log: string[] = [];
  let answer: HazardCorridorAnswer | null = null;
  if (options.hazardSource) {
    try {
      const got: unknown = await options.hazardSource(points, { referenceDepthM: required });
      if (isObj(got) && Array.isArray(got.hazards)) answer = got as unknown as HazardCorridorAnswer;
    } catch {
      answer = null;
    }
    if (!answer) {
      hazardCheck.coverage = 'incomplete';
      hazardCheck.unansweredQueryCount = 1;
    }
  }
  if (answer) {
    const corridorM = answer.corridorM > 0 ? answer.corridorM : CORRIDOR_M;
    hazardCheck.corridorM = corridorM;
    const listed = answer.hazards.filter(isObj) as unknown as ChartedDanger[];
    for (const h of listed) {
      const near = nearestSample(h, points);
      hazardCheck.hazards.push({
        hazard: h,
        sampleIndex: near.index,
        legIndex: 0,
        sampleDistanceM: near.distanceM,
      });
    }
    // Every danger found marks, not only the listed ones.
    const markers: Marker[] = Array.isArray(answer.found)
      ? (answer.found.filter(isObj) as unknown as Marker[])
      : listed;
    const marked = new Set<number>();
    for (const d of markers) {
      if (!Number.isFinite(d.lat) || !Number.isFinite(d.lon)) continue;
      marked.add(nearestSample(d, points).index);
      for (const i of markedBy(d, points, corridorM)) marked.add(i);
    }
    for (const i of marked) (samples[i] as DepthSample).verdict = 'hazard';
    hazardCheck.coverage = answer.complete === true ? 'complete' : 'incomplete';
    const c = isObj(answer.counts) ? answer.counts : ({} as Record<string, unknown>);
    hazardCheck.chartedDangerCount = num(c.total);
    hazardCheck.unknownDepthCount = num(c.unknownDepth);
    hazardCheck.shoalerThanAreaCount = num(c.shoalerThanArea);
    hazardCheck.shoalerThanRequiredCount = num(c.shoalerThanReference);
    hazardCheck.droppedHazardCount = num(isObj(answer.dropped) ? answer.dropped.total : 0);
    hazardCheck.unansweredQueryCount = Array.isArray(answer.failures) ? answer.failures.length : 0;
    log = Array.isArray(answer.log) ? answer.log.filter((l) => typeof l === 'string') : [];
  }
  // Dangers not looked up (or not completely): no sample is known to be free of them.
  if (hazardCheck.coverage !== 'complete')
    for (const s of samples)
      if (s.verdict === 'clear') {
        s.verdict = 'unknown';
        hazardCheck.degradedSampleCount += 1;
      }

  // Spacing actually used.
  let sampledStepM: number | null = null;
  let maxSampleGapM: number | null = null;
  if (points.length > 1) {
    let sum = 0;
    let max = 0;
    for (let i = 1; i < points.length; i++) {
      const d = haversineM(points[i - 1] as LatLon, points[i] as LatLon);
      sum += d;
      if (d > max) max = d;
    }
    sampledStepM = sum / (points.length - 1);
    maxSampleGapM = max;
  }
  const stepDegradationRatio = sampledStepM !== null && stepM > 0 ? sampledStepM / stepM : null;

  // Legs: the walk moves on at each leg's end, whose sample belongs to both legs.
  const wps = route.waypoints;
  const legs: DepthCheckLeg[] = [];
  for (let i = 1; i < wps.length; i++)
    legs.push({
      legIndex: i - 1,
      from: wps[i - 1] as RouteWaypoint,
      to: wps[i] as RouteWaypoint,
      samples: [],
      verdict: 'unknown',
      hazards: [],
    });
  const legOfSample: number[] = [];
  if (legs.length) {
    let cur = 0;
    samples.forEach((s, i) => {
      const leg = legs[cur] as DepthCheckLeg;
      leg.samples.push(i);
      legOfSample[i] = cur;
      if (
        i > 0 &&
        cur < legs.length - 1 &&
        positionKey(s.lat, s.lon) === positionKey(leg.to.lat, leg.to.lon)
      ) {
        cur += 1;
        (legs[cur] as DepthCheckLeg).samples.push(i);
      }
    });
    for (const leg of legs)
      leg.verdict = worstVerdict(leg.samples.map((i) => (samples[i] as DepthSample).verdict));
    for (const h of hazardCheck.hazards) {
      h.legIndex = legOfSample[h.sampleIndex] ?? 0;
      (legs[h.legIndex] as DepthCheckLeg).hazards.push(h);
    }
  }

  const counts: Record<DepthVerdict, number> = { clear: 0, shallow: 0, hazard: 0, unknown: 0 };
  for (const s of samples) counts[s.verdict] += 1;
  return {
    draftM,
    keelClearanceM,
    requiredDepthM: required,
    samples,
    verdict: worstVerdict(samples.map((s) => s.verdict)),
    counts,
    shallowestChartedM,
    chartedPointCount,
    noDataPointCount,
    failedPointCount,
    shallowerPointCount,
    requestedStepM: stepM,
    sampledStepM,
    maxSampleGapM,
    stepDegradationRatio,
    hazardCheck,
    legs,
    log,
  };
}
