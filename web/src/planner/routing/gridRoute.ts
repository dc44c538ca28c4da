// The grid router's wrapper: placing both ends, snapping an end that sits on unusable cells to
// the nearest connected water, the search, and the hand-over to simplification and the result.
import { haversineM } from '../../core/geo';
import { newRouteId, type RouteWaypoint } from '../route';
import { boxAround } from '../tiles/tileMath';
import type { Box } from '../tiles/types';
import { MAX_EXPANSIONS, MAX_SNAP_M } from './constants';
import {
  CLASS_NAMES,
  CLASS_SEVERITY,
  CellClass,
  cellCentre,
  cellOf,
  cellsOnLine,
  classCosts,
  type ChartGrid,
} from './grid';
import { directDistance, noPathResult, notBuiltResult, type LegRouteResult } from './legResult';
import { rasterLegResult } from './rasterResult';
import { searchGrid } from './searchGrid';
import { gridPathToPoints } from './simplify';
import { tightenPoints } from './tighten';

export interface GridRouteOptions {
  allowUnsurveyed?: boolean;
  maxSnapM?: number;
  maxExpansions?: number;
  idMaker?: () => string;
  log?: string[];
  directM?: number;
  /** The caller's builder of a 60 m grid over the same model, for the snap lines only. */
  fineGridFor?: (box: Box) => ChartGrid | null;
}

/** Pieces of usable cells, 8-connected; a diagonal needs one usable orthogonal cell between. */
export function labelPieces(
  grid: Pick<ChartGrid, 'cols' | 'rows'>,
  usable: Uint8Array,
): Int32Array {
  const { cols, rows } = grid;
  const labels = new Int32Array(cols * rows);
  let stack = new Int32Array(1024);
  let next = 0;
  for (let seed = 0; seed < labels.length; seed++) {
    if (!usable[seed] || labels[seed]) continue;
    next++;
    labels[seed] = next;
    let top = 0;
    stack[top++] = seed;
    while (top) {
      const u = stack[--top]!;
      const ur = Math.floor(u / cols);
      const uc = u - ur * cols;
      for (let dr = -1; dr <= 1; dr++) {
        const r = ur + dr;
        if (r < 0 || r >= rows) continue;
        for (let dc = -1; dc <= 1; dc++) {
          const c = uc + dc;
          if ((!dr && !dc) || c < 0 || c >= cols) continue;
          const v = r * cols + c;
          if (!usable[v] || labels[v]) continue;
          if (dr && dc && !usable[ur * cols + c] && !usable[r * cols + uc]) continue;
          labels[v] = next;
          if (top === stack.length) {
            const grown = new Int32Array(stack.length * 2);
            grown.set(stack);
            stack = grown;
          }
          stack[top++] = v;
        }
      }
    }
  }
  return labels;
}

interface Candidate {
  cell: number;
  distanceM: number;
  gapSeverity: number;
}

const where = (grid: ChartGrid, cell: number) => {
  const k = grid.classes[cell]!;
  return k === CellClass.land ? 'charted land' : `${CLASS_NAMES[k]} water`;
};

/** Per piece, the best snap candidate within `maxSnapM` of the end. */
function snapCandidates(
  grid: ChartGrid,
  end: RouteWaypoint,
  endCell: number,
  usable: Uint8Array,
  labels: Int32Array,
  maxSnapM: number,
  lineGrid: ChartGrid,
): Map<number, Candidate> {
  const { cols, rows } = grid;
  const er = Math.floor(endCell / cols);
  const ec = endCell - er * cols;
  const best = new Map<number, Candidate>();
  const rings = Math.ceil(maxSnapM / grid.cellM);
  // A waypoint afloat (not on land, not in charted shoal) is only joined to water it can reach
  // without crossing land: the cells around it may be closed by a shore they only touch.
  const geometry = lineGrid.geometry;
  const here: [number, number] = [end.lon, end.lat];
  const afloat =
    !!geometry &&
    [CellClass.passable, CellClass.unknown].includes(geometry.classAlong(here, here) as 0 | 1);
  const consider = (r: number, c: number) => {
    if (r < 0 || r >= rows || c < 0 || c >= cols) return;
    const cell = r * cols + c;
    if (!usable[cell]) return;
    const [lon, lat] = cellCentre(grid, cell);
    const distanceM = haversineM(end, { lat, lon });
    if (distanceM > maxSnapM) return;
    const piece = labels[cell]!;
    const kept = best.get(piece);
    if (kept && kept.gapSeverity === 0 && distanceM >= kept.distanceM) return;
    let gapSeverity = 0;
    for (const k of cellsOnLine(lineGrid, [end.lon, end.lat], [lon, lat]))
      gapSeverity = Math.max(gapSeverity, CLASS_SEVERITY[lineGrid.classes[k]!]!);
    if (
      afloat &&
      gapSeverity >= CLASS_SEVERITY[CellClass.land]! &&
      geometry.landAlong(here, [lon, lat])
    )
      return;
    if (
      !kept ||
      gapSeverity < kept.gapSeverity ||
      (gapSeverity === kept.gapSeverity && distanceM < kept.distanceM)
    )
      best.set(piece, { cell, distanceM, gapSeverity });
  };
  for (let k = 1; k <= rings; k++) {
    if (er - k >= rows || er + k < 0 || ec - k >= cols || ec + k < 0) break;
    for (let c = ec - k; c <= ec + k; c++) {
      consider(er - k, c);
      consider(er + k, c);
    }
    for (let r = er - k + 1; r <= er + k - 1; r++) {
      consider(r, ec - k);
      consider(r, ec + k);
    }
  }
  return best;
}

export function gridRoute(
  A: RouteWaypoint,
  B: RouteWaypoint,
  grid: ChartGrid,
  options: GridRouteOptions = {},
): LegRouteResult {
  const log = options.log ?? [];
  const maxSnapM = options.maxSnapM ?? MAX_SNAP_M;
  const cap = options.maxExpansions ?? MAX_EXPANSIONS;
  const idMaker = options.idMaker ?? newRouteId;
  const directM = options.directM ?? directDistance(A, B);
  const coverage = grid.complete ? 'complete' : 'incomplete';
  const R = grid.requiredDepthM;
  const noPath = () => noPathResult(A, B, R, log, coverage, grid);

  const allow = options.allowUnsurveyed === true;
  const costs = classCosts(allow);
  if (allow)
    log.push('unsurveyed water is allowed on this search; any crossing of it is reported as such');
  let start = cellOf(grid, A.lon, A.lat);
  let goal = cellOf(grid, B.lon, B.lat);
  if (start < 0 || goal < 0) {
    log.push('a waypoint could not be placed on the grid; no path was computed');
    return notBuiltResult(A, B, R, log, coverage, grid);
  }
  const n = grid.cols * grid.rows;
  const usable = new Uint8Array(n);
  for (let c = 0; c < n; c++) usable[c] = Number.isFinite(costs[grid.classes[c]!]!) ? 1 : 0;
  const gap = { start: 0, goal: 0 };

  const snapStart = !usable[start];
  const snapGoal = !usable[goal];
  if (snapStart || snapGoal) {
    const labels = labelPieces(grid, usable);
    const ends = [
      { name: 'start', wp: A, cell: start, snap: snapStart },
      { name: 'goal', wp: B, cell: goal, snap: snapGoal },
    ] as const;
    const found: (Map<number, Candidate> | null)[] = [];
    for (const e of ends) {
      if (!e.snap) {
        found.push(null);
        continue;
      }
      const box = boxAround([e.wp], maxSnapM);
      const fine = (box && options.fineGridFor?.(box)) || grid;
      const c = snapCandidates(grid, e.wp, e.cell, usable, labels, maxSnapM, fine);
      if (!c.size) {
        log.push(
          `NO-WATER: the ${e.name} waypoint sits on ${where(grid, e.cell)} with no water this boat can use within ${maxSnapM} m of it. No path was computed.`,
        );
        return noPath();
      }
      found.push(c);
    }
    const [sc, gc] = found;
    const pieces = sc ? [...sc.keys()] : [labels[start]!];
    let chosen = -1;
    let bestSum = Infinity;
    for (const p of pieces.sort((a, b) => a - b)) {
      const s = sc ? sc.get(p)!.distanceM : 0;
      const g = gc ? gc.get(p)?.distanceM : labels[goal] === p ? 0 : undefined;
      if (g === undefined) continue;
      if (s + g < bestSum) {
        bestSum = s + g;
        chosen = p;
      }
    }
    if (chosen < 0) {
      log.push(
        'the water nearest the start and the water nearest the destination are not connected by water this boat can use; no path was computed',
      );
      return noPath();
    }
    const startWhere = where(grid, start);
    const goalWhere = where(grid, goal);
    if (sc) {
      const c = sc.get(chosen)!;
      start = c.cell;
      gap.start = c.distanceM;
      log.push(
        `SNAPPED: the start waypoint sits on ${startWhere}; the path starts ${Math.round(c.distanceM)} m away in the nearest connected water this boat can use. The gap is drawn and marked, not routed.`,
      );
    }
    if (gc) {
      const c = gc.get(chosen)!;
      goal = c.cell;
      gap.goal = c.distanceM;
      log.push(
        `SNAPPED: the goal waypoint sits on ${goalWhere}; the path ends ${Math.round(c.distanceM)} m away in the nearest connected water this boat can use. The gap is drawn and marked, not routed.`,
      );
    }
  }

  const found = searchGrid(grid, start, goal, costs, cap);
  log.push(
    `search: ${found.expansions} cell(s) expanded, ${found.path.length} cell(s) on the path`,
  );
  if (!found.path.length) {
    log.push(
      found.expansions >= cap
        ? `CAPPED: the search hit its ${cap}-expansion limit before reaching the destination, so it stopped looking. No path was computed and nothing is drawn as one — this is not a finding that no route exists.`
        : `no route found through charted, deep-enough water inside this area — ${found.expansions} cell(s) were examined. Nothing is drawn as a path.`,
    );
    return noPath();
  }
  const simplified = gridPathToPoints(grid, found.path, log, grid.cellM);
  const points = tightenPoints(grid, simplified);
  if (points !== simplified)
    log.push(
      `path tightened against the chart's own polygons: ${simplified.length} → ${points.length} waypoint(s)`,
    );
  return rasterLegResult(A, B, grid, points, { log, idMaker, directM, endpointGapM: gap });
}
