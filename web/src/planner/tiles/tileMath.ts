// Map-tile addressing and box arithmetic in degrees.
import { EARTH_RADIUS_M } from '../../core/geo';
import type { Box, Region } from './types';

/** Metres in one degree of latitude on the front end's sphere. */
export const M_PER_DEG_LAT = (Math.PI * EARTH_RADIUS_M) / 180;

/** Metres in one degree of longitude; never below 5% of a latitude degree, near the poles. */
export function mPerDegLon(lat: number): number {
  return M_PER_DEG_LAT * Math.max(0.05, Math.abs(Math.cos((lat * Math.PI) / 180)));
}

export function tileX(lon: number, z: number): number {
  return Math.floor(((lon + 180) / 360) * 2 ** z);
}

export function tileY(lat: number, z: number): number {
  const r = (lat * Math.PI) / 180;
  return Math.floor(((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * 2 ** z);
}

export interface TileAddress {
  z: number;
  x: number;
  y: number;
}

/** Every tile of the box at zoom z, inclusive, rows from the north edge. */
export function tilesOfBox(box: Box, z: number): TileAddress[] {
  const out: TileAddress[] = [];
  const x0 = tileX(box.minLon, z);
  const x1 = tileX(box.maxLon, z);
  const y0 = tileY(box.maxLat, z);
  const y1 = tileY(box.minLat, z);
  for (let y = y0; y <= y1; y++) for (let x = x0; x <= x1; x++) out.push({ z, x, y });
  return out;
}

export function boxesIntersect(a: Box | Region, b: Box | Region): boolean {
  return (
    a.minLon <= b.maxLon && b.minLon <= a.maxLon && a.minLat <= b.maxLat && b.minLat <= a.maxLat
  );
}

/** The part of the box inside the region, or null when they do not meet. */
export function clipBox(box: Box, region: Box | Region): Box | null {
  if (!boxesIntersect(box, region)) return null;
  return {
    minLat: Math.max(box.minLat, region.minLat),
    minLon: Math.max(box.minLon, region.minLon),
    maxLat: Math.min(box.maxLat, region.maxLat),
    maxLon: Math.min(box.maxLon, region.maxLon),
  };
}

/** The box of the finite points widened by `marginM`; null when no point is finite. */
export function boxAround(points: { lat: number; lon: number }[], marginM: number): Box | null {
  let minLat = Infinity;
  let minLon = Infinity;
  let maxLat = -Infinity;
  let maxLon = -Infinity;
  for (const p of points) {
    if (!Number.isFinite(p.lat) || !Number.isFinite(p.lon)) continue;
    minLat = Math.min(minLat, p.lat);
    maxLat = Math.max(maxLat, p.lat);
    minLon = Math.min(minLon, p.lon);
    maxLon = Math.max(maxLon, p.lon);
  }
  if (minLat === Infinity) return null;
  const dLat = marginM / M_PER_DEG_LAT;
  const dLon = marginM / mPerDegLon((minLat + maxLat) / 2);
  return {
    minLat: Math.max(-90, minLat - dLat),
    minLon: minLon - dLon,
    maxLat: Math.min(90, maxLat + dLat),
    maxLon: maxLon + dLon,
  };
}

export const tileName = (t: TileAddress): string => `${t.z}/${t.x}/${t.y}`;
