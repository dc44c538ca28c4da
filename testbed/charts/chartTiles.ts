// The cloud's chart tiles for a world: one Mapbox vector tile per z/x/y at zooms 5..14, its
// layers named as the chart style's source layers; a tile with nothing in it is null.
import GeoJSONVT from 'geojson-vt';
import { fromGeojsonVt } from '@maplibre/vt-pbf';
import type { Feature, FeatureCollection } from 'geojson';
import { CHART_MAX_ZOOM, CHART_MIN_ZOOM, type ChartFeature, type ChartWorld } from './world.js';

function geometry(f: ChartFeature): Feature['geometry'] {
  if (f.rect) {
    const [w, s, e, n] = f.rect;
    return {
      type: 'Polygon',
      coordinates: [
        [
          [w, s],
          [e, s],
          [e, n],
          [w, n],
          [w, s],
        ],
      ],
    };
  }
  if (f.rings) return { type: 'Polygon', coordinates: f.rings };
  if (f.line) return { type: 'LineString', coordinates: f.line };
  if (f.point) return { type: 'Point', coordinates: f.point };
  throw new Error('a chart feature needs rect, line or point');
}

export class ChartTiles {
  private readonly indexes = new Map<string, GeoJSONVT>();

  constructor(readonly world: ChartWorld) {
    for (const [layer, features] of Object.entries(world.layers)) {
      const data: FeatureCollection = {
        type: 'FeatureCollection',
        features: features.map((f) => ({
          type: 'Feature',
          properties: f.props,
          geometry: geometry(f),
        })),
      };
      this.indexes.set(
        layer,
        new GeoJSONVT(data, {
          maxZoom: CHART_MAX_ZOOM,
          indexMaxZoom: CHART_MAX_ZOOM,
          tolerance: 0,
          buffer: 64,
          extent: 4096,
        }),
      );
    }
  }

  /** The tile's bytes, or null when it is empty or outside the served zooms. */
  tile(z: number, x: number, y: number): Uint8Array | null {
    if (z < CHART_MIN_ZOOM || z > CHART_MAX_ZOOM || x < 0 || y < 0 || x >= 2 ** z || y >= 2 ** z)
      return null;
    const found: Record<string, Parameters<typeof fromGeojsonVt>[0][string]> = {};
    for (const [layer, index] of this.indexes) {
      const t = index.getTile(z, x, y);
      if (t && t.features.length) found[layer] = t as Parameters<typeof fromGeojsonVt>[0][string];
    }
    if (!Object.keys(found).length) return null;
    return fromGeojsonVt(found, { version: 2, extent: 4096 });
  }
}
