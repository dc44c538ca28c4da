// Shore approaches of a graph route: the stretch from a waypoint in a marina or on charted land
// to the node the search began from. It is judged against the chart of its own small box, and
// where the mask's water leads around charted structures it is drawn along that water.
import { haversineM, type LatLon } from '../../core/geo';
import { boxAround } from '../tiles/tileMath';
import type { TileSource } from '../tiles/tileSource';
import { waterModelSource } from '../tiles/waterModel';
import type { WaterModel } from '../tiles/types';
import { GAP_BOX_MARGIN_M, M_PER_DEG_LAT } from './constants';
import type { LandProbe, MaskPredicate } from './graphBranch';
import {
  CLASS_NAMES,
  CLASS_SEVERITY,
  CellClass,
  buildChartGrid,
  cellsOnLine,
  type CellClassName,
} from './grid';
import { greedyChords, type PathPoint } from './simplify';

export const SHORE_JUDGE_BUDGET_MS = 12_000;
/** Shorter gaps are drawn straight. */
export const SHORE_PATH_MIN_GAP_M = 36;
const MIN_CELL_M = 12;
const MAX_CELL_M = 16;
const MAX_SIDE_CELLS = 900;
const BRIDGE_M = 150;
const BRIDGE_LAND_M = 30;
const BRIDGE_LAND_SLACK_M = 15;
const LINE_STEP_M = 5;
const MAX_SHORE_EXPANSIONS = 2_000_000;

export interface ShoreJudgeOptions {
  source?: TileSource;
  /** In place of a fresh water-model source over `source`. */
  modelFor?: (box: import('../tiles/types').Box) => Promise<WaterModel>;
}

const TIMED_OUT = Symbol('timed out');

/** The most severe class on the straight line from the waypoint to its node, or null. */
export async function judgeShoreApproach(
  waypoint: LatLon,
  node: LatLon,
  requiredDepthM: number | null,
  options: ShoreJudgeOptions,
  log: string[],
): Promise<CellClassName | null> {
  try {
    const box = boxAround([waypoint, node], GAP_BOX_MARGIN_M);
    if (!box) return null;
    const modelFor = options.modelFor ?? waterModelSource({ source: options.source });
    let timer: ReturnType<typeof setTimeout> | undefined;
    const budget = new Promise<typeof TIMED_OUT>((resolve) => {
      timer = setTimeout(() => resolve(TIMED_OUT), SHORE_JUDGE_BUDGET_MS);
    });
    const model = await Promise.race([modelFor(box), budget]).finally(() => clearTimeout(timer));
    if (model === TIMED_OUT) {
      log.push(
        'the shore approach was not examined in time (the chart service is slow); it is reported as not known',
      );
      return null;
    }
    if (!model.complete) {
      log.push('the shore approach could not be fully examined; it is reported as not known');
      return null;
    }
    const grid = buildChartGrid(model, { bbox: box, requiredDepthM });
    let worst: number = CellClass.passable;
    for (const c of cellsOnLine(grid, [waypoint.lon, waypoint.lat], [node.lon, node.lat])) {
      const k = grid.classes[c]!;
      if (CLASS_SEVERITY[k]! > CLASS_SEVERITY[worst]!) worst = k;
    }
    return CLASS_NAMES[worst]!;
  } catch {
    // Any other failure leaves the approach not known, as the budget does, but says nothing.
    return null;
  }
}

type Open = (lon: number, lat: number) => boolean;

/** Evenly spaced samples of a ≤ 5 m step along a–b, ends included. */
function samples(a: PathPoint, b: PathPoint, each: (lon: number, lat: number) => boolean): boolean {
  const count = Math.max(1, Math.ceil(haversineM(a, b) / LINE_STEP_M)) + 1;
  for (let s = 0; s < count; s++) {
    const t = s / (count - 1);
    if (!each(a.lon + (b.lon - a.lon) * t, a.lat + (b.lat - a.lat) * t)) return false;
  }
  return true;
}

/**
 * Metres of charted land on the line a–b, from samples every 5 m. A sample the mask calls land
 * and the chart does not is a structure only the mask knows (a breakwall): bridging over it would
 * skip the very thing the shore path leads around, so such a line never bridges.
 */
function landOnLine(a: PathPoint, b: PathPoint, land: LandProbe, mask: MaskPredicate): number {
  const len = haversineM(a, b);
  const count = Math.max(1, Math.ceil(len / LINE_STEP_M)) + 1;
  let hits = 0;
  for (let s = 0; s < count; s++) {
    const t = s / (count - 1);
    const lon = a.lon + (b.lon - a.lon) * t;
    const lat = a.lat + (b.lat - a.lat) * t;
    if (land(lon, lat)) hits++;
    else if (mask(lon, lat) === false) return Infinity;
  }
  return (hits * len) / (count - 1);
}

// A* open list over cell numbers: a binary heap ordered by f, ties by insertion.
class Heap {
  private f: number[] = [];
  private seq: number[] = [];
  private cell: number[] = [];
  private added = 0;
  get size() {
    return this.cell.length;
  }
  private less(i: number, j: number) {
    return this.f[i]! < this.f[j]! || (this.f[i] === this.f[j] && this.seq[i]! < this.seq[j]!);
  }
  private swap(i: number, j: number) {
    [this.f[i], this.f[j]] = [this.f[j]!, this.f[i]!];
    [this.seq[i], this.seq[j]] = [this.seq[j]!, this.seq[i]!];
    [this.cell[i], this.cell[j]] = [this.cell[j]!, this.cell[i]!];
  }
  push(f: number, cell: number) {
    this.f.push(f);
    this.seq.push(this.added++);
    this.cell.push(cell);
    let i = this.cell.length - 1;
    while (i > 0) {
      const p = (i - 1) >> 1;
      if (!this.less(i, p)) break;
      this.swap(i, p);
      i = p;
    }
  }
  pop(): number {
    const top = this.cell[0]!;
    const last = this.cell.length - 1;
    this.swap(0, last);
    this.f.pop();
    this.seq.pop();
    this.cell.pop();
    let i = 0;
    for (;;) {
      const l = 2 * i + 1;
      const r = l + 1;
      let m = i;
      if (l < this.cell.length && this.less(l, m)) m = l;
      if (r < this.cell.length && this.less(r, m)) m = r;
      if (m === i) break;
      this.swap(i, m);
      i = m;
    }
    return top;
  }
}

const UNTESTED = 0;
const WATER = 1;
const LAND = 2;

/** One local search; the cell path as points from E to G, or null. */
function localSearch(
  E: PathPoint,
  G: PathPoint,
  open: Open,
  mask: MaskPredicate,
  land: LandProbe,
  marginM: number,
  unlimitedBridging: boolean,
): PathPoint[] | null {
  const box = boxAround([E, G], marginM);
  if (!box) return null;
  const midLat = (box.minLat + box.maxLat) / 2;
  const kx = M_PER_DEG_LAT * Math.cos((midLat * Math.PI) / 180);
  const ky = M_PER_DEG_LAT;
  const widthM = (box.maxLon - box.minLon) * kx;
  const heightM = (box.maxLat - box.minLat) * ky;
  const s = Math.max(MIN_CELL_M, Math.max(widthM, heightM) / MAX_SIDE_CELLS);
  if (s > MAX_CELL_M) return null;
  const cols = Math.min(MAX_SIDE_CELLS, Math.max(1, Math.ceil(widthM / s)));
  const rows = Math.min(MAX_SIDE_CELLS, Math.max(1, Math.ceil(heightM / s)));
  const cells = cols * rows;
  const centre = (cell: number): PathPoint => {
    const r = Math.floor(cell / cols);
    const c = cell - r * cols;
    return { lon: box.minLon + ((c + 0.5) * s) / kx, lat: box.minLat + ((r + 0.5) * s) / ky };
  };
  const cellOfPoint = (p: PathPoint): number => {
    const c = Math.min(cols - 1, Math.max(0, Math.floor(((p.lon - box.minLon) * kx) / s)));
    const r = Math.min(rows - 1, Math.max(0, Math.floor(((p.lat - box.minLat) * ky) / s)));
    return r * cols + c;
  };
  const state = new Uint8Array(cells);
  const isWater = (cell: number): boolean => {
    if (state[cell] === UNTESTED) {
      const p = centre(cell);
      state[cell] = open(p.lon, p.lat) ? WATER : LAND;
    }
    return state[cell] === WATER;
  };
  const radius = Math.max(1, Math.round(BRIDGE_M / s));

  /** Water cells within the bridging radius of p whose line from p crosses at most B of land. */
  const bridges = (p: PathPoint): { cell: number; offsetM: number }[] => {
    const home = cellOfPoint(p);
    const hr = Math.floor(home / cols);
    const hc = home - hr * cols;
    const found: { cell: number; offsetM: number; landM: number }[] = [];
    for (let dr = -radius; dr <= radius; dr++)
      for (let dc = -radius; dc <= radius; dc++) {
        const r = hr + dr;
        const c = hc + dc;
        if (r < 0 || r >= rows || c < 0 || c >= cols) continue;
        const off = Math.hypot(dr, dc);
        if (off > radius) continue;
        const cell = r * cols + c;
        if (!isWater(cell)) continue;
        found.push({ cell, offsetM: off * s, landM: landOnLine(p, centre(cell), land, mask) });
      }
    let limit = Infinity;
    if (!unlimitedBridging) {
      const least = found.reduce((m, f) => Math.min(m, f.landM), Infinity);
      limit =
        least === 0 || !Number.isFinite(least)
          ? BRIDGE_LAND_M
          : Math.max(BRIDGE_LAND_M, least + BRIDGE_LAND_SLACK_M);
    }
    return found.filter((f) => Number.isFinite(f.landM) && f.landM <= limit);
  };

  const start = cellOfPoint(E);
  const goal = cellOfPoint(G);
  const g = new Float64Array(cells).fill(Infinity);
  const parent = new Int32Array(cells).fill(-1);
  const closed = new Uint8Array(cells);
  const heap = new Heap();
  const gr = Math.floor(goal / cols);
  const gc = goal - gr * cols;
  const h = (cell: number) => {
    const r = Math.floor(cell / cols);
    const dr = Math.abs(r - gr);
    const dc = Math.abs(cell - r * cols - gc);
    return (Math.max(dr, dc) + 0.414 * Math.min(dr, dc)) * s;
  };
  const relax = (cell: number, cost: number, from: number) => {
    if (cost < g[cell]!) {
      g[cell] = cost;
      parent[cell] = from;
      heap.push(cost + h(cell), cell);
    }
  };
  g[start] = 0;
  heap.push(h(start), start);
  for (const b of bridges(E)) if (b.cell !== start) relax(b.cell, b.offsetM, start);
  const jumps = new Map<number, number>();
  for (const b of bridges(G)) jumps.set(b.cell, haversineM(centre(b.cell), G));
  const enterable = (cell: number) => cell === start || cell === goal || isWater(cell);
  const cap = Math.min(MAX_SHORE_EXPANSIONS, 3 * cells);
  let expansions = 0;
  let reached = false;
  while (heap.size) {
    const u = heap.pop();
    if (closed[u]) continue;
    if (u === goal) {
      reached = true;
      break;
    }
    closed[u] = 1;
    if (++expansions > cap) return null;
    const ur = Math.floor(u / cols);
    const uc = u - ur * cols;
    for (let dr = -1; dr <= 1; dr++) {
      const r = ur + dr;
      if (r < 0 || r >= rows) continue;
      for (let dc = -1; dc <= 1; dc++) {
        const c = uc + dc;
        if ((!dr && !dc) || c < 0 || c >= cols) continue;
        const v = r * cols + c;
        if (closed[v] || !enterable(v)) continue;
        if (dr && dc && (!enterable(ur * cols + c) || !enterable(r * cols + uc))) continue;
        relax(v, g[u]! + (dr && dc ? 1.414 * s : s), u);
      }
    }
    const jump = jumps.get(u);
    if (jump !== undefined && !closed[goal]) relax(goal, g[u]! + jump, u);
  }
  if (!reached) return null;
  const chain: number[] = [];
  for (let c = goal; c !== -1; c = parent[c]!) {
    chain.push(c);
    if (c === start) break;
  }
  chain.reverse();
  const points = chain.map(centre);
  points[0] = E;
  if (points.length === 1) points.push(G);
  else points[points.length - 1] = G;
  return points;
}

/**
 * Turning points of a way from E to G through the mask's open water around charted structures,
 * or null when the gap is short, there is no probe, or no way was found.
 */
export function shorePath(
  E: LatLon,
  G: LatLon,
  mask: MaskPredicate,
  probe: LandProbe | null,
): LatLon[] | null {
  if (!probe) return null;
  const d = haversineM(E, G);
  if (!(d >= SHORE_PATH_MIN_GAP_M)) return null;
  const open: Open = (lon, lat) => mask(lon, lat) === true && !probe(lon, lat);
  const near = Math.max(150, 0.6 * d);
  const far = Math.max(1200, 1.5 * d);
  const found =
    localSearch(E, G, open, mask, probe, near, false) ??
    localSearch(E, G, open, mask, probe, far, false) ??
    localSearch(E, G, open, mask, probe, near, true);
  if (!found) return null;
  const straight = greedyChords(found, (i, j) => samples(found[i]!, found[j]!, open));
  return straight.slice(1, -1).map((p) => ({ lat: p.lat, lon: p.lon }));
}
