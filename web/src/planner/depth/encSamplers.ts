// The ENC depth-area samplers: one point per GET, or many points per polyline POST, sharing one
// cache of point depths so a position is asked once however it comes.
import type { LatLon } from '../../core/geo';
import {
  boxHolds,
  DepthSourceError,
  pointInRings,
  readEncPolygons,
  type DepthArea,
} from '../tiles';
import {
  encRequester,
  finitePoint,
  nonFinite,
  polylineGeometry,
  positionKey,
  type BatchSampler,
  type DepthAnswer,
  type PointSampler,
  type SourceOptions,
} from './encRequests';

const DEPTH_LAYER = 227;
const POINT_TIMEOUT_MS = 15_000;
const BATCH_TIMEOUT_MS = 45_000;
export const POINT_CACHE_SIZE = 5_000;
export const BATCH_CHUNK = 1_000;
const MAX_SPLIT_LEVELS = 4;

/** `timeoutMs` stands for both the point and the batch time-out when given. */
export type EncSamplerOptions = SourceOptions;

const PLAIN_TEXTS = {
  request: (e: string) => `ENC Direct request failed: ${e}`,
  http: (s: number) => `ENC Direct HTTP ${s}`,
  json: (e: string) => `ENC Direct returned unparseable JSON: ${e}`,
};
const BATCH_TEXTS = {
  ...PLAIN_TEXTS,
  request: (e: string) => `ENC Direct batch request failed: ${e}`,
};
const TRUNCATED =
  'ENC Direct truncated the depth-area result (exceededTransferLimit) and it could not be split further';

/** Insertion-ordered: a new position at a full cache drops the oldest. */
class PointCache {
  private readonly map = new Map<string, number | null>();
  has = (k: string) => this.map.has(k);
  get = (k: string) => this.map.get(k) ?? null;
  set(k: string, v: number | null): void {
    if (!this.map.has(k) && this.map.size >= POINT_CACHE_SIZE) {
      const oldest = this.map.keys().next();
      if (!oldest.done) this.map.delete(oldest.value);
    }
    this.map.set(k, v);
  }
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The smallest DRVAL1 among the areas holding the point, any band. */
function leastDepthAt(polygons: DepthArea[], p: LatLon): number | null {
  let best: number | null = null;
  for (const a of polygons) {
    if (a.drval1 === null || !boxHolds(a.bbox, p.lon, p.lat)) continue;
    if (!pointInRings(p.lon, p.lat, a.rings)) continue;
    if (best === null || a.drval1 < best) best = a.drval1;
  }
  return best;
}

export function encSamplers(options: EncSamplerOptions = {}): {
  sampler: PointSampler;
  batchSampler: BatchSampler;
} {
  const cache = new PointCache();
  const pointTimeout = options.timeoutMs ?? POINT_TIMEOUT_MS;
  const batchTimeout = options.timeoutMs ?? BATCH_TIMEOUT_MS;
  // Each sampler keeps its own spacing.
  const point = encRequester(options, options.rateLimitMs ?? 120);
  const batch = encRequester(options, options.rateLimitMs ?? 120);

  const sampler: PointSampler = async (lat, lon) => {
    if (!Number.isFinite(lat) || !Number.isFinite(lon))
      throw new DepthSourceError(nonFinite({ lat, lon }));
    const key = positionKey(lat, lon);
    if (cache.has(key)) return cache.get(key);
    const form = new URLSearchParams({
      geometry: `${lon},${lat}`,
      geometryType: 'esriGeometryPoint',
      inSR: '4326',
      spatialRel: 'esriSpatialRelIntersects',
      outFields: 'DRVAL1,DRVAL2',
      returnGeometry: 'false',
      f: 'json',
    });
    const reply = await point.query(DEPTH_LAYER, form, 'GET', pointTimeout, PLAIN_TEXTS);
    if (!reply.ok) throw new DepthSourceError(reply.error, reply.status);
    // The reader's checks and texts for the body; a point answer carries attributes only.
    readEncPolygons(reply.body);
    const features = (reply.body as { features: unknown[] }).features;
    let depth: number | null = null;
    for (const f of features) {
      const v = (f as { attributes?: { DRVAL1?: unknown } } | null)?.attributes?.DRVAL1;
      if (finite(v) && (depth === null || v < depth)) depth = v;
    }
    cache.set(key, depth);
    return depth;
  };

  async function askPiece(
    piece: { p: LatLon; key: string; out: number }[],
    level: number,
    answers: DepthAnswer[],
  ): Promise<void> {
    const fail = (error: string) => {
      for (const x of piece) answers[x.out] = { depthM: null, failed: true, error };
    };
    const form = new URLSearchParams({
      geometry: polylineGeometry(piece.map((x) => x.p)),
      geometryType: 'esriGeometryPolyline',
      inSR: '4326',
      outSR: '4326',
      spatialRel: 'esriSpatialRelIntersects',
      outFields: 'DRVAL1,DRVAL2',
      returnGeometry: 'true',
      geometryPrecision: '6',
      f: 'json',
    });
    const reply = await batch.query(DEPTH_LAYER, form, 'POST', batchTimeout, BATCH_TEXTS);
    if (!reply.ok) return fail(reply.error);
    let read: ReturnType<typeof readEncPolygons>;
    try {
      read = readEncPolygons(reply.body);
    } catch (e) {
      return fail(e instanceof Error ? e.message : String(e));
    }
    if (read.exceededTransferLimit) {
      if (level >= MAX_SPLIT_LEVELS || piece.length < 2) return fail(TRUNCATED);
      const half = Math.ceil(piece.length / 2);
      await askPiece(piece.slice(0, half), level + 1, answers);
      await askPiece(piece.slice(half), level + 1, answers);
      return;
    }
    for (const x of piece) {
      const depth = leastDepthAt(read.polygons, x.p);
      cache.set(x.key, depth);
      answers[x.out] = { depthM: depth, failed: false };
    }
  }

  const batchSampler: BatchSampler = async (points) => {
    const answers: DepthAnswer[] = new Array<DepthAnswer>(points.length);
    const firstOf = new Map<string, number>();
    const repeats: [number, number][] = [];
    const todo: { p: LatLon; key: string; out: number }[] = [];
    points.forEach((p, i) => {
      if (!finitePoint(p)) {
        answers[i] = { depthM: null, failed: true, error: nonFinite(p) };
        return;
      }
      const key = positionKey(p.lat, p.lon);
      const first = firstOf.get(key);
      if (first !== undefined) {
        repeats.push([i, first]);
        return;
      }
      firstOf.set(key, i);
      if (cache.has(key)) answers[i] = { depthM: cache.get(key), failed: false };
      else todo.push({ p, key, out: i });
    });
    for (let at = 0; at < todo.length; at += BATCH_CHUNK)
      await askPiece(todo.slice(at, at + BATCH_CHUNK), 0, answers);
    for (const [i, first] of repeats) answers[i] = { ...(answers[first] as DepthAnswer) };
    return answers;
  };

  return { sampler, batchSampler };
}
