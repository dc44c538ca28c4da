// The route card: totals, the stops with the distance sailed to each, and a table of every
// waypoint with its leg, true bearing, running time and charted depth. It only reports edits
// (`onChange`); the page saves them.
import { useEffect, useMemo, useState } from 'react';
import { formatDateTimeInZone } from '../core/vehicleLocation';
import { onWindowEvent } from '../core/windowEvents';
import { formatLatLon } from '../position';
import type { DepthCheckResult } from './depth/checkRouteDepths';
import { LegDepthLabel } from './LegDepthLabel';
import { formatDistance, formatDuration, formatSpeed } from './plannerFormat';
import { getPlannerUnits } from './plannerSettingsStore';
import {
  removeWaypoint,
  routeLegs,
  routeTotals,
  updateWaypoint,
  type RouteWaypoint,
  type TripRoute,
} from './route';
import './routeEditor.css';

export interface RouteCardProps {
  route: TripRoute;
  onChange: (route: TripRoute) => void;
  depth?: DepthCheckResult | null;
}

/** "005°": the rounded true bearing in three digits. */
export function bearingText(deg: number): string {
  return `${String(((Math.round(deg) % 360) + 360) % 360).padStart(3, '0')}°`;
}

// In the display zone, as the departure it is reckoned from.
function arrivalText(ms: number): string {
  return formatDateTimeInZone(ms, {
    weekday: 'short',
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}

const FOOT_START =
  'Legs are straight lines between waypoints. Times are running time at your planned speed';
const FOOT_END = ' — they don’t allow for stops, current, or waiting on a tide.';

const shownName = (w: RouteWaypoint) => w.name || formatLatLon(w.lat, w.lon);

/** The planner units, read again whenever settings change. */
function usePlannerUnits() {
  const [units, setUnits] = useState(getPlannerUnits);
  useEffect(() => onWindowEvent('settings_updated', () => setUnits(getPlannerUnits())), []);
  return units;
}

export function RouteCard({ route, onChange, depth }: RouteCardProps) {
  const units = usePlannerUnits();
  const [open, setOpen] = useState(false);
  const legs = useMemo(() => routeLegs(route), [route]);
  const totals = useMemo(() => routeTotals(route), [route]);
  const wps = route.waypoints;

  if (!wps.length) {
    return (
      <section className="card route-card" aria-label="Route">
        <h3>Route</h3>
        <p className="route-card-empty">
          No waypoints yet. Turn on <b>Edit route</b> above and tap the map to drop the first one.
        </p>
      </section>
    );
  }

  // Distance sailed up to each waypoint, routed turns included.
  const sailed = [0];
  for (const leg of legs) sailed.push((sailed.at(-1) as number) + leg.distanceM);
  const stops = wps.flatMap((w, i) => (w.via === 'placed' ? [{ w, at: sailed[i] as number }] : []));
  const legDepth = (i: number) =>
    depth ? (depth.legs.find((l) => l.legIndex === i - 1) ?? depth.legs[i - 1])?.verdict : null;
  const summary =
    `${open ? 'Hide' : 'Show'} all ${wps.length} waypoints — positions, bearings` +
    (depth ? ' and the charted depth on every leg' : '');
  const speed = route.plannedSpeedKts;

  const saveName = (w: RouteWaypoint, text: string) => {
    const name = text.trim();
    if (name !== w.name) onChange(updateWaypoint(route, w.id, { name }));
  };

  return (
    <section className="card route-card" aria-label="Route">
      <div className="route-card-head">
        <h3>Route</h3>
        <span className="route-card-distance">{formatDistance(totals.distanceM, units)}</span>
      </div>
      <p className="route-card-time">
        {totals.durationSec === null
          ? 'No passage time — set a planned speed'
          : `${formatDuration(totals.durationSec)} running`}
        {totals.arriveAt !== null && (
          <span className="route-card-arrive"> · arrive {arrivalText(totals.arriveAt)}</span>
        )}
      </p>
      {stops.length > 0 && (
        <ol className="route-stops">
          {stops.map(({ w, at }, n) => (
            <li key={w.id}>
              <span className="route-stop-number">{n + 1}</span>
              <span className="route-stop-name">{shownName(w)}</span>
              <span className="route-stop-tag">
                {n === 0 ? 'departure' : n === stops.length - 1 ? 'destination' : `stop ${n}`}
              </span>
              <span className="route-stop-distance">
                {n === 0 ? '—' : formatDistance(at, units)}
              </span>
            </li>
          ))}
        </ol>
      )}
      <details
        className="route-table"
        open={open}
        onToggle={(e) => setOpen((e.currentTarget as HTMLDetailsElement).open)}
      >
        <summary>{summary}</summary>
        <table>
          <thead>
            <tr>
              <th>#</th>
              <th>Waypoint</th>
              <th>Leg</th>
              <th>Bearing (true)</th>
              <th>Running time</th>
              {depth && <th>Charted depth</th>}
              <th />
            </tr>
          </thead>
          <tbody>
            {wps.map((w, i) => {
              const leg = i > 0 ? legs[i - 1] : undefined;
              return (
                <tr key={w.id}>
                  <td>{i + 1}</td>
                  <td>
                    <input
                      // A new name from outside replaces what the field holds.
                      key={w.name}
                      type="text"
                      aria-label={`Waypoint ${i + 1} name`}
                      defaultValue={w.name}
                      placeholder={formatLatLon(w.lat, w.lon)}
                      onBlur={(e) => saveName(w, e.currentTarget.value)}
                    />
                  </td>
                  <td>{leg ? formatDistance(leg.distanceM, units) : '—'}</td>
                  <td>{leg ? bearingText(leg.bearingDeg) : '—'}</td>
                  <td>{leg && leg.durationSec !== null ? formatDuration(leg.durationSec) : '—'}</td>
                  {depth && (
                    <td>
                      <LegDepthLabel verdict={i > 0 ? legDepth(i) : null} />
                    </td>
                  )}
                  <td>
                    <button
                      type="button"
                      aria-label={`Remove waypoint ${i + 1}`}
                      onClick={() => onChange(removeWaypoint(route, w.id))}
                    >
                      Remove
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </details>
      <p className="route-card-foot">
        {FOOT_START}
        {speed !== null && speed > 0 ? ` (${formatSpeed(speed, units)})` : ''}
        {FOOT_END}
      </p>
    </section>
  );
}
