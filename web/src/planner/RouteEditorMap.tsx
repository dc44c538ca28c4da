// The route on the map: tap to add a waypoint, drag one to move it, press one to select it for
// removal, with the depth marks of a check or an auto-route over the route. It only reports the
// new waypoint list (`onWaypointsChange`); the page saves it. The pointer rules are editGesture's.
import {
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent,
  type PointerEvent,
} from 'react';
import { randomId } from '../core/secureRandom';
import { VesselMap, type MapBox, type Projector } from '../map';
import {
  DEPTH_MARK_CASING,
  depthRuns,
  overlayShapes,
  type MarkSample,
  type OverlayShape,
} from './depthMarks';
import { editGesture, IDLE, type GestureEvent, type PressTarget } from './editGesture';
import { isValidPosition, type RouteWaypoint, type TripRoute } from './route';
import './routeEditor.css';

export const EDIT_HINT =
  'Tap the map to add a waypoint, drag a waypoint to move it. Dragging the map still pans.';

/** Where the map looks with neither a vessel nor a waypoint, and how far out. */
export const DEFAULT_CENTER = { lat: 39.5, lon: -98.35 };
export const DEFAULT_ZOOM = 4;

export interface RouteEditorMapProps {
  route: TripRoute | null;
  routePreview?: readonly { lat: number; lon: number }[] | null;
  /** Absent makes the map read-only. */
  onWaypointsChange?: (waypoints: RouteWaypoint[]) => void;
  lat?: number | null;
  lon?: number | null;
  depthSamples?: readonly MarkSample[] | null;
  initialZoom?: number;
  aspect?: string;
}

export function waypointBox(wps: readonly { lat: number; lon: number }[]): MapBox | undefined {
  if (!wps.length) return undefined;
  const lats = wps.map((w) => w.lat);
  const lons = wps.map((w) => w.lon);
  return {
    minLat: Math.min(...lats),
    minLon: Math.min(...lons),
    maxLat: Math.max(...lats),
    maxLon: Math.max(...lons),
  };
}

/** A map position as a waypoint's: a world copy's longitude wrapped into ±180°; null off the map. */
function onEarth(p: { lat: number; lon: number }): { lat: number; lon: number } | null {
  const lon = p.lon > 180 || p.lon < -180 ? ((((p.lon + 180) % 360) + 360) % 360) - 180 : p.lon;
  return isValidPosition(p.lat, lon) ? { lat: p.lat, lon } : null;
}

interface Drag {
  id: string;
  lat: number;
  lon: number;
}

export function RouteEditorMap(props: RouteEditorMapProps) {
  const { route, onWaypointsChange, depthSamples, initialZoom = 10, aspect = '16 / 10' } = props;
  const waypoints = useMemo(() => route?.waypoints ?? [], [route]);
  const vessel =
    typeof props.lat === 'number' &&
    typeof props.lon === 'number' &&
    isValidPosition(props.lat, props.lon)
      ? { lat: props.lat, lon: props.lon }
      : null;
  const editable = onWaypointsChange !== undefined;

  const [editing, setEditing] = useState(false);
  const [selected, setSelected] = useState<string | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [frozenBox, setFrozenBox] = useState<MapBox | undefined>(undefined);
  const [zoom, setZoom] = useState(() => (vessel || waypoints.length ? initialZoom : DEFAULT_ZOOM));
  const gesture = useRef(IDLE);
  const projector = useRef<Projector | null>(null);
  const frame = useRef<HTMLDivElement>(null);

  const box = useMemo(() => waypointBox(waypoints), [waypoints]);
  const centre = vessel ??
    (box && { lat: (box.minLat + box.maxLat) / 2, lon: (box.minLon + box.maxLon) / 2 }) ?? {
      ...DEFAULT_CENTER,
    };
  const shown = useMemo(
    () => waypoints.map((w) => (drag?.id === w.id ? { ...w, lat: drag.lat, lon: drag.lon } : w)),
    [waypoints, drag],
  );
  const line = useMemo(() => shown.map((w) => ({ lat: w.lat, lon: w.lon })), [shown]);

  const step = (e: GestureEvent) => {
    const r = editGesture(gesture.current, e);
    gesture.current = r.state;
    return r;
  };

  const toggleEditing = () => {
    setFrozenBox(editing ? undefined : box);
    setEditing(!editing);
    setSelected(null);
    setDrag(null);
    gesture.current = IDLE;
  };

  // A selection the route lost (removed from the card) selects nothing.
  const chosen = selected !== null && waypoints.some((w) => w.id === selected) ? selected : null;
  const removeSelected = () => {
    if (!chosen || !onWaypointsChange) return;
    onWaypointsChange(waypoints.filter((w) => w.id !== chosen));
    setSelected(null);
  };

  // Taps on the map itself; presses on any button (badges, map controls) are theirs.
  const local = (e: PointerEvent) => {
    const r = frame.current?.getBoundingClientRect();
    return { x: e.clientX - (r?.left ?? 0), y: e.clientY - (r?.top ?? 0) };
  };
  const onButton = (e: PointerEvent) =>
    e.target instanceof Element && e.target.closest('button') !== null;
  const mapPointer = (kind: 'press' | 'move' | 'release', e: PointerEvent) => {
    if (!editing || !onWaypointsChange || onButton(e)) return;
    if (kind === 'press') {
      if (e.button === 0) step({ type: 'press', target: 'map', ...local(e) });
      return;
    }
    if (gesture.current.target !== 'map') return;
    const { effect } = step({ type: kind, ...local(e) });
    const proj = projector.current;
    if (effect.kind !== 'add' || !proj) return;
    const at = onEarth(proj.unproject(effect.x, effect.y));
    if (!at) return;
    const added: RouteWaypoint = {
      id: `wp_${randomId(9)}`,
      name: '',
      lat: at.lat,
      lon: at.lon,
      via: 'placed',
    };
    onWaypointsChange([...waypoints, added]);
    setSelected(added.id);
  };

  /** Where waypoint W shows with the drag's pixel offset applied. */
  const offsetPosition = (w: RouteWaypoint, dx: number, dy: number) => {
    const proj = projector.current;
    if (!proj) return null;
    const p = proj.project(w.lat, w.lon);
    return onEarth(proj.unproject(p.x + dx, p.y + dy));
  };

  const badgePointer = {
    down: (i: number, e: PointerEvent<HTMLButtonElement>) => {
      if (!editing || e.button !== 0) return;
      e.stopPropagation();
      e.currentTarget.setPointerCapture?.(e.pointerId);
      step({ type: 'press', target: i as PressTarget, x: e.clientX, y: e.clientY });
    },
    move: (i: number, e: PointerEvent) => {
      if (gesture.current.target !== i) return;
      const { state } = step({ type: 'move', x: e.clientX, y: e.clientY });
      const w = waypoints[i];
      const at = w && state.dragging ? offsetPosition(w, state.dx, state.dy) : null;
      if (w && at) setDrag({ id: w.id, ...at });
    },
    up: (i: number, e: PointerEvent) => {
      if (gesture.current.target !== i) return;
      const { effect } = step({ type: 'release', x: e.clientX, y: e.clientY });
      setDrag(null);
      const w = waypoints[i];
      if (!w) return;
      if (effect.kind === 'toggle') setSelected((s) => (s === w.id ? null : w.id));
      if (effect.kind === 'move' && onWaypointsChange) {
        const at = offsetPosition(w, effect.dx, effect.dy);
        if (at) onWaypointsChange(waypoints.map((x) => (x.id === w.id ? { ...x, ...at } : x)));
      }
    },
    cancel: () => {
      step({ type: 'cancel' });
      setDrag(null);
    },
  };

  return (
    <div className="route-editor">
      {editable && (
        <div className="route-editor-tools">
          <button type="button" aria-pressed={editing} onClick={toggleEditing}>
            Edit route
          </button>
          {editing && (
            <button type="button" disabled={!chosen} onClick={removeSelected}>
              Remove waypoint
            </button>
          )}
        </div>
      )}
      <div
        ref={frame}
        className="route-editor-map"
        onPointerDown={(e) => mapPointer('press', e)}
        onPointerMove={(e) => mapPointer('move', e)}
        onPointerUp={(e) => mapPointer('release', e)}
        onPointerCancel={() => gesture.current.target === 'map' && step({ type: 'cancel' })}
      >
        <VesselMap
          lat={centre.lat}
          lon={centre.lon}
          zoom={zoom}
          onZoom={setZoom}
          aspect={aspect}
          showVessel={vessel !== null}
          route={line}
          routePreview={props.routePreview ?? undefined}
          fitTo={editing ? frozenBox : box}
        >
          {(proj: Projector) => (
            <Overlay
              projector={proj}
              projectorRef={projector}
              samples={depthSamples ?? []}
              waypoints={shown}
              editing={editing}
              selected={selected}
              badge={badgePointer}
              onClick={(e) => {
                if (step({ type: 'click' }).effect.kind === 'swallow') {
                  e.preventDefault();
                  e.stopPropagation();
                }
              }}
            />
          )}
        </VesselMap>
      </div>
      {/* Under the map, so turning editing on does not shift the map under the pointer. */}
      {editing && <p className="route-editor-hint">{EDIT_HINT}</p>}
    </div>
  );
}

interface OverlayProps {
  projector: Projector;
  projectorRef: { current: Projector | null };
  samples: readonly MarkSample[];
  waypoints: readonly RouteWaypoint[];
  editing: boolean;
  selected: string | null;
  badge: {
    down(i: number, e: PointerEvent<HTMLButtonElement>): void;
    move(i: number, e: PointerEvent): void;
    up(i: number, e: PointerEvent): void;
    cancel(): void;
  };
  onClick(e: MouseEvent): void;
}

/** The depth marks and the waypoint badges, placed through the map's projector of this frame. */
function Overlay(props: OverlayProps) {
  const { projector, projectorRef, samples, waypoints, editing, selected, badge } = props;
  useLayoutEffect(() => {
    projectorRef.current = projector;
  }, [projectorRef, projector]);
  const shapes = useMemo(
    () => overlayShapes(depthRuns(samples), samples, (lat, lon) => projector.project(lat, lon)),
    [samples, projector],
  );
  const last = waypoints.length - 1;
  return (
    <>
      <svg
        className="route-overlay"
        width={projector.widthPx}
        height={projector.heightPx}
        aria-hidden={shapes.some((s) => s.kind === 'badge') ? undefined : true}
      >
        {shapes.map((s, i) => (
          <Shape key={i} shape={s} />
        ))}
      </svg>
      {waypoints.map((w, i) => {
        const p = projector.project(w.lat, w.lon);
        const dot = !editing && i !== 0 && i !== last;
        const isSelected = selected === w.id;
        const classes = ['route-waypoint', dot ? 'dot' : 'numbered'];
        if (isSelected) classes.push('selected');
        if (editing) classes.push('editing');
        return (
          <button
            key={w.id}
            type="button"
            className={classes.join(' ')}
            style={{ left: p.x, top: p.y }}
            aria-label={`Waypoint ${i + 1}`}
            aria-pressed={editing ? isSelected : undefined}
            disabled={!editing}
            onPointerDown={(e) => badge.down(i, e)}
            onPointerMove={(e) => badge.move(i, e)}
            onPointerUp={(e) => badge.up(i, e)}
            onPointerCancel={badge.cancel}
            onClick={props.onClick}
          >
            {dot ? '' : i + 1}
          </button>
        );
      })}
    </>
  );
}

function Shape({ shape: s }: { shape: OverlayShape }) {
  switch (s.kind) {
    case 'line': {
      const points = s.points.map((p) => `${p.x},${p.y}`).join(' ');
      const common = {
        points,
        fill: 'none',
        strokeLinecap: 'round' as const,
        strokeLinejoin: 'round' as const,
      };
      return (
        <g data-verdict={s.verdict}>
          <polyline {...common} stroke={DEPTH_MARK_CASING} strokeWidth={s.casingWidth} />
          <polyline
            {...common}
            stroke={s.color}
            strokeWidth={s.width}
            strokeDasharray={s.dashes ?? undefined}
          />
        </g>
      );
    }
    case 'dot':
      return (
        <g data-verdict={s.verdict}>
          <circle cx={s.at.x} cy={s.at.y} r={s.casingWidth / 2} fill={DEPTH_MARK_CASING} />
          <circle cx={s.at.x} cy={s.at.y} r={s.width / 2} fill={s.color} />
        </g>
      );
    case 'diamond': {
      const { x, y } = s.at;
      const h = s.halfDiagonal;
      const points = `${x},${y - h} ${x + h},${y} ${x},${y + h} ${x - h},${y}`;
      return (
        <g data-verdict={s.verdict}>
          <polygon
            points={points}
            fill="none"
            stroke={DEPTH_MARK_CASING}
            strokeWidth={s.casingWidth}
          />
          <polygon points={points} fill="none" stroke={s.color} strokeWidth={s.width} />
        </g>
      );
    }
    case 'badge': {
      const { x, y } = s.at;
      // The casing rings the disc from outside, so the whole radius shows the verdict's colour.
      return (
        <g className="depth-badge" data-verdict={s.verdict} role="img" aria-label={s.explanation}>
          <title>{s.explanation}</title>
          <circle cx={x} cy={y} r={s.radius + s.casingWidth} fill={DEPTH_MARK_CASING} />
          <circle cx={x} cy={y} r={s.radius} fill={s.color} />
          <line
            x1={x}
            y1={y - 5}
            x2={x}
            y2={y + 1.5}
            stroke={s.markColor}
            strokeWidth={s.markWidth}
            strokeLinecap="round"
          />
          <circle cx={x} cy={y + 4.3} r={s.markWidth / 2} fill={s.markColor} />
        </g>
      );
    }
  }
}
