// The anchor card of the Location page: arms the watch at the current live position and shows
// an armed watch's distance, rings, source and last fix.
import { useState } from 'react';
import { FieldRow } from '../ui/FieldRow';
import {
  armAnchorWatch,
  disarmAnchorWatch,
  formatRingDistance,
  getAnchorWatch,
  isLiveSource,
  normaliseRadius,
  RADIUS_DEFAULT_M,
  RADIUS_MAX_M,
  RADIUS_MIN_M,
} from './anchorWatch';
import {
  hasPositionSource,
  haversineM,
  readVehicleLocation,
  type VehicleLocation,
} from './gpsSmart';
import { ArmedRows, Badge, readDevices, typedNumber, useCardClock } from './watchCards';

export const NO_SOURCE_TEXT =
  'Needs a live position feed. Add a GPS / Location source (router GPS, NMEA, or this phone) in Settings → Devices, then arm from here.';
export const RING_EMPTY_TEXT = `Enter the alarm ring in metres, from ${RADIUS_MIN_M} to ${RADIUS_MAX_M}.`;
export const WARN_UNREADABLE_TEXT =
  'Enter the warning ring in metres, or leave it empty for no warning ring.';
export const NOT_LIVE_TEXT =
  "Waiting for a live GPS fix. The alarm arms from a reporting GPS source — a manual pin can't move, so it can't be watched.";

/** Drops the anchor point at `location`; an empty warning field means no warning ring. */
function armAt(location: VehicleLocation, radiusM: number, warnText: string): void {
  armAnchorWatch({
    lat: location.lat,
    lon: location.lon,
    radiusM,
    warnRadiusM: warnText.trim() === '' ? undefined : typedNumber(warnText),
    armedTs: Date.now(),
    src: location.src,
  });
}

export function AnchorAlarmCard() {
  const now = useCardClock();
  const [radiusText, setRadiusText] = useState(String(RADIUS_DEFAULT_M));
  const [warnText, setWarnText] = useState('');
  const watch = getAnchorWatch();
  const location = readVehicleLocation();

  let badge = <Badge tone="offline">Off</Badge>;
  let body;
  if (watch) {
    const distance = location ? haversineM(watch, location) : null;
    const warn = watch.warnRadiusM;
    if (distance !== null && distance > watch.radiusM) {
      badge = <Badge tone="danger">Dragging</Badge>;
    } else if (distance !== null && warn !== undefined && distance > warn) {
      badge = <Badge tone="warning">Warning</Badge>;
    } else {
      badge = <Badge tone="success">Holding</Badge>;
    }
    body = (
      <ArmedRows
        distanceLabel="Distance from anchor"
        distanceM={distance}
        rings={[
          ['Alarm ring', watch.radiusM],
          ...(warn !== undefined ? [['Warning ring', warn] as [string, number]] : []),
        ]}
        sourceRowLabel="Watching via"
        src={watch.src}
        armedTs={watch.armedTs}
        location={location}
        now={now}
        staleText="⚠️ No recent fix — the alarm can't see the vessel move. Check the GPS source."
        footnote="Watching on this device while the app is open. The away (cloud) alarm isn't available yet."
        onDisarm={disarmAnchorWatch}
      />
    );
  } else if (!hasPositionSource(readDevices())) {
    body = <p className="hint">{NO_SOURCE_TEXT}</p>;
  } else if (!location || !isLiveSource(location)) {
    body = <p className="hint">{NOT_LIVE_TEXT}</p>;
  } else {
    const typedRadius = typedNumber(radiusText);
    const radiusM = normaliseRadius(typedRadius, RADIUS_MIN_M, RADIUS_MAX_M, RADIUS_DEFAULT_M);
    // An empty or unreadable ring is said beside its field; it never arms at the default.
    const radiusError = Number.isFinite(typedRadius) ? null : RING_EMPTY_TEXT;
    const warnError =
      warnText.trim() !== '' && !Number.isFinite(typedNumber(warnText))
        ? WARN_UNREADABLE_TEXT
        : null;
    const arm = () => {
      if (radiusError === null && warnError === null) armAt(location, radiusM, warnText);
    };
    body = (
      <>
        <p className="hint">
          Drop the anchor point at the current position and set the swing radius — scope out, plus
          slack. You&apos;ll get an alarm on this device if the vessel drifts outside it.
        </p>
        <FieldRow label="Alarm ring (m)" error={radiusError}>
          {(id, aria) => (
            <input
              id={id}
              aria-describedby={aria.describedBy}
              aria-invalid={aria.invalid || undefined}
              className="form-input"
              type="text"
              inputMode="numeric"
              min={RADIUS_MIN_M}
              max={RADIUS_MAX_M}
              value={radiusText}
              onChange={(e) => setRadiusText(e.target.value)}
            />
          )}
        </FieldRow>
        <FieldRow label="Warning ring (m)" error={warnError}>
          {(id, aria) => (
            <input
              id={id}
              aria-describedby={aria.describedBy}
              aria-invalid={aria.invalid || undefined}
              className="form-input"
              type="text"
              inputMode="numeric"
              min={RADIUS_MIN_M}
              placeholder="off"
              value={warnText}
              onChange={(e) => setWarnText(e.target.value)}
            />
          )}
        </FieldRow>
        {radiusError === null ? (
          <p data-testid="anchor-radius">{formatRingDistance(radiusM)}</p>
        ) : null}
        <button
          type="button"
          className="btn-primary"
          disabled={radiusError !== null || warnError !== null}
          onClick={arm}
        >
          ⚓ Arm anchor alarm
        </button>
        <p className="hint">
          The warning ring (optional, inside the alarm ring) gives a heads-up beep before the alarm
          sounds. Both rings show on the map above while armed.
        </p>
      </>
    );
  }

  return (
    <section className="glass-card stack" aria-label="Anchor alarm">
      <h3>Anchor alarm {badge}</h3>
      {body}
    </section>
  );
}
