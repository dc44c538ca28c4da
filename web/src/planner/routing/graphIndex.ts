// A routing graph as typed arrays: node keys interned to ids, positions read from the keys,
// and per edge its ends, length, depth, survey flag and lane. Built once per graph, so the
// land-mask rounds that search the same graph again reuse it.
import { edgeId } from '../tiles/routingGraph';
import type { RoutingGraph } from '../tiles/types';

export interface GraphIndex {
  nodeCount: number;
  /** Node keys by id, in the order first met (edge order, `a` before `b`). */
  keys: string[];
  lon: Float64Array;
  lat: Float64Array;
  edgeCount: number;
  edgeA: Int32Array;
  edgeB: Int32Array;
  m: Float64Array;
  /** NaN for an edge with no charted depth. */
  d: Float64Array;
  survey: Uint8Array;
  /** An index into `lanes`, or -1. */
  lane: Int32Array;
  lanes: string[];
  /** Each indexed edge's place in `graph.edges`; null when no edge was left out (the same). */
  source: Int32Array | null;
  /** Edges left out because a node key is not two integers. */
  leftOut: number;
}

const KEY = /^(-?\d+),(-?\d+)$/;
const indexes = new WeakMap<RoutingGraph, GraphIndex>();
const edgeIds = new WeakMap<GraphIndex, Map<string, number>>();

/** The graph's index, built on first use. */
export function indexGraph(graph: RoutingGraph): GraphIndex {
  const cached = indexes.get(graph);
  if (cached) return cached;
  const edges = graph.edges;
  const ids = new Map<string, number>();
  const keys: string[] = [];
  const xs: number[] = [];
  const ys: number[] = [];
  const intern = (k: string): number => {
    const known = ids.get(k);
    if (known !== undefined) return known;
    const match = KEY.exec(k);
    if (!match) return -1;
    const x = Number(match[1]);
    const y = Number(match[2]);
    if (!Number.isFinite(x) || !Number.isFinite(y)) return -1;
    const id = keys.length;
    ids.set(k, id);
    keys.push(k);
    xs.push(x);
    ys.push(y);
    return id;
  };
  const edgeA = new Int32Array(edges.length);
  const edgeB = new Int32Array(edges.length);
  const m = new Float64Array(edges.length);
  const d = new Float64Array(edges.length);
  const survey = new Uint8Array(edges.length);
  const lane = new Int32Array(edges.length);
  const source = new Int32Array(edges.length);
  const laneIds = new Map<string, number>();
  const lanes: string[] = [];
  let count = 0;
  for (let i = 0; i < edges.length; i++) {
    const e = edges[i]!;
    // A key that is not a position would give NaN positions, which corrupt the piece choice and
    // the heap; such an edge is left out (and said so) rather than routed through.
    if (!KEY.test(e.a) || !KEY.test(e.b)) continue;
    const a = intern(e.a);
    const b = intern(e.b);
    if (a < 0 || b < 0) continue;
    edgeA[count] = a;
    edgeB[count] = b;
    m[count] = e.m;
    d[count] = e.d === null ? NaN : e.d;
    survey[count] = e.survey ? 1 : 0;
    let l = -1;
    if (e.lane !== undefined) {
      l = laneIds.get(e.lane) ?? -1;
      if (l < 0) {
        l = lanes.length;
        laneIds.set(e.lane, l);
        lanes.push(e.lane);
      }
    }
    lane[count] = l;
    source[count] = i;
    count++;
  }
  const lon = new Float64Array(keys.length);
  const lat = new Float64Array(keys.length);
  for (let i = 0; i < keys.length; i++) {
    lon[i] = xs[i]! / 100_000;
    lat[i] = ys[i]! / 100_000;
  }
  const leftOut = edges.length - count;
  const index: GraphIndex = {
    nodeCount: keys.length,
    keys,
    lon,
    lat,
    edgeCount: count,
    edgeA: edgeA.slice(0, count),
    edgeB: edgeB.slice(0, count),
    m: m.slice(0, count),
    d: d.slice(0, count),
    survey: survey.slice(0, count),
    lane: lane.slice(0, count),
    lanes,
    source: leftOut > 0 ? source.slice(0, count) : null,
    leftOut,
  };
  if (leftOut > 0)
    graph.log.push(`${leftOut} graph edge(s) with an unreadable node key were left out`);
  indexes.set(graph, index);
  return index;
}

/** The identity (`edgeId`) of an indexed edge. */
export function indexedEdgeId(graph: RoutingGraph, index: GraphIndex, e: number): string {
  const edge = graph.edges[index.source ? index.source[e]! : e]!;
  return edgeId(edge.a, edge.b);
}

/** Indexed edge numbers by identity; built the first time a search excludes any edge. */
export function edgesById(graph: RoutingGraph, index: GraphIndex): Map<string, number> {
  let map = edgeIds.get(index);
  if (!map) {
    map = new Map();
    for (let e = 0; e < index.edgeCount; e++) map.set(indexedEdgeId(graph, index, e), e);
    edgeIds.set(index, map);
  }
  return map;
}
