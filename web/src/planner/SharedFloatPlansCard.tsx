// The float plans friends share with the user, on the Friends page: one row per plan whose share
// to the user is still active, each with its map and waypoint list on request.
import { useEffect, useState } from 'react';
import { formatDateTimeInZone } from '../core/vehicleLocation';
import { listFriendOfVehicles } from '../friends';
import { VesselMap } from '../map';
import { formatLatLon } from '../position';
import { getFloatPlan, getMyFloatPlanShareEnd } from './floatPlan';
import { formatDistance, formatDuration, formatSpeed } from './plannerFormat';
import { getPlannerUnits } from './plannerSettingsStore';
import { routeTotals, type RouteWaypoint, type TripRoute } from './route';

const LIST_MS = 5 * 60_000;
const CLOCK_MS = 30_000;
const BADGE_PX = 22;

export const SHARED_PLANS_NOTE =
  'A float plan is a snapshot of the route as it was published — not a live position. The plan may have changed since, and this page will not know until it is published again.';

export interface SharedFloatPlanOps {
  listFriendOfVehicles: () => Promise<{ vehicleId: string; vehicleName: string }[]>;
  getFloatPlan: (vid: string) => Promise<TripRoute | null>;
  getMyFloatPlanShareEnd: (vid: string) => Promise<number | null>;
}

const realOps: SharedFloatPlanOps = { listFriendOfVehicles, getFloatPlan, getMyFloatPlanShareEnd };

export interface SharedFloatPlan {
  vehicleId: string;
  vehicleName: string;
  plan: TripRoute;
  /** The end of the user's own share; null when none is known. */
  expiresAt: number | null;
}

/** The plans of the vehicles the user is a friend of; anything unreadable is left out. */
export async function loadSharedFloatPlans(
  ops: SharedFloatPlanOps = realOps,
): Promise<SharedFloatPlan[]> {
  let vehicles: { vehicleId: string; vehicleName: string }[];
  try {
    vehicles = await ops.listFriendOfVehicles();
  } catch {
    return [];
  }
  const read = await Promise.all(
    vehicles.map(async (v): Promise<SharedFloatPlan[]> => {
      const [plan, expiresAt] = await Promise.all([
        ops.getFloatPlan(v.vehicleId).catch(() => null),
        ops.getMyFloatPlanShareEnd(v.vehicleId).catch(() => null),
      ]);
      if (!plan || plan.waypoints.length === 0) return [];
      return [{ vehicleId: v.vehicleId, vehicleName: v.vehicleName, plan, expiresAt }];
    }),
  );
  return read.flat();
}

/** Shown only while the user's own share lasts: without one the plan is not theirs to read. */
export const isPlanVisible = (p: SharedFloatPlan, now: number) =>
  p.expiresAt !== null && p.expiresAt > now;

const pointText = (w: RouteWaypoint) => w.name.trim() || formatLatLon(w.lat, w.lon);

export function planTitle(plan: TripRoute): string {
  const own = plan.name.trim();
  if (own) return own;
  const first = plan.waypoints[0];
  const last = plan.waypoints[plan.waypoints.length - 1];
  if (first && last && plan.waypoints.length >= 2)
    return `${pointText(first)} → ${pointText(last)}`;
  return first ? pointText(first) : 'Float plan';
}

/** Where the map opens: the middle of the waypoints' box, at a zoom that holds it. */
export function planView(waypoints: readonly { lat: number; lon: number }[]): {
  lat: number;
  lon: number;
  zoom: number;
} {
  if (waypoints.length === 0) return { lat: 0, lon: 0, zoom: 10 };
  const lats = waypoints.map((w) => w.lat);
  const lons = waypoints.map((w) => w.lon);
  const minLat = Math.min(...lats);
  const maxLat = Math.max(...lats);
  const minLon = Math.min(...lons);
  const maxLon = Math.max(...lons);
  const lat = (minLat + maxLat) / 2;
  const lon = (minLon + maxLon) / 2;
  const cos = Math.max(0.01, Math.cos((lat * Math.PI) / 180));
  const extent = Math.max(0.01, maxLon - minLon, (maxLat - minLat) / cos);
  const zoom = Math.min(17, Math.max(4, Math.floor(Math.log2((1.5 * 360) / extent))));
  return { lat, lon, zoom };
}

const badgeStyle = {
  position: 'absolute',
  width: BADGE_PX,
  height: BADGE_PX,
  marginLeft: -BADGE_PX / 2,
  marginTop: -BADGE_PX / 2,
  borderRadius: '50%',
  background: '#1565c0',
  color: '#fff',
  fontSize: 12,
  lineHeight: `${BADGE_PX}px`,
  textAlign: 'center',
  pointerEvents: 'auto',
} as const;

function PlanMap({ plan }: { plan: TripRoute }) {
  const view = planView(plan.waypoints);
  const route = plan.waypoints.map((w) => ({ lat: w.lat, lon: w.lon }));
  return (
    <div className="shared-float-plan-map" style={{ marginTop: 8 }}>
      <VesselMap lat={view.lat} lon={view.lon} zoom={view.zoom} route={route} showVessel={false}>
        {(projector) =>
          plan.waypoints.map((w, i) => {
            const at = projector.project(w.lat, w.lon);
            return (
              <div
                key={w.id}
                className="float-plan-badge"
                title={pointText(w)}
                style={{ ...badgeStyle, left: at.x, top: at.y }}
              >
                {i + 1}
              </div>
            );
          })
        }
      </VesselMap>
      <ol className="float-plan-waypoints" style={{ paddingLeft: 0, listStyle: 'none' }}>
        {plan.waypoints.map((w, i) => (
          <li key={w.id} style={{ display: 'flex', gap: 8 }}>
            <span>{i + 1}</span>
            <span>{w.name.trim() || '—'}</span>
            <span className="muted">{formatLatLon(w.lat, w.lon)}</span>
          </li>
        ))}
      </ol>
    </div>
  );
}

function PlanRow({
  item,
  open,
  onToggle,
}: {
  item: SharedFloatPlan;
  open: boolean;
  onToggle: () => void;
}) {
  const { plan } = item;
  const units = getPlannerUnits();
  const totals = routeTotals(plan);
  const last = plan.waypoints[plan.waypoints.length - 1];
  const passage = [
    formatDistance(totals.distanceM, units),
    totals.durationSec === null
      ? 'No passage time in this plan'
      : `${formatDuration(totals.durationSec)} running`,
    ...(plan.plannedSpeedKts !== null ? [`at ${formatSpeed(plan.plannedSpeedKts, units)}`] : []),
  ].join(' · ');
  return (
    <div className="shared-float-plan" style={{ marginTop: 8 }}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
        <strong>{planTitle(plan)}</strong>
        <button style={{ marginLeft: 'auto' }} onClick={onToggle}>
          {open ? 'Hide route' : 'Show route'}
        </button>
      </div>
      <div className="muted">
        {`${item.vehicleName || 'A friend’s boat'} · published ${formatDateTimeInZone(plan.updatedAt)}`}
      </div>
      <div>{passage}</div>
      {last && (
        <div>
          {`To ${pointText(last)} · ${
            totals.arriveAt === null
              ? 'expected arrival not given in this plan'
              : `expected ${formatDateTimeInZone(totals.arriveAt)}`
          }`}
        </div>
      )}
      {item.expiresAt !== null && (
        <div className="muted">{`Your access to this plan ends ${formatDateTimeInZone(item.expiresAt)}.`}</div>
      )}
      {open && <PlanMap plan={plan} />}
    </div>
  );
}

export function SharedFloatPlansCard({ ops = realOps }: { ops?: SharedFloatPlanOps }) {
  const [plans, setPlans] = useState<SharedFloatPlan[] | null>(null);
  const [now, setNow] = useState(Date.now);
  const [open, setOpen] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    const load = () =>
      void loadSharedFloatPlans(ops).then((list) => {
        if (live) setPlans(list);
      });
    load();
    const listTimer = setInterval(load, LIST_MS);
    const clock = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => {
      live = false;
      clearInterval(listTimer);
      clearInterval(clock);
    };
  }, [ops]);

  const shown = (plans ?? []).filter((p) => isPlanVisible(p, now));
  if (shown.length === 0) return null;

  return (
    <section className="card shared-float-plans" style={{ marginBottom: 16 }}>
      <h3>
        Float plans shared with you <small>{shown.length}</small>
      </h3>
      <p className="muted">{SHARED_PLANS_NOTE}</p>
      {shown.map((item) => (
        <PlanRow
          key={item.vehicleId}
          item={item}
          open={open === item.vehicleId}
          onToggle={() => setOpen(open === item.vehicleId ? null : item.vehicleId)}
        />
      ))}
    </section>
  );
}
