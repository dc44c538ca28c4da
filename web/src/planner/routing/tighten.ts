// Judging a straight line on the grid, and pulling a grid path's waypoints tight. The cells a
// line passes through give its class; where the chart's polygons are at hand, a line the cells
// call land, shallow or uncharted that the polygons prove clear is clear, and a line the
// polygons put on land is land whatever its cells say. The tightening pass takes chords and
// slides turns toward the straight line between their neighbours while that proof holds, so a
// route hugs a wall end instead of keeping a cell off it.
import type { Point } from '../tiles/types';
import { CLASS_SEVERITY, CellClass, cellOf, cellsOnLine, type ChartGrid } from './grid';
import type { GridPoint } from './simplify';

/** Classes whose cells only approximate polygons the geometry can prove lines against. */
const APPROXIMATE = new Set<number>([CellClass.land, CellClass.shallow, CellClass.unknown]);

const worse = (a: number, b: number) => (CLASS_SEVERITY[b]! > CLASS_SEVERITY[a]! ? b : a);

export interface LineJudgement {
  cls: number;
  cells: number[];
}

/** The class of the line from p to q, starting from `own` (the class its end remembers). */
export function judgeLine(grid: ChartGrid, p: Point, q: Point, own: number): LineJudgement {
  const cells = cellsOnLine(grid, p, q);
  let cls = own;
  let rest: number = CellClass.passable;
  let approximate = APPROXIMATE.has(own);
  if (!approximate) rest = worse(rest, own);
  for (const c of cells) {
    const k = grid.classes[c]!;
    cls = worse(cls, k);
    if (APPROXIMATE.has(k)) approximate = true;
    else rest = worse(rest, k);
  }
  const geometry = grid.geometry;
  if (!geometry) return { cls, cells };
  if (!approximate) return { cls: geometry.landAlong(p, q) ? CellClass.land : cls, cells };
  // Cells that only approximate the polygons give way to what the polygons say of the line.
  return { cls: worse(rest, geometry.classAlong(p, q)), cells };
}

const at = (p: GridPoint): Point => [p.lon, p.lat];
const severity = (p: GridPoint) => CLASS_SEVERITY[CellClass[p.cellClass]]!;

/** Rounds of sliding turns, and halvings per slide. */
const ROUNDS = 24;
const HALVINGS = 10;

/**
 * The path's waypoints with chords taken and turns slid toward their neighbours' line, no line
 * judged worse than the classes of its ends. The ends stay where they are.
 */
export function tightenPoints(grid: ChartGrid, points: GridPoint[]): GridPoint[] {
  if (points.length <= 2 || !grid.geometry) return points;
  const holds = (a: GridPoint, b: GridPoint) =>
    CLASS_SEVERITY[judgeLine(grid, at(a), at(b), CellClass.passable).cls]! <=
    Math.max(severity(a), severity(b));

  // Chords over runs of one class.
  const out: GridPoint[] = [points[0]!];
  for (let i = 0; i < points.length - 1;) {
    let next = i + 1;
    for (let j = points.length - 1; j >= i + 2; j--) {
      if (points.slice(i, j + 1).some((p) => p.cellClass !== points[i]!.cellClass)) continue;
      if (holds(points[i]!, points[j]!)) {
        next = j;
        break;
      }
    }
    out.push(points[next]!);
    i = next;
  }

  // Slide each turn toward a point of its neighbours' line (the nearest, either end, the middle:
  // any of them shortens the two lines), as far as both lines hold; drop a turn both lines of
  // which one straight line replaces.
  const kx = Math.cos((((grid.bbox.minLat + grid.bbox.maxLat) / 2) * Math.PI) / 180);
  const lengthOf = (p: GridPoint, q: GridPoint) => Math.hypot((q.lon - p.lon) * kx, q.lat - p.lat);
  for (let round = 0; round < ROUNDS; round++) {
    let moved = false;
    for (let k = 1; k + 1 < out.length; k++) {
      const a = out[k - 1]!;
      const c = out[k]!;
      const b = out[k + 1]!;
      if (a.cellClass !== c.cellClass || b.cellClass !== c.cellClass) continue;
      if (holds(a, b)) {
        out.splice(k, 1);
        k--;
        moved = true;
        continue;
      }
      const bx = (b.lon - a.lon) * kx;
      const by = b.lat - a.lat;
      const cx = (c.lon - a.lon) * kx;
      const cy = c.lat - a.lat;
      const len2 = bx * bx + by * by;
      const near = len2 ? Math.max(0, Math.min(1, (cx * bx + cy * by) / len2)) : 0;
      const before = lengthOf(a, c) + lengthOf(c, b);
      let best: GridPoint | null = null;
      let bestLength = before;
      for (const t of [near, 0, 1, 0.5]) {
        const target = { lon: a.lon + (b.lon - a.lon) * t, lat: a.lat + (b.lat - a.lat) * t };
        const toward = (s: number): GridPoint => {
          const lon = c.lon + (target.lon - c.lon) * s;
          const lat = c.lat + (target.lat - c.lat) * s;
          return { ...c, lon, lat, cell: cellOf(grid, lon, lat) };
        };
        const fits = (p: GridPoint) => holds(a, p) && holds(p, b);
        let lo = 0;
        let hi = 1;
        for (let h = 0; h < HALVINGS; h++) {
          const mid = (lo + hi) / 2;
          if (fits(toward(mid))) lo = mid;
          else hi = mid;
        }
        if (lo === 0) continue;
        const p = toward(lo);
        const length = lengthOf(a, p) + lengthOf(p, b);
        if (length < bestLength) {
          best = p;
          bestLength = length;
        }
      }
      // Less than a centimetre gained is not worth another round.
      if (best && (before - bestLength) * 111_194.93 > 0.01) {
        out[k] = best;
        moved = true;
      }
    }
    if (!moved) break;
  }
  return out;
}
