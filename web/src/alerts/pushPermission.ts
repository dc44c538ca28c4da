// App push: the platform's permission for it, whether the push-denied banner shows, and the
// registration of the device's push token. Both hooks belong to phone builds; this program is
// the desktop, where the phone bridge reports the platform web, so nothing is asked here.
import type { NotifyEndpoint } from '../notify/notifyEndpoints';
import { findMemberEndpoint } from '../notify/notifyEndpoints';

export type PushPermission = 'granted' | 'denied' | 'unknown' | 'unsupported';

export const PUSH_DENIED_DISMISSED_KEY = 'lt_push_denied_dismissed';

/**
 * The push permission. The phone bridge reports the platform web on the desktop, which has no
 * app push: `unsupported`, and the operating system is never asked (its notification permission
 * is the alarms' business). The phone builds' check at mount and on becoming visible is not
 * built: this project makes no phone build.
 */
export function usePushPermission(): PushPermission {
  return 'unsupported';
}

/** Stores the device's push token in the user's document in phone builds; nothing here. */
export function usePushRegistration(): void {}

export interface PushDeniedInput {
  state: PushPermission;
  endpoints: readonly NotifyEndpoint[];
  uid: string | null | undefined;
  dismissed: boolean;
}

/** Denied, the user's own push destination takes some alert, and the banner was not dismissed. */
export function pushDeniedVisible({ state, endpoints, uid, dismissed }: PushDeniedInput): boolean {
  if (state !== 'denied' || dismissed || !uid) return false;
  const own = findMemberEndpoint(endpoints, uid, 'push');
  return !!own && own.categories.length > 0;
}
