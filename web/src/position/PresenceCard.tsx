// The presence card: whether anyone is aboard. Leaving arms the security zone at the current
// position with the radius last used; returning aboard keeps that radius and disarms it.
import { useState } from 'react';
import { getPresenceMode, setPresenceMode } from '../alarms/presence';
import { setItem } from '../core/profileStorage';
import { hasPositionSource, readVehicleLocation } from './gpsSmart';
import {
  armSecurityZone,
  disarmSecurityZone,
  readLastZoneRadius,
  readSecurityZone,
  ZONE_LAST_RADIUS_KEY,
} from './securityZone';
import { Badge, readDevices, sourceLabel, useCardClock } from './watchCards';

export const UNATTENDED_TEXT =
  'Nobody aboard: valve activity raises an audible alert, and the security zone watches for the vehicle moving.';
export const ABOARD_TEXT =
  'Someone aboard: valve activity is a quiet log entry, and stepping off is one tap.';
export const NO_POSITION_HINT =
  '(No position/GPS source yet — Leaving will set the mode without arming the zone.)';
export const ALREADY_ARMED_TEXT = 'Mode set. The zone was already armed; left as-is.';
export const NOT_ARMED_TEXT = 'Mode set. Zone NOT armed — needs a position and a GPS source.';
export const DISARMED_TEXT = 'Security zone disarmed — welcome back aboard.';
export const WELCOME_TEXT = 'Welcome back aboard.';

export const armedAtText = (r: number) => `Security zone armed at the current position (${r} m).`;

export function PresenceCard() {
  useCardClock();
  const [said, setSaid] = useState<string | null>(null);
  const mode = getPresenceMode();
  const location = readVehicleLocation();
  const zone = readSecurityZone();
  const canArm = location !== null && hasPositionSource(readDevices());

  const leave = () => {
    setPresenceMode('unattended');
    // Read again: the mode's own settings_updated may have brought a zone in.
    const armed = readSecurityZone();
    const at = readVehicleLocation();
    if (armed) {
      setSaid(ALREADY_ARMED_TEXT);
    } else if (at && hasPositionSource(readDevices())) {
      const stored = armSecurityZone({
        lat: at.lat,
        lon: at.lon,
        radiusM: readLastZoneRadius(),
        armedTs: Date.now(),
        src: at.src,
      });
      setSaid(stored ? armedAtText(stored.radiusM) : NOT_ARMED_TEXT);
    } else {
      setSaid(NOT_ARMED_TEXT);
    }
  };

  const comeAboard = () => {
    setPresenceMode('aboard');
    const armed = readSecurityZone();
    if (armed) {
      setItem(ZONE_LAST_RADIUS_KEY, String(armed.radiusM));
      disarmSecurityZone();
      setSaid(DISARMED_TEXT);
    } else {
      setSaid(WELCOME_TEXT);
    }
  };

  return (
    <section className="glass-card stack" aria-label="Presence">
      <h3>
        Presence{' '}
        {mode === 'unattended' ? (
          <Badge tone="warning">Unattended</Badge>
        ) : (
          <Badge tone="success">Aboard</Badge>
        )}
      </h3>
      <p>{mode === 'unattended' ? UNATTENDED_TEXT : ABOARD_TEXT}</p>
      {mode === 'aboard' ? (
        <>
          <button type="button" className="btn-primary" onClick={leave}>
            {canArm && !zone ? '👋 Leaving — arm zone here' : '👋 Leaving'}
          </button>
          {canArm ? null : <p className="hint">{NO_POSITION_HINT}</p>}
        </>
      ) : (
        <button type="button" className="btn-primary" onClick={comeAboard}>
          {zone ? "🚤 I'm aboard — disarm zone" : "🚤 I'm aboard"}
        </button>
      )}
      {said ? <p role="status">{said}</p> : null}
      {location ? <p className="hint">{`Position source: ${sourceLabel(location.src)}`}</p> : null}
    </section>
  );
}
