// Turning a raw path into few waypoints without ever carrying it across anything worse than the
// router walked: Douglas–Peucker and greedy chords, both gated by a chord check, and the grid
// path's runs of one class.
import type { Point } from '../tiles/types';
import { M_PER_DEG_LAT } from './constants';
import { holdsAlong, type OutlineIndex } from './exactLine';
import {
  CLASS_NAMES,
  CLASS_SEVERITY,
  cellCentre,
  cellsOnLine,
  type CellClassName,
  type ChartGrid,
} from './grid';

export interface PathPoint {
  lat: number;
  lon: number;
}

/** Whether the straight chord between points i and j (i < j) may stand. */
export type ChordCheck = (i: number, j: number) => boolean;

/** Metres from p to the line ab, in a local plane; a zero-length line gives the distance to a. */
export function offsetM(p: PathPoint, a: PathPoint, b: PathPoint): number {
  const kx = M_PER_DEG_LAT * Math.cos((((a.lat + b.lat) / 2) * Math.PI) / 180);
  const ky = M_PER_DEG_LAT;
  const bx = (b.lon - a.lon) * kx;
  const by = (b.lat - a.lat) * ky;
  const px = (p.lon - a.lon) * kx;
  const py = (p.lat - a.lat) * ky;
  const len = Math.hypot(bx, by);
  if (len === 0) return Math.hypot(px, py);
  return Math.abs(bx * py - by * px) / len;
}

/** Douglas–Peucker at tolerance T whose chords must also pass the check; iterative. */
export function simplifyDP<P extends PathPoint>(
  points: P[],
  tolerance: number,
  check: ChordCheck,
): P[] {
  if (points.length <= 2) return [...points];
  const keep = new Uint8Array(points.length);
  keep[0] = 1;
  keep[points.length - 1] = 1;
  const stack: number[] = [0, points.length - 1];
  while (stack.length) {
    const last = stack.pop()!;
    const first = stack.pop()!;
    if (last - first <= 1) continue;
    let far = first + 1;
    let farM = -1;
    for (let i = first + 1; i < last; i++) {
      const d = offsetM(points[i]!, points[first]!, points[last]!);
      if (d > farM) {
        farM = d;
        far = i;
      }
    }
    if (farM <= tolerance && check(first, last)) continue;
    const split = farM > tolerance ? far : Math.floor((first + last) / 2);
    keep[split] = 1;
    stack.push(first, split, split, last);
  }
  return points.filter((_, i) => keep[i]);
}

/** From each point, the farthest later point whose chord passes the check, else the next one. */
export function greedyChords<P extends PathPoint>(points: P[], check: ChordCheck): P[] {
  if (points.length <= 2) return [...points];
  const out = [points[0]!];
  let i = 0;
  while (i < points.length - 1) {
    let next = i + 1;
    for (let j = points.length - 1; j >= i + 2; j--)
      if (check(i, j)) {
        next = j;
        break;
      }
    out.push(points[next]!);
    i = next;
  }
  return out;
}

export interface GridPoint extends PathPoint {
  cell: number;
  cellClass: CellClassName;
}

/**
 * Waypoints of a cell path: each run of one class simplified on its own (Douglas–Peucker at
 * the tolerance, then greedy chords), no chord reaching a cell more severe than its run.
 */
export function gridPathToPoints(
  grid: ChartGrid,
  cells: readonly number[],
  log: string[],
  tolerance = grid.cellM,
): GridPoint[] {
  const runs: number[][] = [];
  for (const c of cells) {
    const run = runs.at(-1);
    if (run && grid.classes[run[0]!] === grid.classes[c]) run.push(c);
    else runs.push([c]);
  }
  const out: GridPoint[] = [];
  for (const run of runs) {
    const cls = grid.classes[run[0]!]!;
    const limit = CLASS_SEVERITY[cls]!;
    const pts = run.map((cell): GridPoint => {
      const [lon, lat] = cellCentre(grid, cell);
      return { lat, lon, cell, cellClass: CLASS_NAMES[cls]! };
    });
    const at = (p: GridPoint): Point => [p.lon, p.lat];
    const chordFor =
      (list: GridPoint[]): ChordCheck =>
      (i, j) =>
        cellsOnLine(grid, at(list[i]!), at(list[j]!)).every(
          (c) => CLASS_SEVERITY[grid.classes[c]!]! <= limit,
        );
    const dp = simplifyDP(pts, tolerance, chordFor(pts));
    for (const p of greedyChords(dp, chordFor(dp))) if (out.at(-1)?.cell !== p.cell) out.push(p);
  }
  log.push(
    `path: ${cells.length} cell(s) → ${runs.length} run(s) of one class → ${out.length} waypoint(s), simplified at a ${tolerance.toFixed(0)} m tolerance (one cell), never across a change of class and never into a worse one`,
  );
  return out;
}

export interface PullChordOptions {
  /** Farthest any point between a chord's ends may lie from it, for the near-mesh way. */
  maxDeviationM: number;
  /** Every sample of a chord must pass this, whichever way carries it. */
  water: (lon: number, lat: number) => boolean;
  depthAt?: ((lat: number, lon: number) => number | null) | null;
  requiredDepthM?: number | null;
  stepM?: number;
  /**
   * The outlines of everything `water` and `depthAt` read. With them a chord is proven exactly,
   * once between each two crossings, and the samples only measure how near the mesh it stays.
   */
  outlines?: readonly OutlineIndex[] | null;
}

/**
 * Open-water chords over a graph run: a chord stands when every sample is water and it either
 * stays near the usable mesh or is charted deep all along. With depth tiles, a sample charted at
 * or below the required depth voids the chord whichever way would carry it: a shoal ringed by
 * usable nodes is near the mesh, yet the router never walked across it. Returns kept indices.
 */
export function pullChords(
  points: readonly PathPoint[],
  usableNodes: Float64Array,
  r: number,
  options: PullChordOptions,
): number[] {
  const n = points.length;
  if (n <= 2) return points.map((_, i) => i);
  const { maxDeviationM, water } = options;
  const stepM = options.stepM ?? 8;
  const R = options.requiredDepthM;
  const depthAt = options.depthAt && R !== null && R !== undefined ? options.depthAt : null;
  const required = R ?? 0;

  // A local plane around the run, nodes hashed into r-metre buckets.
  let latSum = 0;
  for (const p of points) latSum += p.lat;
  const lat0 = latSum / n;
  const lon0 = points[0]!.lon;
  const kx = M_PER_DEG_LAT * Math.cos((lat0 * Math.PI) / 180);
  const ky = M_PER_DEG_LAT;
  const buckets = new Map<string, number[]>();
  for (let k = 0; k + 1 < usableNodes.length; k += 2) {
    const x = (usableNodes[k]! - lon0) * kx;
    const y = (usableNodes[k + 1]! - lat0) * ky;
    const id = `${Math.floor(x / r)},${Math.floor(y / r)}`;
    let list = buckets.get(id);
    if (!list) buckets.set(id, (list = []));
    list.push(x, y);
  }
  const r2 = r * r;
  const nearNode = (x: number, y: number): boolean => {
    const bx = Math.floor(x / r);
    const by = Math.floor(y / r);
    for (let dx = -1; dx <= 1; dx++)
      for (let dy = -1; dy <= 1; dy++) {
        const list = buckets.get(`${bx + dx},${by + dy}`);
        if (!list) continue;
        for (let k = 0; k < list.length; k += 2) {
          const ex = list[k]! - x;
          const ey = list[k + 1]! - y;
          if (ex * ex + ey * ey <= r2) return true;
        }
      }
    return false;
  };
  const step = Math.max(1, Math.min(r / 2, stepM));

  const holds = (i: number, j: number): boolean => {
    const a = points[i]!;
    const b = points[j]!;
    let near = true;
    for (let k = i + 1; k < j && near; k++)
      if (offsetM(points[k]!, a, b) > maxDeviationM) near = false;
    let deep = depthAt !== null;
    if (!near && !deep) return false;
    const exact = options.outlines;
    if (exact) {
      const proven = holdsAlong([a.lon, a.lat], [b.lon, b.lat], exact, (lon, lat) => {
        if (!water(lon, lat)) return false;
        if (!depthAt) return true;
        const d = depthAt(lat, lon);
        if (d !== null && d <= required) return false;
        if (d === null) deep = false;
        return true;
      });
      if (!proven || (!near && !deep)) return false;
      if (deep) return true;
    }
    const ax = (a.lon - lon0) * kx;
    const ay = (a.lat - lat0) * ky;
    const bx = (b.lon - lon0) * kx;
    const by = (b.lat - lat0) * ky;
    const count = Math.max(1, Math.ceil(Math.hypot(bx - ax, by - ay) / step)) + 1;
    for (let s = 0; s < count; s++) {
      const t = s / (count - 1);
      const lon = a.lon + (b.lon - a.lon) * t;
      const lat = a.lat + (b.lat - a.lat) * t;
      if (!exact && !water(lon, lat)) return false;
      if (depthAt && !exact) {
        const d = depthAt(lat, lon);
        if (d !== null && d <= required) return false;
        if (d === null) deep = false;
      }
      if (near && s > 0 && s < count - 1 && !nearNode(ax + (bx - ax) * t, ay + (by - ay) * t))
        near = false;
      if (!near && !deep) return false;
    }
    return true;
  };

  const kept = [0];
  let i = 0;
  while (i < n - 1) {
    let next = i + 1;
    for (let j = n - 1; j >= i + 2; j--)
      if (holds(i, j)) {
        next = j;
        break;
      }
    kept.push(next);
    i = next;
  }
  return kept;
}
