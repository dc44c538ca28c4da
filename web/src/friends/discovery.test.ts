// The listing radius for a window, and the markers of friends and listed vessels.
import { describe, expect, it } from 'vitest';
import { discoveryRadiusForView, friendsMapMarkers, viewRadiusMiles } from './discovery';
import type { ListedVessel } from './vesselProfile';

describe('discoveryRadiusForView', () => {
  it('covers the window from its centre to a corner', () => {
    expect(viewRadiusMiles(0, 12, 1000, 800)).toBeCloseTo(15.2, 1);
  });

  it.each<[number, number, number, number, number]>([
    [0, 12, 1000, 800, 25],
    [0, 4, 8000, 8000, 50],
    [0, 16, 1000, 800, 1],
    [60, 13, 1000, 800, 5],
  ])('at latitude %d, zoom %d, %d × %d asks %d miles', (lat, zoom, w, h, miles) => {
    expect(discoveryRadiusForView(lat, zoom, w, h)).toBe(miles);
  });
});

describe('friendsMapMarkers', () => {
  const friend = { vehicleId: 'v_friend001', name: 'Dev Boat', lat: 50, lon: -1 };
  const boat = (over: Partial<ListedVessel>): ListedVessel => ({
    id: 'v_boat00001',
    name: 'Sea Otter',
    lat: 50.1,
    lon: -1,
    visibility: 'public',
    ...over,
  });

  it('draws friends with a star and listed vessels in the colour of their visibility', () => {
    expect(
      friendsMapMarkers(
        [friend],
        [boat({ visibility: 'radius' }), boat({ id: 'v_boat00002', name: '  ' })],
      ),
    ).toEqual([
      { id: 'f:v_friend001', lat: 50, lon: -1, color: '#0b7a4c', label: 'Dev Boat', glyph: '★' },
      { id: 'b:v_boat00001', lat: 50.1, lon: -1, color: '#f59e0b', label: 'Sea Otter' },
      { id: 'b:v_boat00002', lat: 50.1, lon: -1, color: '#59716c', label: 'Vessel' },
    ]);
  });

  it.each<[string, number, number, number]>([
    ['0.0004° north', 0.0004, 0, 1],
    ['0.0004° off both ways', -0.0004, 0.0004, 1],
    ['0.0006° north', 0.0006, 0, 2],
    ['0.0006° east', 0, 0.0006, 2],
  ])('a listed vessel %s of a friend makes %d marker(s)', (_name, dLat, dLon, count) => {
    const markers = friendsMapMarkers([friend], [boat({ lat: 50 + dLat, lon: -1 + dLon })]);
    expect(markers).toHaveLength(count);
    expect(markers[0]?.id).toBe('f:v_friend001');
  });
});
