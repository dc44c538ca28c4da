// The map's choices, remembered on this computer only (they are not vehicle keys): the base
// map, the raster overlays and whether the nautical charts are drawn. A profile that cannot
// be read gives the defaults, and one that cannot be written keeps the map usable.
import { getItem, setItem } from '../core/profileStorage';
import { MAP_BASES, MAP_OVERLAYS, type MapBaseId, type MapOverlayId } from './mapStyle';

export const MAP_BASE_KEY = 'lt_map_base';
export const MAP_OVERLAYS_KEY = 'lt_map_overlays';
export const MAP_NOAA_KEY = 'lt_map_noaa_charts';

export interface MapPrefs {
  base: MapBaseId;
  overlays: MapOverlayId[];
  noaaCharts: boolean;
}

export const DEFAULT_MAP_PREFS: MapPrefs = { base: 'osm', overlays: [], noaaCharts: true };

function read(key: string): string | null {
  try {
    return getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    setItem(key, value);
  } catch {
    // The choice still holds for this map.
  }
}

/** The known ones of OVERLAYS, in the table's order. */
export function orderedOverlays(overlays: readonly unknown[]): MapOverlayId[] {
  return MAP_OVERLAYS.map((o) => o.id).filter((id) => overlays.includes(id));
}

export function readMapPrefs(): MapPrefs {
  const base = read(MAP_BASE_KEY);
  let overlays: MapOverlayId[] = [];
  try {
    const list: unknown = JSON.parse(read(MAP_OVERLAYS_KEY) ?? '[]');
    if (Array.isArray(list)) overlays = orderedOverlays(list);
  } catch {
    // Bad JSON: no overlays.
  }
  return {
    base: MAP_BASES.find((b) => b.id === base)?.id ?? DEFAULT_MAP_PREFS.base,
    overlays,
    noaaCharts: read(MAP_NOAA_KEY) !== '0',
  };
}

export function writeMapBase(base: MapBaseId): void {
  write(MAP_BASE_KEY, base);
}

export function writeMapOverlays(overlays: readonly MapOverlayId[]): void {
  write(MAP_OVERLAYS_KEY, JSON.stringify(orderedOverlays(overlays)));
}

export function writeNoaaCharts(on: boolean): void {
  write(MAP_NOAA_KEY, on ? '1' : '0');
}
