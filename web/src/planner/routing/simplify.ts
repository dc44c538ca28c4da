// Turning a raw path into few waypoints without ever carrying it across anything worse than the
// router walked: Douglas–Peucker and greedy chords, both gated by a chord check, and the grid
// path's runs of one class.
import type { Point } from '../tiles/types';
import { M_PER_DEG_LAT } from './constants';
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
