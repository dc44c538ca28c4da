// The texts of the Trip Planner's lists: a route's summary line, the dropped-entries note and the
// delete questions.
import { formatDateTimeInZone } from '../core/vehicleLocation';
import { formatDistance, formatDuration } from './plannerFormat';
import type { DistanceUnit } from './plannerSettings';
import { routeTotals, stopCount, type TripRoute } from './route';

export const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** A departure in the display zone, the same zone the departure field is read in. */
export function leavesText(ms: number): string {
  return `leaves ${formatDateTimeInZone(ms, {
    weekday: 'short',
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  })}`;
}

/** "<distance> · 2 stops · <duration> · leaves <date-time>", each part only when it applies. */
export function routeSummary(route: TripRoute, unit: DistanceUnit): string {
  const totals = routeTotals(route);
  const stops = stopCount(route);
  let text = formatDistance(totals.distanceM, unit);
  if (stops > 0) text += ` · ${count(stops, 'stop', 'stops')}`;
  if (totals.durationSec !== null) text += ` · ${formatDuration(totals.durationSec)}`;
  if (route.departAt !== null) text += ` · ${leavesText(route.departAt)}`;
  return text;
}

/** What could not be read, or null when everything could. */
export function droppedText(routes: number, trips: number): string | null {
  if (routes === 0 && trips === 0) return null;
  const parts = [];
  if (routes > 0) parts.push(count(routes, 'saved route', 'saved routes'));
  if (trips > 0) parts.push(count(trips, 'saved trip', 'saved trips'));
  const verb = routes + trips === 1 ? 'is' : 'are';
  return `${parts.join(' and ')} could not be read and ${verb} not shown. Nothing else was changed.`;
}

export function deleteRouteQuestion(name: string, tripsUsing: number): string {
  const base = `Delete “${name}”? This cannot be undone.`;
  if (tripsUsing === 0) return base;
  return `${base} It is a leg of ${tripsUsing} ${tripsUsing === 1 ? 'trip' : 'trips'}, which will be left with a gap.`;
}

export function deleteTripQuestion(name: string): string {
  return `Delete the trip “${name}”? The routes in it are kept — only the grouping goes.`;
}
