// Readers of the ENC map services' query answers: area polygons and charted dangers.
import { haversineM } from '../../core/geo';
import { ringsBox } from './geometry';
import {
  DepthSourceError,
  type ChartedDanger,
  type DepthArea,
  type GeometryKind,
  type Point,
  type Ring,
} from './types';

export const HARBOUR_SERVICE = '/arcgis/rest/services/encdirect/enc_harbour/MapServer';
export const COASTAL_SERVICE = '/arcgis/rest/services/encdirect/enc_coastal/MapServer';

export interface EncAreaLayer {
  id: number;
  kind: 'depth' | 'land' | 'unsurveyed';
  serviceName: string;
  service: string;
  outFields: string;
}

export const ENC_AREA_LAYERS: readonly EncAreaLayer[] = [
  {
    id: 227,
    kind: 'depth',
    serviceName: 'Harbor.Depth_Area',
    service: HARBOUR_SERVICE,
    outFields: 'DRVAL1,DRVAL2',
  },
  {
    id: 233,
    kind: 'land',
    serviceName: 'Harbor.Land_Area',
    service: HARBOUR_SERVICE,
    outFields: 'OBJECTID',
  },
  {
    id: 230,
    kind: 'unsurveyed',
    serviceName: 'Harbor.Unsurveyed_Area',
    service: HARBOUR_SERVICE,
    outFields: 'OBJECTID',
  },
  {
    id: 171,
    kind: 'land',
    serviceName: 'Coastal.Land_Area',
    service: COASTAL_SERVICE,
    outFields: 'OBJECTID',
  },
];

export interface EncHazardLayer {
  id: number;
  objectClass: 'UWTROC' | 'OBSTRN' | 'WRECKS';
  geometryKind: GeometryKind;
  serviceName: string;
  categoryField: 'CATOBS' | 'CATWRK' | null;
}

export const ENC_HAZARD_LAYERS: readonly EncHazardLayer[] = [
  {
    id: 34,
    objectClass: 'UWTROC',
    geometryKind: 'point',
    serviceName: 'Harbor.Underwater_Awash_Rock_point',
    categoryField: null,
  },
  {
    id: 33,
    objectClass: 'OBSTRN',
    geometryKind: 'point',
    serviceName: 'Harbor.Obstruction_point',
    categoryField: 'CATOBS',
  },
  {
    id: 36,
    objectClass: 'WRECKS',
    geometryKind: 'point',
    serviceName: 'Harbor.Wreck_point',
    categoryField: 'CATWRK',
  },
  {
    id: 156,
    objectClass: 'OBSTRN',
    geometryKind: 'area',
    serviceName: 'Harbor.Obstruction_area',
    categoryField: 'CATOBS',
  },
  {
    id: 158,
    objectClass: 'WRECKS',
    geometryKind: 'area',
    serviceName: 'Harbor.Wreck_area',
    categoryField: 'CATWRK',
  },
  {
    id: 99,
    objectClass: 'OBSTRN',
    geometryKind: 'line',
    serviceName: 'Harbor.Obstruction_line',
    categoryField: 'CATOBS',
  },
];

/** The `outFields` of a hazard layer. */
export function hazardFields(layer: EncHazardLayer): string {
  return [
    'OBJECTID',
    'VALSOU',
    ...(layer.categoryField ? [layer.categoryField] : []),
    'EXPSOU',
    'WATLEV',
    'QUASOU',
    'OBJNAM',
    'SORDAT',
    'DSNM',
  ].join(',');
}

const isObj = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === 'object' && !Array.isArray(v);
const finite = (v: unknown): number | null =>
  typeof v === 'number' && Number.isFinite(v) ? v : null;
function text(v: unknown): string | null {
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  if (typeof v !== 'string') return null;
  const t = v.trim();
  return t ? t : null;
}

function features(
  body: unknown,
  errorText: (msg: string) => string,
  noFeatures: string,
): { list: unknown[]; exceeded: boolean } {
  if (!isObj(body)) throw new DepthSourceError('ENC Direct returned a non-object body');
  if (body.error !== undefined) {
    const err = isObj(body.error) ? body.error : {};
    const msg = text(err.message) ?? 'unspecified';
    throw new DepthSourceError(errorText(msg), finite(err.code) ?? undefined);
  }
  if (!Array.isArray(body.features)) throw new DepthSourceError(noFeatures);
  return { list: body.features as unknown[], exceeded: body.exceededTransferLimit === true };
}

function readPoints(v: unknown): Point[] {
  if (!Array.isArray(v)) return [];
  const out: Point[] = [];
  for (const p of v as unknown[])
    if (Array.isArray(p) && finite(p[0]) !== null && finite(p[1]) !== null) out.push([p[0], p[1]]);
  return out;
}

export interface EncPolygons {
  polygons: DepthArea[];
  exceededTransferLimit: boolean;
}

export function readEncPolygons(answer: unknown): EncPolygons {
  const { list, exceeded } = features(
    answer,
    (m) => `ENC Direct error: ${m}`,
    'ENC Direct response had no features array',
  );
  const polygons: DepthArea[] = [];
  for (const f of list) {
    if (!isObj(f) || !isObj(f.geometry) || !Array.isArray(f.geometry.rings)) continue;
    const rings: Ring[] = (f.geometry.rings as unknown[])
      .map(readPoints)
      .filter((r) => r.length >= 3);
    if (!rings.length) continue;
    const bbox = ringsBox(rings);
    if (bbox.maxLon - bbox.minLon > 180)
      throw new DepthSourceError(
        'ENC Direct returned a depth area spanning the antimeridian; refusing to attribute it locally',
      );
    const attrs = isObj(f.attributes) ? f.attributes : {};
    polygons.push({ rings, bbox, drval1: finite(attrs.DRVAL1) });
  }
  return { polygons, exceededTransferLimit: exceeded };
}

export interface RoutePoint {
  lat: number;
  lon: number;
}

const M_PER_DEG_LOCAL = 111_320;

/** Metres from a point to the route: its nearest segment in a local plane, great-circle measured. */
export function distanceToRoute(p: RoutePoint, route: readonly RoutePoint[]): number {
  if (!route.length) return Infinity;
  if (route.length === 1) return haversineM(p, route[0] as RoutePoint);
  let best = Infinity;
  for (let i = 0; i + 1 < route.length; i++) {
    const a = route[i] as RoutePoint;
    const b = route[i + 1] as RoutePoint;
    let d: number;
    if (Math.abs(b.lon - a.lon) > 180) {
      d = Math.min(haversineM(p, a), haversineM(p, b));
    } else {
      const kx = M_PER_DEG_LOCAL * Math.cos((a.lat * Math.PI) / 180);
      const bx = (b.lon - a.lon) * kx;
      const by = (b.lat - a.lat) * M_PER_DEG_LOCAL;
      const px = (p.lon - a.lon) * kx;
      const py = (p.lat - a.lat) * M_PER_DEG_LOCAL;
      const len2 = bx * bx + by * by;
      const t = len2 > 0 ? Math.max(0, Math.min(1, (px * bx + py * by) / len2)) : 0;
      d = haversineM(p, { lat: a.lat + (b.lat - a.lat) * t, lon: a.lon + (b.lon - a.lon) * t });
    }
    if (d < best) best = d;
  }
  return best;
}

/** A feature's vertices: its point, else every point of its paths and rings. */
export function featureVertices(geometry: unknown): Point[] {
  if (!isObj(geometry)) return [];
  const x = finite(geometry.x);
  const y = finite(geometry.y);
  if (x !== null && y !== null) return [[x, y]];
  const out: Point[] = [];
  for (const key of ['paths', 'rings'] as const) {
    const parts = geometry[key];
    if (Array.isArray(parts)) for (const part of parts as unknown[]) out.push(...readPoints(part));
  }
  return out;
}

export interface EncHazardFeature {
  danger: ChartedDanger | null;
  vertices: Point[];
}

/** Each feature with its reading (null when it cannot be placed) and its vertices. */
export function readEncHazardFeatures(
  answer: unknown,
  layer: EncHazardLayer,
  route: readonly RoutePoint[],
): { features: EncHazardFeature[]; exceededTransferLimit: boolean } {
  const { list, exceeded } = features(
    answer,
    (m) => `ENC Direct error on layer ${layer.id} (${layer.serviceName}): ${m}`,
    `ENC Direct layer ${layer.id} response had no features array`,
  );
  const out: EncHazardFeature[] = [];
  for (const f of list) {
    if (!isObj(f)) continue;
    const vertices = featureVertices(f.geometry);
    let at: RoutePoint | null = null;
    let distanceM: number | null = null;
    if (vertices.length) {
      let best = Infinity;
      const [lon0, lat0] = vertices[0] as Point;
      at = { lon: lon0, lat: lat0 };
      for (const [lon, lat] of vertices) {
        const d = distanceToRoute({ lat, lon }, route);
        if (d < best) {
          best = d;
          at = { lat, lon };
        }
      }
      distanceM = Number.isFinite(best) ? best : null;
    } else if (route.length) {
      at = route[0] as RoutePoint;
    }
    const a = isObj(f.attributes) ? f.attributes : {};
    out.push({
      vertices,
      danger: at && {
        lat: at.lat,
        lon: at.lon,
        objectClass: layer.objectClass,
        geometryKind: layer.geometryKind,
        layerId: layer.id,
        objectId: finite(a.OBJECTID),
        valsouM: finite(a.VALSOU),
        category: layer.categoryField ? text(a[layer.categoryField]) : null,
        watlev: finite(a.WATLEV),
        expsou: finite(a.EXPSOU),
        quasou: text(a.QUASOU),
        objnam: text(a.OBJNAM),
        sordat: text(a.SORDAT),
        dsnm: text(a.DSNM),
        distanceM,
      },
    });
  }
  return { features: out, exceededTransferLimit: exceeded };
}

export function readEncHazards(
  answer: unknown,
  layer: EncHazardLayer,
  route: readonly RoutePoint[] = [],
): { hazards: ChartedDanger[]; exceededTransferLimit: boolean } {
  const r = readEncHazardFeatures(answer, layer, route);
  return {
    hazards: r.features.flatMap((f) => (f.danger ? [f.danger] : [])),
    exceededTransferLimit: r.exceededTransferLimit,
  };
}
