// A* over the chart grid: octile heuristic scaled by the cheapest class cost, with a small
// cross-product tie-breaker that prefers cells near the straight line. The tie-breaker makes the
// heuristic slightly inadmissible on purpose (paths up to about 1.5 % longer, far fewer
// expansions). The heap lives in parallel typed arrays that double when full.
import { MAX_EXPANSIONS } from './constants';
import type { ChartGrid } from './grid';

export interface GridSearchResult {
  /** Cell indices from start to goal; empty when none was found. */
  path: number[];
  expansions: number;
  costM: number;
}

const SQRT2 = Math.SQRT2;

/** A binary min-heap of (priority, cell): an equal parent stays above, the left child wins ties. */
class CellHeap {
  keys = new Float64Array(1024);
  cells = new Int32Array(1024);
  size = 0;

  push(key: number, cell: number) {
    if (this.size === this.keys.length) {
      const k = new Float64Array(this.size * 2);
      k.set(this.keys);
      this.keys = k;
      const c = new Int32Array(this.size * 2);
      c.set(this.cells);
      this.cells = c;
    }
    const keys = this.keys;
    const cells = this.cells;
    let i = this.size++;
    while (i > 0) {
      const p = (i - 1) >> 1;
      if (keys[p]! <= key) break;
      keys[i] = keys[p]!;
      cells[i] = cells[p]!;
      i = p;
    }
    keys[i] = key;
    cells[i] = cell;
  }

  /** Removes the top and returns its cell. */
  pop(): number {
    const keys = this.keys;
    const cells = this.cells;
    const top = cells[0]!;
    const n = --this.size;
    if (n > 0) {
      const key = keys[n]!;
      const cell = cells[n]!;
      let i = 0;
      for (;;) {
        const l = 2 * i + 1;
        if (l >= n) break;
        const r = l + 1;
        const m = r < n && keys[r]! < keys[l]! ? r : l;
        if (!(keys[m]! < key)) break;
        keys[i] = keys[m]!;
        cells[i] = cells[m]!;
        i = m;
      }
      keys[i] = key;
      cells[i] = cell;
    }
    return top;
  }
}

/** Per-index class costs: impassable stays infinite, anything else not above 0 counts as 1. */
function usableCosts(costs: ArrayLike<number>): Float64Array {
  const out = new Float64Array(Math.max(7, costs.length)).fill(Infinity);
  for (let i = 0; i < costs.length; i++) {
    const c = costs[i]!;
    out[i] = c === Infinity ? Infinity : Number.isFinite(c) && c > 0 ? c : 1;
  }
  return out;
}

export function searchGrid(
  grid: Pick<ChartGrid, 'cols' | 'rows' | 'cellM' | 'classes'>,
  start: number,
  goal: number,
  classCosts: ArrayLike<number>,
  cap = MAX_EXPANSIONS,
): GridSearchResult {
  const costs = usableCosts(classCosts);
  let m0 = Infinity;
  for (const c of costs) if (Number.isFinite(c)) m0 = Math.min(m0, c);
  if (m0 === Infinity) m0 = 1;
  if (start === goal) return { path: [start], expansions: 0, costM: 0 };
  const { cols, rows, cellM, classes } = grid;
  const n = cols * rows;
  const g = new Float64Array(n).fill(Infinity);
  const parent = new Int32Array(n).fill(-1);
  const closed = new Uint8Array(n);
  const gr = Math.floor(goal / cols);
  const gc = goal - gr * cols;
  const sr = Math.floor(start / cols);
  const sc = start - sr * cols;
  const dirC = gc - sc;
  const dirR = gr - sr;
  const diagM = cellM * SQRT2;
  const tie = cellM * 0.0001;
  const h = (cell: number) => {
    const r = Math.floor(cell / cols);
    const c = cell - r * cols;
    const dx = Math.abs(c - gc);
    const dy = Math.abs(r - gr);
    const lo = Math.min(dx, dy);
    const octile = (Math.max(dx, dy) - lo) * cellM + lo * diagM;
    return octile * m0 + tie * Math.abs((c - gc) * dirR - (r - gr) * dirC);
  };
  const heap = new CellHeap();
  g[start] = 0;
  heap.push(h(start), start);
  let expansions = 0;
  while (heap.size) {
    const u = heap.pop();
    if (closed[u]) continue;
    closed[u] = 1;
    expansions++;
    if (u === goal) {
      const path: number[] = [];
      for (let k = goal; k !== -1; k = parent[k]!) path.push(k);
      return { path: path.reverse(), expansions, costM: g[goal]! };
    }
    if (expansions >= cap) break;
    const ur = Math.floor(u / cols);
    const uc = u - ur * cols;
    const gu = g[u]!;
    for (let dr = -1; dr <= 1; dr++) {
      const r = ur + dr;
      if (r < 0 || r >= rows) continue;
      for (let dc = -1; dc <= 1; dc++) {
        if (!dr && !dc) continue;
        const c = uc + dc;
        if (c < 0 || c >= cols) continue;
        const v = r * cols + c;
        if (closed[v]) continue;
        let step: number;
        if (dr && dc) {
          // A diagonal cannot slip between two impassable cells.
          const side = Math.min(costs[classes[ur * cols + c]!]!, costs[classes[r * cols + uc]!]!);
          step = Math.max(costs[classes[v]!]!, side) * diagM;
        } else step = costs[classes[v]!]! * cellM;
        if (step === Infinity) continue;
        const tentative = gu + step;
        if (!(tentative < g[v]!)) continue;
        g[v] = tentative;
        parent[v] = u;
        heap.push(tentative + h(v), v);
      }
    }
  }
  return { path: [], expansions, costM: Infinity };
}
