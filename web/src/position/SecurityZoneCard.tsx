// The zone card of the Presence page: arms the theft zone around the current position (a
// manual pin counts: it marks where the vehicle belongs) and shows an armed zone.
import { useState } from 'react';
import { FieldRow } from '../ui/FieldRow';
import { formatRingDistance } from './anchorWatch';
import {
  hasPositionSource,
  haversineM,
  readVehicleLocation,
  type VehicleLocation,
} from './gpsSmart';
import {
  armSecurityZone,
  disarmSecurityZone,
  normaliseZoneRadius,
  readSecurityZone,
  ZONE_DEFAULT_M,
  ZONE_MAX_M,
  ZONE_MIN_M,
} from './securityZone';
import { ArmedRows, Badge, readDevices, typedNumber, useCardClock } from './watchCards';

export const ZONE_NO_SOURCE_TEXT =
  'Needs a live position feed to watch. Add a GPS / Location source (router GPS, NMEA, or this phone) in Settings → Devices, then arm from here.';
export const ZONE_NO_POSITION_TEXT =
  'No position saved yet. Pin the vehicle on the Location card above — a manual pin works; it marks where the vehicle belongs.';

function armAt(location: VehicleLocation, radiusM: number): void {
  armSecurityZone({
    lat: location.lat,
    lon: location.lon,
    radiusM,
    armedTs: Date.now(),
    src: location.src,
  });
}

export function SecurityZoneCard() {
  const now = useCardClock();
  const [radiusText, setRadiusText] = useState(String(ZONE_DEFAULT_M));
  const zone = readSecurityZone();
  const location = readVehicleLocation();

  let badge = <Badge tone="offline">Off</Badge>;
  let body;
  if (zone) {
    const distance = location ? haversineM(zone, location) : null;
    badge =
      distance !== null && distance > zone.radiusM ? (
        <Badge tone="danger">Breach</Badge>
      ) : (
        <Badge tone="success">Armed</Badge>
      );
    body = (
      <ArmedRows
        distanceLabel="Distance from center"
        distanceM={distance}
        rings={[['Zone radius', zone.radiusM]]}
        sourceRowLabel="Center set from"
        src={zone.src}
        armedTs={zone.armedTs}
        location={location}
        now={now}
        staleText="⚠️ No recent fix — the zone can't see the vehicle move. Check the GPS source."
        footnote="Watching on this device while the app is open. The away (cloud) watch isn't available yet."
        onDisarm={disarmSecurityZone}
      />
    );
  } else if (!hasPositionSource(readDevices())) {
    body = <p className="hint">{ZONE_NO_SOURCE_TEXT}</p>;
  } else if (!location) {
    body = <p className="hint">{ZONE_NO_POSITION_TEXT}</p>;
  } else {
    const radiusM = normaliseZoneRadius(typedNumber(radiusText));
    const arm = () => armAt(location, radiusM);
    body = (
      <>
        <p className="hint">
          Center the zone on the current position — slip, mooring, lot or driveway. If the vehicle
          leaves it, you&apos;ll get a security alarm on this device.
        </p>
        <FieldRow label="Radius (m)">
          {(id) => (
            <input
              id={id}
              className="form-input"
              type="number"
              inputMode="numeric"
              min={ZONE_MIN_M}
              max={ZONE_MAX_M}
              value={radiusText}
              onChange={(e) => setRadiusText(e.target.value)}
            />
          )}
        </FieldRow>
        <p data-testid="zone-radius">{formatRingDistance(radiusM)}</p>
        <button type="button" className="btn-primary" onClick={arm}>
          🛡️ Arm security zone
        </button>
      </>
    );
  }

  return (
    <section className="glass-card stack" aria-label="Theft security zone">
      <h3>Theft security zone {badge}</h3>
      {body}
    </section>
  );
}
