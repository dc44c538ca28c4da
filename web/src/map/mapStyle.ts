// The map's style document: base maps, raster overlays, seamarks, the nautical charts (the
// cloud's own vector tiles in a built-in chart style, or the chart images when the cloud has
// no coverage) and the vessel's own lines on top. Every layer is always present and shown or
// hidden through its visibility, so a change of choice is a small diff for the library.
import { DEFAULT_WORKER_URL } from '../bridge/workerBase';
import type { FeatureCollection } from 'geojson';
import { mapServices } from '../bridge/deployment';
import type {
  ExpressionSpecification,
  LayerSpecification,
  SourceSpecification,
  StyleSpecification,
} from './mapEngine';

export type MapBaseId = 'osm' | 'topo' | 'imagery';
export type MapOverlayId = 'bathy' | 'hydro' | 'ienc';

export interface MapChoice<Id> {
  id: Id;
  label: string;
  attribution: string;
}

export const MAP_BASES: readonly MapChoice<MapBaseId>[] = [
  { id: 'osm', label: 'Street', attribution: '© OpenStreetMap' },
  { id: 'topo', label: 'Topo', attribution: 'USGS The National Map' },
  { id: 'imagery', label: 'Satellite', attribution: 'USGS/USDA imagery' },
];

export const MAP_OVERLAYS: readonly MapChoice<MapOverlayId>[] = [
  { id: 'bathy', label: 'Seafloor relief (NOAA)', attribution: 'NOAA NCEI' },
  { id: 'hydro', label: 'Rivers & lakes (USGS)', attribution: 'USGS NHD' },
  { id: 'ienc', label: 'Inland charts (USACE)', attribution: 'USACE IENC' },
];

/** The application's zoom range; the library runs one level lower. */
export const MIN_ZOOM = 4;
export const MAX_ZOOM = 17;
export const toLibraryZoom = (zoom: number): number => zoom - 1;
export const toAppZoom = (libraryZoom: number): number =>
  Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Math.round(libraryZoom + 1)));

/** The cloud's chart coverage document. */
export interface ChartMeta {
  maxZoom: number;
  numTiles?: number;
}

export interface LatLon {
  lat: number;
  lon: number;
}

export interface MapRing extends LatLon {
  radiusM: number;
  color: string;
}

export interface MapStyleInput {
  base: MapBaseId;
  overlays: readonly MapOverlayId[];
  noaaCharts: boolean;
  /** The street ("dark") vector style once fetched, else null. */
  streetStyle: StyleSpecification | null;
  /** null: the cloud has no coverage (chart images instead); undefined: not known yet (neither). */
  chartMeta: ChartMeta | null | undefined;
  rings?: readonly MapRing[];
  track?: readonly LatLon[];
  trackColor?: string;
  route?: readonly LatLon[];
  routePreview?: readonly LatLon[];
}

export const DEFAULT_TRACK_COLOR = '#0b7a4c';
/** The street style's sources: their errors count towards the offline notice on `osm`. */
export const STREET_STYLE_SOURCES = ['openmaptiles', 'ne2_shaded'];
export const CHART_SOURCE = 'chart';
export const SEAMARKS_SOURCE = 'seamarks';

/** The library source behind each base map when the street style is not in use. */
export const BASE_SOURCE: Record<MapBaseId, string> = {
  osm: 'base-osm-raster',
  topo: 'base-topo',
  imagery: 'base-imagery',
};

const USGS = '/arcgis/rest/services';
const NCEI_EXPORT =
  '/arcgis/rest/services/DEM_mosaics/DEM_global_mosaic_hillshade/ImageServer/exportImage';
const IENC_EXPORT = '/arcgis/rest/services/IENC/USACE_IENC_Master_Service/MapServer/export';
const ENC_ONLINE_EXPORT =
  '/arcgis/rest/services/MCS/ENCOnline/MapServer/exts/MaritimeChartService/MapServer/export';

/** The chart display parameters ENC Online is asked with. */
export const ENC_DISPLAY_PARAMS = {
  ECDISParameters: {
    version: '10.9.1',
    DynamicParameters: {
      Parameter: [
        { name: 'DisplayCategory', value: '1,2,4' },
        { name: 'HonorScamin', value: 1 },
        { name: 'DisplayDepthUnits', value: 2 },
        { name: 'AreaSymbolizationType', value: 2 },
        { name: 'PointSymbolizationType', value: 2 },
      ],
    },
  },
};

/** A 256-pixel tile of an ArcGIS image service; EXTRA's values are URL-encoded. */
export function arcgisExportUrl(endpoint: string, extra: Record<string, string> = {}): string {
  const fixed =
    'bbox={bbox-epsg-3857}&bboxSR=3857&imageSR=3857&size=256,256&format=png32&transparent=true&dpi=96';
  const more = Object.entries(extra)
    .map(([k, v]) => `&${encodeURIComponent(k)}=${encodeURIComponent(v)}`)
    .join('');
  return `${endpoint}?${fixed}${more}&f=image`;
}

export const encOnlineUrl = (): string =>
  arcgisExportUrl(`${mapServices.enc_online}${ENC_ONLINE_EXPORT}`, {
    display_params: JSON.stringify(ENC_DISPLAY_PARAMS),
  });

export function chartTilesUrl(meta: ChartMeta): string {
  const url = `${DEFAULT_WORKER_URL}/tiles/chart/{z}/{x}/{y}.mvt`;
  return typeof meta.numTiles === 'number' ? `${url}?v=${meta.numTiles}` : url;
}

/** At most MAX points, evenly by index, always keeping the first and the last. */
export function thinTrack<T>(points: readonly T[], max = 400): T[] {
  if (points.length <= max) return [...points];
  const out: T[] = [];
  for (let i = 0; i < max; i++)
    out.push(points[Math.round((i * (points.length - 1)) / (max - 1))] as T);
  return out;
}

const EARTH_RADIUS_M = 6_378_137;

/** A closed 72-segment circle as [lon, lat] pairs (73 points, the first repeated). */
export function ringCoordinates(ring: MapRing, segments = 72): [number, number][] {
  const dLat = ((ring.radiusM / EARTH_RADIUS_M) * 180) / Math.PI;
  const dLon = dLat / Math.cos((ring.lat * Math.PI) / 180);
  const out: [number, number][] = [];
  for (let i = 0; i <= segments; i++) {
    const a = ((i % segments) / segments) * 2 * Math.PI;
    out.push([ring.lon + dLon * Math.cos(a), ring.lat + dLat * Math.sin(a)]);
  }
  return out;
}

export function mapAttribution(
  base: MapBaseId,
  overlays: readonly MapOverlayId[],
  noaaCharts: boolean,
  streetStyle = false,
): string {
  let first = MAP_BASES.find((b) => b.id === base)?.attribution ?? '';
  if (base === 'osm' && streetStyle) first += ' · OpenFreeMap';
  const parts = [first, 'OpenSeaMap'];
  for (const o of MAP_OVERLAYS) if (overlays.includes(o.id)) parts.push(o.attribution);
  if (noaaCharts) parts.push('NOAA');
  const warn = noaaCharts || overlays.includes('ienc');
  return parts.join(' · ') + (warn ? ' — not for navigation' : '');
}

// --- sources and layers ---------------------------------------------------------------------

type Visibility = 'visible' | 'none';
const shown = (on: boolean): Visibility => (on ? 'visible' : 'none');

function raster(tiles: string, maxzoom: number): SourceSpecification {
  return { type: 'raster', tiles: [tiles], tileSize: 256, maxzoom };
}

function lineFeatures(lines: readonly (readonly LatLon[])[]): FeatureCollection {
  return {
    type: 'FeatureCollection',
    features: lines
      .filter((l) => l.length >= 2)
      .map((l) => ({
        type: 'Feature',
        properties: {},
        geometry: { type: 'LineString', coordinates: l.map((p) => [p.lon, p.lat]) },
      })),
  };
}

const ROUND = { 'line-cap': 'round', 'line-join': 'round' } as const;
const DASH = [2.8, 2];

/** The built-in chart style over the cloud's vector tiles; `minzoom` is application zoom − 1. */
function chartLayers(visibility: Visibility): LayerSpecification[] {
  const get = (p: string, fallback: unknown): ExpressionSpecification =>
    ['coalesce', ['get', p], fallback] as ExpressionSpecification;
  const at = (zoom: number | undefined) =>
    zoom === undefined ? {} : { minzoom: toLibraryZoom(zoom) };
  const src = { source: CHART_SOURCE } as const;
  const halo = (width: number) => ({
    'text-halo-color': '#ffffff',
    'text-halo-width': width,
  });
  return [
    {
      id: 'chart-depare',
      type: 'fill',
      ...src,
      'source-layer': 'depare',
      layout: { visibility, 'fill-sort-key': ['to-number', get('band', 4)] },
      paint: {
        'fill-color': [
          'step',
          ['to-number', get('DRVAL1', 0)],
          '#9fc9e4',
          2,
          '#c2dff1',
          5,
          '#e3f1f9',
          10,
          '#f8fbfd',
        ],
      },
    },
    {
      id: 'chart-lndare',
      type: 'fill',
      ...src,
      'source-layer': 'lndare',
      layout: { visibility },
      paint: { 'fill-color': '#e6d9ae', 'fill-outline-color': '#b3a06a' },
    },
    {
      id: 'chart-coalne',
      type: 'line',
      ...src,
      'source-layer': 'coalne',
      layout: { visibility },
      paint: { 'line-color': '#54718a', 'line-width': 1 },
    },
    {
      id: 'chart-depcnt',
      type: 'line',
      ...src,
      'source-layer': 'depcnt',
      ...at(9),
      layout: { visibility },
      paint: { 'line-color': '#8aafc8', 'line-width': 0.8 },
    },
    {
      id: 'chart-achare',
      type: 'line',
      ...src,
      'source-layer': 'achare',
      ...at(10),
      layout: { visibility },
      paint: { 'line-color': '#c65bb8', 'line-width': 1.2, 'line-dasharray': [3, 2] },
    },
    {
      id: 'chart-bridge',
      type: 'line',
      ...src,
      'source-layer': 'bridge',
      ...at(10),
      layout: { visibility },
      paint: { 'line-color': '#7a6a45', 'line-width': 2.5 },
    },
    {
      id: 'chart-hazards',
      type: 'circle',
      ...src,
      'source-layer': 'hazards',
      ...at(9),
      layout: { visibility },
      paint: {
        'circle-color': '#c23a3a',
        'circle-radius': 3.5,
        'circle-stroke-color': '#ffffff',
        'circle-stroke-width': 1,
      },
    },
    {
      id: 'chart-beacons',
      type: 'circle',
      ...src,
      'source-layer': 'beacons',
      ...at(11),
      layout: { visibility },
      paint: { 'circle-color': '#3a3f46', 'circle-radius': 2.5 },
    },
    {
      id: 'chart-lights',
      type: 'circle',
      ...src,
      'source-layer': 'lights',
      ...at(10),
      layout: { visibility },
      paint: {
        'circle-color': '#e6a817',
        'circle-radius': 3,
        'circle-stroke-color': '#fff8e0',
        'circle-stroke-width': 1,
      },
    },
    {
      id: 'chart-buoys',
      type: 'circle',
      ...src,
      'source-layer': 'buoys',
      ...at(9),
      layout: { visibility },
      paint: {
        'circle-color': [
          'match',
          ['slice', ['to-string', get('COLOUR', '')], 0, 1],
          '3',
          '#d43a2f',
          '4',
          '#2f9e44',
          '6',
          '#e0b81f',
          '#c8cdd4',
        ],
        // Library zooms: 2.5 at 9 rising to 4.5 at 13.
        'circle-radius': ['interpolate', ['linear'], ['zoom'], 9, 2.5, 13, 4.5],
        'circle-stroke-color': '#20242a',
        'circle-stroke-width': 0.8,
      },
    },
    {
      id: 'chart-soundg',
      type: 'symbol',
      ...src,
      'source-layer': 'soundg',
      ...at(11),
      layout: {
        visibility,
        // Metres shown in feet.
        'text-field': ['to-string', ['round', ['*', ['to-number', get('DEPTH', 0)], 3.28084]]],
        'text-font': ['Noto Sans Regular'],
        'text-size': 9.5,
        'text-allow-overlap': false,
        'symbol-sort-key': ['-', 6, ['to-number', get('band', 4)]],
      },
      paint: { 'text-color': '#48708f', ...halo(0.9) },
    },
    {
      id: 'chart-buoys-label',
      type: 'symbol',
      ...src,
      'source-layer': 'buoys',
      ...at(14),
      layout: {
        visibility,
        'text-field': ['to-string', get('OBJNAM', '')],
        'text-font': ['Noto Sans Regular'],
        'text-size': 10,
        'text-offset': [0, 1.1],
        'text-anchor': 'top',
      },
      paint: { 'text-color': '#333940', ...halo(1) },
    },
  ];
}

export function buildMapStyle(input: MapStyleInput): StyleSpecification {
  const { base, overlays, noaaCharts, streetStyle, chartMeta } = input;
  const street = base === 'osm' && streetStyle !== null;
  const sources: Record<string, SourceSpecification> = {};
  const layers: LayerSpecification[] = [];

  if (streetStyle) {
    Object.assign(sources, streetStyle.sources);
    for (const layer of streetStyle.layers) {
      const own = (layer as { layout?: { visibility?: Visibility } }).layout;
      const hidden = own?.visibility === 'none';
      layers.push({
        ...layer,
        layout: { ...own, visibility: shown(base === 'osm' && !hidden) },
      } as LayerSpecification);
    }
  }

  const usgs = (service: string) =>
    `${mapServices.usgs}${USGS}/${service}/MapServer/tile/{z}/{y}/{x}`;
  sources[BASE_SOURCE.osm] = raster(`${mapServices.street_tiles}/{z}/{x}/{y}.png`, 19);
  sources[BASE_SOURCE.topo] = raster(usgs('USGSTopo'), 16);
  sources[BASE_SOURCE.imagery] = raster(usgs('USGSImageryOnly'), 16);
  sources['ovl-bathy'] = raster(arcgisExportUrl(`${mapServices.ncei}${NCEI_EXPORT}`), 16);
  sources['ovl-hydro'] = raster(usgs('USGSHydroCached'), 16);
  sources[SEAMARKS_SOURCE] = raster(`${mapServices.seamarks}/seamark/{z}/{x}/{y}.png`, 18);
  sources['ovl-ienc'] = raster(arcgisExportUrl(`${mapServices.ienc}${IENC_EXPORT}`), 20);

  const rasterLayer = (id: string, source: string, on: boolean): LayerSpecification => ({
    id,
    type: 'raster',
    source,
    layout: { visibility: shown(on) },
  });
  layers.push(
    rasterLayer('base-osm-raster', BASE_SOURCE.osm, base === 'osm' && !street),
    rasterLayer('base-topo', BASE_SOURCE.topo, base === 'topo'),
    rasterLayer('base-imagery', BASE_SOURCE.imagery, base === 'imagery'),
    rasterLayer('ovl-bathy', 'ovl-bathy', overlays.includes('bathy')),
    rasterLayer('ovl-hydro', 'ovl-hydro', overlays.includes('hydro')),
    rasterLayer('seamarks', SEAMARKS_SOURCE, true),
    rasterLayer('ovl-ienc', 'ovl-ienc', overlays.includes('ienc')),
  );

  layers.push({
    id: 'chart-paper',
    type: 'background',
    minzoom: toLibraryZoom(5),
    layout: { visibility: shown(noaaCharts) },
    paint: { 'background-color': '#dfe6ea' },
  });
  if (chartMeta) {
    sources[CHART_SOURCE] = {
      type: 'vector',
      tiles: [chartTilesUrl(chartMeta)],
      minzoom: 5,
      maxzoom: chartMeta.maxZoom,
    };
    layers.push(...chartLayers(shown(noaaCharts)));
  } else if (chartMeta === null) {
    sources['noaa-raster'] = raster(encOnlineUrl(), 20);
    layers.push(rasterLayer('noaa-raster', 'noaa-raster', noaaCharts));
  }

  const geojson = (data: FeatureCollection): SourceSpecification => ({
    type: 'geojson',
    data,
  });
  const thinned = thinTrack(input.track ?? []);
  sources.track = geojson(lineFeatures([thinned]));
  sources['route-preview'] = geojson(lineFeatures([input.routePreview ?? []]));
  sources.route = geojson(lineFeatures([input.route ?? []]));
  sources.rings = geojson({
    type: 'FeatureCollection',
    features: (input.rings ?? []).map((r) => ({
      type: 'Feature',
      properties: { color: r.color },
      geometry: { type: 'LineString', coordinates: ringCoordinates(r) },
    })),
  });
  const line = (
    id: string,
    source: string,
    paint: Record<string, unknown>,
    round = false,
  ): LayerSpecification =>
    ({ id, type: 'line', source, layout: round ? { ...ROUND } : {}, paint }) as LayerSpecification;
  const casing = 'rgba(4,8,20,0.75)';
  layers.push(
    line('track-casing', 'track', { 'line-color': casing, 'line-width': 5 }, true),
    line(
      'track',
      'track',
      { 'line-color': input.trackColor ?? DEFAULT_TRACK_COLOR, 'line-width': 2.5 },
      true,
    ),
    line('route-preview-casing', 'route-preview', {
      'line-color': 'rgba(4,8,20,0.35)',
      'line-width': 4.5,
      'line-dasharray': DASH,
    }),
    line('route-preview', 'route-preview', {
      'line-color': '#f59e0b',
      'line-opacity': 0.5,
      'line-width': 2.5,
      'line-dasharray': DASH,
    }),
    line('route-casing', 'route', {
      'line-color': casing,
      'line-width': 5,
      'line-dasharray': DASH,
    }),
    line('route', 'route', { 'line-color': '#f59e0b', 'line-width': 2.5, 'line-dasharray': DASH }),
    line('rings', 'rings', { 'line-color': ['get', 'color'], 'line-width': 2 }),
  );

  const style: StyleSpecification = {
    version: 8,
    glyphs: streetStyle?.glyphs ?? `${mapServices.street_glyphs}/fonts/{fontstack}/{range}.pbf`,
    sources,
    layers,
  };
  if (streetStyle?.sprite) style.sprite = streetStyle.sprite;
  return style;
}
