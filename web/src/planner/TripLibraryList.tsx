// The Trip Planner's list: the saved routes with their check boxes for grouping, and the trips.
import { useMemo, useState } from 'react';
import { ActionRow, Modal } from '../ui/Modal';
import { formatDistance, formatDuration } from './plannerFormat';
import type { DistanceUnit } from './plannerSettings';
import type { TripRoute } from './route';
import { ShareLinkButton, TripShareLinkButton } from './ShareLinkButton';
import {
  resolveTrip,
  routeDisplayName,
  tripDisplayName,
  tripTotals,
  type ReadTripLibrary,
  type Trip,
} from './tripLibrary';
import {
  count,
  deleteRouteQuestion,
  deleteTripQuestion,
  droppedText,
  routeSummary,
} from './tripTexts';

export const EMPTY_LIBRARY =
  'Nothing planned yet. A route is where you are leaving from, where you are going, and up to ten stops in between — the path around what your boat cannot cross is worked out for you from the charts.';
export const EMPTY_LIBRARY_TRIPS =
  'Several routes can then be grouped into one trip, and a trip adds them up end to end.';

export interface TripLibraryListProps {
  library: ReadTripLibrary;
  units: DistanceUnit;
  onNew: () => void;
  onOpenRoute: (route: TripRoute) => void;
  onOpenTrip: (trip: Trip) => void;
  onDeleteRoute: (route: TripRoute) => void;
  onDeleteTrip: (trip: Trip) => void;
  /** The checked routes' ids, in list order. */
  onGroup: (routeIds: string[]) => void;
}

type Asking = { text: string; confirm: () => void } | null;

const rowStyle = { display: 'flex', alignItems: 'center', gap: 8, flexWrap: 'wrap' } as const;

export function TripLibraryList(props: TripLibraryListProps) {
  const { library, units } = props;
  const [checked, setChecked] = useState<ReadonlySet<string>>(new Set());
  const [asking, setAsking] = useState<Asking>(null);
  const dropped = droppedText(library.droppedRoutes, library.droppedTrips);
  // List order, whatever order they were ticked in; a deleted route drops out.
  const selected = library.routes.filter((r) => checked.has(r.id)).map((r) => r.id);
  const trips = useMemo(() => library.trips.map((trip) => resolveTrip(library, trip)), [library]);

  const toggle = (id: string, on: boolean) => {
    const next = new Set(checked);
    if (on) next.add(id);
    else next.delete(id);
    setChecked(next);
  };
  const ask = (text: string, confirm: () => void) =>
    setAsking({
      text,
      confirm: () => {
        setAsking(null);
        confirm();
      },
    });

  return (
    <div className="trip-library">
      {dropped && (
        <p className="muted" role="status">
          {dropped}
        </p>
      )}
      <section className="card" aria-label="Your routes">
        <div style={rowStyle}>
          <h2 style={{ flex: 1 }}>Your routes</h2>
          <button type="button" className="btn-primary" onClick={props.onNew}>
            + New route
          </button>
        </div>
        {library.routes.length === 0 && (
          <>
            <p>{EMPTY_LIBRARY}</p>
            <p className="muted">{EMPTY_LIBRARY_TRIPS}</p>
          </>
        )}
        <ul style={{ listStyle: 'none', padding: 0 }}>
          {library.routes.map((route) => {
            const name = routeDisplayName(route);
            return (
              <li key={route.id} style={rowStyle}>
                <input
                  type="checkbox"
                  aria-label={`Select ${name} for a trip`}
                  checked={checked.has(route.id)}
                  onChange={(e) => toggle(route.id, e.target.checked)}
                />
                <button
                  type="button"
                  className="link-button"
                  onClick={() => props.onOpenRoute(route)}
                >
                  {name}
                </button>
                <span className="muted">{routeSummary(route, units)}</span>
                <ShareLinkButton route={route} />
                <button
                  type="button"
                  onClick={() => {
                    const using = library.trips.filter((t) => t.routeIds.includes(route.id)).length;
                    ask(deleteRouteQuestion(name, using), () => {
                      toggle(route.id, false);
                      props.onDeleteRoute(route);
                    });
                  }}
                >
                  Delete
                </button>
              </li>
            );
          })}
        </ul>
        {selected.length >= 2 && (
          <div style={rowStyle}>
            <span>{`${selected.length} routes selected. They will be combined in the order they are listed above.`}</span>
            <button
              type="button"
              className="btn-primary"
              onClick={() => {
                setChecked(new Set());
                props.onGroup(selected);
              }}
            >
              Group into a trip
            </button>
          </div>
        )}
      </section>
      {trips.length > 0 && (
        <section className="card" aria-label="Your trips">
          <h2>Your trips</h2>
          <ul style={{ listStyle: 'none', padding: 0 }}>
            {trips.map((resolved) => {
              const totals = tripTotals(resolved);
              const name = tripDisplayName(resolved);
              const missing = resolved.missingRouteIds.length;
              let line = `${count(totals.routeCount, 'route', 'routes')} · ${formatDistance(totals.distanceM, units)}`;
              if (totals.durationSec !== null) line += ` · ${formatDuration(totals.durationSec)}`;
              let holes = '';
              if (missing > 0) holes += `${count(missing, 'route missing', 'routes missing')}. `;
              if (resolved.gaps.length > 0) {
                holes += `${formatDistance(totals.gapDistanceM, units)} between routes that no route plans.`;
              }
              return (
                <li key={resolved.trip.id} style={rowStyle}>
                  <button
                    type="button"
                    className="link-button"
                    onClick={() => props.onOpenTrip(resolved.trip)}
                  >
                    {name}
                  </button>
                  <span className="muted">{line}</span>
                  {holes && <span className="muted">{holes.trim()}</span>}
                  <TripShareLinkButton resolved={resolved} />
                  <button
                    type="button"
                    onClick={() =>
                      ask(deleteTripQuestion(name), () => props.onDeleteTrip(resolved.trip))
                    }
                  >
                    Delete
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      )}
      {asking && (
        <Modal
          title="Delete"
          actions={
            <ActionRow
              onCancel={() => setAsking(null)}
              confirm={{ label: 'Delete', onClick: asking.confirm, danger: true }}
            />
          }
        >
          <p>{asking.text}</p>
        </Modal>
      )}
    </div>
  );
}
