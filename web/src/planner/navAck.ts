// Whether the navigation warning was acknowledged in this window. Kept in the web view's session
// storage, so a new window (a restart of the program) asks again; a storage that fails reads as
// not acknowledged, so the warning is shown rather than skipped.
import { sessionGet, sessionSet } from '../core/sessionValues';

export const NAV_ACK_KEY = 'lt_planner_nav_ack';

export function isNavAcknowledged(): boolean {
  return sessionGet(NAV_ACK_KEY) === '1';
}

export function acknowledgeNav(): void {
  sessionSet(NAV_ACK_KEY, '1');
}
