// The per-vehicle trip library (`lt_trip_library`): saved routes and the trips that group them,
// read with repair and written whole.
import { getItem, setItem } from '../core/profileStorage';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import { newRouteId, normalizeRoute, type TripRoute } from './route';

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
