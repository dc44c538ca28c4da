// The land mask: prepared water polygons per tile; everything else inside its coverage is land.
import { coverageOf, fetchTiles, isObject } from './coverage';
import { boxHolds } from './geometry';
import { tileName, type TileAddress } from './tileMath';
import { defaultTileSource, type TileSource } from './tileSource';
import {
  LAND_MASK_LAYER,
  type Box,
  type ChartFailure,
  type LandMask,
  type Point,
  type Ring,
} from './types';

const TIMEOUT_MS = 45_000;

export interface LandMaskResult {
  landMask: LandMask | null;
  failures: ChartFailure[];
  log: string[];
  requestCount: number;
}

function readRing(v: unknown): Ring | null {
  if (!Array.isArray(v)) return null;
  const ring: Ring = [];
  for (const p of v as unknown[]) {
    if (Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1]))
      ring.push([p[0] as number, p[1] as number]);
  }
  return ring;
}

/** The polygons of a list, each a list of rings; a polygon whose first ring has < 3 points is dropped. */
export function readPolygons(v: unknown): Ring[][] {
  if (!Array.isArray(v)) return [];
  const out: Ring[][] = [];
  for (const poly of v as unknown[]) {
    if (!Array.isArray(poly)) continue;
    const rings = (poly as unknown[]).map(readRing).filter((r): r is Ring => r !== null);
    if ((rings[0]?.length ?? 0) >= 3) out.push(rings);
  }
  return out;
}

export async function fetchLandMask(
  box: Box,
  source: TileSource = defaultTileSource(),
): Promise<LandMaskResult> {
  const log: string[] = [];
  const failures: ChartFailure[] = [];
  const cov = await coverageOf('land', box, source, TIMEOUT_MS);
  if (cov.state === 'unreachable') {
    log.push(`land mask: meta unreachable (${cov.error}) — running without it`);
    return { landMask: null, failures, log, requestCount: 0 };
  }
  if (cov.state === 'unavailable') {
    log.push(
      `land mask: not available (HTTP ${cov.status}) — running without it, as before it existed`,
    );
    return { landMask: null, failures, log, requestCount: 0 };
  }
  if (cov.state === 'outside') {
    log.push('land mask: this box is outside every declared coverage region');
    return { landMask: null, failures, log, requestCount: 0 };
  }
  const results = await fetchTiles('land', cov.meta, cov.tiles, source, TIMEOUT_MS);
  const waters: Ring[][] = [];
  results.forEach((r, i) => {
    const name = tileName(cov.tiles[i] as TileAddress);
    const error = !r.ok
      ? r.error
      : !isObject(r.value) || !Array.isArray(r.value.water)
        ? 'no water list'
        : null;
    if (error !== null || !r.ok) {
      failures.push({
        layerId: LAND_MASK_LAYER,
        serviceName: `land-mask ${name}`,
        kind: 'landmask',
        bbox: box,
        reason: 'request',
        error: error ?? '',
      });
      log.push(`land mask tile ${name}: FAILED — ${error}`);
      return;
    }
    waters.push(...readPolygons((r.value as Record<string, unknown>).water));
  });
  log.push(
    `land mask: ${cov.tiles.length} tile(s), ${waters.length} water polygon(s) over ${cov.regions.length} region(s)`,
  );
  return {
    landMask: { regions: cov.regions, waters },
    failures,
    log,
    requestCount: cov.tiles.length,
  };
}

// Edges of one polygon bucketed by latitude band: a point meets only the edges of its band,
// and the crossings it counts are exactly those of the plain even-odd walk.
interface EdgeIndex {
  minLon: number;
  minLat: number;
  maxLon: number;
  maxLat: number;
  bandH: number;
  bands: Float64Array[];
}

function indexPolygon(rings: Ring[]): EdgeIndex {
  let minLon = Infinity;
  let minLat = Infinity;
  let maxLon = -Infinity;
  let maxLat = -Infinity;
  let count = 0;
  for (const ring of rings) {
    count += ring.length;
    for (const [lon, lat] of ring) {
      minLon = Math.min(minLon, lon);
      maxLon = Math.max(maxLon, lon);
      minLat = Math.min(minLat, lat);
      maxLat = Math.max(maxLat, lat);
    }
  }
  const n = Math.max(1, Math.min(4096, Math.ceil(Math.sqrt(count))));
  const bandH = (maxLat - minLat) / n || 1;
  const lists: number[][] = Array.from({ length: n }, () => []);
  for (const ring of rings) {
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
      const [xi, yi] = ring[i] as Point;
      const [xj, yj] = ring[j] as Point;
      if (yi === yj) continue; // a level edge never crosses
      const lo = Math.max(0, Math.floor((Math.min(yi, yj) - minLat) / bandH));
      const hi = Math.min(n - 1, Math.floor((Math.max(yi, yj) - minLat) / bandH));
      for (let b = lo; b <= hi; b++) (lists[b] as number[]).push(xi, yi, xj, yj);
    }
  }
  return { minLon, minLat, maxLon, maxLat, bandH, bands: lists.map((l) => Float64Array.from(l)) };
}

function indexHolds(ix: EdgeIndex, lon: number, lat: number): boolean {
  if (lon < ix.minLon || lon > ix.maxLon || lat < ix.minLat || lat > ix.maxLat) return false;
  const b = Math.min(ix.bands.length - 1, Math.floor((lat - ix.minLat) / ix.bandH));
  const e = ix.bands[b] as Float64Array;
  let inside = false;
  for (let k = 0; k < e.length; k += 4) {
    const xi = e[k] as number;
    const yi = e[k + 1] as number;
    const xj = e[k + 2] as number;
    const yj = e[k + 3] as number;
    if (yi > lat !== yj > lat && lon < ((xj - xi) * (lat - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

/** (lon, lat) → true in mask water, false on land inside the coverage, null outside it. */
export function landMaskPredicate(
  landMask: LandMask,
): (lon: number, lat: number) => boolean | null {
  const indexes = landMask.waters.map(indexPolygon);
  const regions = landMask.regions.map((r) => ({
    minLat: r.minLat,
    minLon: r.minLon,
    maxLat: r.maxLat,
    maxLon: r.maxLon,
  }));
  return (lon, lat) => {
    if (!regions.some((r) => boxHolds(r, lon, lat))) return null;
    for (const ix of indexes) if (indexHolds(ix, lon, lat)) return true;
    return false;
  };
}
