// The survey-quality zones (CATZOC) a route crosses, and what the worst of them says about the
// charted depths against the clearance under the keel.
import type { LatLon } from '../../core/geo';
import { message } from '../tiles/tileSource';
import { encRequester, finitePoint, polylineGeometry, type SourceOptions } from './encRequests';

const QUALITY_LAYER = 223;
const TIMEOUT_MS = 45_000;
const CORRIDOR_M = 250;

export type ZocBandName = 'A1' | 'A2' | 'B' | 'C' | 'D' | 'U';

export interface ZocBand {
  band: ZocBandName;
  /** The S-57 `CATZOC` code. */
  code: number;
  positionAccuracyM: number | null;
  /** Depth accuracy at depth d: fixed + fraction × d; null when the band states none. */
  depthAccuracy: { fixedM: number; fraction: number } | null;
  summary: string;
}

/** Best to worst. */
export const ZOC_BANDS: readonly ZocBand[] = Object.freeze([
  {
    band: 'A1',
    code: 1,
    positionAccuracyM: 5,
    depthAccuracy: { fixedM: 0.5, fraction: 0.01 },
    summary: 'Full area search; all significant seabed features detected and depths measured.',
  },
  {
    band: 'A2',
    code: 2,
    positionAccuracyM: 20,
    depthAccuracy: { fixedM: 1, fraction: 0.02 },
    summary: 'Full area search; all significant seabed features detected.',
  },
  {
    band: 'B',
    code: 3,
    positionAccuracyM: 50,
    depthAccuracy: { fixedM: 1, fraction: 0.02 },
    summary:
      'Full area search not achieved; uncharted features hazardous to surface navigation are not expected but may exist.',
  },
  {
    band: 'C',
    code: 4,
    positionAccuracyM: 500,
    depthAccuracy: { fixedM: 2, fraction: 0.05 },
    summary: 'Full area search not achieved; depth anomalies may be expected.',
  },
  {
    band: 'D',
    code: 5,
    positionAccuracyM: null,
    depthAccuracy: null,
    summary:
      'Full area search not achieved; large depth anomalies may be expected. Quality is worse than ZOC C.',
  },
  {
    band: 'U',
    code: 6,
    positionAccuracyM: null,
    depthAccuracy: null,
    summary: 'The quality of the bathymetric data has not been assessed.',
  },
]);

export const zocBand = (name: ZocBandName): ZocBand =>
  ZOC_BANDS.find((b) => b.band === name) as ZocBand;

export interface SurveyQualityArea {
  band: ZocBandName;
  /** The `CATZOC` value as the service sent it. */
  raw: unknown;
  surveyEnd: string | null;
}

export interface SurveyQualityAnswer {
  areas: SurveyQualityArea[];
  worstBand: ZocBandName | null;
  coverage: 'complete' | 'partial' | 'no-coverage' | 'incomplete';
  complete: boolean;
  failures: string[];
}

export type SurveyQualitySource = (points: readonly LatLon[]) => Promise<SurveyQualityAnswer>;

const isObj = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === 'object' && !Array.isArray(v);

function bandOf(raw: unknown): ZocBand | null {
  const code = typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : raw;
  return ZOC_BANDS.find((b) => b.code === code) ?? null;
}

function surveyEndOf(v: unknown): string | null {
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  if (typeof v !== 'string') return null;
  const t = v.trim();
  return t ? t : null;
}

const incomplete = (failure: string): SurveyQualityAnswer => ({
  areas: [],
  worstBand: null,
  coverage: 'incomplete',
  complete: false,
  failures: [failure],
});

export function surveyQualitySource(options: SourceOptions = {}): SurveyQualitySource {
  const timeoutMs = options.timeoutMs ?? TIMEOUT_MS;
  const enc = encRequester(options, options.rateLimitMs ?? 120);
  return async (routePoints) => {
    const points = routePoints.filter(finitePoint);
    if (!points.length) return incomplete('no usable positions');
    const form = new URLSearchParams({
      geometry: polylineGeometry(points),
      geometryType: 'esriGeometryPolyline',
      inSR: '4326',
      spatialRel: 'esriSpatialRelIntersects',
      distance: String(CORRIDOR_M),
      units: 'esriSRUnit_Meter',
      outFields: 'CATZOC,SUREND',
      returnGeometry: 'false',
      f: 'json',
    });
    let body: unknown;
    try {
      const reply = await enc.query(QUALITY_LAYER, form, 'POST', timeoutMs, {
        request: (e) => e,
        http: (s) => `HTTP ${s}`,
        json: (e) => e,
      });
      if (!reply.ok) return incomplete(reply.error || 'the quality query failed');
      body = reply.body;
    } catch (e) {
      return incomplete(message(e) || 'the quality query failed');
    }
    if (!isObj(body)) return incomplete('ENC quality query failed');
    if (body.error !== undefined) {
      const m = isObj(body.error) ? body.error.message : undefined;
      return incomplete(typeof m === 'string' && m.trim() ? m : 'ENC quality query failed');
    }
    const features = Array.isArray(body.features) ? (body.features as unknown[]) : [];
    const byBand = new Map<ZocBandName, SurveyQualityArea>();
    for (const f of features) {
      const attrs = isObj(f) && isObj(f.attributes) ? f.attributes : {};
      const band = bandOf(attrs.CATZOC);
      if (!band || byBand.has(band.band)) continue;
      byBand.set(band.band, {
        band: band.band,
        raw: attrs.CATZOC,
        surveyEnd: surveyEndOf(attrs.SUREND),
      });
    }
    const areas = ZOC_BANDS.flatMap((b) => {
      const a = byBand.get(b.band);
      return a ? [a] : [];
    });
    const coverage =
      body.exceededTransferLimit === true ? 'partial' : areas.length ? 'complete' : 'no-coverage';
    return {
      areas,
      worstBand: areas.at(-1)?.band ?? null,
      coverage,
      complete: coverage !== 'partial',
      failures: [],
    };
  };
}

export interface DeclaredAccuracy {
  band: ZocBandName;
  /** ± metres at the depth compared; null when the band states none. */
  accuracyM: number | null;
  /** Accuracy beyond the clearance (clearance 0 when not set); null without an accuracy. */
  shortfallM: number | null;
}

/**
 * The worst band's depth accuracy at the shallowest charted depth (else the required depth,
 * else 0), against the clearance under the keel.
 */
export function declaredAccuracy(
  worstBand: ZocBandName,
  shallowestChartedM: number | null,
  requiredDepthM: number | null,
  clearanceM: number | null,
): DeclaredAccuracy {
  const spec = zocBand(worstBand).depthAccuracy;
  if (!spec) return { band: worstBand, accuracyM: null, shortfallM: null };
  const d = shallowestChartedM ?? requiredDepthM ?? 0;
  const accuracyM = spec.fixedM + spec.fraction * d;
  return { band: worstBand, accuracyM, shortfallM: accuracyM - (clearanceM ?? 0) };
}
