// Place search: find a marina, harbour or address by name and turn it into a waypoint. One
// client keeps the public service's limits: one request a second (by reservation, so calls
// made together leave a second apart), 200 cached answers, and a time-out that cancels the
// request rather than merely outracing it.
import { placeSearchBase, productSite } from '../bridge/deployment';
import { routedFetch, type RoutedFetchInit } from '../bridge/nativeFetch';
import type { RoutedResponse } from '../bridge/types';
import { randomId } from '../core/secureRandom';

export interface PlaceResult {
  /** "<osm_type><osm_id>#<index in the answer>". */
  id: string;
  label: string;
  address: string;
  lat: number;
  lon: number;
  kind: string;
  osmKey: string;
  osmValue: string;
  countryCode: string;
}

export interface PlaceBias {
  lat: number;
  lon: number;
}

export interface PlaceSearchOptions {
  bias?: PlaceBias | null;
  limit?: number;
}

export type PlaceSearch = (query: string, options?: PlaceSearchOptions) => Promise<PlaceResult[]>;

export interface PlaceWaypoint {
  id: string;
  name: string;
  lat: number;
  lon: number;
}

export const PLACE_ATTRIBUTION = 'Place search by Photon · © OpenStreetMap contributors';
export const PLACE_COVERAGE =
  'OpenStreetMap coverage. A marina, dock or business is findable only if somebody has mapped it.';
export const PLACE_AVAILABILITY =
  'Photon’s public endpoint is a demo service with no availability guarantee, and extensive use is throttled.';

export const PLACE_LIMIT = 6;
export const PLACE_INTERVAL_MS = 1000;
export const PLACE_TIMEOUT_MS = 8000;
export const PLACE_CACHE_SIZE = 200;
export const PLACE_MIN_QUERY = 3;
const BIAS_ZOOM = 12;
const BIAS_SCALE = 0.4;

export class PlaceSearchError extends Error {
  readonly status: number | undefined;

  constructor(message: string, status?: number) {
    super(message);
    this.name = 'PlaceSearchError';
    this.status = status;
  }
}

/** Trimmed, with every run of white space one blank. */
export function normalizeQuery(query: string): string {
  return query.trim().replace(/\s+/g, ' ');
}

export function placeToWaypoint(place: PlaceResult): PlaceWaypoint {
  return { id: randomId(8), name: place.label, lat: place.lat, lon: place.lon };
}

export type PlaceFetcher = (url: string, init?: RoutedFetchInit) => Promise<RoutedResponse>;

export interface CreatePlaceSearchOptions {
  /** The search API; the deployment's place-search origin + "/api" when absent. */
  endpoint?: string;
  fetcher?: PlaceFetcher;
  /** Milliseconds now, for the rate limit. */
  clock?: () => number;
}

function text(value: unknown): string {
  if (typeof value === 'string') return value.trim();
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The places of a search answer's features; features without a valid position are skipped. */
export function readPlaces(features: unknown[]): PlaceResult[] {
  const places: PlaceResult[] = [];
  features.forEach((feature, index) => {
    if (!isRecord(feature) || !isRecord(feature.geometry)) return;
    const coords = feature.geometry.coordinates;
    if (!Array.isArray(coords) || coords.length < 2) return;
    const [lon, lat] = coords as unknown[];
    if (typeof lat !== 'number' || typeof lon !== 'number') return;
    if (!Number.isFinite(lat) || !Number.isFinite(lon)) return;
    if (Math.abs(lat) > 90 || Math.abs(lon) > 180) return;
    const p = isRecord(feature.properties) ? feature.properties : {};
    const name = text(p.name);
    const street = [text(p.housenumber), text(p.street)].filter(Boolean).join(' ');
    const address = [name ? street : '', text(p.city), text(p.state), text(p.country)]
      .filter(Boolean)
      .join(', ');
    places.push({
      id: `${text(p.osm_type)}${text(p.osm_id)}#${index}`,
      label: name || street,
      address,
      lat,
      lon,
      kind: text(p.type),
      osmKey: text(p.osm_key),
      osmValue: text(p.osm_value),
      countryCode: text(p.countrycode),
    });
  });
  return places;
}

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function createPlaceSearch(options: CreatePlaceSearchOptions = {}): PlaceSearch {
  const endpoint = options.endpoint ?? `${placeSearchBase}/api`;
  const fetcher = options.fetcher ?? routedFetch;
  const clock = options.clock ?? (() => Date.now());
  const userAgent = `Berthlark (+${productSite})`;
  const cache = new Map<string, PlaceResult[]>();
  let lastSlot = Number.NEGATIVE_INFINITY;

  // The next free slot is taken at once, so the wait of every call is known when it is made.
  const reserve = (): number => {
    const slot = Math.max(clock(), lastSlot + PLACE_INTERVAL_MS);
    lastSlot = slot;
    return slot - clock();
  };

  const request = async (url: string): Promise<unknown> => {
    // routedFetch's time-out cancels the shell's request; the page's own fetch (outside the
    // shell) has none, so the same deadline also aborts through the signal.
    const abort = new AbortController();
    const started = clock();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      abort.abort();
    }, PLACE_TIMEOUT_MS);
    const failed = (e: unknown): PlaceSearchError =>
      timedOut || clock() - started >= PLACE_TIMEOUT_MS
        ? new PlaceSearchError(`Photon request timed out after ${PLACE_TIMEOUT_MS} ms`)
        : new PlaceSearchError(`Photon request failed: ${errorText(e)}`);
    try {
      let response: RoutedResponse;
      let body: string;
      try {
        response = await fetcher(url, {
          method: 'GET',
          headers: { 'User-Agent': userAgent },
          timeoutMs: PLACE_TIMEOUT_MS,
          signal: abort.signal,
        });
        if (!response.ok)
          throw new PlaceSearchError(`Photon HTTP ${response.status}`, response.status);
        body = await response.text();
      } catch (e) {
        throw e instanceof PlaceSearchError ? e : failed(e);
      }
      try {
        return JSON.parse(body) as unknown;
      } catch (e) {
        throw new PlaceSearchError(`Photon returned unparseable JSON: ${errorText(e)}`);
      }
    } finally {
      clearTimeout(timer);
    }
  };

  return async (query, { bias = null, limit = PLACE_LIMIT } = {}) => {
    const q = normalizeQuery(query);
    if (q.length < PLACE_MIN_QUERY) {
      throw new PlaceSearchError(
        `Query must be at least ${PLACE_MIN_QUERY} characters after trimming`,
      );
    }
    const n = Number.isFinite(limit)
      ? Math.min(PLACE_LIMIT, Math.max(1, Math.floor(limit)))
      : PLACE_LIMIT;
    const where = bias ? `${bias.lat.toFixed(2)},${bias.lon.toFixed(2)}` : '-';
    const key = `${q.toLowerCase()}|${where}|${n}`;
    const cached = cache.get(key);
    if (cached) return cached.slice();

    const wait = reserve();
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));

    const params = new URLSearchParams({ q, limit: String(n) });
    if (bias) {
      params.set('lat', String(bias.lat));
      params.set('lon', String(bias.lon));
      params.set('zoom', String(BIAS_ZOOM));
      params.set('location_bias_scale', String(BIAS_SCALE));
    }
    const answer = await request(`${endpoint}?${params.toString()}`);
    if (!isRecord(answer)) throw new PlaceSearchError('Photon returned a non-object body');
    if (!Array.isArray(answer.features)) {
      if (typeof answer.message === 'string') {
        throw new PlaceSearchError(`Photon error: ${answer.message}`);
      }
      throw new PlaceSearchError('Photon response had no features array');
    }
    const places = readPlaces(answer.features).slice(0, n);
    cache.set(key, places);
    if (cache.size > PLACE_CACHE_SIZE) cache.delete(cache.keys().next().value as string);
    return places.slice();
  };
}
