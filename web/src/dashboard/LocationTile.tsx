// The vehicle's position: a map centred on the fix, with the anchor watch's rings while armed.
import { useEffect, useState } from 'react';
import { openLink } from '../bridge/links';
import { formatRelativeTime } from '../core/vehicleLocation';
import { getDevices } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { VesselMap, type MapRing } from '../map';
import {
  formatLatLon,
  getAnchorWatch,
  listGpsSources,
  mapLinkUrl,
  POSITION_SOURCE_LABELS,
  readVehicleLocation,
  type AnchorWatch,
} from '../position';

export const NO_POSITION_TEXT = 'No position yet. Add a GPS source in Settings › Devices.';
/** A source is set up but no fix has come in yet: adding one would not help. */
export const waitingFixText = (names: readonly string[]) =>
  `No fix yet from ${names.join(', ')}. It shows here once the source reports a position.`;
const ALARM_RING = '#b3271b';
const WARN_RING = '#f59e0b';

export function anchorRings(watch: AnchorWatch | null): MapRing[] {
  if (!watch) return [];
  const rings: MapRing[] = [
    { lat: watch.lat, lon: watch.lon, radiusM: watch.radiusM, color: ALARM_RING },
  ];
  if (watch.warnRadiusM !== undefined) {
    rings.push({ lat: watch.lat, lon: watch.lon, radiusM: watch.warnRadiusM, color: WARN_RING });
  }
  return rings;
}

function sourceNames(): string[] {
  try {
    return listGpsSources(getDevices()).map((s) => s.name?.trim() || 'the GPS source');
  } catch {
    return [];
  }
}

const read = () => ({
  location: readVehicleLocation(),
  watch: getAnchorWatch(),
  sources: sourceNames(),
  at: Date.now(),
});

/** How often the tile's own clock ticks when no page clock is given (the Location page). */
const LOCATION_CLOCK_MS = 5_000;

export function LocationTile({ now }: { now?: number }) {
  const [{ location, watch, sources, at }, setState] = useState(read);
  const [zoom, setZoom] = useState(13);
  const [ticked, setTicked] = useState(at);
  useEffect(() => onWindowEvent('settings_updated', () => setState(read())), []);
  const ownClock = now === undefined;
  useEffect(() => {
    if (!ownClock) return;
    // Without a clock of its own a fix from a feed that has died would read "just now" forever.
    const timer = setInterval(() => setTicked(Date.now()), LOCATION_CLOCK_MS);
    return () => clearInterval(timer);
  }, [ownClock]);
  const clock = now ?? Math.max(at, ticked);
  return (
    <div className="glass-card rail-span location-tile">
      <div className="metric-head">
        <span className="metric-title">Location</span>
        <span className="metric-secondary">
          {location ? POSITION_SOURCE_LABELS[location.src] : 'GPS'}
          {location && location.ts > 0 ? ` · ${formatRelativeTime(location.ts, clock)}` : ''}
        </span>
      </div>
      {location ? (
        <>
          <VesselMap
            lat={location.lat}
            lon={location.lon}
            zoom={zoom}
            onZoom={setZoom}
            aspect="4 / 3"
            rings={anchorRings(watch)}
          >
            <span className="map-pill">{`📍 ${formatLatLon(location.lat, location.lon)}`}</span>
          </VesselMap>
          <button
            type="button"
            className="btn-secondary"
            onClick={() => openLink(mapLinkUrl(location.lat, location.lon))}
          >
            🗺 Open in Maps
          </button>
        </>
      ) : (
        <p className="metric-secondary">
          {sources.length > 0 ? waitingFixText(sources) : NO_POSITION_TEXT}
        </p>
      )}
    </div>
  );
}
