// The route record: reading and repairing it, its legs and totals, the even sampling the depth
// check walks, and waypoint edits. Pure, so the routing worker carries it; storage is in
// routeStore.
import { haversineM, type LatLon } from '../core/geo';
import { numberOf } from '../core/numbers';
import { randomId } from '../core/secureRandom';
import { initialBearingDeg, interpolateGreatCircle } from './greatCircle';
import { MPS_PER_KN } from './plannerFormat';

export type WaypointVia = 'placed' | 'routed';

export interface RouteWaypoint {
  id: string;
  /** Empty allowed: screens then show the position. */
  name: string;
  lat: number;
  lon: number;
  /** `placed` by the user (departure, stop, destination), or a turn the auto-router `routed`. */
  via: WaypointVia;
}

export interface TripRoute {
  id: string;
  name: string;
  /** In sailing order: the first is the departure, the last the destination. */
  waypoints: RouteWaypoint[];
  /** Knots through the water; only a finite number above 0. */
  plannedSpeedKts: number | null;
  /** Milliseconds since the epoch. */
  departAt: number | null;
  /** Milliseconds since the epoch; 0 when not known. */
  updatedAt: number;
}

export interface RouteLeg {
  from: RouteWaypoint;
  to: RouteWaypoint;
  distanceM: number;
  /** Initial true bearing, [0, 360). */
  bearingDeg: number;
  durationSec: number | null;
  arriveAt: number | null;
}

export interface RouteTotals {
  distanceM: number;
  durationSec: number | null;
  arriveAt: number | null;
  waypointCount: number;
  legCount: number;
}

/** The most points `densifyRoute` gives. */
export const MAX_DENSIFY_POINTS = 1000;

/** A new route or repair id: 10 characters of a-z and 0-9. */
export function newRouteId(): string {
  return randomId(10);
}

export function newRoute(now: number = Date.now()): TripRoute {
  return {
    id: newRouteId(),
    name: '',
    waypoints: [],
    plannedSpeedKts: null,
    departAt: null,
    updatedAt: now,
  };
}

export function isValidPosition(lat: number, lon: number): boolean {
  return (
    Number.isFinite(lat) && Number.isFinite(lon) && Math.abs(lat) <= 90 && Math.abs(lon) <= 180
  );
}

const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

const finiteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

const nonEmptyText = (v: unknown): v is string => typeof v === 'string' && v !== '';

/** A speed that gives durations: a finite number of knots above 0. */
const validSpeed = (v: unknown): v is number => finiteNumber(v) && v > 0;

/** An id the maker gives that is not taken yet (a few tries, for makers that repeat). */
function freshId(taken: ReadonlySet<string>, idMaker: () => string): string {
  let id = idMaker();
  for (let tries = 1; taken.has(id) && tries < 100; tries++) id = idMaker();
  return id;
}

/**
 * A clean route from a parsed stored value, or null. One waypoint that is not an object or has
 * no valid position refuses the whole route: a route is never silently shortened. Missing and
 * repeated waypoint ids get the maker's ids, in walking order.
 */
export function normalizeRoute(
  value: unknown,
  idMaker: () => string = newRouteId,
): TripRoute | null {
  if (!isRecord(value)) return null;
  const raw = value.waypoints ?? [];
  if (!Array.isArray(raw)) return null;
  const checked: { entry: Record<string, unknown>; lat: number; lon: number }[] = [];
  for (const entry of raw as unknown[]) {
    if (!isRecord(entry)) return null;
    const lat = numberOf(entry.lat);
    const lon = numberOf(entry.lon);
    if (lat === undefined || lon === undefined || !isValidPosition(lat, lon)) return null;
    checked.push({ entry, lat, lon });
  }
  const seen = new Set<string>();
  const waypoints = checked.map(({ entry, lat, lon }): RouteWaypoint => {
    const id = nonEmptyText(entry.id) && !seen.has(entry.id) ? entry.id : freshId(seen, idMaker);
    seen.add(id);
    return {
      id,
      name: typeof entry.name === 'string' ? entry.name : '',
      lat,
      lon,
      via: entry.via === 'routed' ? 'routed' : 'placed',
    };
  });
  return {
    id: nonEmptyText(value.id) ? value.id : idMaker(),
    name: typeof value.name === 'string' ? value.name : '',
    waypoints,
    plannedSpeedKts: validSpeed(value.plannedSpeedKts) ? value.plannedSpeedKts : null,
    departAt: finiteNumber(value.departAt) ? value.departAt : null,
    updatedAt: finiteNumber(value.updatedAt) ? value.updatedAt : 0,
  };
}

/** Consecutive waypoint pairs with distance, bearing and, with a speed, duration and arrival. */
export function routeLegs(route: TripRoute): RouteLeg[] {
  const mps = validSpeed(route.plannedSpeedKts) ? route.plannedSpeedKts * MPS_PER_KN : null;
  const departAt = finiteNumber(route.departAt) ? route.departAt : null;
  const legs: RouteLeg[] = [];
  // Null once a leg has no duration: every later arrival is unknown too.
  let elapsedSec: number | null = 0;
  for (let i = 1; i < route.waypoints.length; i++) {
    const from = route.waypoints[i - 1] as RouteWaypoint;
    const to = route.waypoints[i] as RouteWaypoint;
    const distanceM = haversineM(from, to);
    const durationSec = mps === null ? null : distanceM / mps;
    elapsedSec = elapsedSec === null || durationSec === null ? null : elapsedSec + durationSec;
    legs.push({
      from,
      to,
      distanceM,
      bearingDeg: initialBearingDeg(from, to),
      durationSec,
      arriveAt:
        departAt === null || elapsedSec === null ? null : departAt + Math.round(elapsedSec * 1000),
    });
  }
  return legs;
}

export function routeTotals(route: TripRoute): RouteTotals {
  const legs = routeLegs(route);
  let distanceM = 0;
  let durationSec: number | null =
    legs.length === 0 && !validSpeed(route.plannedSpeedKts) ? null : 0;
  for (const leg of legs) {
    distanceM += leg.distanceM;
    durationSec =
      durationSec === null || leg.durationSec === null ? null : durationSec + leg.durationSec;
  }
  const last = legs[legs.length - 1];
  const departAt = finiteNumber(route.departAt) ? route.departAt : null;
  return {
    distanceM,
    durationSec,
    arriveAt: last ? last.arriveAt : durationSec === null ? null : departAt,
    waypointCount: route.waypoints.length,
    legCount: legs.length,
  };
}

/**
 * Points along the route at most `spacingM` apart where the budget of MAX_DENSIFY_POINTS allows,
 * every waypoint included; a longer route is sampled more coarsely instead of beyond the budget.
 */
export function densifyRoute(route: TripRoute, spacingM: number): LatLon[] {
  const wps = route.waypoints;
  const first = wps[0];
  if (!first) return [];
  const legCount = wps.length - 1;
  const legDistances: number[] = [];
  for (let i = 1; i < wps.length; i++) {
    legDistances.push(haversineM(wps[i - 1] as RouteWaypoint, wps[i] as RouteWaypoint));
  }
  const total = legDistances.reduce((sum, d) => sum + d, 0);
  // Points left for the inside of legs once every waypoint has its own.
  const spare = MAX_DENSIFY_POINTS - 1 - legCount;
  const spacing = Number.isFinite(spacingM) && spacingM > 0 ? spacingM : Infinity;
  const step = spare > 0 ? Math.max(spacing, total / spare) : Infinity;
  const out: LatLon[] = [{ lat: first.lat, lon: first.lon }];
  for (let i = 1; i < wps.length; i++) {
    const from = wps[i - 1] as RouteWaypoint;
    const to = wps[i] as RouteWaypoint;
    const k = Math.max(1, Math.ceil((legDistances[i - 1] as number) / step));
    for (let j = 1; j < k; j++) out.push(interpolateGreatCircle(from, to, j / k));
    out.push({ lat: to.lat, lon: to.lon });
  }
  return out;
}

export function placedWaypoints(route: TripRoute): RouteWaypoint[] {
  return route.waypoints.filter((w) => w.via === 'placed');
}

/** Placed waypoints between the departure and the destination. */
export function stopCount(route: TripRoute): number {
  return Math.max(0, placedWaypoints(route).length - 2);
}

export interface WaypointChanges {
  lat?: number;
  lon?: number;
  name?: string;
}

/** The route with one waypoint changed; the same route when the id is absent or the position invalid. */
export function updateWaypoint(
  route: TripRoute,
  waypointId: string,
  changes: WaypointChanges,
): TripRoute {
  const index = route.waypoints.findIndex((w) => w.id === waypointId);
  const current = route.waypoints[index];
  if (!current) return route;
  const next: RouteWaypoint = {
    ...current,
    lat: changes.lat ?? current.lat,
    lon: changes.lon ?? current.lon,
    name: changes.name ?? current.name,
  };
  if (!isValidPosition(next.lat, next.lon)) return route;
  const waypoints = [...route.waypoints];
  waypoints[index] = next;
  return { ...route, waypoints };
}

/** The route without the waypoint; the same route when it has none of that id. */
export function removeWaypoint(route: TripRoute, waypointId: string): TripRoute {
  if (!route.waypoints.some((w) => w.id === waypointId)) return route;
  return { ...route, waypoints: route.waypoints.filter((w) => w.id !== waypointId) };
}
