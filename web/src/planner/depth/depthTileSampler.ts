// The cloud's depth tiles as a batch sampler, and the fallback that sends what they could not
// answer to another sampler (the ENC batch).
import type { LatLon } from '../../core/geo';
import { bestBandDepth, readDepthTile, runPool, tileX, tileY, type DepthArea } from '../tiles';
import { isObject, readMeta } from '../tiles/coverage';
import { defaultTileSource, fetchJson as fetchTileJson, message } from '../tiles/tileSource';
import {
  finitePoint,
  spacedRequests,
  type BatchSampler,
  type DepthAnswer,
  type SourceOptions,
} from './encRequests';

const TIMEOUT_MS = 20_000;
const NOT_CONSULTED = 'depth tiles were not consulted';

/** The tiles are not spaced unless `rateLimitMs` asks for it. */
export function depthTileSampler(options: SourceOptions = {}): BatchSampler {
  const timeoutMs = options.timeoutMs ?? TIMEOUT_MS;
  const spaced = options.rateLimitMs ? spacedRequests(options.rateLimitMs) : null;
  return async (points) => {
    const source = options.source ?? defaultTileSource();
    const fetchJson: typeof fetchTileJson = (...a) =>
      spaced ? spaced(() => fetchTileJson(...a)) : fetchTileJson(...a);
    const answers: DepthAnswer[] = points.map(() => ({
      depthM: null,
      failed: true,
      error: NOT_CONSULTED,
    }));
    const failAll = (error: string) => answers.map((a) => ({ ...a, error }));
    const metaReply = await fetchJson(source, `${source.base}/tiles/depth/meta.json`, timeoutMs);
    if (!metaReply.ok)
      return failAll(
        metaReply.status !== undefined
          ? `depth tile meta: HTTP ${metaReply.status}`
          : `depth tile meta: ${metaReply.error}`,
      );
    const meta = readMeta(metaReply.value);
    if (!meta.regions.length || !Number.isFinite(meta.zoom)) return answers;
    const z = meta.zoom;
    const byTile = new Map<string, { x: number; y: number; points: number[] }>();
    points.forEach((p, i) => {
      if (!finitePoint(p)) return;
      const inside = meta.regions.some(
        (r) => p.lon >= r.minLon && p.lon <= r.maxLon && p.lat >= r.minLat && p.lat <= r.maxLat,
      );
      if (!inside) return;
      const x = tileX(p.lon, z);
      const y = tileY(p.lat, z);
      const key = `${x}/${y}`;
      const tile = byTile.get(key) ?? { x, y, points: [] };
      tile.points.push(i);
      byTile.set(key, tile);
    });
    await runPool([...byTile.values()], async (t) => {
      const name = `${z}/${t.x}/${t.y}`;
      const r = await fetchJson(
        source,
        `${source.base}/tiles/depth/${name}.json?v=${meta.version}`,
        timeoutMs,
      );
      if (!r.ok) {
        const error = r.status !== undefined ? `depth tile ${name}: HTTP ${r.status}` : r.error;
        for (const i of t.points) answers[i] = { depthM: null, failed: true, error };
        return;
      }
      const areas: DepthArea[] = isObject(r.value) ? readDepthTile(r.value).areas : [];
      for (const i of t.points) {
        const p = points[i] as LatLon;
        answers[i] = { depthM: bestBandDepth(areas, p.lon, p.lat), failed: false };
      }
    });
    return answers;
  };
}

const isAnswer = (a: unknown): a is DepthAnswer =>
  isObject(a) &&
  typeof a.failed === 'boolean' &&
  (a.depthM === null || typeof a.depthM === 'number');

/**
 * The primary's answers, with the points it failed on asked of the fallback. A primary that
 * throws or answers the wrong number of points sends every point to the fallback.
 */
export function withFallback(primary: BatchSampler, fallback: BatchSampler): BatchSampler {
  return async (points) => {
    let first: DepthAnswer[] | null = null;
    try {
      const got: unknown = await primary(points);
      if (Array.isArray(got) && got.length === points.length) first = got as DepthAnswer[];
    } catch {
      first = null;
    }
    const answers: DepthAnswer[] =
      first ??
      points.map(() => ({ depthM: null, failed: true, error: 'the depth lookup gave no answer' }));
    const retry = answers.flatMap((a, i) => (isAnswer(a) && !a.failed ? [] : [i]));
    if (!retry.length) return answers;
    let second: unknown;
    try {
      second = await fallback(retry.map((i) => points[i] as LatLon));
    } catch (e) {
      for (const i of retry) answers[i] = { depthM: null, failed: true, error: message(e) };
      return answers;
    }
    if (!Array.isArray(second) || second.length !== retry.length) return answers;
    retry.forEach((i, k) => {
      const a: unknown = second[k];
      answers[i] = isAnswer(a)
        ? a
        : { depthM: null, failed: true, error: 'the depth lookup gave no answer' };
    });
    return answers;
  };
}
