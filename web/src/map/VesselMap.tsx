// The one map of the front end: the vessel on a chosen base map with overlays, seamarks and
// the nautical charts, plus rings, a track, a route and markers. It follows the vessel until
// the user pans, reports zoom changes, and tells when the base map's tiles cannot be reached.
import 'maplibre-gl/dist/maplibre-gl.css';
import './map.css';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { loadChartMeta, loadStreetStyle } from './mapDocs';
import {
  mapEngine,
  type EngineMap,
  type EngineMarker,
  type LngLat,
  type StyleSpecification,
} from './mapEngine';
import {
  orderedOverlays,
  readMapPrefs,
  writeMapBase,
  writeMapOverlays,
  writeNoaaCharts,
  type MapPrefs,
} from './mapPrefs';
import {
  BASE_SOURCE,
  buildMapStyle,
  MAP_BASES,
  MAP_OVERLAYS,
  MAX_ZOOM,
  MIN_ZOOM,
  mapAttribution,
  SEAMARKS_SOURCE,
  STREET_STYLE_SOURCES,
  toAppZoom,
  toLibraryZoom,
  type ChartMeta,
  type LatLon,
  type MapBaseId,
  type MapRing,
} from './mapStyle';

export const UNAVAILABLE_TEXT = 'Map unavailable — this computer cannot draw it';
export const OFFLINE_TEXT = 'Map tiles unavailable offline';
/** Tile errors of the base map beyond which it counts as offline. */
const OFFLINE_AFTER_ERRORS = 6;

export interface MapMarker {
  id: string;
  lat: number;
  lon: number;
  color: string;
  label?: string;
  glyph?: string;
  onClick?: () => void;
}

/** The box `fitTo` fits the map to. */
export interface MapBox {
  minLat: number;
  minLon: number;
  maxLat: number;
  maxLon: number;
}

/** What a render-function child gets, again on every move and resize. */
export interface Projector {
  lat: number;
  lon: number;
  zoom: number;
  widthPx: number;
  heightPx: number;
  project(lat: number, lon: number): { x: number; y: number };
  unproject(x: number, y: number): { lat: number; lon: number };
}

export interface VesselMapProps {
  lat: number;
  lon: number;
  zoom?: number;
  onZoom?: (zoom: number) => void;
  rings?: readonly MapRing[];
  track?: readonly LatLon[];
  markers?: readonly MapMarker[];
  trackColor?: string;
  aspect?: string;
  fill?: boolean;
  showVessel?: boolean;
  route?: readonly LatLon[];
  routePreview?: readonly LatLon[];
  fitTo?: MapBox;
  children?: ReactNode | ((projector: Projector) => ReactNode);
}

const clampZoom = (z: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, z));

function baseSources(base: MapBaseId): string[] {
  return base === 'osm' ? [BASE_SOURCE.osm, ...STREET_STYLE_SOURCES] : [BASE_SOURCE[base]];
}

function projectorOf(map: EngineMap): Projector {
  const c = map.getCenter();
  const { width, height } = map.size();
  return {
    lat: c.lat,
    lon: c.lng,
    zoom: map.getZoom() + 1,
    widthPx: width,
    heightPx: height,
    project: (lat, lon) => {
      const p = map.project([lon, lat]);
      return { x: p.x, y: p.y };
    },
    unproject: (x, y) => {
      const p = map.unproject([x, y]);
      return { lat: p.lat, lon: p.lng };
    },
  };
}

function vesselElement(): HTMLElement {
  const el = document.createElement('div');
  el.className = 'map-marker';
  const ring = document.createElement('div');
  ring.className = 'map-marker-ring';
  const dot = document.createElement('div');
  dot.className = 'map-marker-dot';
  el.append(ring, dot);
  return el;
}

interface PlacedMarker {
  marker: EngineMarker;
  element: HTMLButtonElement;
  onClick?: () => void;
}

/** Names and glyphs come from other people (friends' boats): text only, never markup. */
function dressMarker(p: PlacedMarker, m: MapMarker): void {
  const el = p.element;
  el.className = 'map-pin';
  el.style.borderColor = m.color;
  el.style.color = m.color;
  el.style.cursor = m.onClick ? 'pointer' : 'default';
  el.textContent = m.glyph ?? '';
  el.title = m.label ?? '';
  if (m.label) el.setAttribute('aria-label', m.label);
  else el.removeAttribute('aria-label');
  p.onClick = m.onClick;
}

const boxKey = (b: MapBox | undefined) =>
  b ? [b.minLat, b.minLon, b.maxLat, b.maxLon].join(',') : '';

export function VesselMap(props: VesselMapProps) {
  const {
    lat,
    lon,
    onZoom,
    fitTo,
    markers,
    showVessel = true,
    aspect = '16 / 10',
    fill = false,
    children,
  } = props;
  const zoom = clampZoom(props.zoom ?? 13);

  const [prefs, setPrefs] = useState<MapPrefs>(readMapPrefs);
  const [streetStyle, setStreetStyle] = useState<StyleSpecification | null>(null);
  // Unknown until the coverage document answers: no chart images are asked for meanwhile.
  const [chartMeta, setChartMeta] = useState<ChartMeta | null | undefined>(undefined);
  const [unavailable, setUnavailable] = useState(false);
  const [panned, setPanned] = useState(false);
  const [offline, setOffline] = useState(false);
  const [shownZoom, setShownZoom] = useState(zoom);
  const [panelOpen, setPanelOpen] = useState(false);
  const [projector, setProjector] = useState<Projector | null>(null);

  const container = useRef<HTMLDivElement>(null);
  const mapRef = useRef<EngineMap | null>(null);
  const vessel = useRef<EngineMarker | null>(null);
  const placed = useRef(new Map<string, PlacedMarker>());
  // What the map's event handlers read: the latest inputs, without re-binding them.
  const live = useRef({ lat, lon, onZoom, prefs, panned, fitTo, reported: zoom });
  const fitKeep = useRef(false);

  const style = useMemo(
    () =>
      buildMapStyle({
        base: prefs.base,
        overlays: prefs.overlays,
        noaaCharts: prefs.noaaCharts,
        streetStyle,
        chartMeta,
        rings: props.rings,
        track: props.track,
        trackColor: props.trackColor,
        route: props.route,
        routePreview: props.routePreview,
      }),
    [
      prefs,
      streetStyle,
      chartMeta,
      props.rings,
      props.track,
      props.trackColor,
      props.route,
      props.routePreview,
    ],
  );
  const signature = useMemo(() => JSON.stringify(style), [style]);
  const latestStyle = useRef(style);
  useLayoutEffect(() => {
    Object.assign(live.current, { lat, lon, onZoom, prefs, panned });
    latestStyle.current = style;
  });
  const applied = useRef(signature);
  const retryPending = useRef(false);

  // Start-up: the map, its listeners and the vessel marker; all undone on unmount.
  useEffect(() => {
    const el = container.current;
    if (!el) return;
    let gone = false;
    const map = mapEngine().createMap({
      container: el,
      style: latestStyle.current,
      center: [live.current.lon, live.current.lat],
      zoom: toLibraryZoom(zoom),
      minZoom: toLibraryZoom(MIN_ZOOM),
      maxZoom: toLibraryZoom(MAX_ZOOM),
    });
    if (!map) {
      setUnavailable(true);
      return;
    }
    mapRef.current = map;
    applied.current = JSON.stringify(latestStyle.current);

    let errors = 0;
    const listeners: [Parameters<EngineMap['on']>[0], Parameters<EngineMap['on']>[1]][] = [
      ['load', () => setProjector(projectorOf(map))],
      ['move', () => setProjector(projectorOf(map))],
      [
        'resize',
        () => {
          setProjector(projectorOf(map));
          const box = live.current.fitTo;
          if (fitKeep.current && box) fit(map, box, 0);
        },
      ],
      [
        'moveend',
        () => {
          const z = toAppZoom(map.getZoom());
          setShownZoom(z);
          if (z !== live.current.reported) {
            live.current.reported = z;
            live.current.onZoom?.(z);
          }
        },
      ],
      [
        'drag',
        () => {
          fitKeep.current = false;
          live.current.panned = true;
          setPanned(true);
        },
      ],
      ['userzoom', () => (fitKeep.current = false)],
      [
        'error',
        (e) => {
          if (!e.sourceId || !baseSources(live.current.prefs.base).includes(e.sourceId)) return;
          errors++;
          if (errors > OFFLINE_AFTER_ERRORS) setOffline(true);
        },
      ],
      [
        'tileload',
        (e) => {
          if (!e.sourceId || e.sourceId === SEAMARKS_SOURCE) return;
          errors = 0;
          setOffline(false);
        },
      ],
    ];
    for (const [type, fn] of listeners) map.on(type, fn);

    if (showVessel) {
      vessel.current = mapEngine().createMarker(map, vesselElement(), [
        live.current.lon,
        live.current.lat,
      ]);
    }

    // Both documents are shared by every map of the page.
    void loadStreetStyle().then((s) => !gone && setStreetStyle(s));
    void loadChartMeta().then((m) => !gone && setChartMeta(m));

    const observer =
      typeof ResizeObserver === 'function' ? new ResizeObserver(() => map.resize()) : null;
    observer?.observe(el);
    const onVisible = () => {
      if (document.visibilityState === 'visible') map.resize();
    };
    document.addEventListener('visibilitychange', onVisible);
    const pins = placed.current;

    return () => {
      gone = true;
      observer?.disconnect();
      document.removeEventListener('visibilitychange', onVisible);
      for (const [type, fn] of listeners) map.off(type, fn);
      for (const p of pins.values()) p.marker.remove();
      pins.clear();
      vessel.current?.remove();
      vessel.current = null;
      map.remove();
      mapRef.current = null;
    };
    // The map is made once; later inputs reach it through the effects below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A new style document replaces the map's with diffing; while the map still loads, once more
  // at its next idle moment with whatever is latest then.
  useEffect(() => {
    const map = mapRef.current;
    if (!map || applied.current === signature) return;
    applied.current = signature;
    const loading = !map.isStyleLoaded();
    map.setStyle(style, { diff: true });
    if (loading && !retryPending.current) {
      retryPending.current = true;
      const retry = () => {
        map.off('idle', retry);
        retryPending.current = false;
        if (mapRef.current === map) map.setStyle(latestStyle.current, { diff: true });
      };
      map.on('idle', retry);
    }
  }, [signature, style]);

  // Following the vessel.
  const first = useRef(true);
  useEffect(() => {
    if (first.current) return;
    vessel.current?.setLngLat([lon, lat]);
    const map = mapRef.current;
    if (map && !live.current.panned && !fitKeep.current)
      map.easeTo({ center: [lon, lat], duration: 400 });
  }, [lat, lon]);

  useEffect(() => {
    if (first.current) return;
    live.current.reported = zoom;
    setShownZoom(zoom);
    mapRef.current?.easeTo({ zoom: toLibraryZoom(zoom), duration: 250 });
  }, [zoom]);

  const fitSig = boxKey(fitTo);
  useEffect(() => {
    live.current.fitTo = fitTo;
    const map = mapRef.current;
    if (!map || !fitTo) return;
    fitKeep.current = true;
    fit(map, fitTo, 400);
    // Compared by its four numbers, not by identity.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fitSig]);

  // Markers, kept by id.
  useEffect(() => {
    const map = mapRef.current;
    if (!map) return;
    const pins = placed.current;
    const given = new Set<string>();
    for (const m of markers ?? []) {
      given.add(m.id);
      let p = pins.get(m.id);
      if (!p) {
        const element = document.createElement('button');
        element.type = 'button';
        const at: LngLat = [m.lon, m.lat];
        const created: PlacedMarker = {
          element,
          marker: mapEngine().createMarker(map, element, at),
        };
        element.addEventListener('click', (e) => {
          e.stopPropagation();
          created.onClick?.();
        });
        pins.set(m.id, created);
        p = created;
      } else {
        p.marker.setLngLat([m.lon, m.lat]);
      }
      dressMarker(p, m);
    }
    for (const [id, p] of pins) {
      if (!given.has(id)) {
        p.marker.remove();
        pins.delete(id);
      }
    }
  }, [markers]);

  useEffect(() => {
    first.current = false;
  }, []);

  const recenter = () => {
    live.current.panned = false;
    setPanned(false);
    mapRef.current?.easeTo({ center: [lon, lat], duration: 400 });
  };
  const zoomBy = (step: number) => {
    const target = clampZoom(shownZoom + step);
    mapRef.current?.easeTo({ zoom: toLibraryZoom(target), duration: 250 });
  };

  const frame = fill
    ? { position: 'relative' as const, width: '100%', height: '100%' }
    : { position: 'relative' as const, width: '100%', aspectRatio: aspect };
  const layersLit = panelOpen || prefs.base !== 'osm' || prefs.overlays.length > 0;

  return (
    <div className="vessel-map" style={frame}>
      <div ref={container} className="vessel-map-canvas" />
      {unavailable ? (
        <div className="map-notice map-unavailable">{UNAVAILABLE_TEXT}</div>
      ) : (
        <>
          {offline && <div className="map-notice">{OFFLINE_TEXT}</div>}
          <div className="map-controls">
            {onZoom && (
              <>
                <button
                  type="button"
                  aria-label="Zoom in"
                  title="Zoom in"
                  disabled={shownZoom >= MAX_ZOOM}
                  onClick={() => zoomBy(1)}
                >
                  +
                </button>
                <button
                  type="button"
                  aria-label="Zoom out"
                  title="Zoom out"
                  disabled={shownZoom <= MIN_ZOOM}
                  onClick={() => zoomBy(-1)}
                >
                  −
                </button>
              </>
            )}
            {panned && (
              <button
                type="button"
                aria-label="Center on vessel"
                title="Center on vessel"
                onClick={recenter}
              >
                ⌖
              </button>
            )}
            <button
              type="button"
              aria-label="Map layers"
              title="Map layers"
              className={layersLit ? 'map-layers on' : 'map-layers'}
              aria-expanded={panelOpen}
              onClick={() => setPanelOpen(!panelOpen)}
            >
              <span aria-hidden="true">⚙</span> MAP
            </button>
          </div>
          {panelOpen && <LayersPanel prefs={prefs} onChange={setPrefs} />}
          <div className="map-attribution">
            {mapAttribution(prefs.base, prefs.overlays, prefs.noaaCharts, streetStyle !== null)}
          </div>
          {typeof children === 'function' ? projector && children(projector) : children}
        </>
      )}
    </div>
  );
}

function fit(map: EngineMap, b: MapBox, duration: number): void {
  map.fitBounds(
    [
      [b.minLon, b.minLat],
      [b.maxLon, b.maxLat],
    ],
    { padding: 28, duration, maxZoom: toLibraryZoom(MAX_ZOOM) },
  );
}

function LayersPanel({ prefs, onChange }: { prefs: MapPrefs; onChange: (p: MapPrefs) => void }) {
  return (
    <div className="map-layers-panel" role="group" aria-label="Map layers">
      <div className="map-layers-heading">BASE</div>
      {MAP_BASES.map((b) => (
        <label key={b.id}>
          <input
            type="radio"
            name="map-base"
            checked={prefs.base === b.id}
            onChange={() => {
              writeMapBase(b.id);
              onChange({ ...prefs, base: b.id });
            }}
          />
          {b.label}
        </label>
      ))}
      <div className="map-layers-heading">OVERLAYS</div>
      <label>
        <input
          type="checkbox"
          checked={prefs.noaaCharts}
          onChange={(e) => {
            writeNoaaCharts(e.target.checked);
            onChange({ ...prefs, noaaCharts: e.target.checked });
          }}
        />
        NOAA charts
      </label>
      {MAP_OVERLAYS.map((o) => (
        <label key={o.id}>
          <input
            type="checkbox"
            checked={prefs.overlays.includes(o.id)}
            onChange={(e) => {
              const rest = prefs.overlays.filter((x) => x !== o.id);
              const next = e.target.checked ? [...rest, o.id] : rest;
              writeMapOverlays(next);
              onChange({ ...prefs, overlays: orderedOverlays(next) });
            }}
          />
          {o.label}
        </label>
      ))}
    </div>
  );
}
