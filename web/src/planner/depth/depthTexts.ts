// Every text of the depth check's card: the source and danger notes, and the sentences built
// from a result. Depths are written in the planner's depth unit by `formatDepth`.
import { formatDepth } from '../plannerFormat';
import type { DepthUnit } from '../plannerSettings';
import type { BathySurveyResult } from './bathySurveyCheck';
import type { DepthCheckResult } from './checkRouteDepths';
import { declaredAccuracy, zocBand, type SurveyQualityAnswer } from './surveyQuality';

export const ENC_DEPTH_SOURCE_INFO = Object.freeze({
  name: 'NOAA ENC Direct to GIS',
  attribution: 'Depth areas from NOAA Electronic Navigational Chart data (ENC Direct to GIS).',
  caution:
    'NOAA states this data is not intended for navigational purposes and is in a format not certified for navigation. It is not a chart and is not a substitute for one.',
  coverage: 'United States charted waters only. No coverage inland or outside US waters.',
  datum: 'Depths are below chart datum and do not account for tide.',
});

export const HAZARD_NOTES = Object.freeze({
  attribution:
    'Charted dangers (wrecks, underwater rocks and obstructions) from NOAA Electronic Navigational Chart data (ENC Direct to GIS).',
  notes: Object.freeze([
    'Most charted underwater rocks and wrecks record no depth at all. The chart marks that something is there without recording how much water is over it.',
    'A charted danger is recorded as a single point even when the real feature is much larger, so its true extent may reach beyond the position shown.',
    'A danger absent from the chart may still be there. This is a record of what was charted, not a survey.',
  ] as const),
});

export const DEPTH_CARD_TITLE = 'Charted depth along the route';
export const CHECK_BUTTON = 'Check charted depths';
export const CHECKING = 'Checking…';

/** The service note, its bold part between the two others. */
export const SERVICE_NOTE = Object.freeze({
  before: 'This check queries NOAA’s point-lookup chart service, which covers ',
  bold: 'US coastal waters only',
  after:
    ' — it has no data for inland lakes, waters outside the US, or (a gap in NOAA’s service, not in the charts) the open Great Lakes beyond their harbours. On such a route the check can only report that nothing is known — a fact about that service, not about the water. The auto-router reads the Great Lakes charts directly and is not limited this way.',
});

export const NO_DRAFT_HINT =
  'Set your boat’s draft in Trip Settings first — the button is at the top of this page. Without a draft there is nothing to compare charted depths against.';
export const FEW_WAYPOINTS_HINT = 'Add at least two waypoints to have a route to check.';

export function errorLine(msg: string | null | undefined): string {
  return msg
    ? `Couldn’t reach the depth source, so nothing was checked: ${msg}`
    : 'The depth source could not be reached.';
}

export const FOOTER = [
  ENC_DEPTH_SOURCE_INFO.attribution,
  HAZARD_NOTES.attribution,
  ENC_DEPTH_SOURCE_INFO.caution,
  ENC_DEPTH_SOURCE_INFO.coverage,
  ENC_DEPTH_SOURCE_INFO.datum,
].join(' ');

export const NO_DATA_NOTE =
  'Where there was no chart data, nothing is known about the depth — that is not the same as finding it deep enough.';

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function headline(r: DepthCheckResult, unit: DepthUnit): string {
  const R = formatDepth(r.requiredDepthM, unit);
  switch (r.verdict) {
    case 'hazard':
      return 'The chart records a wreck, rock or obstruction on part of this route.';
    case 'shallow':
      return `Charted depths less than the ${R} you need on part of this route.`;
    case 'clear':
      return `Every point checked was charted deeper than the ${R} you need.`;
    default:
      return r.samples.some((s) => s.verdict === 'clear')
        ? 'Part of this route could not be checked against charted depths.'
        : 'This route could not be checked against charted depths.';
  }
}

export function spacingLine(r: DepthCheckResult): string | null {
  if (r.sampledStepM === null) return null;
  const coarse =
    r.sampledStepM > 1.5 * r.requestedStepM
      ? ` — coarser than the ${r.requestedStepM} m this check asks for, because the route is long enough to reach the sampling limit`
      : '';
  return `Checked about every ${Math.round(r.sampledStepM)} m along the route${coarse}. Anything narrower than that can lie between two checked points.`;
}

export function countsLine(r: DepthCheckResult, unit: DepthUnit): string {
  let s = `${r.chartedPointCount} of ${r.samples.length} points had chart data`;
  if (r.noDataPointCount) s += `, ${r.noDataPointCount} had none`;
  if (r.failedPointCount) s += `, ${r.failedPointCount} couldn’t be looked up`;
  if (r.shallowerPointCount)
    s += ` — ${r.shallowerPointCount} shallower than the ${formatDepth(r.requiredDepthM, unit)} you need`;
  s += '.';
  if (r.shallowestChartedM !== null)
    s += ` Shallowest charted depth was ${r.shallowestChartedM.toFixed(1)} m below chart datum.`;
  return s;
}

export function noDataLine(r: DepthCheckResult): string | null {
  return r.noDataPointCount || r.failedPointCount ? NO_DATA_NOTE : null;
}

export function degradedLine(r: DepthCheckResult, unit: DepthUnit): string | null {
  const n = r.hazardCheck.degradedSampleCount;
  if (r.hazardCheck.coverage !== 'incomplete' || !n) return null;
  return `Charted dangers could not be looked up for the whole route, so ${plural(n, 'point', 'points')} the charted depths alone would have called deeper than the ${formatDepth(r.requiredDepthM, unit)} you need are reported as not known instead.`;
}

/** The survey sentence and, when some points are too shallow, its bold sentence. */
export function bathyLines(
  b: BathySurveyResult | null,
  unit: DepthUnit,
): { text: string; bold: string | null } | null {
  if (!b || b.covered <= 0) return null;
  const shallowest = b.minM !== null ? ` (shallowest ${formatDepth(b.minM, unit)})` : '';
  return {
    text: `Of the points with no chart data, ${b.covered} lie where a NOAA survey of the lake bed has soundings${shallowest}. That is survey data, not a nautical chart — the verdicts above don’t change.`,
    bold:
      b.shallower > 0 ? `${b.shallower} of them record no more water than your boat needs.` : null,
  };
}

/** The survey-quality sentences, shown only for a complete answer with a worst band. */
export function qualityLines(
  q: SurveyQualityAnswer | null,
  r: DepthCheckResult,
  clearanceM: number | null,
  unit: DepthUnit,
): string[] {
  if (!q || !q.complete || q.coverage !== 'complete' || !q.worstBand) return [];
  const years = q.areas
    .map((a) => a.surveyEnd?.slice(0, 4))
    .filter((y): y is string => !!y)
    .sort();
  const oldest = years.length ? ` — the oldest survey it crosses ended in ${years[0]}.` : '';
  const lines = [
    `Survey quality along this route: ${q.areas.map((a) => a.band).join(', ')}${oldest}`,
    zocBand(q.worstBand).summary,
  ];
  const clearance = clearanceM !== null && clearanceM > 0 ? clearanceM : null;
  const acc = declaredAccuracy(q.worstBand, r.shallowestChartedM, r.requiredDepthM, clearance);
  if (acc.accuracyM === null || acc.shortfallM === null) {
    lines.push(
      'On the worst-surveyed part of this route the chart states no depth accuracy at all, so there is nothing to compare your clearance against.',
    );
  } else {
    const a = acc.accuracyM.toFixed(1);
    if (acc.shortfallM > 0 && clearance === null)
      lines.push(
        `There, the chart's own depths are stated to ±${a} m, and you have set no clearance under the keel — so nothing was set aside for it. The depths this check compared could be that much shallower than charted.`,
      );
    else if (acc.shortfallM > 0)
      lines.push(
        `There, the chart's own depths are stated to ±${a} m — more than the ${formatDepth(clearance, unit)} you set under the keel. The depths this check compared could be that much shallower than charted.`,
      );
    else
      lines.push(
        `There, the chart's own depths are stated to ±${a} m, within the clearance you set under the keel.`,
      );
  }
  return lines;
}
