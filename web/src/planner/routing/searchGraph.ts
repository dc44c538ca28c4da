// The graph search: usable edges for this boat, the connected piece of water that serves both
// waypoints, snapping past breakwalls, and A* over a binary heap.
import { haversineM, type LatLon } from '../../core/geo';
import type { RoutingGraph } from '../tiles/types';
import {
  MAX_EXPANSIONS,
  MAX_SNAP_ALTERNATIVES,
  MAX_SNAP_M,
  M_PER_NM,
  SNAP_SAMPLE_M,
  SURVEY_COST,
  UNCHARTED_COST,
} from './constants';
import { edgesById, indexGraph, type GraphIndex } from './graphIndex';

/** (lon, lat) → whether a snap line may pass there. */
export type OpenWater = (lon: number, lat: number) => boolean;

export interface GraphSearchOptions {
  /** Draft plus clearance; null when no draft is set. */
  requiredDepthM: number | null;
  allowUnsurveyed?: boolean;
  maxSnapM?: number;
  /** Identities (`edgeId`) of edges never to use. */
  excluded?: ReadonlySet<string>;
  /** Per-end open-water tests for snapping; none skips the snap opening. */
  openWater?: { start: OpenWater; goal: OpenWater } | null;
  log: string[];
  maxExpansions?: number;
}

export interface GraphPosition {
  key: string;
  lat: number;
  lon: number;
}

export interface GraphPathLeg {
  from: GraphPosition;
  to: GraphPosition;
  distanceM: number;
  chartedDepthM: number | null;
  survey: boolean;
  lane: string | null;
}

export interface GraphPath {
  legs: GraphPathLeg[];
  distanceM: number;
  endpointGapM: { start: number; goal: number };
  shallowestChartedDepthM: number | null;
  unchartedDistanceM: number;
  surveyDistanceM: number;
  lanesUsed: string[];
  /** Every usable node as lon, lat pairs. */
  usableNodes: Float64Array;
  complete: boolean;
  log: string[];
  expansions: number;
}

const INCOMPLETE =
  'INCOMPLETE: part of the graph behind this route went unfetched, so this path may be avoiding water that is fine and simply did not load';

// A* open list: a binary heap of (f, insertion number, node) in typed arrays that grow.
class OpenList {
  f = new Float64Array(1024);
  seq = new Float64Array(1024);
  node = new Int32Array(1024);
  size = 0;
  private added = 0;

  private less(i: number, j: number): boolean {
    const fi = this.f[i]!;
    const fj = this.f[j]!;
    return fi < fj || (fi === fj && this.seq[i]! < this.seq[j]!);
  }

  private swap(i: number, j: number): void {
    const f = this.f[i]!;
    const s = this.seq[i]!;
    const n = this.node[i]!;
    this.f[i] = this.f[j]!;
    this.seq[i] = this.seq[j]!;
    this.node[i] = this.node[j]!;
    this.f[j] = f;
    this.seq[j] = s;
    this.node[j] = n;
  }

  push(v: number, cost: number): void {
    if (this.size === this.f.length) {
      const f = new Float64Array(this.size * 2);
      const seq = new Float64Array(this.size * 2);
      const node = new Int32Array(this.size * 2);
      f.set(this.f);
      seq.set(this.seq);
      node.set(this.node);
      this.f = f;
      this.seq = seq;
      this.node = node;
    }
    let i = this.size++;
    this.f[i] = cost;
    this.seq[i] = this.added++;
    this.node[i] = v;
    while (i > 0) {
      const parent = (i - 1) >> 1;
      if (!this.less(i, parent)) break;
      this.swap(i, parent);
      i = parent;
    }
  }

  pop(): number {
    const top = this.node[0]!;
    const last = --this.size;
    if (last > 0) {
      this.f[0] = this.f[last]!;
      this.seq[0] = this.seq[last]!;
      this.node[0] = this.node[last]!;
      let i = 0;
      for (;;) {
        const l = 2 * i + 1;
        const r = l + 1;
        let best = i;
        if (l < last && this.less(l, best)) best = l;
        if (r < last && this.less(r, best)) best = r;
        if (best === i) break;
        this.swap(i, best);
        i = best;
      }
    }
    return top;
  }
}

const nm = (m: number, digits: number) => (m / M_PER_NM).toFixed(digits);

/** The cost factor of an edge: uncharted before survey, as an edge with no depth has no survey. */
function costFactor(ix: GraphIndex, e: number): number {
  if (Number.isNaN(ix.d[e]!)) return UNCHARTED_COST;
  return ix.survey[e] ? SURVEY_COST : 1;
}

// Per-search working arrays, kept per graph and reused: a search of a large graph would
// otherwise allocate tens of megabytes each time, and the collector's pauses would dominate.
interface Scratch {
  busy: boolean;
  usable: Uint8Array;
  degree: Int32Array;
  order: Int32Array;
  met: Uint8Array;
  offset: Int32Array;
  fill: Int32Array;
  adjNode: Int32Array;
  adjEdge: Int32Array;
  piece: Int32Array;
  stack: Int32Array;
  toStart: Float64Array;
  toGoal: Float64Array;
  g: Float64Array;
  closed: Uint8Array;
  via: Int32Array;
  /** Each node's heuristic, NaN until first asked. */
  h: Float64Array;
  /** The rules the usable-water arrays were last built for. */
  water: Water | null;
}

interface Water {
  required: number;
  allow: boolean;
  excluded: ReadonlySet<string>;
  usableNodeCount: number;
  usableEdgeCount: number;
  pieces: number;
}

const NONE: ReadonlySet<string> = new Set();

const scratches = new WeakMap<GraphIndex, Scratch>();

function takeScratch(ix: GraphIndex): Scratch {
  const kept = scratches.get(ix);
  if (kept && !kept.busy) {
    kept.busy = true;
    return kept;
  }
  const n = ix.nodeCount;
  const s: Scratch = {
    busy: true,
    usable: new Uint8Array(ix.edgeCount),
    degree: new Int32Array(n),
    order: new Int32Array(n),
    met: new Uint8Array(n),
    offset: new Int32Array(n + 1),
    fill: new Int32Array(n),
    adjNode: new Int32Array(2 * ix.edgeCount),
    adjEdge: new Int32Array(2 * ix.edgeCount),
    piece: new Int32Array(n),
    stack: new Int32Array(n),
    toStart: new Float64Array(n),
    toGoal: new Float64Array(n),
    g: new Float64Array(n),
    closed: new Uint8Array(n),
    via: new Int32Array(n),
    h: new Float64Array(n),
    water: null,
  };
  // A search started from inside another's callback gets arrays of its own.
  if (!kept) scratches.set(ix, s);
  return s;
}

/** A path over the graph's usable edges from near `start` to near `goal`, or null with the reason logged. */
export function searchGraph(
  graph: RoutingGraph,
  start: LatLon,
  goal: LatLon,
  options: GraphSearchOptions,
): GraphPath | null {
  const { log, requiredDepthM } = options;
  const ix = indexGraph(graph);
  log.push(...graph.log);
  if (requiredDepthM === null || !Number.isFinite(requiredDepthM)) {
    log.push('no usable draft, so no edge can be compared against it; no graph path was computed');
    return null;
  }

  const s = takeScratch(ix);
  try {
    return searchWith(graph, ix, s, start, goal, {
      required: requiredDepthM,
      allowUnsurveyed: options.allowUnsurveyed ?? false,
      maxSnapM: options.maxSnapM ?? MAX_SNAP_M,
      maxExpansions: options.maxExpansions ?? MAX_EXPANSIONS,
      excluded: options.excluded,
      openWater: options.openWater ?? null,
      log,
    });
  } finally {
    s.busy = false;
  }
}

interface Settled {
  required: number;
  allowUnsurveyed: boolean;
  maxSnapM: number;
  maxExpansions: number;
  excluded: ReadonlySet<string> | undefined;
  openWater: { start: OpenWater; goal: OpenWater } | null;
  log: string[];
}

/**
 * The usable edges for these rules, their adjacency and connected pieces, in the scratch arrays.
 * Kept while the rules stay the same, so searches of one graph for one boat build them once.
 */
function buildWater(
  graph: RoutingGraph,
  ix: GraphIndex,
  s: Scratch,
  required: number,
  allow: boolean,
  excluded: ReadonlySet<string>,
): Water {
  const kept = s.water;
  if (
    kept &&
    kept.required === required &&
    kept.allow === allow &&
    kept.excluded.size === excluded.size &&
    [...excluded].every((id) => kept.excluded.has(id))
  )
    return kept;
  s.water = null;
  const n = ix.nodeCount;
  const { usable, degree, order, met, offset, fill, adjNode, adjEdge } = s;
  degree.fill(0);
  met.fill(0);
  for (let e = 0; e < ix.edgeCount; e++) {
    const d = ix.d[e]!;
    usable[e] = (Number.isNaN(d) ? allow : d > required) ? 1 : 0;
  }
  if (excluded.size) {
    const byId = edgesById(graph, ix);
    for (const id of excluded) {
      const e = byId.get(id);
      if (e !== undefined) usable[e] = 0;
    }
  }
  // Usable nodes in the order first met in the adjacency.
  let usableNodeCount = 0;
  let usableEdgeCount = 0;
  for (let e = 0; e < ix.edgeCount; e++) {
    if (!usable[e]) continue;
    usableEdgeCount++;
    const a = ix.edgeA[e]!;
    const b = ix.edgeB[e]!;
    degree[a]!++;
    degree[b]!++;
    if (!met[a]) {
      met[a] = 1;
      order[usableNodeCount++] = a;
    }
    if (!met[b]) {
      met[b] = 1;
      order[usableNodeCount++] = b;
    }
  }
  if (usableEdgeCount === 0) {
    s.water = {
      required,
      allow,
      excluded: new Set(excluded),
      usableNodeCount,
      usableEdgeCount,
      pieces: 0,
    };
    return s.water;
  }
  offset[0] = 0;
  for (let i = 0; i < n; i++) {
    offset[i + 1] = offset[i]! + degree[i]!;
    fill[i] = offset[i]!;
  }
  for (let e = 0; e < ix.edgeCount; e++) {
    if (!usable[e]) continue;
    const a = ix.edgeA[e]!;
    const b = ix.edgeB[e]!;
    adjNode[fill[a]!] = b;
    adjEdge[fill[a]!++] = e;
    adjNode[fill[b]!] = a;
    adjEdge[fill[b]!++] = e;
  }

  // Connected pieces, by an explicit stack: recursion overflows on a large graph.
  const { piece, stack } = s;
  piece.fill(-1);
  let pieces = 0;
  for (let k = 0; k < usableNodeCount; k++) {
    const root = order[k]!;
    if (piece[root] !== -1) continue;
    const p = pieces++;
    piece[root] = p;
    let top = 0;
    stack[top++] = root;
    while (top > 0) {
      const v = stack[--top]!;
      for (let j = offset[v]!; j < offset[v + 1]!; j++) {
        const w = adjNode[j]!;
        if (piece[w] === -1) {
          piece[w] = p;
          stack[top++] = w;
        }
      }
    }
  }

  s.water = {
    required,
    allow,
    excluded: new Set(excluded),
    usableNodeCount,
    usableEdgeCount,
    pieces,
  };
  return s.water;
}

function searchWith(
  graph: RoutingGraph,
  ix: GraphIndex,
  s: Scratch,
  start: LatLon,
  goal: LatLon,
  options: Settled,
): GraphPath | null {
  const { required, allowUnsurveyed, maxSnapM, maxExpansions, log } = options;
  const water = buildWater(graph, ix, s, required, allowUnsurveyed, options.excluded ?? NONE);
  const { usableNodeCount, pieces } = water;
  if (water.usableEdgeCount === 0) {
    log.push(
      `no edge in this graph is deep enough for this boat (${ix.edgeCount} edge(s) considered, needing more than ${required.toFixed(2)} m); no path was computed`,
    );
    return null;
  }
  const { order, offset, adjNode, adjEdge, piece, toStart, toGoal, g, closed, via } = s;

  // Distances of every usable node to both waypoints; per piece its nearest to each.
  const here: LatLon = { lat: 0, lon: 0 };
  const startOf = new Int32Array(pieces).fill(-1);
  const goalOf = new Int32Array(pieces).fill(-1);
  const usableNodes = new Float64Array(2 * usableNodeCount);
  let nearestStart = Infinity;
  let nearestGoal = Infinity;
  for (let k = 0; k < usableNodeCount; k++) {
    const v = order[k]!;
    here.lat = ix.lat[v]!;
    here.lon = ix.lon[v]!;
    usableNodes[2 * k] = here.lon;
    usableNodes[2 * k + 1] = here.lat;
    const ds = haversineM(start, here);
    const dg = haversineM(goal, here);
    toStart[v] = ds;
    toGoal[v] = dg;
    if (ds < nearestStart) nearestStart = ds;
    if (dg < nearestGoal) nearestGoal = dg;
    const p = piece[v]!;
    if (startOf[p] === -1 || ds < toStart[startOf[p]!]!) startOf[p] = v;
    if (goalOf[p] === -1 || dg < toGoal[goalOf[p]!]!) goalOf[p] = v;
  }

  // The piece whose larger gap is smallest, then whose gaps add up to less, then the first.
  let chosen = -1;
  let bestMax = Infinity;
  let bestSum = Infinity;
  for (let p = 0; p < pieces; p++) {
    const gs = toStart[startOf[p]!]!;
    const gg = toGoal[goalOf[p]!]!;
    if (gs > maxSnapM || gg > maxSnapM) continue;
    const larger = Math.max(gs, gg);
    const sum = gs + gg;
    if (larger < bestMax || (larger === bestMax && sum < bestSum)) {
      chosen = p;
      bestMax = larger;
      bestSum = sum;
    }
  }
  if (chosen < 0) {
    log.push(
      `NO-NODE: no single connected piece of water this boat can use comes within ${maxSnapM} m of both waypoints (nearest usable node to the start is ${Math.round(nearestStart)} m, to the goal ${Math.round(nearestGoal)} m, and they are not the same water). No path was computed.`,
    );
    return null;
  }

  let startNode = startOf[chosen]!;
  let goalNode = goalOf[chosen]!;
  const openWater = options.openWater;
  if (openWater) {
    const pieceNodes: number[] = [];
    for (let k = 0; k < usableNodeCount; k++)
      if (piece[order[k]!] === chosen) pieceNodes.push(order[k]!);
    const snap = (end: 'start' | 'goal', from: LatLon, node: number, dist: Float64Array) => {
      const open = end === 'start' ? openWater.start : openWater.goal;
      const lineOpen = (v: number) => {
        const steps = Math.ceil(dist[v]! / SNAP_SAMPLE_M);
        for (let i = 1; i < steps; i++) {
          const t = i / steps;
          if (!open(from.lon + (ix.lon[v]! - from.lon) * t, from.lat + (ix.lat[v]! - from.lat) * t))
            return false;
        }
        return true;
      };
      if (lineOpen(node)) return node;
      const within = Math.min(maxSnapM, 4 * dist[node]! + 200);
      const near = pieceNodes.filter((v) => dist[v]! <= within).sort((x, y) => dist[x]! - dist[y]!);
      const taken = near.slice(0, MAX_SNAP_ALTERNATIVES).find(lineOpen);
      if (taken === undefined) {
        // From a waypoint on land (or in a shoal) a gap across land is drawn and marked; from
        // one afloat it would join water the boat cannot reach from where it is.
        if (!open(from.lon, from.lat)) return node;
        log.push(
          `NO-WATER: the ${end} waypoint lies in water, but every line from it to a usable node within ${Math.round(within)} m crosses land: no connected water within reach. No path was computed.`,
        );
        return -1;
      }
      log.push(
        `${end} snap moved: the straight line to the nearest usable node (${Math.round(dist[node]!)} m) crosses land (a breakwall or spit the chart or the mask records); snapped instead to the nearest node reachable through open water (${Math.round(dist[taken]!)} m)`,
      );
      return taken;
    };
    startNode = snap('start', start, startNode, toStart);
    if (startNode < 0) return null;
    goalNode = snap('goal', goal, goalNode, toGoal);
    if (goalNode < 0) return null;
  }

  // A* from the start node to the goal node; the heuristic is the great circle to the goal node.
  g.fill(Infinity);
  closed.fill(0);
  const target: LatLon = { lat: ix.lat[goalNode]!, lon: ix.lon[goalNode]! };
  const hs = s.h;
  hs.fill(NaN);
  const h = (v: number) => {
    const known = hs[v]!;
    if (!Number.isNaN(known)) return known;
    here.lat = ix.lat[v]!;
    here.lon = ix.lon[v]!;
    return (hs[v] = haversineM(here, target));
  };
  const open = new OpenList();
  g[startNode] = 0;
  open.push(startNode, h(startNode));
  let expansions = 0;
  let reached = false;
  while (open.size > 0) {
    const u = open.pop();
    if (closed[u]) continue;
    if (u === goalNode) {
      reached = true;
      break;
    }
    closed[u] = 1;
    expansions++;
    const gu = g[u]!;
    for (let j = offset[u]!; j < offset[u + 1]!; j++) {
      const w = adjNode[j]!;
      if (closed[w]) continue;
      const e = adjEdge[j]!;
      const cost = gu + ix.m[e]! * costFactor(ix, e);
      if (cost < g[w]!) {
        g[w] = cost;
        via[w] = e;
        open.push(w, cost + h(w));
      }
    }
    if (expansions > maxExpansions) {
      log.push(
        `CAPPED: the graph search hit its ${maxExpansions}-expansion limit; no path was computed`,
      );
      return null;
    }
  }
  const endpointGapM = { start: toStart[startNode]!, goal: toGoal[goalNode]! };
  if (!reached) {
    log.push(
      `the graph holds no connected path this boat can use between these waypoints (start snapped ${Math.round(endpointGapM.start)} m away, goal ${Math.round(endpointGapM.goal)} m; ${expansions} node(s) explored out of ${usableNodeCount} usable)`,
    );
    return null;
  }

  // Walk back from the goal, then turn the legs into sailing order.
  const position = (v: number): GraphPosition => ({
    key: ix.keys[v]!,
    lat: ix.lat[v]!,
    lon: ix.lon[v]!,
  });
  const legs: GraphPathLeg[] = [];
  for (let v = goalNode; v !== startNode;) {
    const e = via[v]!;
    const from = ix.edgeA[e] === v ? ix.edgeB[e]! : ix.edgeA[e]!;
    const d = ix.d[e]!;
    const l = ix.lane[e]!;
    legs.push({
      from: position(from),
      to: position(v),
      distanceM: ix.m[e]!,
      chartedDepthM: Number.isNaN(d) ? null : d,
      survey: ix.survey[e] === 1,
      lane: l < 0 ? null : ix.lanes[l]!,
    });
    v = from;
  }
  legs.reverse();
  let distanceM = 0;
  let surveyDistanceM = 0;
  let unchartedDistanceM = 0;
  let shallowest: number | null = null;
  const lanesUsed: string[] = [];
  for (const leg of legs) {
    distanceM += leg.distanceM;
    if (leg.chartedDepthM === null) unchartedDistanceM += leg.distanceM;
    else if (leg.survey) surveyDistanceM += leg.distanceM;
    else if (shallowest === null || leg.chartedDepthM < shallowest) shallowest = leg.chartedDepthM;
    if (leg.lane !== null && !lanesUsed.includes(leg.lane)) lanesUsed.push(leg.lane);
  }
  let line = `graph route: ${nm(distanceM, 1)} nm over ${legs.length} edge(s), ${expansions} expansion(s); shallowest charted depth ${shallowest === null ? 'none' : `${shallowest.toFixed(1)} m`}, ${nm(unchartedDistanceM, 2)} nm with no depth at all`;
  if (surveyDistanceM > 0)
    line += `, ${nm(surveyDistanceM, 2)} nm on survey bathymetry rather than a chart`;
  log.push(line);
  if (!graph.complete) log.push(INCOMPLETE);
  return {
    legs,
    distanceM,
    endpointGapM,
    shallowestChartedDepthM: shallowest,
    unchartedDistanceM,
    surveyDistanceM,
    lanesUsed,
    usableNodes,
    complete: graph.complete,
    log,
    expansions,
  };
}
