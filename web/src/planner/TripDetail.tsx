// One trip: its name, the whole journey on a read-only map, its totals, what it is missing, and
// its routes in order.
import { Fragment, useState } from 'react';
import { formatDistance, formatDuration } from './plannerFormat';
import type { DistanceUnit } from './plannerSettings';
import { routeTotals, type TripRoute } from './route';
import { RouteEditorMap } from './RouteEditorMap';
import { TripShareLinkButton } from './ShareLinkButton';
import {
  resolveTrip,
  routeDisplayName,
  tripAsRoute,
  tripDisplayName,
  tripTotals,
  type TripLibrary,
} from './tripLibrary';
import { count, leavesText } from './tripTexts';

export const TRIP_GONE = 'That trip is no longer in your saved list.';
export const NO_TRIP_TIME = 'No total time — one of these routes has no planned speed';

export interface TripDetailProps {
  library: TripLibrary;
  tripId: string | null;
  units: DistanceUnit;
  onBack: () => void;
  onOpenRoute: (route: TripRoute) => void;
  onRename: (name: string) => void;
}

export function gapText(distance: string): string {
  return `${distance} of this journey is between routes and is planned by none of them — it is drawn straight, and nothing has checked what is under it. It is not included in the distance above. Plan those stretches as their own routes, or extend the ones on either side.`;
}

export function missingText(n: number): string {
  return n === 1
    ? '1 route in this trip has been deleted. What is shown is the rest of the trip, not the journey you planned.'
    : `${n} routes in this trip have been deleted. What is shown is the rest of the trip, not the journey you planned.`;
}

function legLine(route: TripRoute, unit: DistanceUnit): string {
  const totals = routeTotals(route);
  let text = formatDistance(totals.distanceM, unit);
  if (totals.durationSec !== null) text += ` · ${formatDuration(totals.durationSec)}`;
  if (route.departAt !== null) text += ` · ${leavesText(route.departAt)}`;
  if (route.plannedSpeedKts === null) text += ' · no planned speed';
  return text;
}

export function TripDetail({
  library,
  tripId,
  units,
  onBack,
  onOpenRoute,
  onRename,
}: TripDetailProps) {
  const trip = library.trips.find((t) => t.id === tripId) ?? null;
  const [typed, setName] = useState<string | null>(null);
  const name = typed ?? trip?.name ?? '';
  const back = (
    <button type="button" onClick={onBack}>
      ← All routes
    </button>
  );
  if (!trip) {
    return (
      <section className="card">
        {back}
        <p>{TRIP_GONE}</p>
      </section>
    );
  }
  const resolved = resolveTrip(library, trip);
  const totals = tripTotals(resolved);
  const missing = resolved.missingRouteIds.length;

  return (
    <section className="card trip-detail" aria-label="Trip">
      {back}
      <h2>{tripDisplayName(resolved)}</h2>
      <TripShareLinkButton resolved={resolved} label="Share trip" />
      <label style={{ display: 'block' }}>
        Trip name
        <input
          type="text"
          placeholder="Left blank, it is named after its first and last route"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onBlur={() => {
            const trimmed = name.trim();
            setName(null);
            if (trimmed !== trip.name) onRename(trimmed);
          }}
        />
      </label>
      <RouteEditorMap route={tripAsRoute(resolved)} />
      <p>
        {`${formatDistance(totals.distanceM, units)} over ${count(totals.routeCount, 'route', 'routes')}`}
      </p>
      <p>
        {totals.durationSec === null
          ? NO_TRIP_TIME
          : `${formatDuration(totals.durationSec)} running`}
      </p>
      {resolved.gaps.length > 0 && (
        <p className="muted">{gapText(formatDistance(totals.gapDistanceM, units))}</p>
      )}
      {missing > 0 && <p className="muted">{missingText(missing)}</p>}
      <ol style={{ listStyle: 'none', padding: 0 }}>
        {resolved.routes.map((route, i) => {
          const gap = resolved.gaps.find((g) => g.afterIndex === i);
          return (
            <Fragment key={route.id}>
              <li>
                <button type="button" className="link-button" onClick={() => onOpenRoute(route)}>
                  {`${i + 1}. ${routeDisplayName(route)}`}
                </button>{' '}
                <span className="muted">{legLine(route, units)}</span>
              </li>
              {gap && (
                <li className="muted">
                  {`↕ ${formatDistance(gap.distanceM, units)} to the start of the next route, with no route planning it.`}
                </li>
              )}
            </Fragment>
          );
        })}
      </ol>
    </section>
  );
}
