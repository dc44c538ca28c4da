// Survey bathymetry under points the charts say nothing about: reported beside the verdicts,
// never changing them (a survey of the lake bed is not a nautical chart).
import type { LatLon } from '../../core/geo';
import { readBathyTile, runPool, surveyDepthAt, tileX, tileY, type SurveyTile } from '../tiles';
import { readMeta } from '../tiles/coverage';
import { defaultTileSource, fetchJson as fetchTileJson } from '../tiles/tileSource';
import { finitePoint, spacedRequests, type SourceOptions } from './encRequests';

const TIMEOUT_MS = 20_000;

export interface BathySurveyResult {
  /** Points with a sounding. */
  covered: number;
  /** Of those, the ones at or below the required depth. */
  shallower: number;
  minM: number | null;
}

/** null when the survey's coverage document cannot be read. */
export async function bathySurveyCheck(
  points: readonly LatLon[],
  requiredDepthM: number | null,
  options: SourceOptions = {},
): Promise<BathySurveyResult | null> {
  const timeoutMs = options.timeoutMs ?? TIMEOUT_MS;
  const source = options.source ?? defaultTileSource();
  // The tiles are not spaced unless `rateLimitMs` asks for it.
  const spaced = options.rateLimitMs ? spacedRequests(options.rateLimitMs) : null;
  const fetchJson: typeof fetchTileJson = (...a) =>
    spaced ? spaced(() => fetchTileJson(...a)) : fetchTileJson(...a);
  const metaReply = await fetchJson(source, `${source.base}/tiles/bathy/meta.json`, timeoutMs);
  if (!metaReply.ok) return null;
  const meta = readMeta(metaReply.value);
  const result: BathySurveyResult = { covered: 0, shallower: 0, minM: null };
  if (!Number.isFinite(meta.zoom)) return result;
  const z = meta.zoom;
  const byTile = new Map<string, { x: number; y: number; points: LatLon[] }>();
  for (const p of points) {
    if (!finitePoint(p)) continue;
    const inside = meta.regions.some(
      (r) => p.lon >= r.minLon && p.lon <= r.maxLon && p.lat >= r.minLat && p.lat <= r.maxLat,
    );
    if (!inside) continue;
    const x = tileX(p.lon, z);
    const y = tileY(p.lat, z);
    const tile = byTile.get(`${x}/${y}`) ?? { x, y, points: [] };
    tile.points.push(p);
    byTile.set(`${x}/${y}`, tile);
  }
  await runPool([...byTile.values()], async (t) => {
    const name = `${z}/${t.x}/${t.y}`;
    const r = await fetchJson(
      source,
      `${source.base}/tiles/bathy/${name}.json?v=${meta.version}`,
      timeoutMs,
    );
    if (!r.ok) return;
    const read = readBathyTile(r.value, name);
    if (!('tile' in read)) return;
    const tile: SurveyTile = read.tile;
    const survey = { regions: meta.regions, tiles: [tile], attribution: '', notForNavigation: '' };
    for (const p of t.points) {
      const d = surveyDepthAt(survey, p.lat, p.lon);
      if (d === null) continue;
      result.covered += 1;
      if (requiredDepthM !== null && d <= requiredDepthM) result.shallower += 1;
      if (result.minM === null || d < result.minM) result.minM = d;
    }
  });
  return result;
}
