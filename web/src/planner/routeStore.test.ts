import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { isSyncingCloud, onWindowEvent } from '../core/windowEvents';
import type { TripRoute } from './route';
import { clearCurrentRoute, readCurrentRoute, saveCurrentRoute } from './routeStore';
import { readTripLibrary, upsertRoute, writeTripLibrary } from './tripLibrary';

setupProfile();

const T0 = Date.UTC(2026, 5, 1, 12);
let flags: boolean[] = [];
let stop: () => void = () => {};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(T0);
  flags = [];
  stop = onWindowEvent('settings_updated', () => flags.push(isSyncingCloud()));
});
afterEach(() => {
  stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function route(id: string, name = '', updatedAt = 0): TripRoute {
  return {
    id,
    name,
    waypoints: [
      { id: 'a', name: 'Dock', lat: 45.1, lon: -83.2, via: 'placed' },
      { id: 'b', name: '', lat: 45.3, lon: -83.1, via: 'routed' },
    ],
    plannedSpeedKts: 6,
    departAt: null,
    updatedAt,
  };
}

/** Ids "n1", "n2", … in the order they are asked for. */
function counter(): () => string {
  let n = 0;
  return () => `n${++n}`;
}

describe('current route', () => {
  it.each([
    ['an empty text', ''],
    ['unparseable JSON', '{'],
    ['a waypoint at lat 91', JSON.stringify({ ...route('r'), waypoints: [{ lat: 91, lon: 0 }] })],
  ])('%s reads as no route', (_case, text) => {
    setItem('lt_trip_route', text);
    expect(readCurrentRoute()).toBeNull();
  });

  it('nothing stored or a throwing storage reads as no route', () => {
    expect(readCurrentRoute()).toBeNull();
    setItem('lt_trip_route', JSON.stringify(route('r')));
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('storage unavailable');
    });
    expect(readCurrentRoute()).toBeNull();
  });

  it('saving twice under one id keeps one library entry, at the front, the second version', () => {
    writeTripLibrary({ routes: [route('older', 'Older')], trips: [] });
    flags = [];

    saveCurrentRoute(route('r1', 'First'));
    expect(flags).toEqual([false]);
    saveCurrentRoute(route('r1', 'Second'));
    expect(flags).toEqual([false, false]);

    expect(readCurrentRoute()).toEqual(route('r1', 'Second'));
    const library = readTripLibrary();
    expect(library.routes.map((r) => [r.id, r.name])).toEqual([
      ['r1', 'Second'],
      ['older', 'Older'],
    ]);
    expect(library.routes[0]).toEqual(route('r1', 'Second'));
    // Saving stamps nothing: the caller does.
    expect(library.routes[0]?.updatedAt).toBe(0);
  });

  it('saving keeps the trips of the library', () => {
    const trip = { id: 't1', name: 'Week', routeIds: ['r1'], updatedAt: T0 };
    writeTripLibrary({ routes: [], trips: [trip] });
    saveCurrentRoute(route('r1'));
    expect(readTripLibrary().trips).toEqual([trip]);
  });

  it('clearing writes the empty text and dispatches once', () => {
    saveCurrentRoute(route('r1'));
    flags = [];
    clearCurrentRoute();
    expect(getItem('lt_trip_route')).toBe('');
    expect(readCurrentRoute()).toBeNull();
    expect(flags).toEqual([false]);
    // The library keeps the route.
    expect(readTripLibrary().routes.map((r) => r.id)).toEqual(['r1']);
  });
});

describe('trip library', () => {
  const store = (value: unknown) => setItem('lt_trip_library', JSON.stringify(value));
  const empty = { routes: [], trips: [], droppedRoutes: 0, droppedTrips: 0 };

  it.each<[string, unknown]>([
    ['a list', [route('r1')]],
    ['routes an object', { routes: { r1: route('r1') }, trips: [] }],
    ['routes a text', { routes: 'r1', trips: [] }],
  ])('%s reads empty, nothing dropped', (_case, value) => {
    store(value);
    expect(readTripLibrary()).toEqual(empty);
  });

  it('nothing stored, unparseable text or a throwing storage read empty', () => {
    expect(readTripLibrary()).toEqual(empty);
    setItem('lt_trip_library', '{"routes": [');
    expect(readTripLibrary()).toEqual(empty);
    store({ routes: [route('r1')] });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('storage unavailable');
    });
    expect(readTripLibrary()).toEqual(empty);
  });

  it('drops unreadable and repeated routes, the first of an id kept', () => {
    store({
      routes: [
        route('r1', 'First'),
        route('r1', 'Second'),
        { ...route('r2'), waypoints: [{ lat: 91, lon: 0 }] },
        'not a route',
        route('r3'),
      ],
      trips: null,
    });
    const library = readTripLibrary();
    expect(library.routes.map((r) => [r.id, r.name])).toEqual([
      ['r1', 'First'],
      ['r3', ''],
    ]);
    expect(library).toMatchObject({ trips: [], droppedRoutes: 3, droppedTrips: 0 });
  });

  it('repairs trips and drops the unreadable and repeated ones', () => {
    store({
      routes: null,
      trips: [
        { id: 't1', name: 'Week', routeIds: ['r1', '', 7, 'r2', 'r1'], updatedAt: 5 },
        { id: 't1', name: 'Again' },
        { name: 4, routeIds: null, updatedAt: '5' },
        { id: 't3', routeIds: 'r1' },
        ['t4'],
      ],
    });
    expect(readTripLibrary(counter())).toEqual({
      routes: [],
      trips: [
        { id: 't1', name: 'Week', routeIds: ['r1', 'r2'], updatedAt: 5 },
        { id: 'n1', name: '', routeIds: [], updatedAt: 0 },
      ],
      droppedRoutes: 0,
      droppedTrips: 3,
    });
  });

  it('a trips value that is no list reads as no trips, the routes kept', () => {
    store({ routes: [route('r1')], trips: { t1: {} } });
    expect(readTripLibrary()).toMatchObject({ routes: [route('r1')], trips: [], droppedTrips: 0 });
  });

  it('writes only the routes and trips, and a storage error is ignored', () => {
    const library = { ...readTripLibrary(), droppedRoutes: 2 };
    writeTripLibrary(upsertRoute(library, route('r1')));
    expect(JSON.parse(getItem('lt_trip_library') ?? '')).toEqual({
      routes: [route('r1')],
      trips: [],
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    flags = [];
    expect(() => writeTripLibrary({ routes: [], trips: [] })).not.toThrow();
    expect(flags).toEqual([false]);
  });

  it('upsertRoute moves the route to the front in place of its id', () => {
    const library = { routes: [route('a'), route('b'), route('c')], trips: [] };
    const next = upsertRoute(library, route('b', 'New'));
    expect(next.routes.map((r) => [r.id, r.name])).toEqual([
      ['b', 'New'],
      ['a', ''],
      ['c', ''],
    ]);
    expect(library.routes.map((r) => r.id)).toEqual(['a', 'b', 'c']);
    expect(upsertRoute(library, route('d')).routes.map((r) => r.id)).toEqual(['d', 'a', 'b', 'c']);
  });
});
