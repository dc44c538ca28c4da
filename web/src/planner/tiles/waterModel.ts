// The water model of a box: ENC envelope queries for areas and dangers, then the land-mask,
// depth and bathymetry tiles. It never throws; what is missing is a failure and a log line.
import { DEFAULT_NODATA, readBathyTile } from './bathy';
import { coverageOf, fetchTiles, isObject, type TileKind } from './coverage';
import { readDepthTile } from './depthTiles';
import {
  ENC_AREA_LAYERS,
  ENC_HAZARD_LAYERS,
  HARBOUR_SERVICE,
  hazardFields,
  readEncHazardFeatures,
  readEncPolygons,
  type EncAreaLayer,
  type EncHazardLayer,
} from './encReaders';
import { fetchLandMask } from './landMask';
import { tileName, type TileAddress } from './tileMath';
import { defaultTileSource, isSuccess, message, withTimeout, type TileSource } from './tileSource';
import {
  BATHY_TILES_LAYER,
  DEPTH_TILES_LAYER,
  type AreaPolygon,
  type Box,
  type ChartFailure,
  type ChartFailureKind,
  type Corridor,
  type DepthArea,
  type ModelHazard,
  type Survey,
  type SurveyTile,
  type WaterModel,
} from './types';

export interface WaterModelOptions {
  rateLimitMs?: number;
  timeoutMs?: number;
  maxRequestsPerLayer?: number;
  maxSplitDepth?: number;
  source?: TileSource;
}

const TILE_TIMEOUT_MS = 20_000;
const DEFAULT_ATTRIBUTION = 'Depth from survey bathymetry';
const DEFAULT_NOT_FOR_NAVIGATION =
  'Not to be used for navigation. This is survey data, not a nautical chart.';

const round5 = (v: number) => Math.round(v * 1e5) / 1e5;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function quarters(b: Box): Box[] {
  const midLat = (b.minLat + b.maxLat) / 2;
  const midLon = (b.minLon + b.maxLon) / 2;
  return [
    { minLat: b.minLat, minLon: b.minLon, maxLat: midLat, maxLon: midLon },
    { minLat: b.minLat, minLon: midLon, maxLat: midLat, maxLon: b.maxLon },
    { minLat: midLat, minLon: b.minLon, maxLat: b.maxLat, maxLon: midLon },
    { minLat: midLat, minLon: midLon, maxLat: b.maxLat, maxLon: b.maxLon },
  ];
}

/** The form of one envelope query. */
export function envelopeForm(box: Box, outFields: string): URLSearchParams {
  return new URLSearchParams({
    geometry: JSON.stringify({
      xmin: round5(box.minLon),
      ymin: round5(box.minLat),
      xmax: round5(box.maxLon),
      ymax: round5(box.maxLat),
      spatialReference: { wkid: 4326 },
    }),
    geometryType: 'esriGeometryEnvelope',
    inSR: '4326',
    outSR: '4326',
    spatialRel: 'esriSpatialRelIntersects',
    outFields,
    returnGeometry: 'true',
    geometryPrecision: '5',
    f: 'json',
  });
}

type AnyLayer = {
  id: number;
  serviceName: string;
  service: string;
  outFields: string;
  kind: ChartFailureKind;
};

export function waterModelSource(
  options: WaterModelOptions = {},
): (box: Box) => Promise<WaterModel> {
  const rateLimitMs = options.rateLimitMs ?? 120;
  const timeoutMs = options.timeoutMs ?? 45_000;
  const maxRequests = options.maxRequestsPerLayer ?? 48;
  const maxSplitDepth = options.maxSplitDepth ?? 3;
  const source = options.source ?? defaultTileSource();
  let lastRequestAt = -Infinity;

  // One ENC request, spaced from the previous one of this source.
  async function encQuery(layer: AnyLayer, box: Box): Promise<unknown> {
    const wait = lastRequestAt + rateLimitMs - Date.now();
    if (wait > 0) await sleep(wait);
    lastRequestAt = Date.now();
    let reply: { status: number; text: string };
    try {
      reply = await withTimeout(
        source.fetchText(`${source.encBase}${layer.service}/${layer.id}/query`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
          body: envelopeForm(box, layer.outFields).toString(),
          timeoutMs,
        }),
        timeoutMs,
      );
    } catch (e) {
      throw new Error(`ENC Direct envelope request failed on layer ${layer.id}: ${message(e)}`);
    }
    if (!isSuccess(reply.status))
      throw new Error(`ENC Direct HTTP ${reply.status} on layer ${layer.id}`);
    try {
      return JSON.parse(reply.text) as unknown;
    } catch (e) {
      throw new Error(`ENC Direct returned unparseable JSON on layer ${layer.id}: ${message(e)}`);
    }
  }

  return async (bbox) => {
    const failures: ChartFailure[] = [];
    const log: string[] = [];
    let encRequests = 0;
    let tileRequests = 0;

    // Asks one layer about a box, splitting truncated answers within the layer's budget.
    async function askLayer<T>(
      layer: AnyLayer,
      read: (answer: unknown) => { items: T[]; exceeded: boolean },
    ): Promise<T[]> {
      const items: T[] = [];
      let left = maxRequests;
      const fail = (box: Box, reason: ChartFailure['reason'], error: string) =>
        failures.push({
          layerId: layer.id,
          serviceName: layer.serviceName,
          kind: layer.kind,
          bbox: box,
          reason,
          error,
        });
      const ask = async (box: Box, depth: number): Promise<void> => {
        const name = `layer ${layer.id} ${layer.serviceName}`;
        if (left <= 0) {
          fail(
            box,
            'budget',
            `Tile budget exhausted before layer ${layer.id} (${layer.serviceName}) could be asked about this box`,
          );
          log.push(`${name}: BUDGET EXHAUSTED, one box left unasked`);
          return;
        }
        left -= 1;
        encRequests += 1;
        let answer: unknown;
        try {
          answer = await encQuery(layer, box);
        } catch (e) {
          fail(box, 'request', message(e));
          log.push(`${name}: FAILED — ${message(e)}`);
          return;
        }
        let got: { items: T[]; exceeded: boolean };
        try {
          got = read(answer);
        } catch (e) {
          fail(box, 'request', message(e));
          log.push(`${name}: UNUSABLE RESPONSE — ${message(e)}`);
          return;
        }
        if (got.exceeded) {
          if (depth < maxSplitDepth && left >= 4) {
            for (const q of quarters(box)) await ask(q, depth + 1);
            return;
          }
          fail(
            box,
            'truncated',
            `ENC Direct truncated layer ${layer.id} (${layer.serviceName}) and the box could not be split further`,
          );
          log.push(
            `${name}: TRUNCATED and unsplittable; what arrived is kept, an unknown number is missing`,
          );
        }
        items.push(...got.items);
      };
      await ask(bbox, 0);
      return items;
    }

    const depthAreas: DepthArea[] = [];
    const landAreas: AreaPolygon[] = [];
    const unsurveyedAreas: AreaPolygon[] = [];
    for (const layer of ENC_AREA_LAYERS as readonly EncAreaLayer[]) {
      const polys = await askLayer({ ...layer }, (a) => {
        const r = readEncPolygons(a);
        return { items: r.polygons, exceeded: r.exceededTransferLimit };
      });
      if (layer.kind === 'depth') depthAreas.push(...polys);
      else if (layer.kind === 'land')
        landAreas.push(...polys.map(({ rings, bbox: b }) => ({ rings, bbox: b })));
      else unsurveyedAreas.push(...polys.map(({ rings, bbox: b }) => ({ rings, bbox: b })));
      log.push(`layer ${layer.id} ${layer.serviceName}: ${polys.length} polygon(s)`);
    }

    const hazards: ModelHazard[] = [];
    const seen = new Set<string>();
    let unplaceableHazardCount = 0;
    for (const layer of ENC_HAZARD_LAYERS as readonly EncHazardLayer[]) {
      const found = await askLayer(
        {
          id: layer.id,
          serviceName: layer.serviceName,
          service: HARBOUR_SERVICE,
          outFields: hazardFields(layer),
          kind: 'hazard',
        },
        (a) => {
          const r = readEncHazardFeatures(a, layer, []);
          return { items: r.features, exceeded: r.exceededTransferLimit };
        },
      );
      let added = 0;
      for (const f of found) {
        if (!f.danger || !f.vertices.length) {
          unplaceableHazardCount += 1;
          continue;
        }
        const d = f.danger;
        const key =
          d.objectId !== null ? `${layer.id}#${d.objectId}` : `${layer.id}@${d.lon},${d.lat}`;
        if (seen.has(key)) continue;
        seen.add(key);
        hazards.push({ ...d, vertices: f.vertices });
        added += 1;
      }
      if (added) log.push(`layer ${layer.id} ${layer.serviceName}: ${added} charted danger(s)`);
    }

    const mask = await fetchLandMask(bbox, source);
    failures.push(...mask.failures);
    log.push(...mask.log);
    tileRequests += mask.requestCount;

    // Depth and bathymetry tiles: a failed tile is local, the rest is used.
    async function tileKind(
      kind: TileKind,
      label: string,
      without: [string, string],
      onTile: (value: unknown, name: string) => string | null,
      failure: { layerId: number; prefix: string; kind: ChartFailureKind; line: string },
    ) {
      const cov = await coverageOf(kind, bbox, source, TILE_TIMEOUT_MS);
      if (cov.state === 'unreachable') {
        log.push(`${label}: meta unreachable (${cov.error}) — running ${without[0]}`);
        return null;
      }
      if (cov.state === 'unavailable') {
        log.push(
          `${label}: not available (HTTP ${cov.status}) — running ${without[0]}, as before ${without[1]} existed`,
        );
        return null;
      }
      if (cov.state === 'outside') {
        log.push(`${label}: this box is outside every declared coverage region`);
        return null;
      }
      tileRequests += cov.tiles.length;
      const results = await fetchTiles(kind, cov.meta, cov.tiles, source, TILE_TIMEOUT_MS);
      results.forEach((r, i) => {
        const name = tileName(cov.tiles[i] as TileAddress);
        const error = r.ok ? onTile(r.value, name) : r.error;
        if (error === null) return;
        failures.push({
          layerId: failure.layerId,
          serviceName: `${failure.prefix} ${name}`,
          kind: failure.kind,
          bbox,
          reason: 'request',
          error,
        });
        log.push(`${failure.line} ${name}: FAILED — ${error}`);
      });
      return cov;
    }

    const corridors: Corridor[] = [];
    const lanesSeen = new Set<string>();
    let depthTileAreas = 0;
    const depthCov = await tileKind(
      'depth',
      'depth tiles',
      ['without them', 'they'],
      (value) => {
        if (!isObject(value)) return 'not a depth tile';
        const t = readDepthTile(value);
        depthAreas.push(...t.areas);
        depthTileAreas += t.areas.length;
        for (const lane of t.lanes) {
          if (lanesSeen.has(lane.id)) continue;
          lanesSeen.add(lane.id);
          corridors.push(lane);
        }
        return null;
      },
      { layerId: DEPTH_TILES_LAYER, prefix: 'depth-tiles', kind: 'depthtiles', line: 'depth tile' },
    );
    if (depthCov)
      log.push(
        `depth tiles: ${depthCov.tiles.length} tile(s), ${depthTileAreas} charted depth area(s), ${corridors.length} channel centerline(s) over ${depthCov.regions.length} region(s)`,
      );

    const surveyTiles: SurveyTile[] = [];
    const bathyCov = await tileKind(
      'bathy',
      'survey bathymetry',
      ['without it', 'it'],
      (value, name) => {
        const r = readBathyTile(value, name);
        if ('error' in r) return r.error;
        if ('tile' in r) surveyTiles.push(r.tile);
        return null;
      },
      {
        layerId: BATHY_TILES_LAYER,
        prefix: 'bathy-tiles',
        kind: 'bathytiles',
        line: 'bathymetry tile',
      },
    );
    let survey: Survey | null = null;
    if (bathyCov) {
      survey = {
        regions: bathyCov.regions,
        tiles: surveyTiles,
        attribution: bathyCov.meta.attribution ?? DEFAULT_ATTRIBUTION,
        notForNavigation: bathyCov.meta.notForNavigation ?? DEFAULT_NOT_FOR_NAVIGATION,
      };
      let cells = 0;
      for (const t of surveyTiles)
        if (t.d) for (const v of t.d) if (v !== (t.nodata ?? DEFAULT_NODATA)) cells += 1;
      log.push(
        `survey bathymetry: ${bathyCov.tiles.length} tile(s), ${cells.toLocaleString()} sounded cell(s) over ${bathyCov.regions.length} region(s)`,
      );
    }

    log.push(
      `water model: ${encRequests} envelope request(s), ${depthAreas.length} depth area(s), ${landAreas.length} land area(s), ${unsurveyedAreas.length} unsurveyed area(s), ${hazards.length} charted danger(s)`,
    );
    if (unplaceableHazardCount)
      log.push(
        `${unplaceableHazardCount} charted danger(s) came back with no usable geometry and cannot be placed on the grid`,
      );
    if (failures.length)
      log.push(
        `INCOMPLETE: ${failures.length} layer/tile query(ies) went unanswered. Water missing from this model is UNKNOWN, not open — it must not be routed through as though it were clear.`,
      );
    return {
      bbox,
      depthAreas,
      landAreas,
      unsurveyedAreas,
      hazards,
      unplaceableHazardCount,
      landMask: mask.landMask,
      corridors,
      survey,
      complete: failures.length === 0,
      failures,
      requestCount: encRequests + tileRequests,
      log,
    };
  };
}
