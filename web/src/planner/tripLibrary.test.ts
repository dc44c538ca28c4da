// Trips resolved against the library: missing routes, the gaps between routes, the trip as one
// route, its totals and the names shown; and the library's upserts and deletes.
import { describe, expect, it } from 'vitest';
import { haversineM } from '../core/geo';
import type { RouteWaypoint, TripRoute } from './route';
import {
  deleteRoute,
  deleteTrip,
  resolveTrip,
  routeDisplayName,
  tripAsRoute,
  tripDisplayName,
  tripTotals,
  upsertRoute,
  upsertTrip,
  type Trip,
  type TripLibrary,
} from './tripLibrary';

// One metre of latitude, near enough for offsets of tens of metres.
const M_LAT = 1 / 111_195;

const wp = (id: string, lat: number, lon = -83.5, name = ''): RouteWaypoint => ({
  id,
  name,
  lat,
  lon,
  via: 'placed',
});

function route(id: string, waypoints: RouteWaypoint[], over: Partial<TripRoute> = {}): TripRoute {
  return { id, name: '', waypoints, plannedSpeedKts: 6, departAt: null, updatedAt: 0, ...over };
}

const trip = (routeIds: string[], over: Partial<Trip> = {}): Trip => ({
  id: 't1',
  name: '',
  routeIds,
  updatedAt: 777,
  ...over,
});

// r1 ends at 44.1; r3 starts `apart` metres north of it.
function library(apart: number, over3: Partial<TripRoute> = {}): TripLibrary {
  const r1 = route('r1', [wp('a', 44.0, -83.5, 'Dock'), wp('b', 44.1)], { departAt: 5000 });
  const r3 = route('r3', [wp('c', 44.1 + apart * M_LAT), wp('d', 44.2, -83.5, 'Point')], over3);
  return { routes: [r1, r3], trips: [] };
}

describe('resolveTrip and tripTotals', () => {
  it.each([
    { apart: 40, gaps: 0 },
    { apart: 60, gaps: 1 },
  ])('a trip of [r1, deleted, r3] with $apart m between them', ({ apart, gaps }) => {
    const lib = library(apart);
    const resolved = resolveTrip(lib, trip(['r1', 'gone', 'r3']));
    expect(resolved.routes.map((r) => r.id)).toEqual(['r1', 'r3']);
    expect(resolved.missingRouteIds).toEqual(['gone']);
    expect(resolved.gaps).toHaveLength(gaps);
    if (gaps) {
      const [gap] = resolved.gaps;
      expect(gap).toMatchObject({ afterIndex: 0, fromRouteId: 'r1', toRouteId: 'r3' });
      expect(gap?.distanceM).toBeCloseTo(60, 0);
      expect(Math.abs((gap?.distanceM ?? 0) - 60)).toBeLessThan(0.5);
    }
    const totals = tripTotals(resolved);
    const legs = (r: TripRoute | undefined) =>
      r ? haversineM(r.waypoints[0] as RouteWaypoint, r.waypoints[1] as RouteWaypoint) : NaN;
    // The gap is not in the distance.
    expect(totals.distanceM).toBeCloseTo(legs(lib.routes[0]) + legs(lib.routes[1]), 6);
    expect(totals.gapDistanceM).toBeCloseTo(gaps ? 60 : 0, 0);
    expect(totals.routeCount).toBe(2);
    expect(totals.durationSec).toBeGreaterThan(0);
    // The missing route alone makes holes.
    expect(totals.hasHoles).toBe(true);
  });

  it('has holes only with a gap or a missing route; a route without speed ends the duration', () => {
    const near = library(40);
    expect(tripTotals(resolveTrip(near, trip(['r1', 'r3']))).hasHoles).toBe(false);
    expect(tripTotals(resolveTrip(library(60), trip(['r1', 'r3']))).hasHoles).toBe(true);
    const noSpeed = library(40, { plannedSpeedKts: null });
    expect(tripTotals(resolveTrip(noSpeed, trip(['r1', 'r3']))).durationSec).toBeNull();
  });

  it('measures a gap across a route without waypoints', () => {
    const lib = library(60);
    lib.routes.push(route('empty', []));
    const resolved = resolveTrip(lib, trip(['r1', 'empty', 'r3']));
    expect(resolved.gaps.map((g) => [g.afterIndex, g.fromRouteId, g.toRouteId])).toEqual([
      [0, 'r1', 'r3'],
    ]);
  });
});

describe('tripAsRoute', () => {
  it('joins the routes, skipping a joint within 50 m, with the trip’s id, name and time', () => {
    const lib = library(40);
    // r3 repeats r1's last waypoint by id: kept although it lies on it.
    lib.routes.push(route('r4', [wp('d', 44.2, -83.5, 'Point'), wp('e', 44.3)]));
    const one = tripAsRoute(resolveTrip(lib, trip(['r1', 'r3', 'r4'], { name: 'Bay run' })));
    expect(one.waypoints.map((w) => w.id)).toEqual(['a', 'b', 'd', 'd', 'e']);
    expect(one).toMatchObject({
      id: 'trip:t1',
      name: 'Bay run',
      plannedSpeedKts: null,
      departAt: 5000,
      updatedAt: 777,
    });
    const far = tripAsRoute(resolveTrip(library(60), trip(['r1', 'r3'])));
    expect(far.waypoints.map((w) => w.id)).toEqual(['a', 'b', 'c', 'd']);
    expect(tripAsRoute(resolveTrip(lib, trip(['gone']))).departAt).toBeNull();
  });
});

describe('names shown', () => {
  const named = (name: string, waypoints: RouteWaypoint[]) => route('r', waypoints, { name });
  it.each([
    ['  Bay run  ', [], 'Bay run'],
    ['', [wp('a', 44, -83, ' Dock '), wp('b', 44.1), wp('c', 44.2, -83, 'Point')], 'Dock → Point'],
    ['', [wp('a', 44, -83, 'Dock'), wp('b', 44.1)], 'Dock'],
    ['', [wp('a', 44, -83, 'Dock'), wp('b', 44.1, -83, 'Dock')], 'Dock'],
    ['', [], 'Empty route'],
    [' ', [wp('a', 44)], 'Unnamed route (1 point)'],
    ['', [wp('a', 44), wp('b', 44.1), wp('c', 44.2)], 'Unnamed route (3 points)'],
  ])('route %j of %j reads %j', (name, waypoints, want) => {
    expect(routeDisplayName(named(name, waypoints))).toBe(want);
  });

  const dock = (id: string) => route(id, [wp('a', 44, -83, 'Dock'), wp('b', 44.1)]);
  const back = (id: string) => route(id, [wp('c', 44.1), wp('d', 44, -83, 'Dock')]);
  const bare = (id: string) => route(id, [wp('e', 44.1), wp('f', 44.2)]);
  const point = (id: string) => route(id, [wp('g', 44.2), wp('h', 44.3, -83, 'Point')]);
  it.each([
    ['Named', [], 'Named'],
    ['', [], 'Empty trip'],
    ['', [dock('1'), back('2')], 'Dock'],
    ['', [dock('1'), point('2')], 'Dock → Point'],
    ['', [dock('1'), bare('2'), bare('3')], '3 routes'],
    ['', [dock('1')], 'Dock'],
    ['', [bare('1')], 'Unnamed route (2 points)'],
  ])('trip %j of %#', (name, routes, want) => {
    const lib = { routes, trips: [] };
    const resolved = resolveTrip(
      lib,
      trip(
        routes.map((r) => r.id),
        { name },
      ),
    );
    expect(tripDisplayName(resolved)).toBe(want);
  });
});

describe('library edits', () => {
  it('upserts to the front in place of the same id, and deletes by entry or id', () => {
    const a = route('a', []);
    const b = route('b', []);
    let lib: TripLibrary = { routes: [a, b], trips: [trip(['a'], { id: 't1' })] };
    lib = upsertRoute(lib, { ...b, name: 'B2' });
    expect(lib.routes.map((r) => [r.id, r.name])).toEqual([
      ['b', 'B2'],
      ['a', ''],
    ]);
    lib = upsertTrip(lib, trip(['a', 'b'], { id: 't2' }));
    lib = upsertTrip(lib, trip(['b'], { id: 't1', name: 'again' }));
    expect(lib.trips.map((t) => [t.id, t.name])).toEqual([
      ['t1', 'again'],
      ['t2', ''],
    ]);
    const gone = deleteRoute(lib, 'a');
    expect(gone.routes.map((r) => r.id)).toEqual(['b']);
    // The trips keep the id: they read it as missing.
    expect(gone.trips[1]?.routeIds).toEqual(['a', 'b']);
    expect(deleteRoute(lib, b).routes.map((r) => r.id)).toEqual(['a']);
    expect(deleteTrip(lib, 't2').trips.map((t) => t.id)).toEqual(['t1']);
    expect(deleteTrip(lib, lib.trips[0] as Trip).trips.map((t) => t.id)).toEqual(['t2']);
    // New libraries: the old one is untouched.
    expect(lib.routes).toHaveLength(2);
  });
});
