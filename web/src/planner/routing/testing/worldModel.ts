// The water model a loader would assemble for a fixture world's box, made straight from the
// world's own features with no HTTP: depth, land and unsurveyed areas, dangers with their
// vertices, lanes, the land mask and survey bathymetry.
import type { ChartWorld } from 'testbed/charts/world';
import { worldDepthAreas, rect, type Pt } from 'testbed/charts/routingWorld';
import type {
  AreaPolygon,
  Box,
  ChartFailure,
  DepthArea,
  ModelHazard,
  Ring,
  Survey,
  WaterModel,
} from '../../tiles/types';

function boxOf(rings: Pt[][]): Box {
  let minLon = Infinity;
  let minLat = Infinity;
  let maxLon = -Infinity;
  let maxLat = -Infinity;
  for (const r of rings)
    for (const [lon, lat] of r) {
      minLon = Math.min(minLon, lon);
      maxLon = Math.max(maxLon, lon);
      minLat = Math.min(minLat, lat);
      maxLat = Math.max(maxLat, lat);
    }
  return { minLon, minLat, maxLon, maxLat };
}

const area = (rings: Pt[][]): AreaPolygon => ({ rings: rings as Ring[], bbox: boxOf(rings) });

export interface WorldModelOptions {
  /** False gives a model with one failed layer, as a partly answered box would be. */
  complete?: boolean;
}

export function waterModelOf(
  world: ChartWorld,
  bbox: Box,
  { complete = true }: WorldModelOptions = {},
): WaterModel {
  const depthAreas: DepthArea[] = worldDepthAreas(world).map((a) => ({
    ...area(a.rings),
    drval1: typeof a.props.DRVAL1 === 'number' ? a.props.DRVAL1 : null,
    band: typeof a.props.band === 'number' ? a.props.band : 5,
  }));
  const landAreas = [
    ...(world.layers.lndare ?? []).flatMap((f) =>
      f.rect ? [[rect(...f.rect)]] : f.rings ? [f.rings] : [],
    ),
    ...(world.land ?? []).map((a) => a.rings),
  ].map(area);
  const unsurveyedAreas = (world.unsurveyedAreas ?? []).map((a) => area(a.rings));
  const hazards: ModelHazard[] = [];
  for (const [layer, features] of Object.entries(world.dangers ?? {}))
    features.forEach((f, i) => {
      const vertices: Pt[] = f.point ? [f.point] : f.line ? f.line : (f.rings ?? []).flat();
      const [lon, lat] = vertices[0] ?? [NaN, NaN];
      hazards.push({
        lat,
        lon,
        objectClass: String(f.attributes.objectClass ?? 'WRECKS'),
        geometryKind: f.point ? 'point' : f.line ? 'line' : 'area',
        layerId: Number(layer),
        objectId: i,
        valsouM: typeof f.attributes.VALSOU === 'number' ? f.attributes.VALSOU : null,
        category: null,
        watlev: null,
        expsou: null,
        quasou: null,
        objnam: typeof f.attributes.OBJNAM === 'string' ? f.attributes.OBJNAM : null,
        sordat: null,
        dsnm: null,
        distanceM: null,
        vertices,
      });
    });
  const landMask = world.water
    ? {
        regions: world.tileSets?.land?.regions ?? [bbox],
        waters: world.water as Ring[][],
      }
    : null;
  const survey: Survey | null = world.bathy?.length
    ? {
        regions: [bbox],
        tiles: world.bathy.map((g) => ({
          minLon: g.bbox[0],
          minLat: g.bbox[1],
          maxLon: g.bbox[2],
          maxLat: g.bbox[3],
          w: g.w,
          h: g.h,
          nodata: g.nodata ?? -32768,
          d: Int16Array.from(g.dm),
        })),
        attribution: 'survey',
        notForNavigation: 'survey',
      }
    : null;
  const failures: ChartFailure[] = complete
    ? []
    : [
        {
          layerId: 1,
          serviceName: 'depth',
          kind: 'depth',
          bbox,
          reason: 'request',
          error: 'ENC Direct HTTP 500 on layer 1',
        },
      ];
  return {
    bbox,
    depthAreas,
    landAreas,
    unsurveyedAreas,
    hazards,
    unplaceableHazardCount: 0,
    landMask,
    corridors: (world.lanes ?? []).map((l) => ({
      id: l.id,
      band: l.b ?? 5,
      name: l.nam ?? null,
      points: l.pts,
    })),
    survey,
    complete,
    failures,
    requestCount: 0,
    log: [],
  };
}
