// The route being planned (`lt_trip_route`), a vehicle key: saving also files it in the library.
import { getItem, setItem } from '../core/profileStorage';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import { normalizeRoute, type TripRoute } from './route';
import { readTripLibrary, upsertRoute, writeTripLibrary } from './tripLibrary';

export const CURRENT_ROUTE_KEY = 'lt_trip_route';

/** The stored route, normalised, or null when missing, unreadable or invalid; never throws. */
export function readCurrentRoute(): TripRoute | null {
  try {
    const text = getItem(CURRENT_ROUTE_KEY);
    return text ? normalizeRoute(JSON.parse(text)) : null;
  } catch {
    return null;
  }
}

/**
 * Stores the route and puts it at the front of the library; the library write sends the one
 * settings_updated. The caller stamps `updatedAt`.
 */
export function saveCurrentRoute(route: TripRoute): void {
  setItem(CURRENT_ROUTE_KEY, JSON.stringify(route));
  writeTripLibrary(upsertRoute(readTripLibrary(), route));
}

/** Makes a saved route the one being planned, as it is: the library keeps its order. */
export function storeCurrentRoute(route: TripRoute): void {
  setItem(CURRENT_ROUTE_KEY, JSON.stringify(route));
  dispatchSettingsUpdated();
}

export function clearCurrentRoute(): void {
  setItem(CURRENT_ROUTE_KEY, '');
  dispatchSettingsUpdated();
}
