// The chart's own polygons in the leg's box, for proving a straight line exactly: ENC land, the
// land mask's water and regions, depth areas and unsurveyed areas. The grid's cells only
// approximate these; a line the cells call land may be proven clear here, and a line through
// cells that look clear is still caught on land.
import { bestBandDepth } from '../tiles/depthTiles';
import { boxHolds, pointInRings } from '../tiles/geometry';
import { landMaskPredicate } from '../tiles/landMask';
import type { AreaPolygon, Box, Point, Ring, WaterModel } from '../tiles/types';
import {
  boxRing,
  gridLineCuts,
  holdsAlong,
  outlineIndex,
  worstAlong,
  type CellFrame,
} from './exactLine';
import { CellClass } from './cellClasses';

export interface ChartGeometry {
  /** Whether some stretch of the line lies on ENC land or on the mask's land. */
  landAlong(p: Point, q: Point): boolean;
  /**
   * The worst the polygons say of the line, as a grid class: land, else shallow (charted no
   * deeper than needed), else unknown (no charted depth, unsurveyed, or no draft), else passable.
   */
  classAlong(p: Point, q: Point): number;
}

const meets = (a: Box, b: Box) =>
  a.minLon <= b.maxLon && a.maxLon >= b.minLon && a.minLat <= b.maxLat && a.maxLat >= b.minLat;

const inAny = (areas: AreaPolygon[], lon: number, lat: number) =>
  areas.some((a) => boxHolds(a.bbox, lon, lat) && pointInRings(lon, lat, a.rings));

export function chartGeometry(
  model: WaterModel,
  box: Box,
  requiredDepthM: number | null,
): ChartGeometry {
  const land = model.landAreas.filter((a) => meets(a.bbox, box));
  const unsurveyed = model.unsurveyedAreas.filter((a) => meets(a.bbox, box));
  const depth = model.depthAreas.filter((a) => a.drval1 !== null && meets(a.bbox, box));
  const mask = model.landMask;
  const inMask =
    mask && (mask.regions.length || mask.waters.length) ? landMaskPredicate(mask) : null;
  const landRings: Ring[] = land.flatMap((a) => a.rings);
  if (mask) {
    for (const w of mask.waters) landRings.push(...w);
    for (const r of mask.regions) landRings.push(boxRing(r));
  }
  const landOutlines = outlineIndex(landRings);
  const waterOutlines = outlineIndex([...depth, ...unsurveyed].flatMap((a) => a.rings));
  const onLand = (lon: number, lat: number) =>
    inAny(land, lon, lat) || inMask?.(lon, lat) === false;
  const R = requiredDepthM;
  // Severity order of the answers, worst last.
  const RANK = [CellClass.passable, CellClass.unknown, CellClass.shallow, CellClass.land];
  const rankAt = (lon: number, lat: number) => {
    if (onLand(lon, lat)) return 3;
    if (R === null || inAny(unsurveyed, lon, lat)) return 1;
    const d = bestBandDepth(depth, lon, lat);
    return d === null ? 1 : d > R ? 0 : 2;
  };
  return {
    classAlong: (p, q) => RANK[worstAlong(p, q, [landOutlines, waterOutlines], rankAt, 3)]!,
    landAlong: (p, q) => !holdsAlong(p, q, [landOutlines], (lon, lat) => !onLand(lon, lat)),
  };
}

/** A quarter of a metre in degrees of latitude: how far either side of a shore its sides are read. */
const SIDE_DEG = 0.25 / 111_194.93;

/**
 * Cells the mask's shores pass through, marked when the shore has land beside it in that
 * cell. Water outlines are cut at tile edges, so a shore is land only when one of its sides
 * reads as land: a cut between two tiles' water has water on both sides and marks nothing.
 */
export function markMaskShores(
  frame: CellFrame,
  model: WaterModel,
  mark: (cell: number) => void,
): void {
  const mask = model.landMask;
  if (!mask || !mask.regions.length) return;
  const inMask = landMaskPredicate(mask);
  const { bbox, cols, rows, cellLatDeg, cellLonDeg } = frame;
  const cellAt = (lon: number, lat: number) => {
    if (lon < bbox.minLon || lon > bbox.maxLon || lat < bbox.minLat || lat > bbox.maxLat) return -1;
    const c = Math.min(cols - 1, Math.floor((lon - bbox.minLon) / cellLonDeg));
    const r = Math.min(rows - 1, Math.floor((lat - bbox.minLat) / cellLatDeg));
    return r * cols + c;
  };
  const cosLat = Math.cos((((bbox.minLat + bbox.maxLat) / 2) * Math.PI) / 180);
  for (const polygon of mask.waters)
    for (const ring of polygon) {
      const n = ring.length;
      for (let i = 0; i < n; i++) {
        const a = ring[i]!;
        const b = ring[(i + 1) % n]!;
        if (a[0] === b[0] && a[1] === b[1]) continue;
        if (Math.max(a[0], b[0]) < bbox.minLon || Math.min(a[0], b[0]) > bbox.maxLon) continue;
        if (Math.max(a[1], b[1]) < bbox.minLat || Math.min(a[1], b[1]) > bbox.maxLat) continue;
        // The unit normal in a plane where a degree of longitude is cos(lat) of latitude's.
        const dx = (b[0] - a[0]) * cosLat;
        const dy = b[1] - a[1];
        const len = Math.hypot(dx, dy);
        const nx = ((-dy / len) * SIDE_DEG) / cosLat;
        const ny = (dx / len) * SIDE_DEG;
        const cuts = gridLineCuts(frame, a, b);
        for (let k = 0; k + 1 < cuts.length; k++) {
          const t = (cuts[k]! + cuts[k + 1]!) / 2;
          const lon = a[0] + (b[0] - a[0]) * t;
          const lat = a[1] + (b[1] - a[1]) * t;
          for (const s of [1, -1]) {
            const x = lon + s * nx;
            const y = lat + s * ny;
            if (inMask(x, y) !== false) continue;
            const c = cellAt(x, y);
            if (c >= 0) mark(c);
          }
        }
      }
    }
}
