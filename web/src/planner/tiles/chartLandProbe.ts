// Is a point charted land? Read from the zoom-14 chart tiles around a waypoint, where a more
// detailed chart's depth area overrules a coarser chart's land.
import { VectorTile } from '@mapbox/vector-tile';
import { PbfReader } from 'pbf';
import { boxHolds, pointInRings, ringsBox } from './geometry';
import { tilesOfBox } from './tileMath';
import { defaultTileSource, runPool, withTimeout, type TileSource } from './tileSource';
import type { Box, Ring } from './types';

const ZOOM = 14;
const MAX_TILES = 48;
// A stalled chart tile must end as a failure, not hang the leg that waits on the probe.
const TIMEOUT_MS = 20_000;
const DEFAULT_BAND = 4;

interface BandPolygon {
  rings: Ring[];
  band: number;
  bbox: Box;
}

function polygonsOf(tile: VectorTile, layer: string, x: number, y: number): BandPolygon[] {
  const l = tile.layers[layer];
  if (!l) return [];
  const out: BandPolygon[] = [];
  for (let i = 0; i < l.length; i++) {
    const f = l.feature(i);
    const geom = f.toGeoJSON(x, y, ZOOM).geometry;
    const band = typeof f.properties.band === 'number' ? f.properties.band : DEFAULT_BAND;
    const polys =
      geom.type === 'Polygon'
        ? [geom.coordinates]
        : geom.type === 'MultiPolygon'
          ? geom.coordinates
          : [];
    for (const p of polys) {
      const rings = p as Ring[];
      if ((rings[0]?.length ?? 0) < 3) continue;
      out.push({ rings, band, bbox: ringsBox(rings) });
    }
  }
  return out;
}

const holding = (list: BandPolygon[], lon: number, lat: number) =>
  list.filter((p) => boxHolds(p.bbox, lon, lat) && pointInRings(lon, lat, p.rings));

/** A chart-land test, with every ring it reads: between them its answer cannot change. */
export type ChartLandProbe = ((lon: number, lat: number) => boolean) & { outlines: Ring[] };

/** (lon, lat) → charted land; null when the probe cannot be built (too many tiles, any failure). */
export async function chartLandProbe(
  box: Box,
  source: TileSource = defaultTileSource(),
): Promise<ChartLandProbe | null> {
  const tiles = tilesOfBox(box, ZOOM);
  if (tiles.length > MAX_TILES) return null;
  const land: BandPolygon[] = [];
  const depth: BandPolygon[] = [];
  try {
    const decoded = await runPool(tiles, async (t) => {
      const url = `${source.base}/tiles/chart/${ZOOM}/${t.x}/${t.y}.mvt`;
      const r = await withTimeout(source.fetchBytes(url, { timeoutMs: TIMEOUT_MS }), TIMEOUT_MS);
      if (
        r.status === 404 ||
        r.status === 204 ||
        (r.status >= 200 && r.status < 300 && !r.bytes.length)
      )
        return null;
      if (r.status < 200 || r.status >= 300) throw new Error(`HTTP ${r.status}`);
      return { t, tile: new VectorTile(new PbfReader(r.bytes)) };
    });
    for (const d of decoded) {
      if (!d) continue;
      land.push(...polygonsOf(d.tile, 'lndare', d.t.x, d.t.y));
      depth.push(...polygonsOf(d.tile, 'depare', d.t.x, d.t.y));
    }
  } catch {
    return null;
  }
  const probe = (lon: number, lat: number) => {
    const lands = holding(land, lon, lat);
    if (!lands.length) return false;
    const l = Math.max(...lands.map((p) => p.band));
    return !depth.some(
      (p) => p.band > l && boxHolds(p.bbox, lon, lat) && pointInRings(lon, lat, p.rings),
    );
  };
  return Object.assign(probe, { outlines: [...land, ...depth].flatMap((p) => p.rings) });
}
