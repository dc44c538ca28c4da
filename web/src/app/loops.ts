// The global loops, in the order the root starts them on its first render. Each keeps running
// while the root is mounted; each joins its place here when its feature lands:
//   push registration (phone builds only: it does nothing on the desktop)
//   the Shelly local-event hook
//   the GPS source loop
//   the voyage recorder
//   the live-position publisher
//   the router modem monitor
//   the anchor monitor
//   the zone monitor
import { usePushRegistration } from '../alerts/pushPermission';
import { useLivePositionPublisher } from '../friends/useLivePositionPublisher';
import { useAnchorMonitor } from '../position/useAnchorMonitor';
import { useGpsSourceLoop } from '../position/useGpsSourceLoop';
import { useZoneMonitor } from '../position/useZoneMonitor';
import { useRouterMonitor } from '../router/useRouterMonitor';
import { useShellyLocalEvents } from '../shelly/useShellyLocalEvents';
import { useVoyageLog } from '../voyage';

export const GLOBAL_LOOPS: readonly (() => void)[] = Object.freeze([
  usePushRegistration,
  useShellyLocalEvents,
  useGpsSourceLoop,
  useVoyageLog,
  useLivePositionPublisher,
  useRouterMonitor,
  useAnchorMonitor,
  useZoneMonitor,
]);
