import { afterEach, describe, expect, it, vi } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { readMapPrefs, writeMapOverlays } from './mapPrefs';

setupProfile();

afterEach(() => {
  vi.restoreAllMocks();
});

describe('the map choices', () => {
  it.each([
    ['lt_map_overlays', '["hydro","foo"]', { overlays: ['hydro'] }],
    ['lt_map_overlays', 'not json', { overlays: [] }],
    ['lt_map_overlays', '{"bathy":1}', { overlays: [] }],
    ['lt_map_base', 'sat', { base: 'osm' }],
    ['lt_map_base', 'imagery', { base: 'imagery' }],
    ['lt_map_noaa_charts', '0', { noaaCharts: false }],
    ['lt_map_noaa_charts', '1', { noaaCharts: true }],
  ])('%s %s reads as %o', (key, value, want) => {
    setItem(key, value);
    expect(readMapPrefs()).toMatchObject(want);
  });

  it('reads an empty profile as the street map with charts on and no overlays', () => {
    expect(readMapPrefs()).toEqual({ base: 'osm', overlays: [], noaaCharts: true });
  });

  it("writes overlays in the table's order, dropping unknown ones", () => {
    writeMapOverlays(['hydro', 'bathy']);
    expect(getItem('lt_map_overlays')).toBe('["bathy","hydro"]');
  });

  // The profile's own storage fails under it.
  it('gives the defaults when the profile cannot be read, and survives a failed write', () => {
    setItem('lt_map_base', 'topo');
    vi.spyOn(Object.getPrototypeOf(localStorage) as Storage, 'getItem').mockImplementation(() => {
      throw new DOMException('The operation is insecure.', 'SecurityError');
    });
    vi.spyOn(Object.getPrototypeOf(localStorage) as Storage, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    expect(readMapPrefs()).toEqual({ base: 'osm', overlays: [], noaaCharts: true });
    expect(() => writeMapOverlays(['bathy'])).not.toThrow();
  });
});
