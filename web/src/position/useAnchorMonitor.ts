// The anchor monitor: follows every new position against the armed anchor watch, with the
// alarm ring (siren, latched, alert "ANCHOR DRAGGING") and the optional warning ring (one beep),
// and alerts once when the position feed has gone quiet.
import { getAnchorWatch, type AnchorWatch } from './anchorWatch';
import { readVehicleLocation } from './gpsSmart';
import { createRingWatch, useWatchMonitor, type RingHost, type WatchMonitor } from './ringWatch';

export const BACKGROUND_WARNING =
  'This device cannot watch in the background. Your anchor watch will stop when the screen turns off.';
export const ANCHOR_FEED_LOST_TITLE = 'Anchor watch: GPS feed lost';
export const ANCHOR_FEED_LOST_TEXT =
  'No position fix in over 5 minutes — the anchor alarm cannot see the vessel move. Check the GPS source.';

export const dragText = (d: number, radius: number) =>
  `Vessel is ${d} m from the anchor point — outside the ${radius} m swing radius.`;
export const warnText = (d: number, warn: number, radius: number) =>
  `Vessel is ${d} m out — past the ${warn} m warning ring (alarm at ${radius} m).`;

// Which arming a ring state belongs to: a watch armed anew elsewhere (by sync) starts over.
const armingOf = (w: AnchorWatch | null) => (w ? `${w.lat},${w.lon},${w.armedTs}` : null);

export function createAnchorMonitor(host: RingHost): WatchMonitor {
  const alarmRing = createRingWatch({ kind: 'anchor', title: 'ANCHOR DRAGGING', level: 'alarm' });
  const warnRing = createRingWatch({
    kind: 'anchor-warn',
    title: 'ANCHOR WARNING',
    level: 'warning',
  });
  // What was armed at mount counts as seen: only an arming while mounted warns.
  let arming = armingOf(getAnchorWatch());

  const standDown = (ring: typeof alarmRing) => {
    ring.reset();
    ring.clear(host);
  };

  return {
    update() {
      const watch = getAnchorWatch();
      const next = armingOf(watch);
      if (next !== arming) {
        if (arming === null) host.log('warning', BACKGROUND_WARNING);
        else if (!alarmRing.isInitial() || !warnRing.isInitial()) {
          standDown(alarmRing);
          standDown(warnRing);
        }
        alarmRing.clearFeedLost();
        arming = next;
      }
      if (!watch) return;

      const location = readVehicleLocation();
      if (!location) return;
      const main = alarmRing.evaluate(watch, location);
      const dragging = main.state.status === 'dragging';

      const warnRadius = watch.warnRadiusM;
      if (warnRadius === undefined || dragging) {
        // Evaluated afresh once the alarm ring holds again, so the warning is raised anew.
        if (!warnRing.isInitial()) standDown(warnRing);
      } else {
        const warn = warnRing.evaluate({ ...watch, radiusM: warnRadius }, location);
        if (warn.alarm) {
          warnRing.raise(host, warnText(warn.state.distanceM, warnRadius, watch.radiusM));
        }
        if (warn.state.status === 'holding') warnRing.clear(host);
      }
      if (dragging) warnRing.clear(host);

      if (main.alarm) alarmRing.raise(host, dragText(main.state.distanceM, watch.radiusM));
      if (!dragging) alarmRing.clear(host);
    },
    feedCheck() {
      const watch = getAnchorWatch();
      if (watch) {
        alarmRing.checkFeed(host, watch.armedTs, ANCHOR_FEED_LOST_TITLE, ANCHOR_FEED_LOST_TEXT);
      }
    },
    alarmChanged() {
      alarmRing.alarmChanged(host);
    },
  };
}

/** The monitor, mounted once by the app root. */
export function useAnchorMonitor(): void {
  useWatchMonitor(createAnchorMonitor);
}
