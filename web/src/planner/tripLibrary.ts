// The per-vehicle trip library (`lt_trip_library`): saved routes and the trips that group them,
// read with repair and written whole; trips resolved against the routes, with their gaps, totals
// and names.
import { haversineM } from '../core/geo';
import { getItem, setItem } from '../core/profileStorage';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import {
  newRouteId,
  normalizeRoute,
  routeTotals,
  type RouteWaypoint,
  type TripRoute,
} from './route';

export const TRIP_LIBRARY_KEY = 'lt_trip_library';

/** Routes grouped end to end. */
export interface Trip {
  id: string;
  name: string;
  /** In sailing order; unique, non-empty. */
  routeIds: string[];
  /** Milliseconds since the epoch; 0 when not known. */
  updatedAt: number;
}

export interface TripLibrary {
  /** Most recently saved first. */
  routes: TripRoute[];
  /** Most recently saved first. */
  trips: Trip[];
}

/** A library as read, with the number of entries that could not be. */
export interface ReadTripLibrary extends TripLibrary {
  droppedRoutes: number;
  droppedTrips: number;
}

const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

const nonEmptyText = (v: unknown): v is string => typeof v === 'string' && v !== '';

function emptyLibrary(): ReadTripLibrary {
  return { routes: [], trips: [], droppedRoutes: 0, droppedTrips: 0 };
}

function readTrip(value: unknown, idMaker: () => string): Trip | null {
  if (!isRecord(value)) return null;
  const ids = value.routeIds ?? [];
  if (!Array.isArray(ids)) return null;
  const routeIds = [...new Set((ids as unknown[]).filter(nonEmptyText))];
  return {
    id: nonEmptyText(value.id) ? value.id : idMaker(),
    name: typeof value.name === 'string' ? value.name : '',
    routeIds,
    updatedAt:
      typeof value.updatedAt === 'number' && Number.isFinite(value.updatedAt) ? value.updatedAt : 0,
  };
}

/** The library, repaired; never throws. The maker gives ids to entries without one. */
export function readTripLibrary(idMaker: () => string = newRouteId): ReadTripLibrary {
  let parsed: unknown;
  try {
    const text = getItem(TRIP_LIBRARY_KEY);
    parsed = text ? JSON.parse(text) : null;
  } catch {
    return emptyLibrary();
  }
  if (!isRecord(parsed)) return emptyLibrary();
  const rawRoutes = parsed.routes ?? [];
  if (!Array.isArray(rawRoutes)) return emptyLibrary();
  const library = emptyLibrary();
  const routeIds = new Set<string>();
  for (const raw of rawRoutes as unknown[]) {
    const route = normalizeRoute(raw, idMaker);
    if (!route || routeIds.has(route.id)) {
      library.droppedRoutes++;
      continue;
    }
    routeIds.add(route.id);
    library.routes.push(route);
  }
  // A `trips` that is no list holds no trip; the routes beside it still read.
  const rawTrips = Array.isArray(parsed.trips) ? (parsed.trips as unknown[]) : [];
  const tripIds = new Set<string>();
  for (const raw of rawTrips) {
    const trip = readTrip(raw, idMaker);
    if (!trip || tripIds.has(trip.id)) {
      library.droppedTrips++;
      continue;
    }
    tripIds.add(trip.id);
    library.trips.push(trip);
  }
  return library;
}

/** Writes the routes and trips and tells the views; a storage error is ignored. */
export function writeTripLibrary(library: TripLibrary): void {
  try {
    setItem(TRIP_LIBRARY_KEY, JSON.stringify({ routes: library.routes, trips: library.trips }));
  } catch {
    // Nothing to tell the caller: the views re-read what is there.
  }
  dispatchSettingsUpdated();
}

/** The library with `route` at the front, in place of any route of its id. */
export function upsertRoute<L extends TripLibrary>(library: L, route: TripRoute): L {
  return { ...library, routes: [route, ...library.routes.filter((r) => r.id !== route.id)] };
}

const idOf = (entry: { id: string } | string): string =>
  typeof entry === 'string' ? entry : entry.id;

/** The library without the route; trips that used it keep its id and read it as missing. */
export function deleteRoute<L extends TripLibrary>(library: L, route: TripRoute | string): L {
  const id = idOf(route);
  return { ...library, routes: library.routes.filter((r) => r.id !== id) };
}

/** The library with `trip` at the front, in place of any trip of its id. */
export function upsertTrip<L extends TripLibrary>(library: L, trip: Trip): L {
  return { ...library, trips: [trip, ...library.trips.filter((t) => t.id !== trip.id)] };
}

/** The library without the trip; its routes stay. */
export function deleteTrip<L extends TripLibrary>(library: L, trip: Trip | string): L {
  const id = idOf(trip);
  return { ...library, trips: library.trips.filter((t) => t.id !== id) };
}

/** Consecutive routes whose ends lie further apart than this leave a stretch nobody planned. */
export const GAP_M = 50;

export interface TripGap {
  /** Index in `routes` of the route the stretch starts from. */
  afterIndex: number;
  fromRouteId: string;
  toRouteId: string;
  distanceM: number;
}

export interface ResolvedTrip {
  trip: Trip;
  /** The routes that exist, in trip order. */
  routes: TripRoute[];
  missingRouteIds: string[];
  gaps: TripGap[];
}

export interface TripTotals {
  /** The routes' own distances; the gaps are not in it. */
  distanceM: number;
  gapDistanceM: number;
  /** null as soon as one route has no duration. */
  durationSec: number | null;
  routeCount: number;
  hasHoles: boolean;
}

export function resolveTrip(library: TripLibrary, trip: Trip): ResolvedTrip {
  const byId = new Map(library.routes.map((r) => [r.id, r]));
  const routes: TripRoute[] = [];
  const missingRouteIds: string[] = [];
  for (const id of trip.routeIds) {
    const route = byId.get(id);
    if (route) routes.push(route);
    else missingRouteIds.push(id);
  }
  const gaps: TripGap[] = [];
  // A route without waypoints has no ends: the stretch is measured from the last route that has.
  let from: { index: number; route: TripRoute; end: RouteWaypoint } | null = null;
  routes.forEach((route, index) => {
    const first = route.waypoints[0];
    const last = route.waypoints[route.waypoints.length - 1];
    if (!first || !last) return;
    if (from) {
      const distanceM = haversineM(from.end, first);
      if (distanceM > GAP_M) {
        gaps.push({
          afterIndex: from.index,
          fromRouteId: from.route.id,
          toRouteId: route.id,
          distanceM,
        });
      }
    }
    from = { index, route, end: last };
  });
  return { trip, routes, missingRouteIds, gaps };
}

/** The whole trip as one route, joints within GAP_M taken once. */
export function tripAsRoute(resolved: ResolvedTrip): TripRoute {
  const waypoints: RouteWaypoint[] = [];
  for (const route of resolved.routes) {
    for (const w of route.waypoints) {
      const prev = waypoints[waypoints.length - 1];
      if (prev && w.id !== prev.id && haversineM(prev, w) <= GAP_M) continue;
      waypoints.push(w);
    }
  }
  return {
    id: `trip:${resolved.trip.id}`,
    name: resolved.trip.name,
    waypoints,
    plannedSpeedKts: null,
    departAt: resolved.routes[0]?.departAt ?? null,
    updatedAt: resolved.trip.updatedAt,
  };
}

export function tripTotals(resolved: ResolvedTrip): TripTotals {
  let distanceM = 0;
  let durationSec: number | null = 0;
  for (const route of resolved.routes) {
    const totals = routeTotals(route);
    distanceM += totals.distanceM;
    durationSec =
      durationSec === null || totals.durationSec === null ? null : durationSec + totals.durationSec;
  }
  return {
    distanceM,
    gapDistanceM: resolved.gaps.reduce((sum, g) => sum + g.distanceM, 0),
    durationSec,
    routeCount: resolved.routes.length,
    hasHoles: resolved.gaps.length > 0 || resolved.missingRouteIds.length > 0,
  };
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function routeDisplayName(route: TripRoute): string {
  const own = route.name.trim();
  if (own) return own;
  const named = route.waypoints.map((w) => w.name.trim()).filter((n) => n !== '');
  const first = named[0];
  const last = named[named.length - 1];
  if (first && last && first !== last) return `${first} → ${last}`;
  if (first) return first;
  if (route.waypoints.length === 0) return 'Empty route';
  return `Unnamed route (${plural(route.waypoints.length, 'point', 'points')})`;
}

export function tripDisplayName(resolved: ResolvedTrip): string {
  const own = resolved.trip.name.trim();
  if (own) return own;
  const { routes } = resolved;
  const firstRoute = routes[0];
  const lastRoute = routes[routes.length - 1];
  if (!firstRoute || !lastRoute) return 'Empty trip';
  const start = firstRoute.waypoints[0]?.name.trim() ?? '';
  const end = lastRoute.waypoints[lastRoute.waypoints.length - 1]?.name.trim() ?? '';
  if (start && end) return start === end ? start : `${start} → ${end}`;
  if (routes.length === 1) return routeDisplayName(firstRoute);
  return `${routes.length} routes`;
}
