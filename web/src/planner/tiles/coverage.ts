// The coverage document of a tile kind and the tiles a box needs from it.
import { clipBox, boxesIntersect, tilesOfBox, type TileAddress } from './tileMath';
import { fetchJson, isSuccess, message, runPool, withTimeout, type TileSource } from './tileSource';
import type { Box, Region, TileSetMeta } from './types';

export type TileKind = 'graph' | 'land' | 'depth' | 'bathy';

const num = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function readRegion(v: unknown): Region | null {
  if (!v || typeof v !== 'object') return null;
  const r = v as Record<string, unknown>;
  if (!num(r.minLon) || !num(r.maxLon) || !num(r.minLat) || !num(r.maxLat)) return null;
  return { minLon: r.minLon, maxLon: r.maxLon, minLat: r.minLat, maxLat: r.maxLat };
}

export function readMeta(v: unknown): TileSetMeta {
  const o = v && typeof v === 'object' ? (v as Record<string, unknown>) : {};
  const regions = Array.isArray(o.regions)
    ? o.regions.map(readRegion).filter((r): r is Region => r !== null)
    : [];
  const meta: TileSetMeta = {
    regions,
    zoom: num(o.zoom) ? o.zoom : NaN,
    version: num(o.version) ? o.version : 0,
  };
  if (typeof o.attribution === 'string') meta.attribution = o.attribution;
  if (typeof o.notForNavigation === 'string') meta.notForNavigation = o.notForNavigation;
  return meta;
}

export type Coverage =
  | { state: 'unreachable'; error: string }
  | { state: 'unavailable'; status: number }
  | { state: 'outside'; meta: TileSetMeta }
  | { state: 'covered'; meta: TileSetMeta; regions: Region[]; tiles: TileAddress[] };

/** The kind's coverage of the box: its regions there and their tiles, each tile once. */
export async function coverageOf(
  kind: TileKind,
  box: Box,
  source: TileSource,
  timeoutMs: number,
): Promise<Coverage> {
  let reply: { status: number; text: string };
  try {
    reply = await withTimeout(
      source.fetchText(`${source.base}/tiles/${kind}/meta.json`, { timeoutMs }),
      timeoutMs,
    );
  } catch (e) {
    return { state: 'unreachable', error: message(e) };
  }
  if (!isSuccess(reply.status)) return { state: 'unavailable', status: reply.status };
  let meta: TileSetMeta;
  try {
    meta = readMeta(JSON.parse(reply.text));
  } catch (e) {
    return { state: 'unreachable', error: message(e) };
  }
  const regions = meta.regions.filter((r) => boxesIntersect(box, r));
  if (!regions.length || !Number.isFinite(meta.zoom)) return { state: 'outside', meta };
  const seen = new Set<string>();
  const tiles: TileAddress[] = [];
  for (const r of regions) {
    const clipped = clipBox(box, r) as Box;
    for (const t of tilesOfBox(clipped, meta.zoom)) {
      const key = `${t.x}/${t.y}`;
      if (seen.has(key)) continue;
      seen.add(key);
      tiles.push(t);
    }
  }
  return { state: 'covered', meta, regions, tiles };
}

export type TileResult = { ok: true; value: unknown } | { ok: false; error: string };

/** Every tile's JSON, at most eight requests at once, in the tiles' order. */
export function fetchTiles(
  kind: TileKind,
  meta: TileSetMeta,
  tiles: TileAddress[],
  source: TileSource,
  timeoutMs: number,
): Promise<TileResult[]> {
  return runPool(tiles, (t) =>
    fetchJson(
      source,
      `${source.base}/tiles/${kind}/${t.z}/${t.x}/${t.y}.json?v=${meta.version}`,
      timeoutMs,
    ),
  );
}

export const isObject = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === 'object' && !Array.isArray(v);

export { num as isNum };
