// The ENC query services of a world: envelope queries on the harbour layers and on the coastal
// land layer, point queries ("lon,lat") and polyline queries (`paths`, optionally buffered by
// `distance` metres) on the harbour layers, answered from the world's areas, dangers and
// survey-quality zones (layer 223). Control: {world} picks the world, {answers: {layer: raw
// JSON or {text}}} plants a layer's exact answer, limits cap a layer's records (the first by
// OBJECTID come back, flagged as exceeding the transfer limit).
import {
  inRings,
  rect,
  worldDepthAreas,
  type AreaFeature,
  type DangerFeature,
  type Pt,
} from './routingWorld.js';
import type { ChartWorld } from './world.js';

const HARBOUR = '/arcgis/rest/services/encdirect/enc_harbour/MapServer/';
const COASTAL = '/arcgis/rest/services/encdirect/enc_coastal/MapServer/171/query';
export const ENC_QUERY =
  /^\/arcgis\/rest\/services\/encdirect\/enc_(harbour|coastal)\/MapServer\/(\d+)\/query$/;

interface EncFeature {
  attributes: Record<string, string | number | null>;
  geometry: { rings?: Pt[][]; paths?: Pt[][]; x?: number; y?: number } | null;
  box: [number, number, number, number] | null;
}

function boxOf(points: Pt[]): [number, number, number, number] | null {
  if (!points.length) return null;
  const lons = points.map((p) => p[0]);
  const lats = points.map((p) => p[1]);
  return [Math.min(...lons), Math.min(...lats), Math.max(...lons), Math.max(...lats)];
}

function areaFeatures(list: AreaFeature[]): EncFeature[] {
  return list.map((a, i) => ({
    attributes: { OBJECTID: i + 1, ...a.props },
    geometry: { rings: a.rings },
    box: boxOf(a.rings.flat()),
  }));
}

function dangerFeatures(list: DangerFeature[]): EncFeature[] {
  return list.map((d, i) => {
    const attributes = { OBJECTID: i + 1, ...d.attributes };
    if (d.point)
      return { attributes, geometry: { x: d.point[0], y: d.point[1] }, box: boxOf([d.point]) };
    if (d.line) return { attributes, geometry: { paths: [d.line] }, box: boxOf(d.line) };
    if (d.rings) return { attributes, geometry: { rings: d.rings }, box: boxOf(d.rings.flat()) };
    // No geometry: it comes back with every envelope, as a service sends such records.
    return { attributes, geometry: null, box: null };
  });
}

/** The features of a layer of the world (harbour land, coastal land, areas, dangers). */
export function encLayer(
  world: ChartWorld,
  service: 'harbour' | 'coastal',
  layer: number,
): EncFeature[] | null {
  const chartLand = (pred: (band: number) => boolean): AreaFeature[] =>
    (world.layers.lndare ?? []).flatMap((f) => {
      const band = typeof f.props.band === 'number' ? f.props.band : 4;
      const rings = f.rect ? [rect(...f.rect)] : f.rings;
      return rings && pred(band) ? [{ rings, props: {} }] : [];
    });
  if (service === 'coastal') return layer === 171 ? areaFeatures(chartLand((b) => b <= 3)) : null;
  switch (layer) {
    case 227:
      return areaFeatures(
        worldDepthAreas(world).map((a) => ({
          rings: a.rings,
          props: {
            DRVAL1: a.props.DRVAL1 ?? null,
            DRVAL2: a.props.DRVAL2 ?? null,
          } as AreaFeature['props'],
        })),
      );
    case 233:
      return areaFeatures([
        ...chartLand((b) => b >= 4),
        ...(world.land ?? []).map((a) => ({ rings: a.rings, props: {} })),
      ]);
    case 230:
      return areaFeatures(
        (world.unsurveyedAreas ?? []).map((a) => ({ rings: a.rings, props: {} })),
      );
    case 223:
      return areaFeatures(world.surveyQuality ?? []);
    case 34:
    case 33:
    case 36:
    case 156:
    case 158:
    case 99:
      return dangerFeatures(world.dangers?.[String(layer)] ?? []);
    default:
      return null;
  }
}

const roundTo = (v: number, digits: number) => Math.round(v * 10 ** digits) / 10 ** digits;

function rounded(g: EncFeature['geometry'], digits: number): EncFeature['geometry'] {
  if (!g) return g;
  const r = (p: Pt): Pt => [roundTo(p[0], digits), roundTo(p[1], digits)];
  const out: NonNullable<EncFeature['geometry']> = {};
  if (g.rings) out.rings = g.rings.map((x) => x.map(r));
  if (g.paths) out.paths = g.paths.map((x) => x.map(r));
  if (g.x !== undefined && g.y !== undefined) {
    out.x = roundTo(g.x, digits);
    out.y = roundTo(g.y, digits);
  }
  return out;
}

export interface EncAnswer {
  status: number;
  text: string;
}

/** Answers one query of the form fields, or null when the path is not an ENC query. */
export function answerEnc(
  world: ChartWorld,
  path: string,
  form: Record<string, string>,
  planted: Map<string, unknown>,
  limits: Map<string, number>,
): EncAnswer | null {
  const m = ENC_QUERY.exec(path);
  if (
    !m ||
    (m[1] === 'coastal' && path !== COASTAL) ||
    (m[1] === 'harbour' && !path.startsWith(HARBOUR))
  )
    return null;
  const layerId = m[2] as string;
  if (planted.has(layerId)) {
    const p = planted.get(layerId) as { text?: unknown };
    return {
      status: 200,
      text: p && typeof p === 'object' && typeof p.text === 'string' ? p.text : JSON.stringify(p),
    };
  }
  const features = encLayer(world, m[1] as 'harbour' | 'coastal', Number(layerId));
  if (!features)
    return {
      status: 200,
      text: JSON.stringify({ error: { code: 400, message: 'Invalid layer' } }),
    };
  const invalid = {
    status: 200,
    text: JSON.stringify({ error: { code: 400, message: 'Invalid geometry' } }),
  };
  const meets = queryFilter(form);
  if (!meets) return invalid;
  const digits = Number(form.geometryPrecision ?? 8);
  const fields = (form.outFields ?? '').split(',').filter(Boolean);
  let hits = features.filter(meets);
  const limit = limits.get(layerId);
  let exceeded = false;
  if (limit !== undefined && hits.length > limit) {
    hits = [...hits]
      .sort((a, b) => Number(a.attributes.OBJECTID) - Number(b.attributes.OBJECTID))
      .slice(0, limit);
    exceeded = true;
  }
  const body = {
    features: hits.map((f) => ({
      attributes: Object.fromEntries(
        (fields.includes('*') ? Object.keys(f.attributes) : fields).map((k) => [
          k,
          f.attributes[k] ?? null,
        ]),
      ),
      ...(form.returnGeometry === 'false' || !f.geometry
        ? {}
        : { geometry: rounded(f.geometry, digits) }),
    })),
    ...(exceeded ? { exceededTransferLimit: true } : {}),
  };
  return { status: 200, text: JSON.stringify(body) };
}

// ---- query geometry: the stand-in's own, in a local plane in metres ----

const M_PER_DEG_LAT = 111_194.93;

type Plane = (p: Pt) => [number, number];

function planeAt(midLat: number): Plane {
  const kx = M_PER_DEG_LAT * Math.cos((midLat * Math.PI) / 180);
  return (p) => [p[0] * kx, p[1] * M_PER_DEG_LAT];
}

function segmentPointM(a: [number, number], b: [number, number], p: [number, number]): number {
  const dx = b[0] - a[0];
  const dy = b[1] - a[1];
  const len2 = dx * dx + dy * dy;
  const t =
    len2 > 0 ? Math.max(0, Math.min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2)) : 0;
  return Math.hypot(a[0] + dx * t - p[0], a[1] + dy * t - p[1]);
}

function cross(o: [number, number], a: [number, number], b: [number, number]): number {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

function segmentsCross(
  a: [number, number],
  b: [number, number],
  c: [number, number],
  d: [number, number],
): boolean {
  const d1 = cross(c, d, a);
  const d2 = cross(c, d, b);
  const d3 = cross(a, b, c);
  const d4 = cross(a, b, d);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

function segmentsM(
  a: [number, number],
  b: [number, number],
  c: [number, number],
  d: [number, number],
): number {
  if (segmentsCross(a, b, c, d)) return 0;
  return Math.min(
    segmentPointM(a, b, c),
    segmentPointM(a, b, d),
    segmentPointM(c, d, a),
    segmentPointM(c, d, b),
  );
}

/** The segments of a feature's geometry (a point is a segment of length 0). */
function featureSegments(g: NonNullable<EncFeature['geometry']>): [Pt, Pt][] {
  if (g.x !== undefined && g.y !== undefined)
    return [
      [
        [g.x, g.y],
        [g.x, g.y],
      ],
    ];
  const out: [Pt, Pt][] = [];
  for (const part of [...(g.paths ?? []), ...(g.rings ?? [])])
    for (let i = 0; i + 1 < part.length; i++) out.push([part[i] as Pt, part[i + 1] as Pt]);
  return out;
}

/** Whether a feature lies within `distanceM` of the line (0: the line meets it). */
function nearLine(f: EncFeature, line: Pt[], distanceM: number, plane: Plane): boolean {
  const g = f.geometry;
  if (!g) return true;
  if (g.rings && line.some((p) => inRings(p[0], p[1], g.rings as Pt[][]))) return true;
  const lineSegs: [Pt, Pt][] =
    line.length === 1
      ? [[line[0] as Pt, line[0] as Pt]]
      : line.slice(1).map((p, i) => [line[i] as Pt, p]);
  for (const [c, d] of featureSegments(g)) {
    const pc = plane(c);
    const pd = plane(d);
    for (const [a, b] of lineSegs)
      if (segmentsM(plane(a), plane(b), pc, pd) <= distanceM) return true;
  }
  return false;
}

function bboxOf(points: Pt[], marginM: number, midLat: number): [number, number, number, number] {
  const dLat = marginM / M_PER_DEG_LAT;
  const dLon = marginM / (M_PER_DEG_LAT * Math.cos((midLat * Math.PI) / 180));
  const b = boxOf(points) as [number, number, number, number];
  return [b[0] - dLon, b[1] - dLat, b[2] + dLon, b[3] + dLat];
}

const overlaps = (f: EncFeature, b: [number, number, number, number]) =>
  !f.box || (f.box[0] <= b[2] && b[0] <= f.box[2] && f.box[1] <= b[3] && b[1] <= f.box[3]);

/** The test a feature must pass for the query's geometry, or null when the geometry is unusable. */
function queryFilter(form: Record<string, string>): ((f: EncFeature) => boolean) | null {
  const type = form.geometryType ?? 'esriGeometryEnvelope';
  const text = form.geometry ?? '';
  if (type === 'esriGeometryPoint') {
    const [lon, lat] = text.split(',').map((v) => Number(v.trim()));
    if (!Number.isFinite(lon) || !Number.isFinite(lat)) return null;
    const p: Pt = [lon as number, lat as number];
    return (f) =>
      !!f.geometry?.rings &&
      overlaps(f, [p[0], p[1], p[0], p[1]]) &&
      inRings(p[0], p[1], f.geometry.rings);
  }
  let g: { xmin?: unknown; ymin?: unknown; xmax?: unknown; ymax?: unknown; paths?: unknown };
  try {
    g = JSON.parse(text) as typeof g;
  } catch {
    return null;
  }
  if (type === 'esriGeometryPolyline') {
    if (!Array.isArray(g.paths) || g.paths.length === 0) return null;
    const line: Pt[] = [];
    for (const path of g.paths as unknown[]) {
      if (!Array.isArray(path)) return null;
      for (const p of path as unknown[]) {
        if (!Array.isArray(p) || !p.every((v) => typeof v === 'number' && Number.isFinite(v)))
          return null;
        line.push([p[0] as number, p[1] as number]);
      }
    }
    if (!line.length) return null;
    let distanceM = 0;
    if (form.distance !== undefined) {
      distanceM = Number(form.distance);
      if (!(distanceM >= 0) || form.units !== 'esriSRUnit_Meter') return null;
    }
    const lats = line.map((p) => p[1]);
    const plane = planeAt((Math.min(...lats) + Math.max(...lats)) / 2);
    const box = bboxOf(line, distanceM, (Math.min(...lats) + Math.max(...lats)) / 2);
    return (f) => overlaps(f, box) && nearLine(f, line, distanceM, plane);
  }
  const env = g;
  if (![env.xmin, env.ymin, env.xmax, env.ymax].every((v) => typeof v === 'number')) return null;
  const box = [env.xmin, env.ymin, env.xmax, env.ymax] as [number, number, number, number];
  return (f) => overlaps(f, box);
}
