// The routed result of a graph path: each edge judged by what the graph records, the shore
// approaches at both ends, runs of one channel and class simplified on their own (channels keep
// the chart's vertices, open water pulls chords proven against the mask and the charted depth),
// and nothing called clear when part of the graph went unread.
import { haversineM, type LatLon } from '../../core/geo';
import { newRouteId, type RouteWaypoint } from '../route';
import type { DepthLookup } from '../tiles/depthTiles';
import {
  GRAPH_TILES_LAYER,
  type Box,
  type ChartFailure,
  type Ring,
  type RoutingGraph,
} from '../tiles/types';
import { M_PER_NM } from './constants';
import type { LandProbe, MaskPredicate } from './graphBranch';
import { CLASS_SEVERITY, CellClass, type CellClassName } from './grid';
import {
  classVerdict,
  emptyByClass,
  emptyByVerdict,
  type LegRouteResult,
  type RouteSegment,
  type Verdict,
} from './legResult';
import type { GraphPath, GraphPathLeg } from './searchGraph';
import { shorePath } from './shore';
import { outlineIndex } from './exactLine';
import { pullChords, simplifyDP } from './simplify';

/** Tolerance of channel runs, and of every run when there is no land mask. */
export const GRAPH_DP_TOLERANCE_M = 15;
export const CHORD_SAMPLE_M = 8;

export interface GraphResultInputs {
  A: RouteWaypoint;
  B: RouteWaypoint;
  path: GraphPath;
  graph: RoutingGraph;
  requiredDepthM: number | null;
  directM: number;
  box: Box;
  log: string[];
  idMaker?: () => string;
  /** The judged class of each gap's straight line; null when it could not be judged. */
  shoreClasses: { start: CellClassName | null; goal: CellClassName | null };
  maskPredicate: MaskPredicate | null;
  /** The mask's rings and region boxes, for proving chords exactly; null proves them by samples. */
  maskOutlines?: Ring[] | null;
  depthLookup: DepthLookup | null;
  /** Chart-land probes of each gap's box. */
  gapProbes: { start: LandProbe | null; goal: LandProbe | null };
  /** The chart-land probes around the two waypoints. */
  waypointProbes: { A: LandProbe | null; B: LandProbe | null };
}

const nm = (m: number, digits = 1) => (m / M_PER_NM).toFixed(digits);

interface EdgeJudgement {
  cls: CellClassName;
  verdict: Verdict;
}

/** The failures behind a graph: each unread tile as one chart failure. */
export function graphFailures(graph: RoutingGraph, box: Box): ChartFailure[] {
  return graph.failures.map((f) => {
    const m = /^graph tile (\S+): (.*)$/s.exec(f);
    return {
      layerId: GRAPH_TILES_LAYER,
      serviceName: m ? `graph-tiles ${m[1]}` : 'graph-tiles',
      kind: 'graphtiles',
      bbox: box,
      reason: 'request',
      error: m ? m[2]! : f,
    };
  });
}

const median = (values: number[]): number => {
  const v = [...values].sort((a, b) => a - b);
  const mid = v.length >> 1;
  return v.length % 2 ? v[mid]! : (v[mid - 1]! + v[mid]!) / 2;
};

export function graphLegResult(inputs: GraphResultInputs): LegRouteResult {
  const { A, B, path, graph, requiredDepthM: R, directM, box, log } = inputs;
  const idMaker = inputs.idMaker ?? newRouteId;
  const complete = graph.complete && path.complete;
  const legs = path.legs;
  const mask = inputs.maskPredicate;
  const lookup = R !== null ? inputs.depthLookup : null;

  const judge = (leg: GraphPathLeg): EdgeJudgement =>
    leg.chartedDepthM !== null && R !== null && !leg.survey && complete
      ? { cls: 'passable', verdict: 'clear' }
      : { cls: leg.survey ? 'survey' : 'unknown', verdict: 'unknown' };
  const judged = legs.map(judge);

  const waypoints: RouteWaypoint[] = [A];
  const segments: RouteSegment[] = [];
  const turn = (p: LatLon): RouteWaypoint => ({
    id: idMaker(),
    name: '',
    lat: p.lat,
    lon: p.lon,
    via: 'routed',
  });
  const push = (to: RouteWaypoint, s: Omit<RouteSegment, 'from' | 'to' | 'distanceM'>) => {
    const from = waypoints.at(-1)!;
    waypoints.push(to);
    segments.push({ from, to, distanceM: haversineM(from, to), ...s });
  };

  const approach = (end: 'start' | 'goal', wp: LatLon, node: LatLon) => {
    const cls = inputs.shoreClasses[end];
    let verdict: Verdict = cls ? classVerdict(cls) : 'unknown';
    if (!complete && verdict === 'clear') verdict = 'unknown';
    const judgedAs = { cellClass: cls ?? 'unknown', verdict } as const;
    const probe = inputs.gapProbes[end];
    let turns = mask && probe ? shorePath(wp, node, mask, probe) : null;
    if (turns && !turns.length) turns = null;
    // The goal approach is searched from the waypoint too, so its turns run backwards.
    const ordered = turns && end === 'goal' ? [...turns].reverse() : turns;
    const stops = [...(ordered ?? []), node];
    return { judgedAs, stops, used: turns !== null };
  };
  const approachFields = (j: { cellClass: CellClassName; verdict: Verdict }) => ({
    verdict: j.verdict,
    cellClass: j.cellClass,
    shallowestChartedDepthM: null,
    cellCount: 0,
    cellsWithNoChartedDepth: 0,
  });

  const nodes: LatLon[] = legs.length ? [legs[0]!.from, ...legs.map((l) => l.to)] : [];
  const startGap = path.endpointGapM.start > 0 && nodes.length > 0;
  const goalGap = path.endpointGapM.goal > 0 && nodes.length > 0;

  // 2. The start approach, ending at a waypoint on the first node.
  if (startGap) {
    const a = approach('start', A, nodes[0]!);
    a.stops.forEach((p, k) =>
      push(k === a.stops.length - 1 ? turn(nodes[0]!) : turn(p), approachFields(a.judgedAs)),
    );
    if (a.used)
      log.push('the start shore approach follows the mask’s water around charted structures');
  }

  // 3. Runs of one channel name and one edge class.
  const runs: { first: number; last: number }[] = [];
  for (let e = 0; e < legs.length; e++) {
    const run = runs.at(-1);
    if (run && legs[e]!.lane === legs[run.first]!.lane && judged[e]!.cls === judged[run.first]!.cls)
      run.last = e;
    else runs.push({ first: e, last: e });
  }

  // 4. Kept node indices: the first and last, every run boundary, and what each run keeps.
  const keep = new Set<number>();
  // Chords are proven exactly where every test they meet has its rings; else by samples.
  const probeRings = [inputs.waypointProbes.A, inputs.waypointProbes.B].map((p) =>
    p ? p.outlines : [],
  );
  const outlines =
    mask &&
    inputs.maskOutlines &&
    probeRings.every((r) => r !== undefined) &&
    (!lookup || lookup.outlines)
      ? [
          outlineIndex(inputs.maskOutlines),
          outlineIndex(probeRings.flatMap((r) => r ?? [])),
          outlineIndex(lookup?.outlines ?? []),
        ]
      : null;
  const water = (lon: number, lat: number) =>
    mask?.(lon, lat) === true &&
    !inputs.waypointProbes.A?.(lon, lat) &&
    !inputs.waypointProbes.B?.(lon, lat);
  for (const run of runs) {
    const first = run.first;
    const points = nodes.slice(first, run.last + 2);
    let kept: number[];
    if (legs[first]!.lane != null || !mask)
      kept = simplifyDP(
        points.map((p, k) => ({ ...p, k })),
        GRAPH_DP_TOLERANCE_M,
        () => true,
      ).map((p) => p.k);
    else {
      const T = Math.min(
        600,
        Math.max(15, 0.5 * median(legs.slice(first, run.last + 1).map((l) => l.distanceM))),
      );
      kept = pullChords(points, path.usableNodes, Math.min(1200, Math.max(200, 1.5 * T)), {
        maxDeviationM: 1.2 * T,
        water,
        depthAt: lookup ? (lat, lon) => lookup.depthAt(lat, lon) : null,
        requiredDepthM: R,
        stepM: CHORD_SAMPLE_M,
        outlines,
      });
    }
    for (const k of kept) keep.add(first + k);
  }
  const keptNodes = [...keep].sort((a, b) => a - b);

  // 5. One segment between consecutive kept nodes.
  let sailed = 0;
  const graphSegments = keptNodes.length > 0 ? keptNodes.length - 1 : 0;
  for (let k = 1; k < keptNodes.length; k++) {
    const from = keptNodes[k - 1]!;
    const to = keptNodes[k]!;
    let worst = from;
    let shallowest: number | null = null;
    let noDepth = 0;
    for (let e = from; e < to; e++) {
      if (
        CLASS_SEVERITY[CellClass[judged[e]!.cls]]! > CLASS_SEVERITY[CellClass[judged[worst]!.cls]]!
      )
        worst = e;
      const d = legs[e]!.chartedDepthM;
      if (d === null) noDepth++;
      else if (!legs[e]!.survey && (shallowest === null || d < shallowest)) shallowest = d;
    }
    const last = k === keptNodes.length - 1;
    const to_ = last && !goalGap ? B : turn(nodes[to]!);
    push(to_, {
      verdict: judged[worst]!.verdict,
      cellClass: judged[worst]!.cls,
      shallowestChartedDepthM: shallowest,
      cellCount: to - from,
      cellsWithNoChartedDepth: noDepth,
    });
    sailed += segments.at(-1)!.distanceM;
  }

  // 6. How the path was simplified.
  const how = outlines ? 'exactly, at every crossing of their outlines' : '8 m sampling';
  const ending = !mask
    ? ' (the land mask was unavailable, so no chords were pulled — the mesh’s own vertices stand)'
    : lookup
      ? ` (channels keep the chart’s own vertices; every open-water chord was proven against the land mask AND the charted depth, ${how})`
      : ` (channels keep the chart’s own vertices; every open-water chord was proven against the land mask, ${how})`;
  log.push(
    `path simplified: ${legs.length} graph edge(s) → ${graphSegments} segment(s), ${nm(sailed)} nm sailed against ${nm(path.distanceM)} nm walked by the search${ending}`,
  );

  // 7. The goal approach, from the last node to B.
  let goalJudged: ReturnType<typeof approach> | null = null;
  if (goalGap) {
    goalJudged = approach('goal', B, nodes.at(-1)!);
    const turns = goalJudged.stops.slice(0, -1);
    for (const p of turns) push(turn(p), approachFields(goalJudged.judgedAs));
    push(B, approachFields(goalJudged.judgedAs));
    if (goalJudged.used)
      log.push('the goal shore approach follows the mask’s water around charted structures');
  }
  if (waypoints.length < 2) push(B, approachFields({ cellClass: 'unknown', verdict: 'unknown' }));

  const byVerdict = emptyByVerdict();
  const byClass = emptyByClass();
  let total = 0;
  for (const s of segments) {
    byVerdict[s.verdict] += s.distanceM;
    byClass[s.cellClass] += s.distanceM;
    total += s.distanceM;
  }

  // 8. The summary.
  let summary = `ROUTED BY THE GRAPH: ${nm(total)} nm over ${legs.length} edge(s), ${nm(byVerdict.clear)} nm charted deeper than the boat needs, ${nm(byVerdict.unknown)} nm not charted or not examined`;
  if (byClass.survey > 0)
    summary += ` (of which ${nm(byClass.survey)} nm on survey bathymetry, not a chart)`;
  if (path.lanesUsed.length) summary += `; channels: ${path.lanesUsed.slice(0, 4).join(', ')}`;
  log.push(summary);
  if (!complete)
    log.push(
      'part of the routing graph behind this route went unread, so no stretch of it is reported as charted deeper than the boat needs, whatever the edges that did arrive say',
    );
  const part = (which: 'first' | 'last', cls: CellClassName | null) =>
    cls === null
      ? `${which} stretch could NOT be examined`
      : cls === 'land'
        ? `${which} stretch crosses charted land`
        : `${which} stretch crosses ${cls} water`;
  const parts: string[] = [];
  if (startGap) parts.push(part('first', inputs.shoreClasses.start));
  if (goalGap) parts.push(part('last', inputs.shoreClasses.goal));
  if (parts.length) log.push(`shore approaches: ${parts.join('; ')}`);

  return {
    waypoints,
    segments,
    outcome: 'routed',
    distanceM: total,
    directDistanceM: directM,
    distanceByVerdict: byVerdict,
    distanceByCellClass: byClass,
    chartCoverage: complete ? 'complete' : 'incomplete',
    endpointGapM: { ...path.endpointGapM },
    failures: graphFailures(graph, box),
    bbox: box,
    cellM: null,
    requiredDepthM: R,
    graphComparison: null,
    routedBy: 'graph',
    log,
  };
}
