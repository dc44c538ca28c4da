// The zone monitor: follows every new position against the armed security zone with the anchor
// watch's ring rule, raises "SECURITY ZONE BREACH" (siren, latched) and alerts once when the
// position feed has gone quiet.
import { readVehicleLocation } from './gpsSmart';
import { createRingWatch, useWatchMonitor, type RingHost, type WatchMonitor } from './ringWatch';
import { readSecurityZone, zoneStep, type SecurityZone } from './securityZone';

export const ZONE_FEED_LOST_TITLE = 'Security zone: GPS feed lost';
export const ZONE_FEED_LOST_TEXT =
  'No position fix in over 5 minutes — the zone cannot see the vehicle move. Check the GPS source.';

export const breachText = (d: number, radius: number) =>
  `Vehicle is ${d} m from its zone center — outside the ${radius} m security zone.`;

const armingOf = (z: SecurityZone | null) => (z ? `${z.lat},${z.lon},${z.armedTs}` : null);

export function createZoneMonitor(host: RingHost): WatchMonitor {
  const ring = createRingWatch({ kind: 'zone', title: 'SECURITY ZONE BREACH', level: 'alarm' });
  let arming = armingOf(readSecurityZone());

  return {
    update() {
      const zone = readSecurityZone();
      const next = armingOf(zone);
      if (next !== arming) {
        // Off, or armed anew elsewhere (by sync): the old state means nothing now.
        if (!ring.isInitial()) {
          ring.reset();
          ring.clear(host);
        }
        ring.clearFeedLost();
        arming = next;
      }
      if (!zone) return;

      const location = readVehicleLocation();
      if (!location) return;
      const step = ring.apply(zoneStep(ring.state, zone, location), location.ts);
      if (step.alarm) ring.raise(host, breachText(step.state.distanceM, zone.radiusM));
      if (step.status === 'inside') ring.clear(host);
    },
    feedCheck() {
      const zone = readSecurityZone();
      if (zone) ring.checkFeed(host, zone.armedTs, ZONE_FEED_LOST_TITLE, ZONE_FEED_LOST_TEXT);
    },
    alarmChanged() {
      ring.alarmChanged(host);
    },
  };
}

/** The monitor, mounted once by the app root. */
export function useZoneMonitor(): void {
  useWatchMonitor(createZoneMonitor);
}
