// The Trip Planner view behind its navigation warning: the library of routes and trips, the
// form that makes a route from place names, a trip, and the route itself with its map, auto-route,
// route card, depth check and float plan. The route and the library live in the local profile;
// the depth result and the auto-route plan only while the view is mounted.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { getActiveVehicleId } from '../core/VehicleManager';
import { emitWindowEvent, onWindowEvent } from '../core/windowEvents';
import { readVehicleLocation } from '../position';
import type { DepthCheckResult } from './depth/checkRouteDepths';
import type { FloatPlanOps } from './FloatPlanCard';
import { acknowledgeNav, isNavAcknowledged } from './navAck';
import { NavigationWarning } from './NavigationWarning';
import { createLibraryReader } from './libraryReader';
import { NewRouteForm } from './NewRouteForm';
import { createPlaceSearch, type PlaceSearch } from './placeSearch';
import { readPlannerSettings } from './plannerSettingsStore';
import { newRoute, newRouteId, type TripRoute } from './route';
import { RouteView } from './RouteView';
import {
  clearCurrentRoute,
  readCurrentRoute,
  saveCurrentRoute,
  storeCurrentRoute,
} from './routeStore';
import type { RoutingHost } from './routingHost';
import type { AutoRoutePlan } from './routing/autoRoute';
import { TripDetail } from './TripDetail';
import { TripLibraryList } from './TripLibraryList';
import {
  deleteRoute,
  deleteTrip,
  readTripLibrary,
  upsertTrip,
  writeTripLibrary,
  type ReadTripLibrary,
  type Trip,
  type TripLibrary,
} from './tripLibrary';

export type PlannerMode = 'list' | 'new' | 'trip' | 'route';

export interface TripPlannerViewProps {
  /** Opens on the current route instead of the list. */
  startOnRoute?: boolean;
  /** The app's vehicle menu, placed in the header. */
  menu?: ReactNode;
  /** One place-search client for every field of the page; the app's when absent. */
  search?: PlaceSearch;
  routingHost?: RoutingHost;
  floatPlanOps?: FloatPlanOps;
}

/** Results are shown only while the route and the boat are the ones they were made for. */
const resultKey = (route: TripRoute, s: { draftM: number | null; keelClearanceM: number | null }) =>
  JSON.stringify([route.id, route.updatedAt, s.draftM, s.keelClearanceM]);

interface Keyed<T> {
  key: string;
  value: T;
}

export function TripPlannerView(props: TripPlannerViewProps) {
  const [acknowledged, setAcknowledged] = useState(isNavAcknowledged);
  if (!acknowledged) {
    return (
      <NavigationWarning
        onAcknowledge={() => {
          acknowledgeNav();
          setAcknowledged(true);
        }}
      />
    );
  }
  return <Planner {...props} />;
}

function Planner({
  startOnRoute = false,
  menu,
  search,
  routingHost,
  floatPlanOps,
}: TripPlannerViewProps) {
  const [location, setLocation] = useState(readVehicleLocation);
  const [route, setRoute] = useState<TripRoute>(() => readCurrentRoute() ?? newRoute());
  const [settings, setSettings] = useState(readPlannerSettings);
  const [vehicleId, setVehicleId] = useState(getActiveVehicleId);
  const [depth, setDepthState] = useState<Keyed<DepthCheckResult> | null>(null);
  const [plan, setPlanState] = useState<Keyed<AutoRoutePlan> | null>(null);
  const [mode, setMode] = useState<PlannerMode>(startOnRoute ? 'route' : 'list');
  const [libraryReader] = useState(createLibraryReader);
  const [library, setLibrary] = useState<ReadTripLibrary>(() => libraryReader.read());
  const [tripId, setTripId] = useState<string | null>(null);
  const ownSearch = useMemo(() => search ?? createPlaceSearch(), [search]);

  // The route key an applied plan was saved under: the card drops its plan when the route key
  // changes, and that one drop is not to clear the plan that made the change.
  const keepPlan = useRef<string | null>(null);
  const key = resultKey(route, settings);
  const shownDepth = depth?.key === key ? depth.value : null;
  const shownPlan = plan?.key === key ? plan.value : null;

  // Re-reads what the profile holds. A live position sends settings_updated every few seconds,
  // so the library is read again only when its text changed.
  const reread = useCallback(() => {
    setLocation(readVehicleLocation());
    setSettings(readPlannerSettings());
    setVehicleId(getActiveVehicleId());
    const stored = readCurrentRoute();
    if (stored) {
      setRoute((shown) => (JSON.stringify(shown) === JSON.stringify(stored) ? shown : stored));
    }
    const changed = libraryReader.ifChanged();
    if (changed) setLibrary(changed);
  }, [libraryReader]);
  useEffect(() => onWindowEvent('settings_updated', reread), [reread]);

  const forceLibrary = () => setLibrary(libraryReader.read());
  const changeLibrary = (change: (l: TripLibrary) => TripLibrary) => {
    writeTripLibrary(change(readTripLibrary()));
    forceLibrary();
  };

  const saveRoute = (next: TripRoute): TripRoute => {
    // Strictly later, so two saves in one millisecond still make a new route key.
    const stamped = { ...next, updatedAt: Math.max(Date.now(), route.updatedAt + 1) };
    setRoute(stamped);
    saveCurrentRoute(stamped);
    return stamped;
  };

  const openRoute = (r: TripRoute, store = storeCurrentRoute) => {
    store(r);
    setRoute(r);
    setDepthState(null);
    setPlanState(null);
    setTripId(null);
    setMode('route');
  };
  const openTrip = (trip: Trip) => {
    setTripId(trip.id);
    setMode('trip');
  };
  const toList = () => {
    forceLibrary();
    setMode('list');
  };

  const applyPlan = (p: AutoRoutePlan) => {
    if (!p.combined) return;
    const saved = saveRoute({ ...route, waypoints: p.combined.waypoints });
    const savedKey = resultKey(saved, settings);
    keepPlan.current = savedKey;
    setPlanState({ key: savedKey, value: p });
    setDepthState(null);
  };

  const clearRoute = () => {
    setRoute(newRoute());
    clearCurrentRoute();
    setDepthState(null);
    setPlanState(null);
  };

  let body: ReactNode;
  if (mode === 'new') {
    body = (
      <NewRouteForm
        vesselPosition={location ? { lat: location.lat, lon: location.lon } : null}
        search={ownSearch}
        onCancel={() => setMode('list')}
        onCreate={(r) => openRoute(r, saveCurrentRoute)}
      />
    );
  } else if (mode === 'trip') {
    body = (
      <TripDetail
        library={library}
        tripId={tripId}
        units={settings.distanceUnit}
        onBack={toList}
        onOpenRoute={(r) => openRoute(r)}
        onRename={(name) =>
          changeLibrary((l) => {
            const trip = l.trips.find((t) => t.id === tripId);
            return trip ? upsertTrip(l, { ...trip, name, updatedAt: Date.now() }) : l;
          })
        }
      />
    );
  } else if (mode === 'route') {
    body = (
      <RouteView
        route={route}
        settings={settings}
        location={location}
        vehicleId={vehicleId}
        depth={shownDepth}
        plan={shownPlan}
        search={ownSearch}
        routingHost={routingHost}
        floatPlanOps={floatPlanOps}
        onBack={toList}
        onSave={saveRoute}
        onClear={clearRoute}
        onDepth={(value) => setDepthState(value && { key, value })}
        onPlan={(value) => {
          const kept = keepPlan.current;
          keepPlan.current = null;
          if (value === null && kept === key) return;
          setPlanState(value && { key, value });
        }}
        onApply={applyPlan}
      />
    );
  } else {
    body = (
      <TripLibraryList
        library={library}
        units={settings.distanceUnit}
        onNew={() => setMode('new')}
        onOpenRoute={(r) => openRoute(r)}
        onOpenTrip={openTrip}
        onDeleteRoute={(r) => changeLibrary((l) => deleteRoute(l, r))}
        onDeleteTrip={(t) => changeLibrary((l) => deleteTrip(l, t))}
        onGroup={(routeIds) => {
          const trip: Trip = { id: newRouteId(), name: '', routeIds, updatedAt: Date.now() };
          changeLibrary((l) => upsertTrip(l, trip));
          openTrip(trip);
        }}
      />
    );
  }

  return (
    <div className="page trip-planner">
      <header style={{ display: 'flex', alignItems: 'center', gap: 12, flexWrap: 'wrap' }}>
        <h1 style={{ flex: 1 }}>Trip Planner</h1>
        <button type="button" onClick={() => emitWindowEvent('navigate_view', 'trip-settings')}>
          ⚙️ Trip Settings
        </button>
        {menu}
      </header>
      {body}
    </div>
  );
}
