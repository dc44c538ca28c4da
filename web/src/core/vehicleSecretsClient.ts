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

// --- Router credentials ---------------------------------------------------------------------

/** A router's admin sign-in; either field may be missing. */
export interface RouterCredentials {
  username?: string;
  password?: string;
}

const ROUTER_CRED_PREFIX = 'net_cred_';

// Read from the profile key itself: the vehicle store imports this module.
function activeVehicleId(): string {
  return getItem('lt_active_vehicle_id') ?? '';
}

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/**
 * The sign-in record {username, password} held under a profile key, or undefined when there is
 * none or it is unreadable. Router credentials and a position source's own share this form.
 */
export function readCredentialRecord(key: string): RouterCredentials | undefined {
  const parsed = parseJson(getItem(key));
  if (!isPlainObject(parsed)) return undefined;
  const out: RouterCredentials = {};
  if (typeof parsed.username === 'string') out.username = parsed.username;
  if (typeof parsed.password === 'string') out.password = parsed.password;
  return out;
}

/** Stores the record under `key` when either field is non-empty; otherwise removes the key. */
export function storeCredentialRecord(key: string, creds: RouterCredentials): void {
  const record: RouterCredentials = {};
  if (typeof creds.username === 'string') record.username = creds.username;
  if (typeof creds.password === 'string') record.password = creds.password;
  if (!isNonEmptyText(record.username) && !isNonEmptyText(record.password)) removeItem(key);
  else setItem(key, JSON.stringify(record));
}

/** This computer's record for the router; {} when none or unreadable. */
export function readRouterCredentialsLocal(deviceId: string): RouterCredentials {
  if (!deviceId) return {};
  return readCredentialRecord(ROUTER_CRED_PREFIX + deviceId) ?? {};
}

/** Stores the record when either field is non-empty; otherwise removes it. */
export function storeRouterCredentialsLocal(deviceId: string, creds: RouterCredentials): void {
  if (!deviceId) return;
  storeCredentialRecord(ROUTER_CRED_PREFIX + deviceId, creds);
}

/**
 * The router's credentials: the local record when it has a password, else the cloud's copy for
 * the active vehicle (then kept locally); the local record, possibly empty, on any failure.
 */
export async function getRouterCredentials(
  deviceId: string,
  options: CloudOptions = {},
): Promise<RouterCredentials> {
  const local = readRouterCredentialsLocal(deviceId);
  if (isNonEmptyText(local.password)) return local;
  const vid = activeVehicleId();
  if (!deviceId || !vid) return local;
  const result = await cloudCall<{ username?: unknown; password?: unknown }>({
    ...options,
    method: 'GET',
    path: '/api/netcred',
    query: { vid, device: deviceId },
  });
  const password = result?.ok ? result.json?.password : undefined;
  if (typeof password !== 'string') return local;
  const username = result?.json?.username;
  const creds: RouterCredentials = isNonEmptyText(username) ? { username, password } : { password };
  storeRouterCredentialsLocal(deviceId, creds);
  return creds;
}

/** Stores the credentials here, then for the active vehicle in the cloud; true only for a 2xx. */
export async function saveRouterCredentials(
  deviceId: string,
  creds: RouterCredentials,
  options: CloudOptions = {},
): Promise<boolean> {
  if (!deviceId) return false;
  storeRouterCredentialsLocal(deviceId, creds);
  const vid = activeVehicleId();
  if (!vid) return false;
  const result = await cloudCall({
    ...options,
    method: 'POST',
    path: '/api/netcred',
    body: {
      vid,
      deviceId,
      username: typeof creds.username === 'string' ? creds.username : '',
      password: typeof creds.password === 'string' ? creds.password : '',
    },
  });
  return result?.ok === true;
}

/** Forgets the credentials here, then in the cloud (whose failure is ignored). */
export async function deleteRouterCredentials(
  deviceId: string,
  options: CloudOptions = {},
): Promise<void> {
  if (!deviceId) return;
  removeItem(ROUTER_CRED_PREFIX + deviceId);
  const vid = activeVehicleId();
  if (!vid) return;
  await cloudCall({
    ...options,
    method: 'DELETE',
    path: '/api/netcred',
    query: { vid, device: deviceId },
  });
}

/** Whether a router's failure text says the password was refused (not that it is unreachable). */
export function isAuthFailure(text: unknown): boolean {
  if (typeof text !== 'string') return false;
  const lower = text.toLowerCase();
  return lower.includes('sign-in failed') || lower.includes('password');
}

// --- Router configuration backups -----------------------------------------------------------
// Every router captured on this computer, whatever its vehicle, in one map by device id. The
// record's fields belong to the router feature; here it is stored, read and moved to the cloud.

/** A stored backup record (version 1); the router feature names its fields. */
export interface StoredRouterBackup {
  v: 1;
  capturedAt: number;
  deviceId: string;
  [field: string]: unknown;
}

const BACKUPS_KEY = 'lt_router_backups';

/** The record when `v` is a version 1 backup with a device id and a finite capture time. */
export function asRouterBackup(v: unknown): StoredRouterBackup | null {
  if (!isPlainObject(v) || v.v !== 1) return null;
  if (!isNonEmptyText(v.deviceId)) return null;
  if (typeof v.capturedAt !== 'number' || !Number.isFinite(v.capturedAt)) return null;
  return v as StoredRouterBackup;
}

/** The whole local map; {} when absent, unreadable or not an object. */
export function readAllRouterBackups(): Record<string, unknown> {
  const parsed = parseJson(getItem(BACKUPS_KEY));
  return isPlainObject(parsed) ? parsed : {};
}

/** The router's stored record, or null (none, or not a readable version 1 record). */
export function readRouterBackup(deviceId: string): StoredRouterBackup | null {
  if (!deviceId) return null;
  const map = readAllRouterBackups();
  return Object.hasOwn(map, deviceId) ? asRouterBackup(map[deviceId]) : null;
}

/** Stores `record` under its device id, leaving the other routers' records as they are. */
export function writeRouterBackup(record: StoredRouterBackup): void {
  const map = readAllRouterBackups();
  map[record.deviceId] = record;
  setItem(BACKUPS_KEY, JSON.stringify(map));
}

/** POSTs the record for `vid`; false without a vid or a token, or on any failure. */
export async function pushRouterBackup(
  vid: string,
  record: StoredRouterBackup,
  options: CloudOptions = {},
): Promise<boolean> {
  if (!vid || !asRouterBackup(record)) return false;
  const result = await cloudCall({
    ...options,
    method: 'POST',
    path: '/api/routerbackup',
    body: { vid, deviceId: record.deviceId, backup: JSON.stringify(record) },
  });
  return result?.ok === true;
}

/**
 * Applies the vehicle's cloud backups that are newer than this computer's; how many were saved
 * (0 on any failure). A text that does not read as a version 1 record is skipped.
 */
export async function syncRouterBackups(vid: string, options: CloudOptions = {}): Promise<number> {
  if (!vid) return 0;
  const result = await cloudCall<{ backups?: unknown }>({
    ...options,
    method: 'GET',
    path: '/api/routerbackup',
    query: { vid },
  });
  const backups = result?.ok ? result.json?.backups : undefined;
  if (!isPlainObject(backups)) return 0;
  let saved = 0;
  for (const text of Object.values(backups)) {
    const record = typeof text === 'string' ? asRouterBackup(parseJson(text)) : null;
    if (!record) continue;
    const local = readRouterBackup(record.deviceId);
    if (local && local.capturedAt >= record.capturedAt) continue;
    writeRouterBackup(record);
    saved += 1;
  }
  return saved;
}

/** The ids of the `network_device` records in `vid`'s device list. */
function routerIdsOf(vid: string): Set<string> {
  let list: unknown;
  if (vid === activeVehicleId()) {
    list = parseJson(getItem('lt_devices'));
  } else {
    const vehicles = parseJson(getItem('lt_vehicles'));
    const entry = isPlainObject(vehicles) ? vehicles[vid] : undefined;
    const stored =
      isPlainObject(entry) && isPlainObject(entry.config) ? entry.config.lt_devices : undefined;
    list = typeof stored === 'string' ? parseJson(stored) : stored;
  }
  const ids = new Set<string>();
  if (!Array.isArray(list)) return ids;
  for (const d of list) {
    if (isPlainObject(d) && d.type === 'network_device' && isNonEmptyText(d.id)) ids.add(d.id);
  }
  return ids;
}

/**
 * Pushes, one after another, the local backups of the routers in `vid`'s own device list; how
 * many the cloud took. Another vehicle's routers are never sent: their backups hold that
 * vehicle's secrets, which this vehicle's members must not receive.
 */
export async function pushAllRouterBackups(
  vid: string,
  options: CloudOptions = {},
): Promise<number> {
  if (!vid) return 0;
  const routers = routerIdsOf(vid);
  let pushed = 0;
  for (const value of Object.values(readAllRouterBackups())) {
    const record = asRouterBackup(value);
    if (!record || !routers.has(record.deviceId)) continue;
    if (await pushRouterBackup(vid, record, options)) pushed += 1;
  }
  return pushed;
}
