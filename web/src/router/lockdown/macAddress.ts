// Hardware addresses as the lockdown takes them: one canonical form (lower-case pairs joined by
// ":"), the reasons an address cannot name one device, and the warning for a randomised one.
export const MAC_INVALID_TEXT =
  'That is not a valid hardware address (it looks like 00:1a:2b:3c:4d:5e).';
export const MAC_BROADCAST_TEXT = 'That is a broadcast address, not a single device.';
export const MAC_PLACEHOLDER_TEXT = 'That address is a placeholder, not a real device.';
export const PRIVATE_MAC_TEXT =
  'This looks like a private (randomised) Wi-Fi address. Phones change these periodically, and when it changes this device will lose access. Turn off “Private Wi-Fi Address” for this network on the device, or let the app keep its own entry up to date.';

export type DeviceScope = 'off' | 'wired' | 'wireless' | 'both';

const MAC_SHAPE = /^[0-9a-f]{2}([:-][0-9a-f]{2}){5}$/i;

/** The canonical form of `text`, or null when it is not six hex pairs joined by ":" or "-". */
export function canonicalMac(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  const t = text.trim();
  if (!MAC_SHAPE.test(t)) return null;
  return t.toLowerCase().split(/[:-]/).join(':');
}

function firstOctet(mac: string): number {
  return parseInt(mac.slice(0, 2), 16);
}

/** Why `text` cannot be an approved device, or null when it can. */
export function macProblem(text: string): string | null {
  const mac = canonicalMac(text);
  if (mac === null) return MAC_INVALID_TEXT;
  // The multicast bit comes first, so all-ff reads as broadcast.
  if ((firstOctet(mac) & 1) !== 0) return MAC_BROADCAST_TEXT;
  if (mac === '00:00:00:00:00:00' || mac === 'ff:ff:ff:ff:ff:ff') return MAC_PLACEHOLDER_TEXT;
  return null;
}

export function scopeCoversWifi(scope: DeviceScope): boolean {
  return scope === 'wireless' || scope === 'both';
}

export function scopeCoversWired(scope: DeviceScope): boolean {
  return scope === 'wired' || scope === 'both';
}

/** The randomised-address warning, only where the scope reaches Wi-Fi. */
export function privateMacWarning(address: string, deviceAcl: DeviceScope = 'both'): string | null {
  if (!scopeCoversWifi(deviceAcl)) return null;
  const mac = canonicalMac(address);
  if (mac === null) return null;
  return (firstOctet(mac) & 2) !== 0 ? PRIVATE_MAC_TEXT : null;
}
