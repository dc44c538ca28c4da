// What a Shelly device's own answers say about it: the role its identity suggests, where a record
// is reached on the LAN, its voltmeter, and the networks its Wi-Fi scan reports.
import type { DeviceRecord } from '../core/VehicleManager';
import { SHELLY_ROLES, type ShellyRole } from './shellyRoles';

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

// In this order: a Uni's app name also holds "uni" before any relay name could match, and the
// relay names hold "pm", which would otherwise read as a power meter.
const ROLE_TESTS: readonly (readonly [RegExp, ShellyRole])[] = [
  [/flood/, SHELLY_ROLES.flood],
  [/htg\d|plusht|shellyht|h&t/, SHELLY_ROLES.environment],
  [/uni/, SHELLY_ROLES.battery],
  [/plus1pm|plus2pm|plus1|plus2|shelly1pm|shelly2pm/, SHELLY_ROLES.switch],
  [/em|pm/, SHELLY_ROLES.shorePower],
];

/** The role a device's information (`app`, `model`, `id`) suggests; null when none does. */
export function detectShellyRole(info: unknown): ShellyRole | null {
  const joined = ['app', 'model', 'id']
    .map((key) => member(info, key))
    .filter((v): v is string => typeof v === 'string')
    .join(' ')
    .toLowerCase();
  return ROLE_TESTS.find(([test]) => test.test(joined))?.[1] ?? null;
}

/** The mDNS name of a Shelly id ("shellyplus1-abc.local"); "" for an id that names no Shelly. */
export function shellyMdnsHost(shellyId: unknown): string {
  const id = text(shellyId).toLowerCase();
  return id.includes('shelly') ? `${id}.local` : '';
}

/** Where a record is reached on the LAN: its `localIp`, else its mDNS name, else "". */
export function shellyLocalHost(record: Readonly<Partial<DeviceRecord>>): string {
  return text(record.localIp) || shellyMdnsHost(record.shellyDeviceId);
}

const VOLTMETER_KEY = /^voltmeter:(\d+)$/;

/** The N of the first "voltmeter:N" key of a status; null without one. */
export function voltmeterId(status: unknown): number | null {
  if (typeof status !== 'object' || status === null) return null;
  for (const key of Object.keys(status)) {
    const m = VOLTMETER_KEY.exec(key);
    if (m) return Number(m[1]);
  }
  return null;
}

export interface WifiNetwork {
  ssid: string;
  rssi: number;
}

/** Networks a device sees: blank SSIDs dropped, each SSID at its strongest, strongest first. */
export function strongestNetworks(entries: unknown): WifiNetwork[] {
  const best = new Map<string, number>();
  for (const entry of Array.isArray(entries) ? entries : []) {
    const ssid = member(entry, 'ssid');
    if (typeof ssid !== 'string' || ssid.trim() === '') continue;
    const raw = member(entry, 'rssi');
    const rssi = typeof raw === 'number' && Number.isFinite(raw) ? raw : -100;
    const held = best.get(ssid);
    if (held === undefined || rssi > held) best.set(ssid, rssi);
  }
  return [...best].map(([ssid, rssi]) => ({ ssid, rssi })).sort((a, b) => b.rssi - a.rssi);
}

/** The networks of a "Wifi.Scan" answer (its `results`, or `aps` on older firmware). */
export function scanAnswerNetworks(answer: unknown): WifiNetwork[] {
  return strongestNetworks(member(answer, 'results') ?? member(answer, 'aps'));
}
