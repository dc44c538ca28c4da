// Right answers for the router's tests and benchmarks, written apart from it and importing
// nothing of it: a textbook Dijkstra over the same usability and cost rules, segment–polygon
// intersection, the shortest water path around obstacle polygons by a visibility graph, and for
// the grid a Dijkstra over cells and each cell's class by its own point-in-polygon test.
import type { GraphEdge, WaterModel } from '../../tiles/types';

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

/** A plain binary heap of [cost, key], cheapest on top, holding FIRST at cost 0. */
function costHeap<K>(first: K) {
  const heap: [number, K][] = [[0, first]];
  const push = (item: [number, K]) => {
    heap.push(item);
    let i = heap.length - 1;
    while (i > 0) {
      const p = (i - 1) >> 1;
      if (heap[p]![0] <= heap[i]![0]) break;
      [heap[p], heap[i]] = [heap[i]!, heap[p]!];
      i = p;
    }
  };
  const pop = (): [number, K] => {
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
  return { heap, push, pop };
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
  const { heap, push, pop } = costHeap(start);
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

// ---- the grid ----

/** Class indices of the grid, in its stored order. */
const PASSABLE = 0;
const UNKNOWN = 1;
const SHALLOW = 2;
const LAND = 4;
const SURVEY = 6;

export interface ReferenceGridPath {
  cost: number;
  cells: number[];
}

/**
 * Dijkstra over 8-connected cells: a step costs the cell's class cost × the step length, and a
 * diagonal step pays the larger of its target and the cheaper of the two cells it cuts past.
 */
export function referenceGridPath(
  grid: { cols: number; rows: number; cellM: number; classes: ArrayLike<number> },
  start: number,
  goal: number,
  costs: readonly number[],
): ReferenceGridPath | null {
  const { cols, rows, cellM, classes } = grid;
  const costAt = (r: number, c: number) => costs[classes[r * cols + c]!] ?? Infinity;
  const dist = new Map<number, number>([[start, 0]]);
  const back = new Map<number, number>();
  const done = new Set<number>();
  const { heap, push, pop } = costHeap(start);
  while (heap.length) {
    const [d, u] = pop();
    if (done.has(u)) continue;
    done.add(u);
    if (u === goal) break;
    const ur = Math.floor(u / cols);
    const uc = u % cols;
    for (const [dr, dc] of [
      [-1, -1],
      [-1, 0],
      [-1, 1],
      [0, -1],
      [0, 1],
      [1, -1],
      [1, 0],
      [1, 1],
    ] as const) {
      const r = ur + dr;
      const c = uc + dc;
      if (r < 0 || r >= rows || c < 0 || c >= cols) continue;
      const step =
        dr !== 0 && dc !== 0
          ? Math.max(costAt(r, c), Math.min(costAt(ur, c), costAt(r, uc))) * cellM * Math.SQRT2
          : costAt(r, c) * cellM;
      if (!Number.isFinite(step)) continue;
      const v = r * cols + c;
      if (d + step < (dist.get(v) ?? Infinity)) {
        dist.set(v, d + step);
        back.set(v, u);
        push([d + step, v]);
      }
    }
  }
  if (!done.has(goal)) return null;
  const cells = [goal];
  for (let k = goal; k !== start;) cells.push((k = back.get(k)!));
  return { cost: dist.get(goal)!, cells: cells.reverse() };
}

export interface ReferenceFrame {
  bbox: { minLat: number; minLon: number; maxLat: number; maxLon: number };
  cols: number;
  rows: number;
}

/**
 * Each cell's class from its centre alone (land, then shallow/deep/nothing by the highest band
 * and shallowest depth, unsurveyed as unknown, survey depth where the chart is silent), or -1
 * for a cell within one cell of any outline, where rasterising legitimately differs.
 */
export function referenceClasses(
  model: WaterModel,
  frame: ReferenceFrame,
  requiredDepthM: number | null,
  surveyAt?: (lon: number, lat: number) => number | null,
): Int8Array {
  const { bbox, cols, rows } = frame;
  const dLat = (bbox.maxLat - bbox.minLat) / rows;
  const dLon = (bbox.maxLon - bbox.minLon) / cols;
  const lat0 = ((bbox.minLat + bbox.maxLat) / 2) * (Math.PI / 180);
  const ky = (R * Math.PI) / 180;
  const kx = ky * Math.cos(lat0);
  const near = Math.hypot(dLat * ky, dLon * kx);
  // Every outline in one list of segments, in plane metres.
  const segs: [number, number, number, number][] = [];
  const addLine = (pts: Pt[], closed: boolean) => {
    if (pts.length === 1)
      segs.push([pts[0]![0] * kx, pts[0]![1] * ky, pts[0]![0] * kx, pts[0]![1] * ky]);
    for (let i = 0; i + 1 < pts.length + (closed ? 1 : 0); i++) {
      const a = pts[i]!;
      const b = pts[(i + 1) % pts.length]!;
      segs.push([a[0] * kx, a[1] * ky, b[0] * kx, b[1] * ky]);
    }
  };
  const rings = (rs: Pt[][]) => rs.forEach((r) => addLine(r, true));
  for (const a of model.depthAreas) rings(a.rings as Pt[][]);
  for (const a of [...model.landAreas, ...model.unsurveyedAreas]) rings(a.rings as Pt[][]);
  for (const h of model.hazards) addLine(h.vertices as Pt[], false);
  const mask = model.landMask;
  if (mask) {
    for (const w of mask.waters) rings(w as Pt[][]);
    for (const g of mask.regions)
      addLine(
        [
          [g.minLon, g.minLat],
          [g.maxLon, g.minLat],
          [g.maxLon, g.maxLat],
          [g.minLon, g.maxLat],
        ],
        true,
      );
  }
  const distToSeg = (x: number, y: number, s: [number, number, number, number]) => {
    const [ax, ay, bx, by] = s;
    const dx = bx - ax;
    const dy = by - ay;
    const l2 = dx * dx + dy * dy;
    const t = l2 ? Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / l2)) : 0;
    return Math.hypot(x - ax - t * dx, y - ay - t * dy);
  };
  const out = new Int8Array(cols * rows);
  for (let r = 0; r < rows; r++)
    for (let c = 0; c < cols; c++) {
      const lon = bbox.minLon + (c + 0.5) * dLon;
      const lat = bbox.minLat + (r + 0.5) * dLat;
      const x = lon * kx;
      const y = lat * ky;
      if (segs.some((s) => distToSeg(x, y, s) < near)) {
        out[r * cols + c] = -1;
        continue;
      }
      const p: Pt = [lon, lat];
      const maskLand =
        !!mask &&
        mask.regions.some(
          (g) => lon >= g.minLon && lon <= g.maxLon && lat >= g.minLat && lat <= g.maxLat,
        ) &&
        !mask.waters.some((w) => insideRings(p, w as Pt[][]));
      let cls: number;
      if (maskLand || model.landAreas.some((a) => insideRings(p, a.rings as Pt[][]))) cls = LAND;
      else {
        let band = -Infinity;
        let depth: number | null = null;
        for (const a of model.depthAreas) {
          if (a.drval1 === null || !insideRings(p, a.rings as Pt[][])) continue;
          const b = a.band ?? 5;
          if (b > band || (b === band && a.drval1 < depth!)) {
            band = b;
            depth = a.drval1;
          }
        }
        const unsurveyed = model.unsurveyedAreas.some((a) => insideRings(p, a.rings as Pt[][]));
        if (unsurveyed || requiredDepthM === null || depth === null) cls = UNKNOWN;
        else cls = depth > requiredDepthM ? PASSABLE : SHALLOW;
        if (cls === UNKNOWN && requiredDepthM !== null && surveyAt) {
          const s = surveyAt(lon, lat);
          if (s !== null) cls = s > requiredDepthM ? SURVEY : SHALLOW;
        }
      }
      out[r * cols + c] = cls;
    }
  return out;
}
