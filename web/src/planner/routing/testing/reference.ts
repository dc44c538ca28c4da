// Right answers for the router's tests and benchmarks, written apart from it and importing
// nothing of it: a textbook Dijkstra over the same usability and cost rules, segment–polygon
// intersection, and the shortest water path around obstacle polygons by a visibility graph.
import type { GraphEdge } from '../../tiles/types';

type Pt = [number, number];

export interface ReferenceRules {
  requiredDepthM: number;
  allowUnsurveyed?: boolean;
  /** Edges never to use, as "a|b" with the smaller key first. */
  excluded?: ReadonlySet<string>;
}

export interface ReferencePath {
  cost: number;
  /** Node keys from start to goal. */
  nodes: string[];
  /** The edges taken, in sailing order. */
  edges: GraphEdge[];
  /** Nodes settled before the goal was. */
  expanded: number;
}

const pairId = (a: string, b: string) => (a < b ? `${a}|${b}` : `${b}|${a}`);

/** The cost of sailing an edge, or null when this boat may not use it. */
export function referenceCost(e: GraphEdge, rules: ReferenceRules): number | null {
  if (rules.excluded?.has(pairId(e.a, e.b))) return null;
  if (e.d === null) return rules.allowUnsurveyed ? e.m * 1.2 : null;
  if (!(e.d > rules.requiredDepthM)) return null;
  return e.survey ? e.m * 1.5 : e.m;
}

/** The cost of a path's legs by the same rules ({distanceM, chartedDepthM, survey}). */
export function legsCost(
  legs: { distanceM: number; chartedDepthM: number | null; survey: boolean }[],
): number {
  let cost = 0;
  for (const l of legs) cost += l.distanceM * (l.chartedDepthM === null ? 1.2 : l.survey ? 1.5 : 1);
  return cost;
}

/** Dijkstra from node key to node key over the usable edges; null when unreachable. */
export function referenceGraphPath(
  edges: readonly GraphEdge[],
  start: string,
  goal: string,
  rules: ReferenceRules,
): ReferencePath | null {
  const adjacent = new Map<string, { to: string; cost: number; edge: GraphEdge }[]>();
  const link = (from: string, to: string, cost: number, edge: GraphEdge) => {
    let list = adjacent.get(from);
    if (!list) adjacent.set(from, (list = []));
    list.push({ to, cost, edge });
  };
  for (const e of edges) {
    const cost = referenceCost(e, rules);
    if (cost === null) continue;
    link(e.a, e.b, cost, e);
    link(e.b, e.a, cost, e);
  }
  const dist = new Map<string, number>([[start, 0]]);
  const back = new Map<string, { from: string; edge: GraphEdge }>();
  const done = new Set<string>();
  // A plain binary heap of [cost, key].
  const heap: [number, string][] = [[0, start]];
  const push = (item: [number, string]) => {
    heap.push(item);
    let i = heap.length - 1;
    while (i > 0) {
      const p = (i - 1) >> 1;
      if (heap[p]![0] <= heap[i]![0]) break;
      [heap[p], heap[i]] = [heap[i]!, heap[p]!];
      i = p;
    }
  };
  const pop = (): [number, string] => {
    const top = heap[0]!;
    const last = heap.pop()!;
    if (heap.length) {
      heap[0] = last;
      let i = 0;
      for (;;) {
        const l = 2 * i + 1;
        let m = i;
        if (l < heap.length && heap[l]![0] < heap[m]![0]) m = l;
        if (l + 1 < heap.length && heap[l + 1]![0] < heap[m]![0]) m = l + 1;
        if (m === i) break;
        [heap[m], heap[i]] = [heap[i]!, heap[m]!];
        i = m;
      }
    }
    return top;
  };
  while (heap.length) {
    const [d, u] = pop();
    if (done.has(u)) continue;
    done.add(u);
    if (u === goal) break;
    for (const { to, cost, edge } of adjacent.get(u) ?? []) {
      const nd = d + cost;
      if (nd < (dist.get(to) ?? Infinity)) {
        dist.set(to, nd);
        back.set(to, { from: u, edge });
        push([nd, to]);
      }
    }
  }
  if (!done.has(goal)) return null;
  const nodes = [goal];
  const taken: GraphEdge[] = [];
  for (let k = goal; k !== start;) {
    const step = back.get(k)!;
    taken.push(step.edge);
    k = step.from;
    nodes.push(k);
  }
  return {
    cost: dist.get(goal)!,
    nodes: nodes.reverse(),
    edges: taken.reverse(),
    expanded: done.size - 1,
  };
}

const cross = (o: Pt, a: Pt, b: Pt) =>
  (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);

function onSegment(p: Pt, a: Pt, b: Pt): boolean {
  return (
    cross(a, b, p) === 0 &&
    p[0] >= Math.min(a[0], b[0]) &&
    p[0] <= Math.max(a[0], b[0]) &&
    p[1] >= Math.min(a[1], b[1]) &&
    p[1] <= Math.max(a[1], b[1])
  );
}

/** Whether segments ab and cd meet (touching counts). */
export function segmentsMeet(a: Pt, b: Pt, c: Pt, d: Pt): boolean {
  const d1 = cross(c, d, a);
  const d2 = cross(c, d, b);
  const d3 = cross(a, b, c);
  const d4 = cross(a, b, d);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
    return true;
  return onSegment(a, c, d) || onSegment(b, c, d) || onSegment(c, a, b) || onSegment(d, a, b);
}

/** Even-odd point in polygon over every ring. */
export function insideRings(p: Pt, rings: Pt[][]): boolean {
  let inside = false;
  for (const r of rings)
    for (let i = 0, j = r.length - 1; i < r.length; j = i++) {
      const [xi, yi] = r[i]!;
      const [xj, yj] = r[j]!;
      if (yi > p[1] !== yj > p[1] && p[0] < ((xj - xi) * (p[1] - yi)) / (yj - yi) + xi)
        inside = !inside;
    }
  return inside;
}

/** Whether the segment pq meets the polygon: crosses or touches a ring, or lies inside it. */
export function segmentMeetsPolygon(p: Pt, q: Pt, rings: Pt[][]): boolean {
  if (insideRings(p, rings)) return true;
  for (const r of rings)
    for (let i = 0; i + 1 < r.length; i++) if (segmentsMeet(p, q, r[i]!, r[i + 1]!)) return true;
  return false;
}

/** The first point of segment pq that lies in the polygon (its entry), or null. */
export function segmentEntry(p: Pt, q: Pt, rings: Pt[][]): Pt | null {
  if (insideRings(p, rings)) return p;
  let best: number | null = null;
  for (const r of rings)
    for (let i = 0; i + 1 < r.length; i++) {
      const c = r[i]!;
      const d = r[i + 1]!;
      const den = (q[0] - p[0]) * (d[1] - c[1]) - (q[1] - p[1]) * (d[0] - c[0]);
      if (den === 0) continue;
      const t = ((c[0] - p[0]) * (d[1] - c[1]) - (c[1] - p[1]) * (d[0] - c[0])) / den;
      const u = ((c[0] - p[0]) * (q[1] - p[1]) - (c[1] - p[1]) * (q[0] - p[0])) / den;
      if (t >= 0 && t <= 1 && u >= 0 && u <= 1 && (best === null || t < best)) best = t;
    }
  return best === null ? null : [p[0] + (q[0] - p[0]) * best, p[1] + (q[1] - p[1]) * best];
}

const R = 6_371_000;

/**
 * The length in metres of the shortest path from start to goal that enters no obstacle (each
 * a polygon's outer ring), by Dijkstra over the visibility graph of the obstacles' corners in
 * a local plane around the two points.
 */
export function visibilityOptimum(start: Pt, goal: Pt, obstacles: Pt[][]): number {
  const lat0 = ((start[1] + goal[1]) / 2) * (Math.PI / 180);
  const kx = R * Math.cos(lat0) * (Math.PI / 180);
  const ky = R * (Math.PI / 180);
  const plane = (p: Pt): Pt => [p[0] * kx, p[1] * ky];
  const rings = obstacles.map((o) => o.map(plane));
  const points: Pt[] = [plane(start), plane(goal), ...rings.flatMap((r) => r.slice(0, -1))];
  const properCross = (a: Pt, b: Pt, c: Pt, d: Pt) => {
    const d1 = cross(c, d, a);
    const d2 = cross(c, d, b);
    const d3 = cross(a, b, c);
    const d4 = cross(a, b, d);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
  };
  const strictlyInside = (p: Pt, r: Pt[]) => {
    for (let i = 0; i + 1 < r.length; i++) if (onSegment(p, r[i]!, r[i + 1]!)) return false;
    return insideRings(p, [r]);
  };
  const visible = (a: Pt, b: Pt) => {
    for (const r of rings) {
      for (let i = 0; i + 1 < r.length; i++) if (properCross(a, b, r[i]!, r[i + 1]!)) return false;
      // A chord between two corners of one obstacle, or a line along it, shows in its middle.
      if (strictlyInside([(a[0] + b[0]) / 2, (a[1] + b[1]) / 2], r)) return false;
    }
    return true;
  };
  const n = points.length;
  const dist = new Array<number>(n).fill(Infinity);
  const done = new Array<boolean>(n).fill(false);
  dist[0] = 0;
  for (;;) {
    let u = -1;
    for (let i = 0; i < n; i++) if (!done[i] && (u < 0 || dist[i]! < dist[u]!)) u = i;
    if (u < 0 || dist[u] === Infinity) break;
    if (u === 1) return dist[1]!;
    done[u] = true;
    for (let v = 0; v < n; v++) {
      if (done[v]) continue;
      const pu = points[u]!;
      const pv = points[v]!;
      const len = Math.hypot(pv[0] - pu[0], pv[1] - pu[1]);
      if (dist[u]! + len < dist[v]! && visible(pu, pv)) dist[v] = dist[u]! + len;
    }
  }
  return Infinity;
}
