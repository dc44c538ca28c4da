import { afterEach, describe, expect, it } from 'vitest';
import { EARTH_RADIUS_M, haversineM, type LatLon } from '../core/geo';
import { setRandomByteSource } from '../core/secureRandom';
import { scriptedBytes } from '../core/testing/profileFixture';
import { initialBearingDeg, interpolateGreatCircle } from './greatCircle';
import {
  densifyRoute,
  MAX_DENSIFY_POINTS,
  newRoute,
  normalizeRoute,
  placedWaypoints,
  removeWaypoint,
  routeLegs,
  routeTotals,
  stopCount,
  updateWaypoint,
  type RouteWaypoint,
  type TripRoute,
} from './route';

/** Ids "n1", "n2", … in the order they are asked for. */
function counter(): () => string {
  let n = 0;
  return () => `n${++n}`;
}

/** Degrees of latitude that span `metres` along a meridian. */
const degFor = (metres: number) => (metres / EARTH_RADIUS_M) * (180 / Math.PI);

function wp(id: string, lat: number, lon: number, via: RouteWaypoint['via'] = 'placed') {
  return { id, name: '', lat, lon, via };
}

function route(waypoints: RouteWaypoint[], extra: Partial<TripRoute> = {}): TripRoute {
  return {
    id: 'r1',
    name: '',
    waypoints,
    plannedSpeedKts: null,
    departAt: null,
    updatedAt: 0,
    ...extra,
  };
}

afterEach(() => setRandomByteSource(null));

describe('normalizeRoute', () => {
  const stored = (fields: Record<string, unknown>) => ({
    id: 'r1',
    name: 'Bay',
    waypoints: [{ id: 'a', name: 'Dock', lat: 45, lon: -83 }],
    plannedSpeedKts: 5,
    departAt: 1_700_000_000_000,
    updatedAt: 7,
    ...fields,
  });
  const point = (fields: Record<string, unknown>) => ({
    waypoints: [{ id: 'a', lat: 1, lon: 2, ...fields }],
  });

  // [case, stored value, what the route reads as: null or some of its fields]
  it.each<[string, unknown, Partial<TripRoute> | null]>([
    [
      'lat as a text',
      stored(point({ lat: '45.2', lon: ' 2 ' })),
      { waypoints: [wp('a', 45.2, 2)] },
    ],
    ['lat 91', stored(point({ lat: 91 })), null],
    ['lon -180.5', stored(point({ lon: -180.5 })), null],
    ['a blank lat', stored(point({ lat: '' })), null],
    ['lat "4,5"', stored(point({ lat: '4,5' })), null],
    ['a missing lon', stored(point({ lon: undefined })), null],
    ['a waypoint that is an array', stored({ waypoints: [[1, 2]] }), null],
    ['waypoints an object', stored({ waypoints: { a: { lat: 1, lon: 2 } } }), null],
    ['waypoints null', stored({ waypoints: null }), { waypoints: [] }],
    ['an array', [stored({})], null],
    ['null', null, null],
    [
      'two waypoints with id "a"',
      stored({ waypoints: [wp('a', 1, 2), wp('a', 3, 4), wp('n1', 5, 6)] }),
      // The repeated one takes the maker's first id; the given "n1" after it is then repeated too.
      { waypoints: [wp('a', 1, 2), wp('n1', 3, 4), wp('n2', 5, 6)] },
    ],
    [
      'waypoints without ids, names or via',
      stored({
        waypoints: [
          { lat: 1, lon: 2, name: 3 },
          { id: '', lat: 3, lon: 4 },
        ],
      }),
      { waypoints: [wp('n1', 1, 2), wp('n2', 3, 4)] },
    ],
    [
      'via "Routed" and "routed"',
      stored({ waypoints: [{ ...wp('a', 1, 2), via: 'Routed' }, wp('b', 3, 4, 'routed')] }),
      { waypoints: [wp('a', 1, 2), wp('b', 3, 4, 'routed')] },
    ],
    ['speed "6"', stored({ plannedSpeedKts: '6' }), { plannedSpeedKts: null }],
    ['speed 0', stored({ plannedSpeedKts: 0 }), { plannedSpeedKts: null }],
    ['speed -2', stored({ plannedSpeedKts: -2 }), { plannedSpeedKts: null }],
    ['speed 6.5', stored({ plannedSpeedKts: 6.5 }), { plannedSpeedKts: 6.5 }],
    ['departAt as a text', stored({ departAt: '1700000000000' }), { departAt: null }],
    ['no updatedAt', stored({ updatedAt: undefined }), { updatedAt: 0 }],
    ['an empty id and a non-text name', stored({ id: '', name: 5 }), { id: 'n1', name: '' }],
    [
      'extra fields',
      stored({ extra: 1, waypoints: [{ ...wp('a', 1, 2), note: 'x' }] }),
      { id: 'r1', name: 'Bay', waypoints: [wp('a', 1, 2)], plannedSpeedKts: 5, updatedAt: 7 },
    ],
  ])('%s', (_case, value, expected) => {
    const got = normalizeRoute(value, counter());
    if (expected === null) expect(got).toBeNull();
    else expect(got).toMatchObject(expected);
    if (got) expect(Object.keys(got).sort()).toEqual(Object.keys(stored({})).sort());
    if (got)
      for (const w of got.waypoints)
        expect(Object.keys(w).sort()).toEqual(['id', 'lat', 'lon', 'name', 'via']);
  });

  it('gives repeated waypoints 10-character ids from the secure source by default', () => {
    setRandomByteSource(scriptedBytes([...Array(10).keys()]));
    const got = normalizeRoute({ id: 'r', waypoints: [wp('a', 1, 2), wp('a', 3, 4)] });
    expect(got?.waypoints.map((w) => w.id)).toEqual(['a', 'abcdefghij']);
  });

  it('newRoute is empty, stamped and has a fresh 10-character id', () => {
    setRandomByteSource(scriptedBytes([...Array(10).keys()].map((i) => i + 10)));
    expect(newRoute(1234)).toEqual({
      id: 'klmnopqrst',
      name: '',
      waypoints: [],
      plannedSpeedKts: null,
      departAt: null,
      updatedAt: 1234,
    });
  });
});

describe('legs and totals', () => {
  const T = 1_700_000_000_000;
  const mps = (kts: number) => (kts * 1852) / 3600;

  it.each<[string, number | null, number | null, Partial<ReturnType<typeof routeTotals>>]>([
    ['with 5 kn and a departure', 5, T, { durationSec: 0, arriveAt: T }],
    ['with 5 kn and no departure', 5, null, { durationSec: 0, arriveAt: null }],
    ['without a speed', null, T, { durationSec: null, arriveAt: null }],
  ])('one waypoint %s: no legs, distance 0', (_case, plannedSpeedKts, departAt, expected) => {
    const r = route([wp('a', 1, 2)], { plannedSpeedKts, departAt });
    expect(routeLegs(r)).toEqual([]);
    expect(routeTotals(r)).toEqual({ distanceM: 0, waypointCount: 1, legCount: 0, ...expected });
  });

  it('two legs at 6 kn arrive at the departure plus the rounded cumulative time', () => {
    const a = wp('a', 0, 0);
    const b = wp('b', 0, 0.1);
    const c = wp('c', 0.1, 0.1, 'routed');
    const r = route([a, b, c], { plannedSpeedKts: 6, departAt: T });
    const d1 = haversineM(a, b);
    const d2 = haversineM(b, c);
    const legs = routeLegs(r);
    expect(legs).toHaveLength(2);
    expect(legs[0]).toMatchObject({
      from: a,
      to: b,
      distanceM: d1,
      durationSec: expect.closeTo(d1 / mps(6), 6),
    });
    expect(legs[0]?.arriveAt).toBe(T + Math.round((d1 / mps(6)) * 1000));
    expect(legs[1]?.arriveAt).toBe(T + Math.round((d1 / mps(6) + d2 / mps(6)) * 1000));
    expect(legs[0]?.bearingDeg).toBeCloseTo(90, 6);
    expect(legs[1]?.bearingDeg).toBeCloseTo(0, 6);
    expect(routeTotals(r)).toEqual({
      distanceM: d1 + d2,
      durationSec: expect.closeTo(d1 / mps(6) + d2 / mps(6), 6),
      arriveAt: legs[1]?.arriveAt,
      waypointCount: 3,
      legCount: 2,
    });
  });

  it('without a departure no leg has an arrival, even with a speed', () => {
    const r = route([wp('a', 0, 0), wp('b', 0, 0.1), wp('c', 0, 0.2)], { plannedSpeedKts: 6 });
    expect(routeLegs(r).map((l) => l.arriveAt)).toEqual([null, null]);
    expect(routeTotals(r).arriveAt).toBeNull();
    expect(routeTotals(r).durationSec).not.toBeNull();
  });

  it('without a speed no leg has a duration and the total has none', () => {
    const r = route([wp('a', 0, 0), wp('b', 0, 0.1)], { departAt: T });
    expect(routeLegs(r).map((l) => [l.durationSec, l.arriveAt])).toEqual([[null, null]]);
    expect(routeTotals(r)).toMatchObject({ durationSec: null, arriveAt: null });
  });

  it.each<[string, LatLon, LatLon, number]>([
    ['due north', { lat: 0, lon: 0 }, { lat: 1, lon: 0 }, 0],
    ['due east', { lat: 0, lon: 0 }, { lat: 0, lon: 1 }, 90],
    ['due south', { lat: 1, lon: 0 }, { lat: 0, lon: 0 }, 180],
    ['due west', { lat: 0, lon: 1 }, { lat: 0, lon: 0 }, 270],
    ['across the date line eastwards', { lat: 0, lon: 179.5 }, { lat: 0, lon: -179.5 }, 90],
  ])('the bearing %s is %d', (_case, from, to, bearing) => {
    const got = initialBearingDeg(from, to);
    expect(got).toBeCloseTo(bearing, 9);
    expect(got >= 0 && got < 360).toBe(true);
  });

  it('interpolates along the great circle and stays at the start for one point', () => {
    const from = { lat: 10, lon: 20 };
    const to = { lat: 50, lon: -40 };
    const d = haversineM(from, to);
    const p = interpolateGreatCircle(from, to, 0.25);
    expect(haversineM(from, p)).toBeCloseTo(d / 4, 3);
    expect(haversineM(p, to)).toBeCloseTo((3 * d) / 4, 3);
    expect(interpolateGreatCircle({ lat: 0, lon: 0 }, { lat: 0, lon: 90 }, 0.5).lon).toBeCloseTo(
      45,
      9,
    );
    expect(interpolateGreatCircle(from, { lat: 10, lon: 20 + 1e-14 }, 0.5)).toEqual(from);
    expect(interpolateGreatCircle(from, { lat: NaN, lon: 0 }, 0.5)).toEqual(from);
  });
});

describe('densifyRoute', () => {
  const gaps = (points: LatLon[]) =>
    points.slice(1).map((p, i) => haversineM(points[i] as LatLon, p));

  it('samples a 2,000 km leg at the budget, not every 100 m', () => {
    const a = wp('a', 0, 0);
    const b = wp('b', degFor(2_000_000), 0);
    const points = densifyRoute(route([a, b]), 100);
    expect(points.length).toBeGreaterThanOrEqual(999);
    expect(points.length).toBeLessThanOrEqual(MAX_DENSIFY_POINTS);
    expect(points[0]).toEqual({ lat: a.lat, lon: a.lon });
    expect(points[points.length - 1]).toEqual({ lat: b.lat, lon: b.lon });
    for (const gap of gaps(points)) expect(gap).toBeLessThanOrEqual(2_000_000 / 998 + 1e-6);
  });

  it('samples a 999.9 m route in 11 evenly spaced points', () => {
    const points = densifyRoute(route([wp('a', 0, 0), wp('b', degFor(999.9), 0)]), 100);
    expect(points).toHaveLength(11);
    for (const gap of gaps(points)) expect(gap).toBeCloseTo(99.99, 6);
  });

  it('keeps a route within budget across many legs', () => {
    // 50 legs of 30 km: 15,000 points at 100 m, far over the budget.
    const wps = Array.from({ length: 51 }, (_, i) => wp(`w${i}`, degFor(30_000 * i), 0));
    const points = densifyRoute(route(wps), 100);
    expect(points.length).toBeLessThanOrEqual(MAX_DENSIFY_POINTS);
    expect(points.length).toBeGreaterThan(MAX_DENSIFY_POINTS - 51);
    for (const w of wps) expect(points).toContainEqual({ lat: w.lat, lon: w.lon });
  });

  it.each<[string, RouteWaypoint[], number, LatLon[]]>([
    ['no waypoints', [], 100, []],
    ['one waypoint', [wp('a', 1, 2)], 100, [{ lat: 1, lon: 2 }]],
    [
      'a leg of zero length',
      [wp('a', 1, 2), wp('b', 1, 2)],
      100,
      [
        { lat: 1, lon: 2 },
        { lat: 1, lon: 2 },
      ],
    ],
    [
      'a spacing of 0',
      [wp('a', 0, 0), wp('b', 0, 1)],
      0,
      [
        { lat: 0, lon: 0 },
        { lat: 0, lon: 1 },
      ],
    ],
    [
      'a spacing of NaN',
      [wp('a', 0, 0), wp('b', 0, 1)],
      NaN,
      [
        { lat: 0, lon: 0 },
        { lat: 0, lon: 1 },
      ],
    ],
  ])('%s gives exactly its waypoints', (_case, wps, spacing, expected) => {
    expect(densifyRoute(route(wps), spacing)).toEqual(expected);
  });

  it('gives a 1,200-waypoint route exactly its waypoints', () => {
    const wps = Array.from({ length: 1200 }, (_, i) => wp(`w${i}`, degFor(1000 * i), i % 2));
    expect(densifyRoute(route(wps), 100)).toEqual(wps.map(({ lat, lon }) => ({ lat, lon })));
  });
});

describe('waypoints', () => {
  const r = route(
    [wp('a', 1, 2), { ...wp('b', 3, 4, 'routed'), name: 'Turn' }, wp('c', 5, 6), wp('d', 7, 8)],
    {
      name: 'Trip',
      plannedSpeedKts: 5,
    },
  );

  it('counts placed waypoints and the stops between the ends', () => {
    expect(placedWaypoints(r).map((w) => w.id)).toEqual(['a', 'c', 'd']);
    expect(stopCount(r)).toBe(1);
    expect(stopCount(route([wp('a', 1, 2)]))).toBe(0);
  });

  it.each<[string, string, Parameters<typeof updateWaypoint>[2]]>([
    ['lat 95', 'a', { lat: 95 }],
    ['lon NaN', 'a', { lon: NaN }],
    ['an unknown id', 'x', { name: 'New' }],
  ])('updateWaypoint with %s returns the same route', (_case, id, changes) => {
    expect(updateWaypoint(r, id, changes)).toBe(r);
  });

  it('updateWaypoint changes only what it is given', () => {
    const renamed = updateWaypoint(r, 'b', { name: 'Point' });
    expect(renamed).toEqual({
      ...r,
      waypoints: [
        r.waypoints[0],
        { ...r.waypoints[1], name: 'Point' },
        r.waypoints[2],
        r.waypoints[3],
      ],
    });
    const moved = updateWaypoint(r, 'c', { lat: -90, lon: 180 });
    expect(moved.waypoints[2]).toEqual({ ...wp('c', -90, 180) });
    expect(r.waypoints[2]).toEqual(wp('c', 5, 6));
  });

  it('removeWaypoint drops one waypoint, or returns the same route when absent', () => {
    expect(removeWaypoint(r, 'x')).toBe(r);
    expect(removeWaypoint(r, 'b')).toEqual({
      ...r,
      waypoints: [r.waypoints[0], r.waypoints[2], r.waypoints[3]],
    });
    expect(r.waypoints).toHaveLength(4);
  });
});
