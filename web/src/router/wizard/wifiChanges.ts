// Putting the vehicle's network onto a router's own radios: which networks change, how the
// change reads, and which Wi-Fi passwords a router accepts.
import type { WifiChange, WifiRadio } from '../routerTypes';

export const WIFI_PASSWORD_SHORT_TEXT = 'A Wi-Fi password must be at least 8 characters.';
export const WIFI_PASSWORD_LONG_TEXT = 'A Wi-Fi password must be 63 characters or fewer.';

/**
 * One change per enabled, non-guest network with an interface name whose name (or, when a
 * password is given, key) differs from the vehicle's. An empty name changes nothing.
 */
export function wifiChanges(
  radios: readonly WifiRadio[],
  name: string,
  password?: string,
): WifiChange[] {
  if (!name) return [];
  const changes: WifiChange[] = [];
  for (const radio of radios) {
    for (const network of radio.networks ?? []) {
      if (network.guest || !network.enabled || !network.iface) continue;
      const keySame = password === undefined || network.key === password;
      if (network.ssid === name && keySame) continue;
      const change: WifiChange = { iface: network.iface, ssid: name };
      if (password !== undefined) change.key = password;
      changes.push(change);
    }
  }
  return changes;
}

/** "verb on 1 network", "verb on 3 networks". */
export function wifiChangeSummary(verb: string, changes: readonly WifiChange[]): string {
  const n = changes.length;
  return `${verb} on ${n} network${n === 1 ? '' : 's'}`;
}

/** Why a router would refuse this Wi-Fi password, or null (an empty one is an open network). */
export function wifiPasswordProblem(text: string): string | null {
  if (text === '') return null;
  if (text.length < 8) return WIFI_PASSWORD_SHORT_TEXT;
  if (text.length > 63) return WIFI_PASSWORD_LONG_TEXT;
  return null;
}
