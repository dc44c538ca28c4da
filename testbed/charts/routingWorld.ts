// The routing side of a charted world: ENC areas and dangers, the land mask's water, depth-tile
// lanes, survey bathymetry and the routing graph, with the helpers fixture worlds are built from.
// Geometry here is the stand-ins' own, never the program's.
import type { ChartWorld, Properties } from './world.js';

export type Pt = [number, number];
export type Rings = Pt[][];

/** A polygon with its attributes (ENC fields, `band`). */
export interface AreaFeature {
  rings: Rings;
  props: Properties;
}

/** A charted danger of one hazard layer: point, line or area, with its ENC attributes. */
export interface DangerFeature {
  point?: Pt;
  line?: Pt[];
  rings?: Rings;
  attributes: Record<string, string | number | null>;
}

export interface Lane {
  id: string;
  pts: Pt[];
  b?: number;
  nam?: string;
}

/** A survey grid in decimetres, row 0 at the north edge. */
export interface BathyGrid {
  bbox: [number, number, number, number];
  w: number;
  h: number;
  dm: number[];
  nodata?: number;
}

export interface WorldEdge {
  a: string;
  b: string;
  m?: number;
  d?: number;
  s?: number;
  lane?: string;
}

export interface TileSet {
  regions: { minLon: number; maxLon: number; minLat: number; maxLat: number }[];
  zoom: number;
  version: number;
}

export type RoutingKind = 'graph' | 'land' | 'depth' | 'bathy';

/** The routing fields a world may carry; a kind without a tile set has no coverage document. */
export interface RoutingFields {
  /** ENC depth areas beyond the chart layer's `depare` (DRVAL1, band). */
  depthAreas?: AreaFeature[];
  /** ENC harbour land beyond the chart layer's `lndare`. */
  land?: AreaFeature[];
  unsurveyedAreas?: AreaFeature[];
  /** Survey-quality zones (ENC layer 223): `CATZOC`, `SUREND`. */
  surveyQuality?: AreaFeature[];
  /** By hazard layer id. */
  dangers?: Record<string, DangerFeature[]>;
  lanes?: Lane[];
  /** The land mask's water polygons. */
  water?: Rings[];
  bathy?: BathyGrid[];
  graph?: WorldEdge[];
  tileSets?: Partial<Record<RoutingKind, TileSet>>;
  bathyAttribution?: string;
  bathyNotForNavigation?: string;
}

/** The closed ring of a [west, south, east, north] rectangle. */
export function rect(w: number, s: number, e: number, n: number): Pt[] {
  return [
    [w, s],
    [e, s],
    [e, n],
    [w, n],
    [w, s],
  ];
}

/** A ring of the points, closed. */
export function ring(points: Pt[]): Pt[] {
  const first = points[0];
  const last = points[points.length - 1];
  return first && last && (first[0] !== last[0] || first[1] !== last[1])
    ? [...points, first]
    : points;
}

export function inRings(lon: number, lat: number, rings: Rings): boolean {
  let inside = false;
  for (const r of rings)
    for (let i = 0, j = r.length - 1; i < r.length; j = i++) {
      const [xi, yi] = r[i] as Pt;
      const [xj, yj] = r[j] as Pt;
      if (yi > lat !== yj > lat && lon < ((xj - xi) * (lat - yi)) / (yj - yi) + xi)
        inside = !inside;
    }
  return inside;
}

/** Every ENC depth area of the world: the chart's `depare` rectangles and the extra ones. */
export function worldDepthAreas(world: ChartWorld): AreaFeature[] {
  const fromChart = (world.layers.depare ?? []).flatMap((f) =>
    f.rect ? [{ rings: [rect(...f.rect)], props: f.props }] : [],
  );
  return [...fromChart, ...(world.depthAreas ?? [])];
}

/** The world's charted depth at a point: highest band first (5 when missing), then shoalest. */
export function chartedDepth(world: ChartWorld, lon: number, lat: number): number | null {
  let band = -Infinity;
  let best: number | null = null;
  for (const a of worldDepthAreas(world)) {
    const d = a.props.DRVAL1;
    if (typeof d !== 'number' || !inRings(lon, lat, a.rings)) continue;
    const b = typeof a.props.band === 'number' ? a.props.band : 5;
    if (b > band || (b === band && d < (best as number))) {
      band = b;
      best = d;
    }
  }
  return best;
}

/** The world's survey depth in metres at a point, or null. */
export function surveyDepth(world: ChartWorld, lon: number, lat: number): number | null {
  for (const g of world.bathy ?? []) {
    const [w, s, e, n] = g.bbox;
    if (lon < w || lon >= e || lat < s || lat >= n) continue;
    const col = Math.floor(((lon - w) / (e - w)) * g.w);
    const row = Math.min(g.h - 1, Math.floor(((n - lat) / (n - s)) * g.h));
    const v = g.dm[row * g.w + col];
    return v === undefined || v === (g.nodata ?? -32768) ? null : v / 10;
  }
  return null;
}

export const inWater = (world: ChartWorld, lon: number, lat: number): boolean =>
  (world.water ?? []).some((p) => inRings(lon, lat, p));

export const key = (lon: number, lat: number): string =>
  `${Math.round(lon * 100_000)},${Math.round(lat * 100_000)}`;

const R = 6_371_000;
export function greatCircleM(a: Pt, b: Pt): number {
  const rad = Math.PI / 180;
  const dLat = (b[1] - a[1]) * rad;
  const dLon = (b[0] - a[0]) * rad;
  const h =
    Math.sin(dLat / 2) ** 2 + Math.cos(a[1] * rad) * Math.cos(b[1] * rad) * Math.sin(dLon / 2) ** 2;
  return 2 * R * Math.asin(Math.min(1, Math.sqrt(h)));
}

function nearLane(world: ChartWorld, p: Pt, withinM: number): Lane | undefined {
  return (world.lanes ?? []).find((l) =>
    l.pts.some((q, i) => {
      const next = l.pts[i + 1];
      if (!next) return false;
      // Sampled along the segment: the lanes of fixtures are short and straight.
      for (let t = 0; t <= 1; t += 0.02) {
        const s: Pt = [q[0] + (next[0] - q[0]) * t, q[1] + (next[1] - q[1]) * t];
        if (greatCircleM(p, s) <= withinM) return true;
      }
      return false;
    }),
  );
}

/** Options of `graphMesh`. */
export interface MeshOptions {
  /** `m` is the great-circle length between the rounded key positions, not the grid points. */
  exactKeys?: boolean;
  /**
   * `d` is the least depth along the edge (sampled every 1/64 of it), not the depth at its
   * middle: an edge touching a shoal is shallow. Any survey-only sample makes it a survey edge,
   * any sample with no depth at all leaves it without `d`.
   */
  leastDepth?: boolean;
}

/** The grid of `graphMesh` over a region: node (c, r) and how many columns and rows fit. */
export function meshGrid(
  region: { minLon: number; maxLon: number; minLat: number; maxLat: number },
  spacingM: number,
): { at: (c: number, r: number) => Pt; cols: number; rows: number } {
  const dLat = spacingM / ((Math.PI * R) / 180);
  const midLat = (region.minLat + region.maxLat) / 2;
  const dLon = dLat / Math.cos((midLat * Math.PI) / 180);
  return {
    at: (c, r) => [region.minLon + c * dLon, region.minLat + r * dLat],
    cols: Math.floor((region.maxLon - region.minLon) / dLon),
    rows: Math.floor((region.maxLat - region.minLat) / dLat),
  };
}

/** The position a node key stands for. */
export function keyPoint(k: string): Pt {
  const [x, y] = k.split(',').map(Number) as [number, number];
  return [x / 100_000, y / 100_000];
}

const LEAST_DEPTH_STEPS = 64;

function leastDepth(world: ChartWorld, p: Pt, q: Pt): { d?: number; s?: number } {
  let least = Infinity;
  let survey = false;
  for (let i = 0; i <= LEAST_DEPTH_STEPS; i++) {
    const t = i / LEAST_DEPTH_STEPS;
    const lon = p[0] + (q[0] - p[0]) * t;
    const lat = p[1] + (q[1] - p[1]) * t;
    let d = chartedDepth(world, lon, lat);
    if (d === null) {
      d = surveyDepth(world, lon, lat);
      if (d === null) return {};
      survey = true;
    }
    least = Math.min(least, d);
  }
  return survey ? { d: least, s: 1 } : { d: least };
}

/**
 * A routing graph over the world's graph coverage: a grid of nodes `spacingM` apart, an edge
 * between neighbours whose ends and middle lie in mask water. `m` is the great-circle length,
 * `d` the charted depth at the middle (else the survey depth, with `s` 1), `lane` on edges
 * within half a spacing of a lane.
 */
export function graphMesh(
  world: ChartWorld,
  spacingM: number,
  options: MeshOptions = {},
): WorldEdge[] {
  const region = world.tileSets?.graph?.regions[0];
  if (!region) return [];
  const { at, cols, rows } = meshGrid(region, spacingM);
  const edges: WorldEdge[] = [];
  for (let r = 0; r <= rows; r++)
    for (let c = 0; c <= cols; c++) {
      const p = at(c, r);
      if (!inWater(world, p[0], p[1])) continue;
      for (const q of [at(c + 1, r), at(c, r + 1)]) {
        const mid: Pt = [(p[0] + q[0]) / 2, (p[1] + q[1]) / 2];
        if (q[0] > region.maxLon || q[1] > region.maxLat) continue;
        if (!inWater(world, q[0], q[1]) || !inWater(world, mid[0], mid[1])) continue;
        const a = key(p[0], p[1]);
        const b = key(q[0], q[1]);
        const m = options.exactKeys ? greatCircleM(keyPoint(a), keyPoint(b)) : greatCircleM(p, q);
        const e: WorldEdge = { a, b, m };
        if (options.leastDepth) Object.assign(e, leastDepth(world, p, q));
        else {
          const charted = chartedDepth(world, mid[0], mid[1]);
          const survey = charted === null ? surveyDepth(world, mid[0], mid[1]) : null;
          if (charted !== null) e.d = charted;
          else if (survey !== null) {
            e.d = survey;
            e.s = 1;
          }
        }
        const lane = nearLane(world, mid, spacingM / 2);
        if (lane) e.lane = lane.nam ?? lane.id;
        edges.push(e);
      }
    }
  return edges;
}
