// Charted dangers in a corridor along the route: every hazard layer asked with the route as a
// buffered polyline, chunk by chunk, then de-duplicated, ranked and capped for the list. The
// answer keeps every danger found (`found`, with its geometry) beside the capped list, so
// marking samples never depends on what the list had room for.
import type { LatLon } from '../../core/geo';
import { ENC_HAZARD_LAYERS, hazardFields, type ChartedDanger, type Point } from '../tiles';
import { readEncHazardFeatures, type EncHazardLayer } from '../tiles/encReaders';
import { message } from '../tiles/tileSource';
import { encRequester, finitePoint, polylineGeometry, type SourceOptions } from './encRequests';

export const CORRIDOR_M = 250;
export const MAX_LISTED_HAZARDS = 50;
const CHUNK = 1_000;
const MAX_SPLIT_LEVELS = 4;
const TIMEOUT_MS = 45_000;

export type ObjectClassCounts = Record<'UWTROC' | 'WRECKS' | 'OBSTRN', number>;

export interface HazardCounts {
  total: number;
  unknownDepth: number;
  shoalerThanArea: number;
  shoalerThanReference: number;
  byObjectClass: ObjectClassCounts;
}

/** A danger found, with its vertices and the rings or paths they form. */
export interface FoundHazard extends ChartedDanger {
  vertices: Point[];
  parts: Point[][];
}

export interface HazardFailure {
  /** The ENC layer, or -1 when no query was issued. */
  layerId: number;
  serviceName: string;
  reason: 'request' | 'truncated';
  error: string;
  /** The error's name, when it is one of this module's own. */
  errorName?: string;
  pointCount: number;
}

export interface HazardCorridorAnswer {
  /** At most 50, most important first. */
  hazards: ChartedDanger[];
  /** Every de-duplicated danger found, listed or dropped. */
  found: FoundHazard[];
  complete: boolean;
  failures: HazardFailure[];
  counts: HazardCounts;
  dropped: HazardCounts;
  corridorM: number;
  referenceDepthM: number | null;
  log: string[];
}

export type HazardSource = (
  points: readonly LatLon[],
  options: { referenceDepthM: number | null },
) => Promise<HazardCorridorAnswer>;

export class ChartHazardError extends Error {
  constructor(msg: string) {
    super(msg);
    this.name = 'ChartHazardError';
  }
}

const isObj = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === 'object' && !Array.isArray(v);

/** The rings or paths of a feature's geometry, each a list of finite [lon, lat]. */
function geometryParts(geometry: unknown): Point[][] {
  if (!isObj(geometry)) return [];
  const out: Point[][] = [];
  for (const key of ['paths', 'rings'] as const) {
    const parts = geometry[key];
    if (!Array.isArray(parts)) continue;
    for (const part of parts as unknown[]) {
      if (!Array.isArray(part)) continue;
      const pts = (part as unknown[]).filter(
        (p): p is Point => Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1]),
      );
      if (pts.length) out.push(pts.map((p) => [p[0], p[1]]));
    }
  }
  return out;
}

function emptyCounts(): HazardCounts {
  return {
    total: 0,
    unknownDepth: 0,
    shoalerThanArea: 0,
    shoalerThanReference: 0,
    byObjectClass: { UWTROC: 0, WRECKS: 0, OBSTRN: 0 },
  };
}

function countOf(list: readonly ChartedDanger[], reference: number | null): HazardCounts {
  const c = emptyCounts();
  for (const d of list) {
    c.total += 1;
    if (d.valsouM === null) c.unknownDepth += 1;
    if (d.expsou === 2) c.shoalerThanArea += 1;
    if (reference !== null && d.valsouM !== null && d.valsouM <= reference)
      c.shoalerThanReference += 1;
    const cls = d.objectClass as keyof ObjectClassCounts;
    if (cls in c.byObjectClass) c.byObjectClass[cls] += 1;
  }
  return c;
}

/** 0: no charted depth; 1: shoaler than its area; 2: no deeper than the reference; 3: the rest. */
function rankOf(d: ChartedDanger, reference: number | null): number {
  if (d.valsouM === null) return 0;
  if (d.expsou === 2) return 1;
  if (reference !== null && d.valsouM <= reference) return 2;
  return 3;
}

/** Most important first; the order is total, so the list never depends on arrival. */
export function compareHazards(reference: number | null) {
  return (a: ChartedDanger, b: ChartedDanger): number => {
    const rank = rankOf(a, reference) - rankOf(b, reference);
    if (rank) return rank;
    if (a.valsouM !== null && b.valsouM !== null && a.valsouM !== b.valsouM)
      return a.valsouM - b.valsouM;
    const da = a.distanceM ?? Infinity;
    const db = b.distanceM ?? Infinity;
    if (da !== db) return da < db ? -1 : 1;
    return a.layerId - b.layerId || a.lat - b.lat || a.lon - b.lon;
  };
}

export function hazardCorridorSource(options: SourceOptions = {}): HazardSource {
  const timeoutMs = options.timeoutMs ?? TIMEOUT_MS;
  const enc = encRequester(options, options.rateLimitMs ?? 120);

  return async (routePoints, { referenceDepthM }) => {
    const reference =
      typeof referenceDepthM === 'number' && Number.isFinite(referenceDepthM)
        ? referenceDepthM
        : null;
    const log: string[] = [];
    const failures: HazardFailure[] = [];
    const points = routePoints.filter(finitePoint);
    const skipped = routePoints.length - points.length;
    if (skipped) log.push(`${skipped} non-finite position(s) skipped`);
    if (!points.length) {
      log.push('no usable route positions; nothing queried');
      const err = new ChartHazardError('No usable route positions to query hazards for');
      return {
        hazards: [],
        found: [],
        complete: false,
        failures: [
          {
            layerId: -1,
            serviceName: '(no query issued)',
            reason: 'request',
            error: err.message,
            errorName: err.name,
            pointCount: 0,
          },
        ],
        counts: emptyCounts(),
        dropped: emptyCounts(),
        corridorM: CORRIDOR_M,
        referenceDepthM: reference,
        log,
      };
    }

    const found: FoundHazard[] = [];
    const seen = new Set<string>();
    for (const layer of ENC_HAZARD_LAYERS as readonly EncHazardLayer[]) {
      const name = `layer ${layer.id} ${layer.serviceName}`;
      let added = 0;
      const texts = {
        request: (e: string) => `ENC Direct hazard request failed on layer ${layer.id}: ${e}`,
        http: (s: number) => `ENC Direct HTTP ${s} on layer ${layer.id}`,
        json: (e: string) => `ENC Direct returned unparseable JSON on layer ${layer.id}: ${e}`,
      };
      const keep = (answer: unknown, features: ReturnType<typeof readEncHazardFeatures>) => {
        const objects = isObj(answer) && Array.isArray(answer.features) ? answer.features : [];
        const geometries = (objects as unknown[]).filter(isObj).map((f) => f.geometry);
        let kept = 0;
        features.features.forEach((f, i) => {
          const d = f.danger;
          if (!d) return;
          const key =
            d.objectId !== null ? `${layer.id}#${d.objectId}` : `${layer.id}@${d.lon},${d.lat}`;
          kept += 1;
          if (seen.has(key)) return;
          seen.add(key);
          found.push({ ...d, vertices: f.vertices, parts: geometryParts(geometries[i]) });
          added += 1;
        });
        return kept;
      };
      const ask = async (chunk: readonly LatLon[], level: number): Promise<void> => {
        const form = new URLSearchParams({
          geometry: polylineGeometry(chunk),
          geometryType: 'esriGeometryPolyline',
          inSR: '4326',
          outSR: '4326',
          spatialRel: 'esriSpatialRelIntersects',
          distance: String(CORRIDOR_M),
          units: 'esriSRUnit_Meter',
          outFields: hazardFields(layer),
          returnGeometry: 'true',
          geometryPrecision: '6',
          f: 'json',
        });
        const failed = (error: string) => {
          failures.push({
            layerId: layer.id,
            serviceName: layer.serviceName,
            reason: 'request',
            error,
            pointCount: chunk.length,
          });
          log.push(`${name}: FAILED over ${chunk.length} point(s) — ${error}`);
        };
        const reply = await enc.query(layer.id, form, 'POST', timeoutMs, texts);
        if (!reply.ok) return failed(reply.error);
        let read: ReturnType<typeof readEncHazardFeatures>;
        try {
          read = readEncHazardFeatures(reply.body, layer, points);
        } catch (e) {
          return failed(message(e));
        }
        if (read.exceededTransferLimit && level < MAX_SPLIT_LEVELS && chunk.length >= 2) {
          const half = Math.ceil(chunk.length / 2);
          await ask(chunk.slice(0, half), level + 1);
          await ask(chunk.slice(half), level + 1);
          return;
        }
        const kept = keep(reply.body, read);
        if (read.exceededTransferLimit) {
          failures.push({
            layerId: layer.id,
            serviceName: layer.serviceName,
            reason: 'truncated',
            error: `ENC Direct truncated layer ${layer.id} (exceededTransferLimit) and it could not be split further`,
            pointCount: chunk.length,
          });
          log.push(
            `${name}: TRUNCATED over ${chunk.length} point(s); ${kept} kept, an unknown number missing`,
          );
        }
      };
      for (let at = 0; at < points.length; at += CHUNK) await ask(points.slice(at, at + CHUNK), 0);
      if (added) log.push(`${name}: ${added} hazard(s)`);
    }

    const ranked = [...found].sort(compareHazards(reference));
    const listed = ranked.slice(0, MAX_LISTED_HAZARDS);
    const rest = ranked.slice(MAX_LISTED_HAZARDS);
    const counts = countOf(found, reference);
    const dropped = countOf(rest, reference);
    log.push(
      `corridor ${CORRIDOR_M} m, ${points.length} route point(s), ${ENC_HAZARD_LAYERS.length} layer(s): ${counts.total} charted danger(s) — ${counts.unknownDepth} with no charted depth, ${counts.shoalerThanArea} flagged shoaler than the surrounding depth area`,
    );
    if (rest.length)
      log.push(
        `cap ${MAX_LISTED_HAZARDS}: dropped ${rest.length} lower-ranked hazard(s) from the list — ${dropped.unknownDepth} with no charted depth, ${dropped.shoalerThanArea} flagged shoaler than the surrounding depth area. Counts above are over ALL findings, not the capped list.`,
      );
    if (failures.length)
      log.push(
        `INCOMPLETE: ${failures.length} layer/chunk query(ies) went unanswered. The absence of a hazard in this result does NOT mean the chart records none.`,
      );
    // The list carries the readings alone; `found` keeps the geometry.
    const strip = (h: FoundHazard): ChartedDanger => {
      const d: Partial<FoundHazard> = { ...h };
      delete d.vertices;
      delete d.parts;
      return d as ChartedDanger;
    };
    return {
      hazards: listed.map(strip),
      found,
      complete: failures.length === 0,
      failures,
      counts,
      dropped,
      corridorM: CORRIDOR_M,
      referenceDepthM: reference,
      log,
    };
  };
}
