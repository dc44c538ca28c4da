// Depth tiles: charted depth areas and channel centrelines, prepared per tile.
import { coverageOf, fetchTiles, isNum, isObject } from './coverage';
import { boxHolds, pointInRings, ringsBox } from './geometry';
import { readPolygons } from './landMask';
import { tileX, tileY, type TileAddress } from './tileMath';
import { defaultTileSource, type TileSource } from './tileSource';
import type { Box, Corridor, DepthArea, Point, Ring } from './types';

const TIMEOUT_MS = 20_000;
/** The band of an area or lane that names none. */
const DEFAULT_BAND = 5;

export interface DepthTile {
  areas: DepthArea[];
  lanes: Corridor[];
}

/** A depth tile's areas (first ring of 3+ points) and its lanes (text id, 2+ points). */
export function readDepthTile(v: unknown): DepthTile {
  const o = isObject(v) ? v : {};
  const areas: DepthArea[] = [];
  for (const a of Array.isArray(o.areas) ? (o.areas as unknown[]) : []) {
    if (!isObject(a)) continue;
    const polygon = readPolygons([a.rings])[0];
    if (!polygon) continue;
    const area: DepthArea = {
      rings: polygon,
      bbox: ringsBox(polygon),
      drval1: isNum(a.d1) ? a.d1 : null,
    };
    if (isNum(a.b)) area.band = a.b;
    areas.push(area);
  }
  const lanes: Corridor[] = [];
  for (const l of Array.isArray(o.lanes) ? (o.lanes as unknown[]) : []) {
    if (!isObject(l) || typeof l.id !== 'string' || !Array.isArray(l.pts)) continue;
    const points = (l.pts as unknown[]).filter(
      (p): p is Point => Array.isArray(p) && isNum(p[0]) && isNum(p[1]),
    );
    if (points.length < 2) continue;
    lanes.push({
      id: l.id,
      band: isNum(l.b) ? l.b : DEFAULT_BAND,
      name: typeof l.nam === 'string' ? l.nam : null,
      points: points.map((p) => [p[0], p[1]]),
    });
  }
  return { areas, lanes };
}

/** The depth at a point: the highest band holding it wins, then the smallest DRVAL1. */
export function bestBandDepth(areas: DepthArea[], lon: number, lat: number): number | null {
  let band = -Infinity;
  let best: number | null = null;
  for (const a of areas) {
    if (a.drval1 === null || !boxHolds(a.bbox, lon, lat) || !pointInRings(lon, lat, a.rings))
      continue;
    const b = a.band ?? DEFAULT_BAND;
    if (b > band || (b === band && a.drval1 < (best as number))) {
      band = b;
      best = a.drval1;
    }
  }
  return best;
}

export interface DepthLookup {
  tileCount: number;
  depthAt(lat: number, lon: number): number | null;
  /** Every ring `depthAt` reads and every tile's box: between them its answer cannot change. */
  outlines?: Ring[];
}

/** The closed ring of a tile's box. */
function tileRing(t: TileAddress): Ring {
  const n = 2 ** t.z;
  const lon = (x: number) => (x / n) * 360 - 180;
  const lat = (y: number) => (Math.atan(Math.sinh(Math.PI * (1 - (2 * y) / n))) * 180) / Math.PI;
  const [w, e, north, south] = [lon(t.x), lon(t.x + 1), lat(t.y), lat(t.y + 1)];
  return [
    [w, south],
    [e, south],
    [e, north],
    [w, north],
    [w, south],
  ];
}

/** All-or-nothing: any failing tile gives no lookup at all. */
export async function depthTileLookup(
  box: Box,
  source: TileSource = defaultTileSource(),
): Promise<DepthLookup | null> {
  const cov = await coverageOf('depth', box, source, TIMEOUT_MS);
  if (cov.state !== 'covered' || !cov.tiles.length) return null;
  const results = await fetchTiles('depth', cov.meta, cov.tiles, source, TIMEOUT_MS);
  const byTile = new Map<string, DepthArea[]>();
  const outlines: Ring[] = [];
  for (const [i, r] of results.entries()) {
    if (!r.ok || !isObject(r.value)) return null;
    const t = cov.tiles[i] as TileAddress;
    const areas = readDepthTile(r.value).areas;
    byTile.set(`${t.x}/${t.y}`, areas);
    outlines.push(tileRing(t));
    for (const a of areas) if (a.drval1 !== null) outlines.push(...a.rings);
  }
  const z = cov.meta.zoom;
  return {
    tileCount: cov.tiles.length,
    outlines,
    depthAt(lat, lon) {
      const areas = byTile.get(`${tileX(lon, z)}/${tileY(lat, z)}`);
      return areas ? bestBandDepth(areas, lon, lat) : null;
    },
  };
}
