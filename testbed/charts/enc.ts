// The ENC query services of a world: envelope queries on the harbour layers and on the coastal
// land layer, answered from the world's areas and dangers. Control: {world} picks the world,
// {answers: {layer: raw JSON or {text}}} plants a layer's exact answer, limits cap a layer's
// records (the first by OBJECTID come back, flagged as exceeding the transfer limit).
import {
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
  let env: { xmin: number; ymin: number; xmax: number; ymax: number };
  try {
    env = JSON.parse(form.geometry ?? '') as typeof env;
    if (![env.xmin, env.ymin, env.xmax, env.ymax].every((v) => typeof v === 'number'))
      throw new Error();
  } catch {
    return {
      status: 200,
      text: JSON.stringify({ error: { code: 400, message: 'Invalid geometry' } }),
    };
  }
  const digits = Number(form.geometryPrecision ?? 8);
  const fields = (form.outFields ?? '').split(',').filter(Boolean);
  let hits = features.filter(
    (f) =>
      !f.box ||
      (f.box[0] <= env.xmax &&
        env.xmin <= f.box[2] &&
        f.box[1] <= env.ymax &&
        env.ymin <= f.box[3]),
  );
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
