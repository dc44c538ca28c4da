// Exact tests of a straight line against cells and polygons. A line is cut where it crosses a
// grid line or a polygon's outline; between two cuts nothing about it can change, so one point
// per piece proves the whole piece. No sampling step: an apex or a corner between samples
// cannot slip through.
import type { Point, Ring } from '../tiles/types';

/** The geometry of a cell grid: a box cut into cols × rows equal cells. */
export interface CellFrame {
  bbox: { minLon: number; minLat: number; maxLon: number; maxLat: number };
  cols: number;
  rows: number;
  cellLatDeg: number;
  cellLonDeg: number;
}

/** Pieces shorter than this share of a cell are a line passing exactly through a corner. */
const CORNER_SHARE = 1e-7;

function clampedCell(g: CellFrame, lon: number, lat: number): number {
  const col = Math.min(g.cols - 1, Math.max(0, Math.floor((lon - g.bbox.minLon) / g.cellLonDeg)));
  const row = Math.min(g.rows - 1, Math.max(0, Math.floor((lat - g.bbox.minLat) / g.cellLatDeg)));
  return row * g.cols + col;
}

/** Parameters in (0, 1) at which the line from u0 to u0 + du (cell units) meets whole numbers 0..n. */
function gridCuts(u0: number, du: number, n: number, out: number[]) {
  if (du === 0) return;
  const lo = Math.max(0, Math.ceil(Math.min(u0, u0 + du)));
  const hi = Math.min(n, Math.floor(Math.max(u0, u0 + du)));
  for (let k = lo; k <= hi; k++) {
    const t = (k - u0) / du;
    if (t > 0 && t < 1) out.push(t);
  }
}

/** The parameters, from 0 to 1 in order, at which the line from p to q crosses a grid line. */
export function gridLineCuts(g: CellFrame, p: Point, q: Point): number[] {
  const u0 = (p[0] - g.bbox.minLon) / g.cellLonDeg;
  const v0 = (p[1] - g.bbox.minLat) / g.cellLatDeg;
  const cuts: number[] = [0];
  gridCuts(u0, (q[0] - p[0]) / g.cellLonDeg, g.cols, cuts);
  gridCuts(v0, (q[1] - p[1]) / g.cellLatDeg, g.rows, cuts);
  cuts.push(1);
  return cuts.sort((a, b) => a - b);
}

/**
 * The cells whose inside the line from p to q passes through, in order. A line through a
 * shared corner, as a diagonal step is, touches the two cells beside the corner only at a
 * point and does not enter them. Parts outside the box fall into the nearest edge cell.
 */
export function cellsCrossed(g: CellFrame, p: Point, q: Point): number[] {
  if (![p[0], p[1], q[0], q[1]].every(Number.isFinite)) return [];
  const cuts = gridLineCuts(g, p, q);
  const length = Math.hypot((q[0] - p[0]) / g.cellLonDeg, (q[1] - p[1]) / g.cellLatDeg);
  const out: number[] = [];
  let last = -1;
  for (let k = 0; k + 1 < cuts.length; k++) {
    const t0 = cuts[k]!;
    const t1 = cuts[k + 1]!;
    if (length > 0 && (t1 - t0) * length < CORNER_SHARE) continue;
    const t = (t0 + t1) / 2;
    const c = clampedCell(g, p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t);
    if (c !== last) out.push(c);
    last = c;
  }
  if (!out.length) out.push(clampedCell(g, p[0], p[1]));
  return out;
}

/** Every cell a line enters, however little: for marking outlines, where a sliver counts. */
export function cellsTouched(g: CellFrame, p: Point, q: Point): number[] {
  if (![p[0], p[1], q[0], q[1]].every(Number.isFinite)) return [];
  const cuts = gridLineCuts(g, p, q);
  const out: number[] = [];
  const seen = new Set<number>();
  const add = (t: number) => {
    const c = clampedCell(g, p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t);
    if (!seen.has(c)) {
      seen.add(c);
      out.push(c);
    }
  };
  for (let k = 0; k + 1 < cuts.length; k++) add((cuts[k]! + cuts[k + 1]!) / 2);
  return out;
}

/** Whether the line from p to q meets the closed cell: the clamp of outside parts is undone. */
export function lineMeetsCell(g: CellFrame, cell: number, p: Point, q: Point): boolean {
  const row = Math.floor(cell / g.cols);
  const col = cell - row * g.cols;
  const w = g.bbox.minLon + col * g.cellLonDeg;
  const s = g.bbox.minLat + row * g.cellLatDeg;
  const e = w + g.cellLonDeg;
  const n = s + g.cellLatDeg;
  // Liang–Barsky clip of the line against the cell.
  let t0 = 0;
  let t1 = 1;
  const dx = q[0] - p[0];
  const dy = q[1] - p[1];
  for (const [den, num] of [
    [-dx, p[0] - w],
    [dx, e - p[0]],
    [-dy, p[1] - s],
    [dy, n - p[1]],
  ] as const) {
    if (den === 0) {
      if (num < 0) return false;
      continue;
    }
    const t = num / den;
    if (den < 0) t0 = Math.max(t0, t);
    else t1 = Math.min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

/**
 * Polygon outlines with their edges bucketed on a coarse grid, so a line meets only the edges
 * near it. `cuts` gives the parameters at which a line meets any of them.
 */
export interface OutlineIndex {
  edgeCount: number;
  cuts(p: Point, q: Point, out: number[]): void;
}

const PAD = 1e-9;

export function outlineIndex(rings: readonly Ring[]): OutlineIndex {
  let count = 0;
  for (const r of rings) count += r.length;
  const ax = new Float64Array(count);
  const ay = new Float64Array(count);
  const bx = new Float64Array(count);
  const by = new Float64Array(count);
  let m = 0;
  let minLon = Infinity;
  let minLat = Infinity;
  let maxLon = -Infinity;
  let maxLat = -Infinity;
  for (const r of rings) {
    const n = r.length;
    for (let i = 0; i < n; i++) {
      const a = r[i]!;
      const b = r[(i + 1) % n]!;
      if (a[0] === b[0] && a[1] === b[1]) continue;
      ax[m] = a[0];
      ay[m] = a[1];
      bx[m] = b[0];
      by[m] = b[1];
      minLon = Math.min(minLon, a[0]);
      maxLon = Math.max(maxLon, a[0]);
      minLat = Math.min(minLat, a[1]);
      maxLat = Math.max(maxLat, a[1]);
      m++;
    }
  }
  if (!m) return { edgeCount: 0, cuts: () => {} };
  const side = Math.max(1, Math.min(256, Math.ceil(Math.sqrt(m / 4))));
  const w = (maxLon - minLon) / side || 1e-6;
  const h = (maxLat - minLat) / side || 1e-6;
  const col = (x: number) => Math.min(side - 1, Math.max(0, Math.floor((x - minLon) / w)));
  const row = (y: number) => Math.min(side - 1, Math.max(0, Math.floor((y - minLat) / h)));
  const lists: number[][] = Array.from({ length: side * side }, () => []);
  for (let e = 0; e < m; e++) {
    const c0 = col(Math.min(ax[e]!, bx[e]!) - PAD);
    const c1 = col(Math.max(ax[e]!, bx[e]!) + PAD);
    const r0 = row(Math.min(ay[e]!, by[e]!) - PAD);
    const r1 = row(Math.max(ay[e]!, by[e]!) + PAD);
    for (let r = r0; r <= r1; r++) for (let c = c0; c <= c1; c++) lists[r * side + c]!.push(e);
  }
  const buckets = lists.map((l) => Int32Array.from(l));
  const stamp = new Uint32Array(m);
  let query = 0;
  const frame: CellFrame = {
    bbox: { minLon, minLat, maxLon: minLon + side * w, maxLat: minLat + side * h },
    cols: side,
    rows: side,
    cellLonDeg: w,
    cellLatDeg: h,
  };

  const meet = (e: number, p: Point, q: Point, out: number[]) => {
    const rx = q[0] - p[0];
    const ry = q[1] - p[1];
    const sx = bx[e]! - ax[e]!;
    const sy = by[e]! - ay[e]!;
    const wx = ax[e]! - p[0];
    const wy = ay[e]! - p[1];
    const den = rx * sy - ry * sx;
    if (den === 0) {
      // Parallel: a line along an outline is cut where the overlap begins and ends.
      if (wx * ry - wy * rx !== 0) return;
      const rr = rx * rx + ry * ry;
      if (!rr) return;
      for (const [x, y] of [
        [ax[e]!, ay[e]!],
        [bx[e]!, by[e]!],
      ] as const) {
        const t = ((x - p[0]) * rx + (y - p[1]) * ry) / rr;
        if (t > 0 && t < 1) out.push(t);
      }
      return;
    }
    const t = (wx * sy - wy * sx) / den;
    const u = (wx * ry - wy * rx) / den;
    if (t >= 0 && t <= 1 && u >= 0 && u <= 1) out.push(t);
  };

  return {
    edgeCount: m,
    cuts(p, q, out) {
      if (Math.max(p[0], q[0]) < minLon - PAD || Math.min(p[0], q[0]) > maxLon + PAD) return;
      if (Math.max(p[1], q[1]) < minLat - PAD || Math.min(p[1], q[1]) > maxLat + PAD) return;
      query = (query + 1) >>> 0 || 1;
      for (const b of cellsTouched(frame, p, q))
        for (const e of buckets[b]!) {
          if (stamp[e] === query) continue;
          stamp[e] = query;
          meet(e, p, q, out);
        }
    },
  };
}

/** About a centimetre, in degrees: how far beside a piece its sides are read. */
const SIDE = 1e-7;

/**
 * The points a piece of a line is judged at: its middle, and a centimetre either side of it, so
 * a line running along an outline (a chord on a shore, not across it) answers for the land
 * beside it rather than for whichever side rounding puts the outline itself on.
 */
function pieceProbes(p: Point, q: Point, t: number): Point[] {
  const x = p[0] + (q[0] - p[0]) * t;
  const y = p[1] + (q[1] - p[1]) * t;
  const dx = q[0] - p[0];
  const dy = q[1] - p[1];
  const len = Math.hypot(dx, dy);
  if (!len) return [[x, y]];
  const nx = (-dy / len) * SIDE;
  const ny = (dx / len) * SIDE;
  return [
    [x, y],
    [x + nx, y + ny],
    [x - nx, y - ny],
  ];
}

/**
 * Whether `holds` is true all along the line from p to q: it is asked inside each piece
 * between consecutive cuts by any of the outlines, which are the only places its answer may
 * change. Ends themselves are not asked, only the pieces (a line may start on a shore).
 */
export function holdsAlong(
  p: Point,
  q: Point,
  outlines: readonly OutlineIndex[],
  holds: (lon: number, lat: number) => boolean,
): boolean {
  const cuts: number[] = [0, 1];
  for (const o of outlines) o.cuts(p, q, cuts);
  cuts.sort((a, b) => a - b);
  for (let k = 0; k + 1 < cuts.length; k++) {
    const t0 = cuts[k]!;
    const t1 = cuts[k + 1]!;
    if (t1 === t0) continue;
    for (const [lon, lat] of pieceProbes(p, q, (t0 + t1) / 2)) if (!holds(lon, lat)) return false;
  }
  return true;
}

/** The largest `value` over the pieces of the line (as `holdsAlong`); stops early at `enough`. */
export function worstAlong(
  p: Point,
  q: Point,
  outlines: readonly OutlineIndex[],
  value: (lon: number, lat: number) => number,
  enough = Infinity,
): number {
  const cuts: number[] = [0, 1];
  for (const o of outlines) o.cuts(p, q, cuts);
  cuts.sort((a, b) => a - b);
  let worst = -Infinity;
  for (let k = 0; k + 1 < cuts.length && worst < enough; k++) {
    const t0 = cuts[k]!;
    const t1 = cuts[k + 1]!;
    if (t1 === t0) continue;
    for (const [lon, lat] of pieceProbes(p, q, (t0 + t1) / 2))
      worst = Math.max(worst, value(lon, lat));
  }
  return worst;
}

/** The closed ring of a box, for outlines whose inside is a box (a region, a tile). */
export const boxRing = (b: {
  minLon: number;
  minLat: number;
  maxLon: number;
  maxLat: number;
}): Ring => [
  [b.minLon, b.minLat],
  [b.maxLon, b.minLat],
  [b.maxLon, b.maxLat],
  [b.minLon, b.maxLat],
  [b.minLon, b.minLat],
];
