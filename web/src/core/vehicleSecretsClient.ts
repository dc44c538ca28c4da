// Per-vehicle secrets kept by the cloud and cached on this computer. The Device Password (the
// LAN password of a vehicle's Shelly devices) is cached in one slot bound to its vehicle, so a
// password never leaks from one vehicle to another. The Vehicle Wi-Fi (the network sensors
// join) is kept per vehicle under its own key. Every key here lives in the secret store.
import { cloudCall, getCloudAuth, type CloudOptions } from './cloudApi';
import { hasPermission } from './configSync';
import { getItem, removeItem, setItem } from './profileStorage';

export { getCloudAuth };
export type { CloudOptions };

const PASSWORD_KEY = 'sh_local_password';
const PASSWORD_VID_KEY = 'sh_local_password_vid';

function isNonEmptyText(v: unknown): v is string {
  return typeof v === 'string' && v !== '';
}

/**
 * The cached Device Password for `vid`, or null. A cache from an older build without a bound
 * vehicle is adopted by the first vehicle that asks.
 */
export function readCachedDevicePassword(vid: string): string | null {
  if (!vid) return null;
  const password = getItem(PASSWORD_KEY);
  if (!isNonEmptyText(password)) return null;
  const boundTo = getItem(PASSWORD_VID_KEY);
  if (boundTo === vid) return password;
  if (!boundTo) {
    setItem(PASSWORD_VID_KEY, vid);
    return password;
  }
  return null;
}

/** Caches `password` as `vid`'s Device Password (both keys). */
export function cacheDevicePassword(vid: string, password: string): void {
  if (!vid || !password) return;
  setItem(PASSWORD_KEY, password);
  setItem(PASSWORD_VID_KEY, vid);
}

/** Drops the cache when it is bound to a vehicle other than `vid`. */
export function clearDevicePasswordCacheIfNot(vid: string): void {
  const boundTo = getItem(PASSWORD_VID_KEY);
  if (boundTo && boundTo !== vid) {
    removeItem(PASSWORD_KEY);
    removeItem(PASSWORD_VID_KEY);
  }
}

/** The vehicle's Device Password: the cache, else the cloud's copy; null when neither has one. */
export async function resolveDevicePassword(
  vid: string,
  options: CloudOptions = {},
): Promise<string | null> {
  if (!vid) return null;
  const cached = readCachedDevicePassword(vid);
  if (cached !== null) return cached;
  const result = await cloudCall<{ password?: unknown }>({
    ...options,
    method: 'GET',
    path: '/api/devicepw',
    query: { vid },
  });
  const password = result?.ok ? result.json?.password : undefined;
  if (!isNonEmptyText(password)) return null;
  // An answer that arrives after a switch to another vehicle must not take that vehicle's slot.
  const active = getItem('lt_active_vehicle_id');
  if (!active || active === vid) cacheDevicePassword(vid, password);
  return password;
}

/** Stores `password` as the vehicle's Device Password in the cloud; true only for a 2xx answer. */
export async function storeDevicePassword(
  vid: string,
  password: string,
  options: CloudOptions = {},
  { cacheLocally = false }: { cacheLocally?: boolean } = {},
): Promise<boolean> {
  if (cacheLocally && password) cacheDevicePassword(vid, password);
  if (!vid || !password) return false;
  const result = await cloudCall({
    ...options,
    method: 'POST',
    path: '/api/devicepw',
    body: { vid, password },
  });
  return result?.ok === true;
}

// --- Vehicle Wi-Fi --------------------------------------------------------------------------

/** The network a vehicle's sensors join. */
export interface VehicleWifi {
  /** Never empty. */
  ssid: string;
  /** "" for an open network. */
  password: string;
  /** When it was saved on this computer (ms); 0 when not known. */
  savedAt: number;
}

const WIFI_PREFIX = 'sh_wifi_';
const MASK_MAX = 12;

function wifiKey(vid: string): string {
  return `${WIFI_PREFIX}${vid}`;
}

/** Only the owner and co-owners (`view_secrets`) may read the vehicle's network. */
export function canViewSecrets(role: string | null | undefined, isOwner: boolean): boolean {
  return hasPermission({ role, isOwner }, 'view_secrets');
}

/** One "•" per character, at most 12, so the mask does not tell a long password's length. */
export function maskSecret(text: string): string {
  return '•'.repeat(Math.min([...text].length, MASK_MAX));
}

/** This computer's record for `vid`, or null (none, unreadable, or without an SSID). */
export function readVehicleWifiLocal(vid: string): VehicleWifi | null {
  if (!vid) return null;
  const text = getItem(wifiKey(vid));
  if (text === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null) return null;
  const { ssid, password, savedAt } = parsed as Record<string, unknown>;
  if (typeof ssid !== 'string' || ssid.trim() === '') return null;
  return {
    ssid,
    password: typeof password === 'string' ? password : '',
    savedAt: typeof savedAt === 'number' && Number.isFinite(savedAt) ? savedAt : 0,
  };
}

/** Stores the record on this computer; an SSID that is blank after trimming removes it. */
export function storeVehicleWifiLocal(
  vid: string,
  ssid: string,
  password: string,
  now: number = Date.now(),
): void {
  if (!vid) return;
  const name = ssid.trim();
  if (name === '') {
    removeItem(wifiKey(vid));
    return;
  }
  const record: VehicleWifi = { ssid: name, password, savedAt: now };
  setItem(wifiKey(vid), JSON.stringify(record));
}

/** The local record, for a user who may see it; null otherwise. */
export function readVehicleWifi(
  vid: string,
  role: string | null | undefined,
  isOwner: boolean,
): VehicleWifi | null {
  return canViewSecrets(role, isOwner) ? readVehicleWifiLocal(vid) : null;
}

/**
 * Saves the network on this computer, then in the cloud; true only when the cloud took it. A
 * blank SSID forgets the local record and sends nothing.
 */
export async function saveVehicleWifi(
  vid: string,
  ssid: string,
  password: string,
  options: CloudOptions = {},
): Promise<boolean> {
  if (!vid) return false;
  storeVehicleWifiLocal(vid, ssid, password);
  const name = ssid.trim();
  if (name === '') return false;
  const result = await cloudCall({
    ...options,
    method: 'POST',
    path: '/api/wificred',
    body: { vid, ssid: name, password },
  });
  return result?.ok === true;
}

/**
 * The vehicle's network for a user who may see it: the local record, else the cloud's copy
 * (then kept locally); null without the right or when neither has one.
 */
export async function fetchVehicleWifi(
  vid: string,
  role: string | null | undefined,
  isOwner: boolean,
  options: CloudOptions = {},
): Promise<VehicleWifi | null> {
  if (!vid || !canViewSecrets(role, isOwner)) return null;
  const local = readVehicleWifiLocal(vid);
  if (local) return local;
  const result = await cloudCall<{ ssid?: unknown; password?: unknown }>({
    ...options,
    method: 'GET',
    path: '/api/wificred',
    query: { vid },
  });
  const ssid = result?.ok ? result.json?.ssid : undefined;
  if (typeof ssid !== 'string' || ssid.trim() === '') return null;
  const password = result?.json?.password;
  storeVehicleWifiLocal(vid, ssid, typeof password === 'string' ? password : '');
  return readVehicleWifiLocal(vid);
}

/** Forgets the network here, then in the cloud (whose failure is ignored). */
export async function deleteVehicleWifi(vid: string, options: CloudOptions = {}): Promise<void> {
  if (!vid) return;
  removeItem(wifiKey(vid));
  await cloudCall({ ...options, method: 'DELETE', path: '/api/wificred', query: { vid } });
}
