// Survey bathymetry tiles: a grid of signed 16-bit depths in decimetres per tile.
import { isNum, isObject } from './coverage';
import type { Survey, SurveyTile } from './types';

export const DEFAULT_NODATA = -32768;

/** The grid of a base64 text of little-endian 16-bit values. */
export function decodeBathyGrid(b64: string): Int16Array {
  const bin = atob(b64);
  const n = bin.length >> 1;
  const out = new Int16Array(n);
  for (let i = 0; i < n; i++) {
    const v = bin.charCodeAt(2 * i) | (bin.charCodeAt(2 * i + 1) << 8);
    out[i] = v;
  }
  return out;
}

export type BathyRead = { tile: SurveyTile } | { skip: true } | { error: string };

/** One tile's answer: its grid, a silent skip (no box or size) or the tile's failure. */
export function readBathyTile(v: unknown, name: string): BathyRead {
  if (!isObject(v)) return { error: 'not a bathymetry tile' };
  const bbox = v.bbox;
  if (!Array.isArray(bbox) || bbox.length !== 4 || !bbox.every(isNum)) return { skip: true };
  if (!isNum(v.w) || !isNum(v.h)) return { skip: true };
  const [minLon, minLat, maxLon, maxLat] = bbox as number[];
  const nodata = isNum(v.nodata) ? v.nodata : DEFAULT_NODATA;
  let d: Int16Array | null = null;
  if (typeof v.d === 'string') {
    try {
      d = decodeBathyGrid(v.d);
    } catch {
      return { error: `bathymetry tile ${name}: grid is not base64` };
    }
    if (d.length !== v.w * v.h)
      return { error: `bathymetry tile ${name}: grid is ${d.length} cells, expected ${v.w * v.h}` };
  }
  return {
    tile: {
      minLon: minLon as number,
      minLat: minLat as number,
      maxLon: maxLon as number,
      maxLat: maxLat as number,
      w: v.w,
      h: v.h,
      nodata,
      d,
    },
  };
}

/** Metres of survey depth at a point, or null (no tile, no grid, no data). */
export function surveyDepthAt(survey: Survey | null, lat: number, lon: number): number | null {
  if (!survey) return null;
  for (const t of survey.tiles) {
    if (!t.d) continue;
    if (lon < t.minLon || lon >= t.maxLon || lat < t.minLat || lat >= t.maxLat) continue;
    const col = Math.floor(((lon - t.minLon) / (t.maxLon - t.minLon)) * t.w);
    // The south edge belongs to the tile: its row is the last one, not one past it.
    const row = Math.min(t.h - 1, Math.floor(((t.maxLat - lat) / (t.maxLat - t.minLat)) * t.h));
    const v = t.d[row * t.w + col];
    if (v === undefined || v === t.nodata) return null;
    return v / 10;
  }
  return null;
}
