// The router configuration backup (record version 1): captured as the router console loads
// each section, merged so that a section that loads empty never erases an earlier capture, kept
// on this computer with every router captured here and pushed to the active vehicle's cloud
// store. The record holds Wi-Fi keys and the APN password, so it lives in the secret store.
import { getActiveVehicleId, type DeviceRecord } from '../core/VehicleManager';
import {
  pushRouterBackup,
  readAllRouterBackups,
  readRouterBackup as readStoredBackup,
  writeRouterBackup,
  type StoredRouterBackup,
} from '../core/vehicleSecretsClient';
import { dispatchSettingsUpdated } from '../core/windowEvents';

export { readAllRouterBackups };

export interface RouterBackupNetwork {
  iface?: string;
  ssid?: string;
  key?: string;
  [field: string]: unknown;
}

export interface RouterBackupRadio {
  device?: string;
  networks?: RouterBackupNetwork[];
  [field: string]: unknown;
}

/** What a capture may carry; every field but `deviceId` may be absent. */
export interface RouterBackupFields {
  deviceId?: string;
  vendor?: string;
  model?: string;
  firmware?: string;
  apn?: { apn?: string; [field: string]: unknown } | null;
  lan?: { ip?: string; [field: string]: unknown } | null;
  wifi?: RouterBackupRadio[] | null;
  reservations?: Record<string, unknown>[] | null;
  portForwards?: Record<string, unknown>[] | null;
  uplinkPolicy?: Record<string, unknown> | null;
  gps?: { provides?: boolean; [field: string]: unknown } | null;
}

export type RouterBackup = StoredRouterBackup & Omit<RouterBackupFields, 'deviceId'>;

const FIELDS = [
  'deviceId',
  'vendor',
  'model',
  'firmware',
  'apn',
  'lan',
  'wifi',
  'reservations',
  'portForwards',
  'uplinkPolicy',
  'gps',
] as const;

/** Absent or empty: undefined, null, "", [] or an object without keys. */
function isEmpty(v: unknown): boolean {
  if (v === undefined || v === null || v === '') return true;
  if (Array.isArray(v)) return v.length === 0;
  return typeof v === 'object' && Object.keys(v).length === 0;
}

function presentFields(fields: RouterBackupFields): Partial<RouterBackupFields> {
  const out: Record<string, unknown> = {};
  for (const name of FIELDS) {
    const v = fields[name];
    if (!isEmpty(v)) out[name] = v;
  }
  return out as Partial<RouterBackupFields>;
}

/** A record of the capture alone: version, time, device id and each present field. */
export function buildRouterBackup(fields: RouterBackupFields, time: number): RouterBackup {
  return {
    v: 1,
    capturedAt: time,
    deviceId: fields.deviceId ?? '',
    ...presentFields(fields),
  } as RouterBackup;
}

/** The earlier record's fields overlaid with the capture's present fields, at `time`. */
export function mergeRouterBackup(
  previous: RouterBackup | StoredRouterBackup | null | undefined,
  fields: RouterBackupFields,
  time: number,
): RouterBackup {
  if (!previous) return buildRouterBackup(fields, time);
  return { ...previous, ...presentFields(fields), v: 1, capturedAt: time } as RouterBackup;
}

/** The router's stored record, or null (none, or not a readable version 1 record). */
export function readRouterBackup(deviceId: string): RouterBackup | null {
  return readStoredBackup(deviceId) as RouterBackup | null;
}

// Key order must not make two equal records differ: a record that came from the cloud was
// written by another computer.
function canonical(v: unknown): unknown {
  if (Array.isArray(v)) return v.map(canonical);
  if (v && typeof v === 'object') {
    return Object.fromEntries(
      Object.keys(v)
        .sort()
        .map((k) => [k, canonical((v as Record<string, unknown>)[k])]),
    );
  }
  return v;
}

function withoutTime(record: object): string {
  const rest: Record<string, unknown> = { ...record };
  delete rest.capturedAt;
  return JSON.stringify(canonical(rest));
}

/** True when nothing is stored or the two differ once the capture time is set aside. */
export function routerBackupDiffers(
  stored: StoredRouterBackup | null | undefined,
  candidate: StoredRouterBackup,
): boolean {
  return !stored || withoutTime(stored) !== withoutTime(candidate);
}

/** Stores the record when it differs from the stored one; whether it was written. */
export function saveRouterBackup(record: RouterBackup | StoredRouterBackup): boolean {
  if (!record.deviceId || record.v !== 1 || !Number.isFinite(record.capturedAt)) return false;
  if (!routerBackupDiffers(readRouterBackup(record.deviceId), record)) return false;
  writeRouterBackup(record);
  return true;
}

/** Every network of every Wi-Fi radio. */
export function routerBackupNetworks(
  record: RouterBackup | null | undefined,
): RouterBackupNetwork[] {
  const radios = Array.isArray(record?.wifi) ? record.wifi : [];
  return radios.flatMap((radio) =>
    radio && Array.isArray(radio.networks)
      ? radio.networks.filter((n) => typeof n === 'object' && n !== null)
      : [],
  );
}

function count(list: unknown): number {
  return Array.isArray(list) ? list.length : 0;
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

/** The parts the record holds, e.g. "APN, LAN, Wi-Fi (2), GPS"; "" for none. */
export function routerBackupSummary(record: RouterBackup | null | undefined): string {
  if (!record) return '';
  const parts: string[] = [];
  if (text(record.apn?.apn) !== '') parts.push('APN');
  if (text(record.lan?.ip) !== '') parts.push('LAN');
  const networks = routerBackupNetworks(record).length;
  if (networks > 0) parts.push(`Wi-Fi (${networks})`);
  if (count(record.reservations) > 0) parts.push(`reservations (${count(record.reservations)})`);
  if (count(record.portForwards) > 0) parts.push(`port forwards (${count(record.portForwards)})`);
  if (record.gps?.provides === true) parts.push('GPS');
  return parts.join(', ');
}

/**
 * What the console calls as each section loads: merges the loaded fields into the router's
 * record and, when that changed it, stores it, says so on the window bus and pushes it to the
 * active vehicle in the background. The saved record, or null when nothing changed.
 */
export function captureRouterBackup(
  router: Pick<DeviceRecord, 'id'> & Partial<DeviceRecord>,
  fields: RouterBackupFields,
  now: number = Date.now(),
): RouterBackup | null {
  if (!router.id) return null;
  const header: RouterBackupFields = {
    deviceId: router.id,
    vendor: text(router.netVendor),
    model: text(router.netModel),
    firmware: text(router.netFirmware),
  };
  const record = mergeRouterBackup(readRouterBackup(router.id), { ...fields, ...header }, now);
  if (!saveRouterBackup(record)) return null;
  dispatchSettingsUpdated();
  const vid = getActiveVehicleId();
  if (vid) void pushRouterBackup(vid, record).catch(() => false);
  return record;
}
