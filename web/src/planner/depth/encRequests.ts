// What every depth source shares: the depth answer of a point, its position key, request
// spacing, and one ENC query posted as a form.
import type { LatLon } from '../../core/geo';
import { HARBOUR_SERVICE } from '../tiles/encReaders';
import {
  defaultTileSource,
  isSuccess,
  message,
  withTimeout,
  type TileSource,
} from '../tiles/tileSource';

/** The charted depth of one point, or why it could not be looked up. */
export interface DepthAnswer {
  depthM: number | null;
  failed: boolean;
  error?: string;
}

/** Depth answers for a list of points, one per point in the same order. */
export type BatchSampler = (points: readonly LatLon[]) => Promise<DepthAnswer[]>;

/** One point's charted depth (null: no depth area there); throws `DepthSourceError`. */
export type PointSampler = (lat: number, lon: number) => Promise<number | null>;

/** Options every depth source takes; the card passes none, tests pass short ones. */
export interface SourceOptions {
  /** Least time between the end of one request of this source and the start of the next. */
  rateLimitMs?: number;
  timeoutMs?: number;
  source?: TileSource;
}

export const positionKey = (lat: number, lon: number): string =>
  `${lat.toFixed(6)},${lon.toFixed(6)}`;

export const finitePoint = (p: LatLon): boolean => Number.isFinite(p.lat) && Number.isFinite(p.lon);

export const nonFinite = (p: LatLon): string => `Non-finite position (${p.lat}, ${p.lon})`;

const round6 = (v: number) => Math.round(v * 1e6) / 1e6;

/** The polyline geometry of the points, 6 decimals, in the query's text form. */
export function polylineGeometry(points: readonly LatLon[]): string {
  return JSON.stringify({
    paths: [points.map((p) => [round6(p.lon), round6(p.lat)])],
    spatialReference: { wkid: 4326 },
  });
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/**
 * Runs requests one at a time, each starting at least `ms` after the previous one ended, so
 * the service sees them that far apart however slow the road is.
 */
export function spacedRequests(ms: number): <T>(request: () => Promise<T>) => Promise<T> {
  let lastEnd = -Infinity;
  let queue: Promise<unknown> = Promise.resolve();
  return <T>(request: () => Promise<T>): Promise<T> => {
    const run = queue.then(async () => {
      const wait = lastEnd + ms - Date.now();
      if (wait > 0) await sleep(wait);
      try {
        return await request();
      } finally {
        lastEnd = Date.now();
      }
    });
    queue = run.catch(() => undefined);
    return run;
  };
}

export interface EncRequester {
  source: TileSource;
  /** The layer's query URL on the harbour service. */
  layerUrl(layer: number): string;
  /**
   * One query, spaced; the parsed body, or the failure text built by `texts` (the request,
   * the HTTP status, the JSON).
   */
  query(
    layer: number,
    form: URLSearchParams,
    method: 'GET' | 'POST',
    timeoutMs: number,
    texts: EncFailureTexts,
  ): Promise<{ ok: true; body: unknown } | { ok: false; error: string; status?: number }>;
}

export interface EncFailureTexts {
  request: (error: string) => string;
  http: (status: number) => string;
  json: (error: string) => string;
}

export function encRequester(options: SourceOptions, rateLimitMs: number): EncRequester {
  const source = options.source ?? defaultTileSource();
  const spaced = spacedRequests(rateLimitMs);
  const layerUrl = (layer: number) => `${source.encBase}${HARBOUR_SERVICE}/${layer}/query`;
  return {
    source,
    layerUrl,
    query: (layer, form, method, timeoutMs, texts) =>
      spaced(async () => {
        let reply: { status: number; text: string };
        try {
          reply = await withTimeout(
            method === 'GET'
              ? source.fetchText(`${layerUrl(layer)}?${form.toString()}`, { timeoutMs })
              : source.fetchText(layerUrl(layer), {
                  method: 'POST',
                  headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
                  body: form.toString(),
                  timeoutMs,
                }),
            timeoutMs,
          );
        } catch (e) {
          return { ok: false, error: texts.request(message(e)) };
        }
        if (!isSuccess(reply.status))
          return { ok: false, error: texts.http(reply.status), status: reply.status };
        try {
          return { ok: true, body: JSON.parse(reply.text) as unknown };
        } catch (e) {
          return { ok: false, error: texts.json(message(e)) };
        }
      }),
  };
}
