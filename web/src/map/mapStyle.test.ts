import { Color, expression, latest, validateStyleMin } from '@maplibre/maplibre-gl-style-spec';
import { describe, expect, it } from 'vitest';
import { mapServices } from '../bridge/deployment';
import { DEFAULT_WORKER_URL } from '../bridge/workerBase';
import type { StyleSpecification } from './mapEngine';
import {
  buildMapStyle,
  ENC_DISPLAY_PARAMS,
  MAP_BASES,
  mapAttribution,
  ringCoordinates,
  thinTrack,
  type ChartMeta,
  type MapBaseId,
  type MapOverlayId,
  type MapStyleInput,
} from './mapStyle';

const STREET: StyleSpecification = {
  version: 8,
  glyphs: 'http://127.0.0.1:8790/fonts/{fontstack}/{range}.pbf',
  sprite: 'http://127.0.0.1:8790/sprites/dark',
  sources: {
    openmaptiles: { type: 'vector', tiles: ['http://127.0.0.1:8790/openmaptiles/{z}/{x}/{y}.pbf'] },
    ne2_shaded: { type: 'raster', tiles: ['http://127.0.0.1:8790/ne2/{z}/{x}/{y}.png'] },
  },
  layers: [
    { id: 'background', type: 'background', paint: { 'background-color': '#111' } },
    { id: 'water', type: 'fill', source: 'openmaptiles', 'source-layer': 'water' },
    {
      id: 'hidden',
      type: 'line',
      source: 'openmaptiles',
      'source-layer': 'x',
      layout: { visibility: 'none' },
    },
  ],
};
const META: ChartMeta = { maxZoom: 13, numTiles: 4242 };

const style = (o: Partial<MapStyleInput> = {}) =>
  buildMapStyle({
    base: 'osm',
    overlays: [],
    noaaCharts: true,
    streetStyle: null,
    chartMeta: null,
    ...o,
  });
const layer = (s: StyleSpecification, id: string) => s.layers.find((l) => l.id === id);
const visible = (s: StyleSpecification, id: string) => {
  const l = layer(s, id) as { layout?: { visibility?: string } } | undefined;
  return l !== undefined && l.layout?.visibility !== 'none';
};
const ids = (s: StyleSpecification) => s.layers.map((l) => l.id);

describe('buildMapStyle', () => {
  const overlaySets: MapOverlayId[][] = [
    [],
    ['bathy'],
    ['hydro', 'ienc'],
    ['bathy', 'hydro', 'ienc'],
  ];
  const cases = MAP_BASES.flatMap(({ id: base }) =>
    overlaySets.flatMap((overlays) =>
      [true, false].flatMap((noaaCharts) =>
        [null, META].flatMap((chartMeta) =>
          [null, STREET].map((streetStyle) => ({
            base,
            overlays,
            noaaCharts,
            chartMeta,
            streetStyle,
          })),
        ),
      ),
    ),
  );

  it.each(cases)(
    'validates, in order and visibility: $base $overlays charts=$noaaCharts',
    (input) => {
      const s = style(input);
      expect(validateStyleMin(s)).toEqual([]);
      const own = [
        'base-osm-raster',
        'base-topo',
        'base-imagery',
        'ovl-bathy',
        'ovl-hydro',
        'seamarks',
        'ovl-ienc',
        'chart-paper',
        ...(input.chartMeta ? ['chart-depare', 'chart-lndare'] : ['noaa-raster']),
        'track-casing',
        'track',
        'route-preview-casing',
        'route-preview',
        'route-casing',
        'route',
        'rings',
      ];
      const order = ids(s).filter((id) => own.includes(id));
      expect(order).toEqual(own);
      const street = input.streetStyle ? ['background', 'water'] : [];
      expect(ids(s).slice(0, street.length + (input.streetStyle ? 1 : 0))).toEqual(
        input.streetStyle ? ['background', 'water', 'hidden'] : [],
      );
      for (const id of street) expect(visible(s, id)).toBe(input.base === 'osm');
      if (input.streetStyle) expect(visible(s, 'hidden')).toBe(false);
      expect(visible(s, 'base-osm-raster')).toBe(input.base === 'osm' && !input.streetStyle);
      expect(visible(s, 'base-topo')).toBe(input.base === 'topo');
      expect(visible(s, 'base-imagery')).toBe(input.base === 'imagery');
      for (const o of ['bathy', 'hydro', 'ienc'] as const)
        expect(visible(s, `ovl-${o}`)).toBe(input.overlays.includes(o));
      expect(visible(s, 'seamarks')).toBe(true);
      expect(visible(s, 'chart-paper')).toBe(input.noaaCharts);
      expect(visible(s, input.chartMeta ? 'chart-soundg' : 'noaa-raster')).toBe(input.noaaCharts);
      expect(s.glyphs).toBe(
        input.streetStyle
          ? STREET.glyphs
          : `${mapServices.street_glyphs}/fonts/{fontstack}/{range}.pbf`,
      );
      expect(s.sprite).toBe(input.streetStyle ? STREET.sprite : undefined);
    },
  );

  it('without the coverage document shows the chart paper and the chart images only', () => {
    const s = style();
    expect(visible(s, 'chart-paper')).toBe(true);
    expect(visible(s, 'noaa-raster')).toBe(true);
    expect(ids(s).filter((id) => id.startsWith('chart-'))).toEqual(['chart-paper']);
    // Not known yet: neither the images nor the own tiles are asked for.
    const pending = style({ chartMeta: undefined });
    expect(validateStyleMin(pending)).toEqual([]);
    expect(Object.keys(pending.sources).filter((k) => /chart|noaa/.test(k))).toEqual([]);
  });

  it('with the coverage document uses the own tiles at its version and no chart images', () => {
    const s = style({ chartMeta: META });
    expect(s.sources.chart).toEqual({
      type: 'vector',
      tiles: [`${DEFAULT_WORKER_URL}/tiles/chart/{z}/{x}/{y}.mvt?v=4242`],
      minzoom: 5,
      maxzoom: 13,
    });
    expect(layer(s, 'noaa-raster')).toBeUndefined();
    expect(s.sources['noaa-raster']).toBeUndefined();
    const noVersion = style({ chartMeta: { maxZoom: 14 } }).sources.chart as { tiles: string[] };
    expect(noVersion.tiles[0]).toBe(`${DEFAULT_WORKER_URL}/tiles/chart/{z}/{x}/{y}.mvt`);
  });

  it('asks ENC Online with the fixed parameters, the display parameters, then f=image', () => {
    const tiles = (style().sources['noaa-raster'] as { tiles: string[] }).tiles[0] as string;
    const fixed =
      '?bbox={bbox-epsg-3857}&bboxSR=3857&imageSR=3857&size=256,256&format=png32&transparent=true&dpi=96&display_params=';
    expect(
      tiles.startsWith(
        `${mapServices.enc_online}/arcgis/rest/services/MCS/ENCOnline/MapServer/exts/MaritimeChartService/MapServer/export${fixed}`,
      ),
    ).toBe(true);
    expect(tiles.endsWith('&f=image')).toBe(true);
    const encoded = tiles.slice(tiles.indexOf('display_params=') + 15, -'&f=image'.length);
    expect(encoded).not.toMatch(/[{}" ]/);
    expect(JSON.parse(decodeURIComponent(encoded))).toEqual({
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
    });
    expect(ENC_DISPLAY_PARAMS.ECDISParameters.version).toBe('10.9.1');
  });
});

describe('the chart style expressions', () => {
  const s = style({ chartMeta: META });
  type Spec = Parameters<typeof expression.createExpression>[1];
  const evaluate = (
    id: string,
    kind: 'paint' | 'layout',
    prop: string,
    properties: Record<string, unknown>,
    zoom = 12,
  ) => {
    const l = layer(s, id) as unknown as { type: string } & Record<string, Record<string, unknown>>;
    const specs = latest as unknown as Record<string, Record<string, Spec>>;
    const parsed = expression.createExpression(
      l[kind]?.[prop],
      specs[`${kind}_${l.type}`]?.[prop] as Spec,
    );
    if (parsed.result !== 'success') throw new Error(JSON.stringify(parsed.value));
    return parsed.value.evaluate({ zoom }, { type: 'Point', properties } as never);
  };
  // A colour as the library reads it, whether the expression gave a text or a Color.
  const hex = (c: unknown) => (Color.parse(String(c)) as Color).toString();

  it('shows a sounding of 3.0 m as 10 (feet)', () => {
    expect(String(evaluate('chart-soundg', 'layout', 'text-field', { DEPTH: 3.0 }))).toBe('10');
  });

  it.each([
    [{}, '#9fc9e4'],
    [{ DRVAL1: 1.99 }, '#9fc9e4'],
    [{ DRVAL1: 2 }, '#c2dff1'],
    [{ DRVAL1: 5 }, '#e3f1f9'],
    [{ DRVAL1: 10 }, '#f8fbfd'],
  ])('colours depth area %o %s', (props, want) => {
    expect(hex(evaluate('chart-depare', 'paint', 'fill-color', props))).toBe(hex(want));
  });

  it.each([
    ['3,1', '#d43a2f'],
    ['4', '#2f9e44'],
    ['6', '#e0b81f'],
    ['1', '#c8cdd4'],
  ])('colours a buoy of COLOUR %s %s', (colour, want) => {
    expect(hex(evaluate('chart-buoys', 'paint', 'circle-color', { COLOUR: colour }))).toBe(
      hex(want),
    );
  });

  it.each([
    [9, 2.5],
    [11, 3.5],
    [13, 4.5],
  ])('sizes buoys at library zoom %d to %d', (zoom, radius) => {
    expect(evaluate('chart-buoys', 'paint', 'circle-radius', {}, zoom)).toBeCloseTo(radius, 6);
  });

  it('starts layers one level under their application zoom', () => {
    expect(layer(s, 'chart-depcnt')?.minzoom).toBe(8);
    expect(layer(s, 'chart-buoys-label')?.minzoom).toBe(13);
    expect(layer(s, 'chart-paper')?.minzoom).toBe(4);
    expect(layer(s, 'chart-depare')?.minzoom).toBeUndefined();
  });
});

describe('rings and tracks', () => {
  it('draws a ring as 73 closed points, twice as wide in longitude at 60° N', () => {
    const pts = ringCoordinates({ lat: 60, lon: 10, radiusM: 500, color: '#b3271b' });
    expect(pts).toHaveLength(73);
    expect(pts[72]).toEqual(pts[0]);
    const lons = pts.map((p) => p[0]);
    const lats = pts.map((p) => p[1]);
    const lonHalf = (Math.max(...lons) - Math.min(...lons)) / 2;
    const latHalf = (Math.max(...lats) - Math.min(...lats)) / 2;
    expect(lonHalf / latHalf).toBeCloseTo(2, 6);
    expect(latHalf).toBeCloseTo(((500 / 6_378_137) * 180) / Math.PI, 9);
  });

  it('thins a 1,000-fix track to 400 points ending with the last', () => {
    const track = Array.from({ length: 1000 }, (_, i) => ({ lat: 44 + i / 1e4, lon: -83 }));
    const thin = thinTrack(track);
    expect(thin).toHaveLength(400);
    expect(thin[0]).toBe(track[0]);
    expect(thin[399]).toBe(track[999]);
    expect(new Set(thin).size).toBe(400);
    const s = style({ track });
    const data = (
      s.sources.track as { data: { features: { geometry: { coordinates: unknown[] } }[] } }
    ).data;
    expect(data.features[0]?.geometry.coordinates).toHaveLength(400);
    expect(thinTrack(track.slice(0, 5))).toEqual(track.slice(0, 5));
  });
});

describe('mapAttribution', () => {
  it.each<[MapBaseId, MapOverlayId[], boolean, boolean, string]>([
    [
      'osm',
      [],
      true,
      true,
      '© OpenStreetMap · OpenFreeMap · OpenSeaMap · NOAA — not for navigation',
    ],
    ['osm', [], false, false, '© OpenStreetMap · OpenSeaMap'],
    ['topo', [], false, true, 'USGS The National Map · OpenSeaMap'],
    [
      'imagery',
      ['bathy', 'ienc'],
      false,
      false,
      'USGS/USDA imagery · OpenSeaMap · NOAA NCEI · USACE IENC — not for navigation',
    ],
  ])('%s %o charts=%s street=%s', (base, overlays, noaa, street, want) => {
    expect(mapAttribution(base, overlays, noaa, street)).toBe(want);
  });
});
