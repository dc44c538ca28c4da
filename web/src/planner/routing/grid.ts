// The chart raster of a leg's box: cells classified from the water model (depth bands, shoal
// outlines, land, the land mask, dangers, survey bathymetry), then opened along charted channels.
// Everything per cell lives in typed arrays so a million cells stay small and worker-safe.
import { surveyDepthAt } from '../tiles/bathy';
import type { Box, ChartFailure, Point, Ring, WaterModel } from '../tiles/types';
import { chartGeometry, markMaskShores, type ChartGeometry } from './chartGeometry';
import { CellClass, CLASS_NAMES, type CellClassName } from './cellClasses';
import {
  CORRIDOR_HALF_WIDTH_M,
  GRID_CELL_M,
  LANE_COVERED_SHARE,
  LANE_DANGER_M,
  LANE_SAMPLE_M,
  MAX_GRID_CELLS,
  M_PER_DEG_LAT,
} from './constants';
import { cellsCrossed, cellsTouched, lineMeetsCell } from './exactLine';

export {
  CellClass,
  CLASS_COST,
  CLASS_NAMES,
  CLASS_SEVERITY,
  classCosts,
  type CellClassIndex,
  type CellClassName,
} from './cellClasses';

/** Mark bits per cell. */
export const MARK_SHALLOW_EDGE = 1;
export const MARK_LAND = 2;
export const MARK_UNSURVEYED = 4;
export const MARK_DANGER = 8;

export interface ChartGrid {
  bbox: Box;
  cols: number;
  rows: number;
  cellLatDeg: number;
  cellLonDeg: number;
  cellM: number;
  coarsenedFromM: number | null;
  /** Class index per cell, row-major, row 0 at the south edge. */
  classes: Uint8Array;
  /** Metres, NaN when none. */
  chartedDepthM: Float64Array;
  /** The band of the area that set the charted depth (-Infinity when none). */
  depthBand: Float64Array;
  marks: Uint8Array;
  /** 1 where a danger cell was opened as caution. */
  dangerCells: Uint8Array;
  requiredDepthM: number | null;
  corridorAppliedM: number;
  counts: Record<CellClassName, number>;
  complete: boolean;
  failures: ChartFailure[];
  log: string[];
  /** The model's polygons, for proving lines exactly; absent on a grid made by hand. */
  geometry?: ChartGeometry;
}

export interface BuildGridOptions {
  bbox: Box;
  cellM?: number;
  maxCells?: number;
  requiredDepthM: number | null;
  corridorHalfWidthM?: number;
}

/** The geometry of a grid, all that placing points and cells needs. */
export type GridFrame = Pick<
  ChartGrid,
  'bbox' | 'cols' | 'rows' | 'cellLatDeg' | 'cellLonDeg' | 'cellM'
>;

const mPerDegLon = (lat: number) =>
  M_PER_DEG_LAT * Math.max(0.05, Math.abs(Math.cos((lat * Math.PI) / 180)));

/** Sizing: cells of 60 m, grown in at most four steps until the cap holds. */
export function gridFrame(
  bbox: Box,
  requestedM = GRID_CELL_M,
  maxCells = MAX_GRID_CELLS,
): GridFrame & { coarsenedFromM: number | null } {
  const heightDeg = bbox.maxLat - bbox.minLat;
  const widthDeg = bbox.maxLon - bbox.minLon;
  const midLat = (bbox.minLat + bbox.maxLat) / 2;
  const heightM = Math.max(1, heightDeg * M_PER_DEG_LAT);
  const widthM = Math.max(1, widthDeg * mPerDegLon(midLat));
  let s = requestedM;
  let cols = Math.max(1, Math.ceil(widthM / s));
  let rows = Math.max(1, Math.ceil(heightM / s));
  for (let i = 0; i < 4 && cols * rows > maxCells; i++) {
    s = s * Math.sqrt((cols * rows) / maxCells) * 1.001;
    cols = Math.max(1, Math.ceil(widthM / s));
    rows = Math.max(1, Math.ceil(heightM / s));
  }
  const cellLatDeg = heightDeg / rows;
  const cellLonDeg = widthDeg / cols;
  return {
    bbox,
    cols,
    rows,
    cellLatDeg,
    cellLonDeg,
    cellM: Math.min(cellLatDeg * M_PER_DEG_LAT, cellLonDeg * mPerDegLon(midLat)),
    coarsenedFromM: s > requestedM * 1.0001 ? requestedM : null,
  };
}

/** The centre of a cell as [lon, lat]. */
export function cellCentre(g: GridFrame, cell: number): Point {
  const row = Math.floor(cell / g.cols);
  const col = cell - row * g.cols;
  return [g.bbox.minLon + (col + 0.5) * g.cellLonDeg, g.bbox.minLat + (row + 0.5) * g.cellLatDeg];
}

/** The cell of a point, clamped into the grid; -1 for a non-finite point. */
export function cellOf(g: GridFrame, lon: number, lat: number): number {
  if (!Number.isFinite(lon) || !Number.isFinite(lat)) return -1;
  const col = Math.min(g.cols - 1, Math.max(0, Math.floor((lon - g.bbox.minLon) / g.cellLonDeg)));
  const row = Math.min(g.rows - 1, Math.max(0, Math.floor((lat - g.bbox.minLat) / g.cellLatDeg)));
  return row * g.cols + col;
}

const inBox = (g: GridFrame, lon: number, lat: number) =>
  lon >= g.bbox.minLon && lon <= g.bbox.maxLon && lat >= g.bbox.minLat && lat <= g.bbox.maxLat;

/** The cells a straight line passes through, in order; parts outside fall into the nearest edge cell. */
export const cellsOnLine = (g: GridFrame, p: Point, q: Point): number[] => cellsCrossed(g, p, q);

/** Marks every cell inside the box that the line from p to q enters. */
function traceLine(g: GridFrame, p: Point, q: Point, mark: (cell: number) => void) {
  const cells = cellsTouched(g, p, q);
  const lo = Math.min(p[0], q[0]);
  const hi = Math.max(p[0], q[0]);
  const s = Math.min(p[1], q[1]);
  const n = Math.max(p[1], q[1]);
  // A line wholly outside the box marks nothing; one that enters marks only what it enters.
  if (hi < g.bbox.minLon || lo > g.bbox.maxLon || n < g.bbox.minLat || s > g.bbox.maxLat) return;
  for (const c of cells) if (lineMeetsCell(g, c, p, q)) mark(c);
}

/** Every edge of every ring, the closing edge included. */
export function traceRings(g: GridFrame, rings: Ring[], mark: (cell: number) => void) {
  for (const r of rings) {
    const n = r.length;
    if (!n) continue;
    for (let i = 0; i < n; i++) {
      const a = r[i]!;
      const b = r[(i + 1) % n]!;
      if (i + 1 === n && a[0] === b[0] && a[1] === b[1]) continue;
      traceLine(g, a, b, mark);
    }
  }
}

/**
 * Even-odd row-centre scanline over all rings at once. Edges are sorted by their southern
 * latitude so each row only visits the edges spanning it: a long coast costs its vertices plus
 * the crossings, not rows × vertices.
 */
export function fillRings(g: GridFrame, rings: Ring[], fill: (cell: number) => void) {
  let count = 0;
  for (const r of rings) count += r.length;
  if (!count) return;
  const x1 = new Float64Array(count);
  const y1 = new Float64Array(count);
  const x2 = new Float64Array(count);
  const y2 = new Float64Array(count);
  const south = new Float64Array(count);
  let m = 0;
  let minLat = Infinity;
  let maxLat = -Infinity;
  for (const r of rings) {
    const n = r.length;
    for (let i = 0; i < n; i++) {
      const a = r[i]!;
      const b = r[(i + 1) % n]!;
      if (a[1] === b[1]) continue; // a horizontal edge never has exactly one end above
      x1[m] = a[0];
      y1[m] = a[1];
      x2[m] = b[0];
      y2[m] = b[1];
      south[m] = Math.min(a[1], b[1]);
      minLat = Math.min(minLat, a[1]);
      maxLat = Math.max(maxLat, a[1]);
      m++;
    }
  }
  if (!m) return;
  const order = new Uint32Array(m);
  for (let i = 0; i < m; i++) order[i] = i;
  order.sort((a, b) => south[a]! - south[b]!);
  const { bbox, cellLatDeg, cellLonDeg, cols, rows } = g;
  const r0 = Math.max(0, Math.floor((minLat - bbox.minLat) / cellLatDeg - 0.5));
  const r1 = Math.min(rows - 1, Math.ceil((maxLat - bbox.minLat) / cellLatDeg + 0.5));
  let active = new Int32Array(64);
  let nActive = 0;
  let next = 0;
  let xs = new Float64Array(64);
  for (let row = r0; row <= r1; row++) {
    const lat = bbox.minLat + (row + 0.5) * cellLatDeg;
    while (next < m && south[order[next]!]! <= lat) {
      if (nActive === active.length) {
        const grown = new Int32Array(active.length * 2);
        grown.set(active);
        active = grown;
      }
      active[nActive++] = order[next++]!;
    }
    let nx = 0;
    let keep = 0;
    for (let k = 0; k < nActive; k++) {
      const e = active[k]!;
      const ya = y1[e]!;
      const yb = y2[e]!;
      if (Math.max(ya, yb) <= lat) continue; // passed below this and every later row
      active[keep++] = e;
      if (ya > lat !== yb > lat) {
        if (nx === xs.length) {
          const grown = new Float64Array(xs.length * 2);
          grown.set(xs);
          xs = grown;
        }
        xs[nx++] = x1[e]! + ((lat - ya) * (x2[e]! - x1[e]!)) / (yb - ya);
      }
    }
    nActive = keep;
    if (nx < 2) continue;
    const cross = xs.subarray(0, nx).sort();
    const base = row * cols;
    for (let k = 0; k + 1 < nx; k += 2) {
      const c0 = Math.max(0, Math.ceil((cross[k]! - bbox.minLon) / cellLonDeg - 0.5));
      const c1 = Math.min(cols - 1, Math.floor((cross[k + 1]! - bbox.minLon) / cellLonDeg - 0.5));
      for (let c = c0; c <= c1; c++) fill(base + c);
    }
  }
}

const boxesMeet = (a: Box, b: Box) =>
  a.minLon <= b.maxLon && a.maxLon >= b.minLon && a.minLat <= b.maxLat && a.maxLat >= b.minLat;

function pointInRings(lon: number, lat: number, rings: Ring[]): boolean {
  let inside = false;
  for (const r of rings)
    for (let i = 0, j = r.length - 1; i < r.length; j = i++) {
      const [xi, yi] = r[i]!;
      const [xj, yj] = r[j]!;
      if (yi > lat !== yj > lat && lon < ((xj - xi) * (lat - yi)) / (yj - yi) + xi)
        inside = !inside;
    }
  return inside;
}

/** Distance in metres between segment ab and a polyline, in a plane at latitude lat0; 0 when they cross. */
function segmentPolylineM(a: Point, b: Point, line: Point[], lat0: number): number {
  const kx = mPerDegLon(lat0);
  const ky = M_PER_DEG_LAT;
  const P = (p: Point): [number, number] => [p[0] * kx, p[1] * ky];
  const A = P(a);
  const B = P(b);
  const pointSeg = (p: [number, number], s: [number, number], e: [number, number]) => {
    const dx = e[0] - s[0];
    const dy = e[1] - s[1];
    const len2 = dx * dx + dy * dy;
    const t = len2 ? Math.max(0, Math.min(1, ((p[0] - s[0]) * dx + (p[1] - s[1]) * dy) / len2)) : 0;
    return Math.hypot(p[0] - s[0] - t * dx, p[1] - s[1] - t * dy);
  };
  const crossZ = (o: number[], p: number[], q: number[]) =>
    (p[0]! - o[0]!) * (q[1]! - o[1]!) - (p[1]! - o[1]!) * (q[0]! - o[0]!);
  const pts = line.map(P);
  if (pts.length === 1) return pointSeg(pts[0]!, A, B);
  let best = Infinity;
  for (let i = 0; i + 1 < pts.length; i++) {
    const C = pts[i]!;
    const D = pts[i + 1]!;
    const d1 = crossZ(C, D, A);
    const d2 = crossZ(C, D, B);
    const d3 = crossZ(A, B, C);
    const d4 = crossZ(A, B, D);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
      return 0;
    best = Math.min(
      best,
      pointSeg(A, C, D),
      pointSeg(B, C, D),
      pointSeg(C, A, B),
      pointSeg(D, A, B),
    );
  }
  return best;
}

const f1 = (v: number) => v.toFixed(1);
const f0 = (v: number) => v.toFixed(0);

export function buildChartGrid(model: WaterModel, options: BuildGridOptions): ChartGrid {
  const frame = gridFrame(
    options.bbox,
    options.cellM ?? GRID_CELL_M,
    options.maxCells ?? MAX_GRID_CELLS,
  );
  const { cols, rows, cellM, cellLatDeg, cellLonDeg, bbox } = frame;
  const R = options.requiredDepthM ?? null;
  const n = cols * rows;
  const classes = new Uint8Array(n);
  const depth = new Float64Array(n).fill(NaN);
  const band = new Float64Array(n).fill(-Infinity);
  const marks = new Uint8Array(n);
  const dangerCells = new Uint8Array(n);
  const log = [...model.log];

  // 1. Charted depth: the highest band decides, within it the shallowest area.
  for (const a of model.depthAreas) {
    if (a.drval1 === null || !boxesMeet(a.bbox, bbox)) continue;
    const d = a.drval1;
    const b = a.band ?? 5;
    fillRings(frame, a.rings, (c) => {
      if (b > band[c]! || (b === band[c]! && d < depth[c]!)) {
        band[c] = b;
        depth[c] = d;
      }
    });
  }
  // 2. Outlines of shoal areas close the cells they touch, so a shoal thinner than a cell counts.
  if (R !== null)
    for (const a of model.depthAreas) {
      if (a.drval1 === null || a.drval1 > R || !boxesMeet(a.bbox, bbox)) continue;
      const b = a.band ?? 5;
      traceRings(frame, a.rings, (c) => {
        if (b >= band[c]!) marks[c]! |= MARK_SHALLOW_EDGE;
      });
    }
  // 3. Land and unsurveyed areas, filled and traced.
  const markAreas = (areas: WaterModel['landAreas'], bit: number) => {
    const set = (c: number) => {
      marks[c]! |= bit;
    };
    for (const a of areas) {
      if (!boxesMeet(a.bbox, bbox)) continue;
      fillRings(frame, a.rings, set);
      traceRings(frame, a.rings, set);
    }
  };
  markAreas(model.landAreas, MARK_LAND);
  markAreas(model.unsurveyedAreas, MARK_UNSURVEYED);
  // 4. The land mask: inside a region's box, whatever is not mask water is land.
  const mask = model.landMask;
  if (mask && (mask.regions.length || mask.waters.length)) {
    const water = new Uint8Array(n);
    for (const w of mask.waters)
      fillRings(frame, w, (c) => {
        water[c] = 1;
      });
    for (const reg of mask.regions) {
      if (!boxesMeet(reg, bbox)) continue;
      const r0 = Math.max(0, Math.ceil((reg.minLat - bbox.minLat) / cellLatDeg - 0.5));
      const r1 = Math.min(rows - 1, Math.floor((reg.maxLat - bbox.minLat) / cellLatDeg - 0.5));
      const c0 = Math.max(0, Math.ceil((reg.minLon - bbox.minLon) / cellLonDeg - 0.5));
      const c1 = Math.min(cols - 1, Math.floor((reg.maxLon - bbox.minLon) / cellLonDeg - 0.5));
      for (let r = r0; r <= r1; r++)
        for (let c = c0; c <= c1; c++) if (!water[r * cols + c]) marks[r * cols + c]! |= MARK_LAND;
    }
    // A cell any part of which is the mask's land is not water, however thin the land.
    markMaskShores(frame, model, (c) => {
      marks[c]! |= MARK_LAND;
    });
  }
  // 5. Charted dangers.
  let unplaceable = model.unplaceableHazardCount;
  const placed = model.hazards.filter((h) => h.vertices.length > 0);
  unplaceable += model.hazards.length - placed.length;
  const setDanger = (c: number) => {
    marks[c]! |= MARK_DANGER;
  };
  const dangerBoxes = new Map<(typeof placed)[number], Box>();
  for (const h of placed) {
    const v = h.vertices;
    dangerBoxes.set(h, {
      minLon: Math.min(...v.map((p) => p[0])),
      maxLon: Math.max(...v.map((p) => p[0])),
      minLat: Math.min(...v.map((p) => p[1])),
      maxLat: Math.max(...v.map((p) => p[1])),
    });
    if (v.length === 1) {
      if (inBox(frame, v[0]![0], v[0]![1])) setDanger(cellOf(frame, v[0]![0], v[0]![1]));
    } else for (let i = 0; i + 1 < v.length; i++) traceLine(frame, v[i]!, v[i + 1]!, setDanger);
  }
  // 6. Class per cell, first match wins.
  for (let c = 0; c < n; c++) {
    const m = marks[c]!;
    classes[c] =
      m & MARK_LAND
        ? CellClass.land
        : m & MARK_DANGER
          ? CellClass.hazard
          : m & MARK_SHALLOW_EDGE
            ? CellClass.shallow
            : m & MARK_UNSURVEYED || R === null || Number.isNaN(depth[c]!)
              ? CellClass.unknown
              : depth[c]! > R
                ? CellClass.passable
                : CellClass.shallow;
  }
  // 7. Survey bathymetry, only where the chart is silent.
  if (model.survey && R !== null) {
    let opened = 0;
    let closed = 0;
    for (let c = 0; c < n; c++) {
      if (classes[c] !== CellClass.unknown) continue;
      const [lon, lat] = cellCentre(frame, c);
      const d = surveyDepthAt(model.survey, lat, lon);
      if (d === null) continue;
      if (d > R) {
        classes[c] = CellClass.survey;
        opened++;
      } else {
        classes[c] = CellClass.shallow;
        closed++;
      }
    }
    if (opened || closed)
      log.push(
        `survey bathymetry: ${opened} cell(s) opened as MARKED survey water (not charted) and ${closed} closed as shallower than this boat needs — consulted only where the chart is silent`,
      );
  }
  // 8. Stand-off: whole cells of spread plus half a cell of edge marking.
  const halfWidth = options.corridorHalfWidthM ?? CORRIDOR_HALF_WIDTH_M;
  const spread = Math.min(4, Math.max(0, Math.round((halfWidth - cellM / 2) / cellM)));
  const corridorAppliedM = spread * cellM + cellM / 2;
  // 9–11. Channel centrelines charted deep enough open their cells.
  let lanesUsed = 0;
  let laneCells = 0;
  let cautionSegments = 0;
  if (R !== null && model.corridors.length) {
    const opened = new Uint8Array(n);
    const laneStep = LANE_SAMPLE_M / M_PER_DEG_LAT;
    const openStep = Math.min(cellLatDeg, cellLonDeg) / 2;
    for (const lane of model.corridors) {
      const pts = lane.points;
      if (pts.length < 2) continue;
      let lb: Box = { minLon: Infinity, minLat: Infinity, maxLon: -Infinity, maxLat: -Infinity };
      for (const [lon, lat] of pts)
        lb = {
          minLon: Math.min(lb.minLon, lon),
          maxLon: Math.max(lb.maxLon, lon),
          minLat: Math.min(lb.minLat, lat),
          maxLat: Math.max(lb.maxLat, lat),
        };
      const areas = model.depthAreas.filter((a) => a.drval1 !== null && boxesMeet(a.bbox, lb));
      let samples = 0;
      let covered = 0;
      let least = Infinity;
      const sample = (lon: number, lat: number) => {
        samples++;
        let bestBand = -Infinity;
        let best = NaN;
        for (const a of areas) {
          const b = a.band ?? 5;
          if (b < bestBand || (b === bestBand && a.drval1! >= best)) continue;
          if (
            lon < a.bbox.minLon ||
            lon > a.bbox.maxLon ||
            lat < a.bbox.minLat ||
            lat > a.bbox.maxLat
          )
            continue;
          if (!pointInRings(lon, lat, a.rings)) continue;
          bestBand = b;
          best = a.drval1!;
        }
        if (!Number.isNaN(best)) {
          covered++;
          least = Math.min(least, best);
        }
      };
      for (let i = 0; i + 1 < pts.length; i++) {
        const [ax, ay] = pts[i]!;
        const [bx, by] = pts[i + 1]!;
        const k = Math.max(1, Math.ceil(Math.max(Math.abs(by - ay), Math.abs(bx - ax)) / laneStep));
        for (let s = i === 0 ? 0 : 1; s <= k; s++)
          sample(ax + ((bx - ax) * s) / k, ay + ((by - ay) * s) / k);
      }
      if (covered < LANE_COVERED_SHARE * samples || !(least > R)) continue;
      lanesUsed++;
      const laneDepth = least;
      for (let i = 0; i + 1 < pts.length; i++) {
        const a = pts[i]!;
        const b = pts[i + 1]!;
        const midLat = (a[1] + b[1]) / 2;
        const padLat = (2 * LANE_DANGER_M) / M_PER_DEG_LAT;
        const padLon = (2 * LANE_DANGER_M) / mPerDegLon(midLat);
        const sb = {
          minLon: Math.min(a[0], b[0]) - padLon,
          maxLon: Math.max(a[0], b[0]) + padLon,
          minLat: Math.min(a[1], b[1]) - padLat,
          maxLat: Math.max(a[1], b[1]) + padLat,
        };
        const caution = placed.some(
          (h) =>
            boxesMeet(dangerBoxes.get(h)!, sb) &&
            segmentPolylineM(a, b, h.vertices, midLat) <= LANE_DANGER_M,
        );
        if (caution) cautionSegments++;
        const open = (c: number) => {
          const was = classes[c]!;
          if (was === CellClass.passable) return;
          if (was === CellClass.hazard) {
            classes[c] = CellClass.caution;
            dangerCells[c] = 1;
          } else if (was === CellClass.caution) {
            if (!caution && !dangerCells[c]) classes[c] = CellClass.passable;
          } else classes[c] = caution ? CellClass.caution : CellClass.passable;
          if (was !== CellClass.caution) {
            const own = depth[c]!;
            depth[c] = Number.isNaN(own) ? laneDepth : Math.max(own, laneDepth);
          }
          if (!opened[c]) {
            opened[c] = 1;
            laneCells++;
          }
        };
        const k = Math.max(
          1,
          Math.ceil(Math.max(Math.abs(b[1] - a[1]), Math.abs(b[0] - a[0])) / openStep),
        );
        let prev = -1;
        for (let s = 0; s <= k; s++) {
          const lon = a[0] + ((b[0] - a[0]) * s) / k;
          const lat = a[1] + ((b[1] - a[1]) * s) / k;
          if (!inBox(frame, lon, lat)) {
            prev = -1;
            continue;
          }
          const c = cellOf(frame, lon, lat);
          if (prev >= 0 && c !== prev) {
            const pr = Math.floor(prev / cols);
            const pc = prev - pr * cols;
            const nr = Math.floor(c / cols);
            const nc = c - nr * cols;
            if (Math.abs(pr - nr) === 1 && Math.abs(pc - nc) === 1) {
              const first = pr * cols + nc;
              const second = nr * cols + pc;
              open(classes[second]! < classes[first]! ? second : first);
            }
          }
          open(c);
          prev = c;
        }
      }
    }
  }
  // 12. Counts and the grid's sentences.
  const counts = Object.fromEntries(CLASS_NAMES.map((k) => [k, 0])) as Record<
    CellClassName,
    number
  >;
  for (let c = 0; c < n; c++) counts[CLASS_NAMES[classes[c]!]!]++;
  let sizeLine = `grid: ${cols} × ${rows} = ${n} cell(s) at ${f1(cellM)} m`;
  if (frame.coarsenedFromM !== null)
    sizeLine += ` — COARSENED from the requested ${f1(frame.coarsenedFromM)} m to stay under the cell cap; any channel narrower than ${f0(cellM)} m cannot be represented at this size`;
  log.push(sizeLine);
  log.push(
    `cells: ${counts.passable} charted deeper than needed, ${counts.shallow} charted shallower, ${counts.hazard} with a charted danger, ${counts.land} land, ${counts.unknown} with nothing charted`,
  );
  log.push(
    `standoff applied around restrictive cells: ${f0(corridorAppliedM)} m (${spread} cell(s) of spread plus half a cell of edge marking; requested ${f0(halfWidth)} m)`,
  );
  if (model.corridors.length) {
    let line = `channel centerlines: ${lanesUsed} of ${model.corridors.length} lane(s) charted deep enough for this boat; ${laneCells} cell(s) opened along them`;
    if (cautionSegments)
      line += `; ${cautionSegments} segment(s) pass within 50 m of a charted danger and are opened only as MARKED caution water`;
    log.push(line);
  }
  if (R === null)
    log.push(
      'no usable draft, so no depth comparison was possible: every water cell is UNKNOWN and no cell is charted deeper than the boat needs',
    );
  if (unplaceable)
    log.push(
      `${unplaceable} charted danger(s) had no usable position and could not be placed on the grid`,
    );
  if (!model.complete)
    log.push(
      'INCOMPLETE: part of this box went unanswered, so cells shown as having nothing charted may be water nobody asked about',
    );
  return {
    ...frame,
    classes,
    chartedDepthM: depth,
    depthBand: band,
    marks,
    dangerCells,
    requiredDepthM: R,
    corridorAppliedM,
    counts,
    complete: model.complete,
    failures: model.failures,
    log,
    geometry: chartGeometry(model, bbox, R),
  };
}
