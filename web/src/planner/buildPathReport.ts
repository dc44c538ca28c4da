// What the "Build a path" card says about a plan, in fixed sentences: the report of a refused
// leg, of a route with refused legs, or of a usable route. Pure, so it is tested apart from the
// card and reads the same wherever a plan is shown.
import { formatDistance } from './plannerFormat';
import type { PlannerSettings } from './plannerSettings';
import { approachLandM, splitApproaches } from './routing/approaches';
import {
  interiorStops,
  waypointLabel,
  type AutoRouteLeg,
  type AutoRoutePlan,
} from './routing/autoRoute';
import type { LegRouteResult, RouteSegment, Verdict } from './routing/legResult';

/** A run of text, or a run shown in bold. */
export type Span = string | { bold: string };

export type ReportBlock =
  { kind: 'text'; spans: Span[]; warning?: boolean } | { kind: 'list'; items: string[] };

export type ReportSection = { kind: 'leg' | 'legs' | 'success'; blocks: ReportBlock[] };

export interface BuildPathReport {
  sections: ReportSection[];
  /** Whether the plan's combined path may be offered. */
  usable: boolean;
}

export type ReportSettings = Pick<PlannerSettings, 'distanceUnit' | 'allowUnsurveyed'>;

const text = (...spans: Span[]): ReportBlock => ({ kind: 'text', spans });
const warning = (s: string): ReportBlock => ({ kind: 'text', spans: [s], warning: true });

/** A block's words without formatting, for tests and plain copies. */
export function blockText(b: ReportBlock): string {
  if (b.kind === 'list') return b.items.join('\n');
  return b.spans.map((s) => (typeof s === 'string' ? s : s.bold)).join('');
}

/** Land beyond this in an approach gets its own warning. */
const APPROACH_LAND_WARNING_M = 500;
/** A path longer than this many straight lines, without chartless water, gets the detour note. */
const DETOUR_FACTOR = 1.15;

export function buildPathReport(plan: AutoRoutePlan, settings: ReportSettings): BuildPathReport {
  const d = (m: number) => formatDistance(m, settings.distanceUnit);
  if (plan.failedLegs.length) {
    const sections: ReportSection[] = [];
    if (plan.legs.length > 1) sections.push(severalLegsReport(plan, settings, d));
    const [only, ...others] = plan.failedLegs;
    if (only && (plan.legs.length === 1 || others.length === 0))
      sections.push(legReport(only, settings, d));
    return { sections, usable: false };
  }
  if (!plan.combined) return { sections: [], usable: false };
  return { sections: [successReport(plan, plan.combined, settings, d)], usable: true };
}

type Fmt = (m: number) => string;

export function legReport(leg: AutoRouteLeg, settings: ReportSettings, d: Fmt): ReportSection {
  const allow = settings.allowUnsurveyed;
  const { result } = leg;
  if (leg.refusal === 'crosses-land') {
    return {
      kind: 'leg',
      blocks: [
        text(
          `A path was found, and ${d(leg.midRouteLandM)} of it runs over land. That is not a stretch to check — it is not a course, so it is not offered.`,
        ),
        text(
          'The shore approaches at each end are not counted here — getting off a dock crosses land by definition, and those stretches are drawn and marked as usual. This is land in the part the router chose.',
        ),
        text(
          'It usually means the water between these two places is not connected at the scale the chart was read at — a spit, a causeway or a lock in the way. Try a stop on the other side of it, or move an end into open water.' +
            (allow ? '' : ' Allowing chartless water in Trip Settings may also open a way round.'),
        ),
      ],
    };
  }
  const capped = result.log.some((l) => l.startsWith('CAPPED'));
  const stranded = result.log
    .map((l) => /^NO-WATER: the (start|goal) waypoint/.exec(l)?.[1])
    .find((e) => e !== undefined);
  if (stranded) {
    const end = stranded === 'start' ? leg.from : leg.to;
    const name = end.name.trim();
    const who = name
      ? `“${name}”`
      : `The ${stranded === 'start' ? 'start' : 'destination'} waypoint`;
    return {
      kind: 'leg',
      blocks: [
        text(
          `${who} sits on charted land or in water your boat can’t use, with no water deep enough for your boat anywhere near it. No path was computed.`,
        ),
        text(
          'Nothing has been drawn. A short way ashore is bridged automatically — a dock or a marina usually sits on charted land — but this waypoint is too far from anything routable. Drag it onto open water, or pick a spot just off the dock, and auto-route again.',
        ),
      ],
    };
  }
  const notBuilt = result.outcome === 'not-built';
  const blocks: ReportBlock[] = [
    text(
      notBuilt
        ? capped
          ? 'These two waypoints are too far apart to auto-route between, so no chart was fetched and no path was worked out — try two waypoints closer together.'
          : 'No path was worked out for these two waypoints, and nothing along the line between them has been examined.'
        : capped
          ? 'The search reached its limit before it found a way through, so it stopped looking. That isn’t the same as there being no route — try two waypoints closer together.'
          : 'No route was found that stays in charted water deep enough for your boat the whole way.',
    ),
  ];
  const uncappedNoPath = !notBuilt && !capped;
  if (uncappedNoPath && !allow)
    blocks.push(
      text(
        'If the way through simply has no chart data (rather than being charted too shallow), allowing it above may find a route.',
      ),
    );
  blocks.push(
    text(
      'Nothing has been drawn. A path is only ever built from water the chart records as deep enough — never across land, a charted shoal or a charted obstruction' +
        (allow ? '.' : ', or water with no chart data.') +
        (allow && uncappedNoPath
          ? ' Chartless water is allowed on this search, so the blocker here is one of those.'
          : ''),
    ),
    text('You can still place waypoints yourself and check the depths along them.'),
  );
  return { kind: 'leg', blocks };
}

function severalLegsReport(plan: AutoRoutePlan, settings: ReportSettings, d: Fmt): ReportSection {
  const failed = plan.failedLegs;
  const every = failed.length === plan.legs.length;
  return {
    kind: 'legs',
    blocks: [
      text(
        every
          ? 'No usable path could be built.'
          : `${failed.length} of ${plan.legs.length} legs are not usable, so there is no route to show.`,
      ),
      text(
        'A route is only as good as its worst leg, so nothing is drawn until every one of them has a path — a straight line stitched through the stretch that failed would look exactly like a route somebody planned.',
      ),
      {
        kind: 'list',
        items: failed.map(
          (l) =>
            `${waypointLabel(l.from, 3)} → ${waypointLabel(l.to, 3)} — ` +
            (l.refusal === 'crosses-land'
              ? `the only path found crosses ${d(l.midRouteLandM)} of land`
              : 'no path through charted, deep-enough water'),
        ),
      },
      text(
        'Move the stop at one end of that leg into open water, or drop it.' +
          (settings.allowUnsurveyed
            ? ''
            : ' Allowing chartless water in Trip Settings may also open a way through, and would mark it.'),
      ),
    ],
  };
}

const HEADLINE_ORDER: Verdict[] = ['hazard', 'shallow', 'unknown'];
const LINE_ORDER: Verdict[] = ['hazard', 'shallow', 'unknown', 'clear'];

// An approach is judged when its segments carry a class the chart gave; an approach that could
// not be examined is marked `unknown`.
const judged = (segs: RouteSegment[]) => segs.every((s) => s.cellClass !== 'unknown');
const blocked = (segs: RouteSegment[]) =>
  segs.some((s) => s.cellClass === 'land' || s.cellClass === 'shallow' || s.cellClass === 'hazard');

function successReport(
  plan: AutoRoutePlan,
  r: LegRouteResult,
  settings: ReportSettings,
  d: Fmt,
): ReportSection {
  const incomplete = r.chartCoverage === 'incomplete';
  const by = r.distanceByVerdict;
  const someClear = by.clear > 0;
  const blocks: ReportBlock[] = [];

  // 1. The headline, by the worst verdict that has distance.
  const worst = HEADLINE_ORDER.find((v) => by[v] > 0);
  const plainUnknown =
    'Part of this path crosses water this app has no chart data for. It may be well charted elsewhere — nothing is known about the depth HERE, and that is not the same as it being deep enough.';
  blocks.push(
    text(
      worst === undefined
        ? 'Every part of this path is charted deeper than your boat needs.'
        : worst === 'hazard'
          ? 'Part of this path runs across a charted obstruction or land. Check it before using it.'
          : worst === 'shallow'
            ? 'Part of this path is not charted deep enough for your boat. Check it before using it.'
            : incomplete && !someClear
              ? 'No stretch of this path is reported as charted deep enough for your boat. Nothing is known about the depth there — that is not the same as it being deep enough.'
              : plainUnknown,
    ),
  );

  // 2. One line per verdict with distance.
  const phrase: Record<Verdict, string> = {
    hazard: 'across a charted obstruction or land',
    shallow: 'shallower than you need',
    unknown: incomplete
      ? 'not known — part of the chart behind this path went unread'
      : 'with no chart data available to this app',
    clear: 'charted deep enough',
  };
  const lines = LINE_ORDER.filter((v) => by[v] > 0).map((v) => `${d(by[v])} ${phrase[v]}`);
  if (lines.length) blocks.push({ kind: 'list', items: lines });

  // 3. Survey water.
  const surveyM = r.distanceByCellClass.survey;
  if (surveyM > 0)
    blocks.push(
      text(
        `${d(surveyM)} of this path crosses water no chart in this app covers — beyond the US border — where a NOAA survey of the lake bed records more depth than your boat needs. That is survey data, `,
        { bold: 'not a nautical chart' },
        ', so it is still counted as not known above. It is why the path can cross rather than go round.',
      ),
    );

  // 4 and 5. Stops along the way that are off the network.
  const inner = interiorStops(plan);
  if (inner.stops > 0) {
    const one = inner.stops === 1;
    blocks.push(
      text(
        (one
          ? 'One of the stops along the way is'
          : `${inner.stops} of the stops along the way are`) +
          ` also off the routing network, as a dock or a marina is. The approach into and back out of ${one ? 'it' : 'each'} — ${d(inner.metres)} in all — was not routed either. It is drawn and marked for what it crosses, the same as the two ends, and those metres are counted in the totals above.`,
      ),
    );
  }
  if (inner.landM > APPROACH_LAND_WARNING_M)
    blocks.push(
      warning(
        `⚠️ ${d(inner.landM)} of the approach at ${inner.stops > 1 ? 'those stops' : 'that stop'} is over land. Move the stop to the water you would actually come alongside in.`,
      ),
    );

  // 6 and 7. The two ends' shore approaches.
  const gaps = r.endpointGapM;
  if (gaps.start > 0 || gaps.goal > 0) {
    const parts: string[] = [];
    if (gaps.start > 0) parts.push(`The first ${d(gaps.start)}`);
    if (gaps.goal > 0) parts.push(`${parts.length ? 'the' : 'The'} last ${d(gaps.goal)}`);
    const both = parts.length === 2;
    const { start, goal } = splitApproaches(r);
    const approaches = [gaps.start > 0 ? start : [], gaps.goal > 0 ? goal : []].filter(
      (s) => s.length > 0,
    );
    const judgement = !approaches.every(judged)
      ? 'It could not be examined against the chart, so nothing is known about what it crosses. That stretch was not routed — getting to the waypoint is yours to judge.'
      : approaches.some(blocked)
        ? 'The waypoint sits on charted land or in water shallower than your boat needs, as docks and marinas do. That stretch was not routed — it is drawn and marked for what it crosses, and getting to the waypoint itself is yours to judge.'
        : 'It is charted deep enough for your boat: the waypoint is simply not on the routing network, rather than anything being in the way. That stretch was not routed — getting to the waypoint is yours to judge.';
    blocks.push(
      text(
        `${parts.join(' and ')} of this path ${both ? 'are' : 'is'} a shore approach. ${judgement}`,
      ),
    );
  }
  const endLandM = approachLandM(r);
  if (endLandM > APPROACH_LAND_WARNING_M)
    blocks.push(
      warning(
        `⚠️ ${d(endLandM)} of that approach is over land — far more than getting off a dock. The waypoint is a long way from any water this boat can use, and the line drawn to it is not a course. Move it to the water you would actually approach from, or treat that stretch as something you arrange yourself.`,
      ),
    );

  // 8. A detour round chartless water.
  if (!settings.allowUnsurveyed && r.distanceM > DETOUR_FACTOR * r.directDistanceM)
    blocks.push(
      text(
        'This path stays in charted water, which can mean going around water this app has no chart data for rather than straight across it — NOAA’s charts stop at the Canadian border on the Great Lakes, for instance. Allowing chartless water above would let it take the shorter way and mark that stretch.',
      ),
    );

  // 9. The summary.
  let summary = `${d(r.distanceM)} in ${r.waypoints.length} waypoints, against ${d(r.directDistanceM)} in a straight line.`;
  if (r.cellM !== null)
    summary += ` Built on a grid of about ${Math.round(r.cellM)} m — anything narrower than that isn’t in it.`;
  if (plan.legs.length > 1)
    summary += ` Built as ${plan.legs.length} legs, one between each pair of places you chose.`;
  const graph = plan.routers.includes('graph');
  const raster = plan.routers.includes('raster');
  if (graph && !raster)
    summary +=
      ' Computed from the prepared routing graph, which follows the charted channels rather than a grid.';
  else if (graph && raster)
    summary +=
      ' Some legs were computed from the prepared routing graph and others from the chart grid, depending on where the graph covers.';
  blocks.push(text(summary));

  // 10. An incomplete chart.
  if (incomplete)
    blocks.push(
      text(
        someClear
          ? 'Part of the chart could not be fetched, so the stretches it covers that would have been charted-deep-enough are reported as not known instead.'
          : 'Part of the chart could not be fetched, so nothing here can be called charted-deep-enough — the stretches that would have been are reported as not known instead.',
      ),
    );
  return { kind: 'success', blocks };
}
