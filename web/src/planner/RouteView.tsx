// The route being planned: its name, the editor map, a place search that appends waypoints, the
// speed and departure, and the cards that build a path, list the legs, check the depths and
// publish the float plan. Edits go back to the page through `onSave`.
import { useMemo, useState } from 'react';
import type { VehicleLocation } from '../position';
import { BuildPathCard } from './BuildPathCard';
import type { DepthCheckResult } from './depth/checkRouteDepths';
import { DepthCheckPanel } from './depth/DepthCheckPanel';
import { departureInputText, parseDepartureInput } from './departureTime';
import { FloatPlanCard, type FloatPlanOps } from './FloatPlanCard';
import type { PlaceSearch } from './placeSearch';
import { PlaceSearchField } from './PlaceSearchField';
import { formatSpeed, parseSpeedInput, speedInputText } from './plannerFormat';
import { plannerUnitChoice, type PlannerSettings } from './plannerSettings';
import { newRouteId, type TripRoute } from './route';
import { RouteCard } from './RouteCard';
import { RouteEditorMap } from './RouteEditorMap';
import type { RoutingHost } from './routingHost';
import { resultDepthSamples } from './routing/approaches';
import type { AutoRoutePlan } from './routing/autoRoute';
import { ShareLinkButton } from './ShareLinkButton';
import { routeDisplayName } from './tripLibrary';
import { FieldRow } from '../ui/FieldRow';

export const speedErrorText = (unitLabel: string) =>
  `Enter the planned speed in ${unitLabel} as a number above 0, or leave it empty.`;

export interface RouteViewProps {
  route: TripRoute;
  settings: PlannerSettings;
  location: VehicleLocation | null;
  /** The active vehicle, "" without one. */
  vehicleId: string;
  depth: DepthCheckResult | null;
  plan: AutoRoutePlan | null;
  search: PlaceSearch;
  routingHost?: RoutingHost;
  floatPlanOps?: FloatPlanOps;
  onBack: () => void;
  onSave: (route: TripRoute) => void;
  onClear: () => void;
  onDepth: (result: DepthCheckResult | null) => void;
  onPlan: (plan: AutoRoutePlan | null) => void;
  onApply: (plan: AutoRoutePlan) => void;
}

/** The plan's path when it was routed and is not what the route already holds. */
export function routePreview(
  route: TripRoute,
  plan: AutoRoutePlan | null,
): { lat: number; lon: number }[] | null {
  const combined = plan?.combined;
  if (!combined || combined.outcome !== 'routed') return null;
  const a = combined.waypoints;
  const b = route.waypoints;
  const same =
    a.length === b.length && a.every((w, i) => w.lat === b[i]?.lat && w.lon === b[i]?.lon);
  return same ? null : a.map((w) => ({ lat: w.lat, lon: w.lon }));
}

export function RouteView(props: RouteViewProps) {
  const { route, settings, location, plan, depth, onSave } = props;
  const unit = settings.distanceUnit;
  // What is being typed; the route's own value shows when nothing is.
  const [nameText, setName] = useState<string | null>(null);
  const [speedText, setSpeed] = useState<string | null>(null);
  const [departureText, setDeparture] = useState<string | null>(null);
  const [speedError, setSpeedError] = useState<string | null>(null);
  const name = nameText ?? route.name;
  const speed = speedText ?? speedInputText(route.plannedSpeedKts, unit);
  const departure = departureText ?? departureInputText(route.departAt);

  const preview = useMemo(() => routePreview(route, plan), [route, plan]);
  const marks = useMemo(
    () => depth?.samples ?? (plan?.combined ? resultDepthSamples(plan.combined) : null),
    [depth, plan],
  );

  const saveName = () => {
    const trimmed = name.trim();
    setName(null);
    if (trimmed !== route.name) onSave({ ...route, name: trimmed });
  };
  const saveSpeed = (badInput: boolean) => {
    const kts = parseSpeedInput(speed, unit);
    // A speed that is typed but reads as none stays in the field with its reason (letters in a
    // number field read as empty, with the field's badInput set).
    if (badInput || (kts === null && speed.trim() !== '')) {
      setSpeedError(speedErrorText(plannerUnitChoice(unit).speedLabel));
      return;
    }
    setSpeedError(null);
    setSpeed(null);
    if (kts !== route.plannedSpeedKts) onSave({ ...route, plannedSpeedKts: kts });
  };
  const saveDeparture = () => {
    const at = parseDepartureInput(departure);
    setDeparture(null);
    if (at !== route.departAt) onSave({ ...route, departAt: at });
  };

  return (
    <div className="route-view">
      <div style={{ display: 'flex', alignItems: 'center', gap: 8, flexWrap: 'wrap' }}>
        <button type="button" onClick={props.onBack}>
          ← All routes
        </button>
        <input
          type="text"
          aria-label="Route name"
          placeholder={routeDisplayName(route)}
          value={name}
          onChange={(e) => setName(e.target.value)}
          onBlur={saveName}
        />
        <ShareLinkButton route={route} label="Share route" />
      </div>
      <RouteEditorMap
        route={route}
        routePreview={preview}
        onWaypointsChange={(waypoints) => onSave({ ...route, waypoints })}
        lat={location?.lat ?? null}
        lon={location?.lon ?? null}
        depthSamples={marks}
      />
      <PlaceSearchField
        search={props.search}
        vesselPosition={location ? { lat: location.lat, lon: location.lon } : null}
        onSelect={(p) =>
          onSave({
            ...route,
            waypoints: [
              ...route.waypoints,
              { id: newRouteId(), name: p.name, lat: p.lat, lon: p.lon, via: 'placed' },
            ],
          })
        }
      />
      <section className="card" aria-label="Speed and departure">
        <FieldRow
          label={`Planned speed (${plannerUnitChoice(unit).speedLabel})`}
          error={speedError}
        >
          {(id, aria) => (
            <input
              id={id}
              className="form-input"
              type="number"
              min={0}
              step={0.1}
              value={speed}
              aria-describedby={aria.describedBy}
              aria-invalid={aria.invalid || undefined}
              onChange={(e) => setSpeed(e.target.value)}
              onBlur={(e) => saveSpeed(e.currentTarget.validity.badInput)}
            />
          )}
        </FieldRow>
        <label style={{ display: 'block' }}>
          Departure
          <input
            type="datetime-local"
            value={departure}
            onChange={(e) => setDeparture(e.target.value)}
            onBlur={saveDeparture}
          />
        </label>
        {route.plannedSpeedKts !== null && (
          <p className="muted">{formatSpeed(route.plannedSpeedKts, unit)}</p>
        )}
        {route.waypoints.length > 0 && (
          <button type="button" className="btn-secondary" onClick={props.onClear}>
            Clear route
          </button>
        )}
      </section>
      <BuildPathCard
        route={route}
        settings={settings}
        plan={plan}
        onPlan={props.onPlan}
        onApply={props.onApply}
        host={props.routingHost}
      />
      <RouteCard route={route} onChange={onSave} depth={depth} />
      <DepthCheckPanel route={route} settings={settings} result={depth} onResult={props.onDepth} />
      {props.vehicleId !== '' && (
        <FloatPlanCard
          key={props.vehicleId}
          vehicleId={props.vehicleId}
          route={route}
          ops={props.floatPlanOps}
        />
      )}
    </div>
  );
}
