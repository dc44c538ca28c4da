// The two documents every map of the page shares: the street ("dark") vector style and the
// cloud's chart coverage. Each is fetched once per page; a failure is remembered as "none"
// (the raster street map, the chart images) for the page's lifetime.
import { mapServices } from '../bridge/deployment';
import { DEFAULT_WORKER_URL } from '../bridge/workerBase';
import type { StyleSpecification } from './mapEngine';
import type { ChartMeta } from './mapStyle';

let streetStyle: Promise<StyleSpecification | null> | null = null;
let chartMeta: Promise<ChartMeta | null> | null = null;

// A service that never answers counts as failed, so the map falls back instead of waiting.
const DOC_TIMEOUT_MS = 20_000;

async function json(url: string, init: RequestInit = {}): Promise<unknown> {
  try {
    const res = await fetch(url, { ...init, signal: AbortSignal.timeout(DOC_TIMEOUT_MS) });
    return res.ok ? await res.json() : null;
  } catch {
    return null;
  }
}

function asStyle(v: unknown): StyleSpecification | null {
  const s = v as Partial<StyleSpecification> | null;
  return s &&
    s.version === 8 &&
    Array.isArray(s.layers) &&
    s.sources &&
    typeof s.sources === 'object'
    ? (s as StyleSpecification)
    : null;
}

function asMeta(v: unknown): ChartMeta | null {
  const m = v as { maxZoom?: unknown; numTiles?: unknown } | null;
  if (!m || typeof m.maxZoom !== 'number' || !Number.isFinite(m.maxZoom)) return null;
  return typeof m.numTiles === 'number' && Number.isFinite(m.numTiles)
    ? { maxZoom: m.maxZoom, numTiles: m.numTiles }
    : { maxZoom: m.maxZoom };
}

export function loadStreetStyle(): Promise<StyleSpecification | null> {
  streetStyle ??= json(mapServices.street_style).then(asStyle);
  return streetStyle;
}

export function loadChartMeta(): Promise<ChartMeta | null> {
  // The coverage changes when the cloud publishes new tiles: never an HTTP-cached copy.
  chartMeta ??= json(`${DEFAULT_WORKER_URL}/tiles/chart/meta.json`, { cache: 'reload' }).then(
    asMeta,
  );
  return chartMeta;
}

/** Tests start each case as a new page. */
export function resetMapDocs(): void {
  streetStyle = null;
  chartMeta = null;
}
