// The vehicle store: every vehicle's values in `lt_vehicles`, the active vehicle's in the flat
// profile keys, and the active vehicle's device list `lt_devices`.
//
// Every change of the active vehicle goes through `setActiveVehicle`, which tells the
// listeners of `onActiveVehicleChange` while the flat keys still hold the outgoing vehicle,
// and drops the secrets that belong to that vehicle (the webhook secret, the Device Password
// cache). Dispatches caused by a change of vehicle are flagged, so the cloud sync does not push
// them as local edits.
import {
  DEMO_VEHICLE_ID,
  LOCAL_ONLY_KEYS,
  VEHICLE_DEFAULT_CONFIG,
  VEHICLE_KEYS,
  type VehicleKey,
} from './configSync';
import { getItem, removeItem, setItem } from './profileStorage';
import { randomId, randomPick, shuffle } from './secureRandom';
import {
  cacheDevicePassword,
  clearDevicePasswordCacheIfNot,
  storeDevicePassword,
} from './vehicleSecretsClient';
import { dispatchSettingsUpdated } from './windowEvents';

export { DEMO_VEHICLE_ID };

const ACTIVE_KEY = 'lt_active_vehicle_id';
const VEHICLES_KEY = 'lt_vehicles';
const DELETED_KEY = 'lt_deleted_vehicles';
const DEVICES_KEY = 'lt_devices';
const WEBHOOK_SECRET_KEY = 'sh_webhook_secret';

/** One vehicle's local entry; `config` holds its vehicle-key values (cloud entries may hold more). */
export interface VehicleEntry {
  id: string;
  config: Record<string, unknown>;
  [field: string]: unknown;
}

export type VehiclesMap = Record<string, VehicleEntry>;

export type DeviceType =
  'linktap_valve' | 'shelly_sensor' | 'gps_source' | 'network_device' | 'camera';

/** One item of `lt_devices`. Fields beyond these belong to the device's feature. */
export interface DeviceRecord {
  id: string;
  type?: DeviceType | string;
  role?: string;
  name?: string;
  /** Only false disables the device. */
  enabled?: boolean;
  hubRole?: boolean;
  [field: string]: unknown;
}

// --- reading and writing the store ---------------------------------------------------------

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

/** The `lt_vehicles` object; {} when absent or unreadable. */
export function getVehiclesMap(): VehiclesMap {
  const parsed = parseJson(getItem(VEHICLES_KEY));
  return isPlainObject(parsed) ? (parsed as VehiclesMap) : {};
}

export function saveVehiclesMap(map: VehiclesMap): void {
  setItem(VEHICLES_KEY, JSON.stringify(map));
}

/** The active vehicle's id, or "". */
export function getActiveVehicleId(): string {
  return getItem(ACTIVE_KEY) ?? '';
}

/** A vehicle is active and its entry exists. */
export function hasActiveVehicle(): boolean {
  const vid = getActiveVehicleId();
  return vid !== '' && Object.hasOwn(getVehiclesMap(), vid);
}

/** Vehicles deleted on this computer; [] when absent or unreadable. */
export function getDeletedVehicleIds(): string[] {
  const parsed = parseJson(getItem(DELETED_KEY));
  return Array.isArray(parsed) ? parsed.filter((v): v is string => typeof v === 'string') : [];
}

function markDeleted(vid: string): void {
  const ids = getDeletedVehicleIds();
  if (!ids.includes(vid)) setItem(DELETED_KEY, JSON.stringify([...ids, vid]));
}

/** `map` without the entries of `vids`, in its order. */
function without(map: VehiclesMap, vids: readonly string[]): VehiclesMap {
  return Object.fromEntries(Object.entries(map).filter(([vid]) => !vids.includes(vid)));
}

function unmarkDeleted(vid: string): void {
  const ids = getDeletedVehicleIds();
  if (ids.includes(vid)) setItem(DELETED_KEY, JSON.stringify(ids.filter((id) => id !== vid)));
}

// --- vehicles created since the page loaded ------------------------------------------------

let sessionCreated = new Set<string>();

export function markSessionCreated(vid: string): void {
  sessionCreated.add(vid);
}

export function wasCreatedThisSession(vid: string): boolean {
  return sessionCreated.has(vid);
}

export function getSessionCreatedIds(): Set<string> {
  return new Set(sessionCreated);
}

// --- changes of the active vehicle ---------------------------------------------------------

/** Runs with the outgoing and incoming vehicle ids while the flat keys still hold the outgoing one. */
export type ActiveVehicleListener = (outgoing: string | null, incoming: string | null) => void;

let listeners: ActiveVehicleListener[] = [];

/** Calls `listener` before every change of the active vehicle; returns the unsubscribe function. */
export function onActiveVehicleChange(listener: ActiveVehicleListener): () => void {
  listeners = [...listeners, listener];
  return () => {
    listeners = listeners.filter((l) => l !== listener);
  };
}

/** Forgets the created-since-load set and the listeners, as a page load does (for tests). */
export function resetVehicleSession(): void {
  sessionCreated = new Set();
  listeners = [];
}

/** A profile value as text; undefined when absent. */
function configText(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return JSON.stringify(value);
}

function configOf(entry: VehicleEntry | undefined): Record<string, unknown> {
  return entry && isPlainObject(entry.config) ? entry.config : {};
}

/** Every vehicle key's current flat value, absent or empty giving the default. */
function flatVehicleConfig(): Record<VehicleKey, string> {
  const out = {} as Record<VehicleKey, string>;
  for (const key of VEHICLE_KEYS) {
    const v = getItem(key);
    out[key] = v === null || v === '' ? VEHICLE_DEFAULT_CONFIG[key] : v;
  }
  return out;
}

function loadFlatKeys(config: Record<string, unknown>): void {
  for (const key of VEHICLE_KEYS) {
    const v = configText(config[key]);
    setItem(key, v === undefined || v === '' ? VEHICLE_DEFAULT_CONFIG[key] : v);
  }
}

/** Removes the flat values of a vehicle that is gone; the computer's own settings stay. */
function clearFlatKeys(): void {
  for (const key of VEHICLE_KEYS) {
    if (!LOCAL_ONLY_KEYS.includes(key)) removeItem(key);
  }
}

/**
 * The one path by which the active vehicle changes. `loadFlat` swaps the flat keys; it runs
 * after the listeners, so they see the outgoing vehicle's values.
 */
function setActiveVehicle(vid: string | null, loadFlat?: () => void): void {
  const outgoing = getActiveVehicleId() || null;
  if (outgoing !== vid) {
    for (const listener of listeners) {
      try {
        listener(outgoing, vid);
      } catch (e) {
        // A failing listener must not leave the store half switched.
        console.error(e);
      }
    }
  }
  loadFlat?.();
  if (vid === null) removeItem(ACTIVE_KEY);
  else setItem(ACTIVE_KEY, vid);
  removeItem(WEBHOOK_SECRET_KEY);
  clearDevicePasswordCacheIfNot(vid ?? '');
}

/** Makes the first vehicle of `map` active, or, with none left, leaves no vehicle active. */
function activateFirstOrNone(map: VehiclesMap): void {
  const first = Object.keys(map)[0];
  if (first !== undefined) {
    setActiveVehicle(first, () => loadFlatKeys(configOf(map[first])));
    return;
  }
  // The flat keys would otherwise carry the removed vehicle's data into the next vehicle.
  setActiveVehicle(null, clearFlatKeys);
  removeItem('sh_local_password');
  removeItem('sh_local_password_vid');
}

/** Copies the flat values into the active vehicle's entry (created when missing). No event. */
export function syncRootToActiveVehicle(): void {
  const vid = getActiveVehicleId();
  if (!vid) return;
  const map = getVehiclesMap();
  const entry = map[vid] ?? { id: vid, config: {} };
  entry.config = { ...configOf(entry), ...flatVehicleConfig() };
  map[vid] = entry;
  saveVehiclesMap(map);
}

/** Makes `vid` the active vehicle, keeping the outgoing vehicle's latest values. */
export function switchVehicle(vid: string): void {
  const map = getVehiclesMap();
  if (!Object.hasOwn(map, vid)) throw new Error('Vehicle not found');
  setActiveVehicle(vid, () => {
    syncRootToActiveVehicle();
    loadFlatKeys(configOf(getVehiclesMap()[vid]));
  });
  dispatchSettingsUpdated({ syncingCloud: true });
}

/** Generates the new vehicle's Device Password and stores it; nothing here can fail the caller. */
function provisionDevicePassword(vid: string, cacheLocally: boolean): void {
  try {
    const password = generateShellyPassword();
    if (cacheLocally) cacheDevicePassword(vid, password);
    void storeDevicePassword(vid, password).catch(() => undefined);
  } catch {
    // The vehicle exists without a stored password; it can be set later.
  }
}

/** Creates a vehicle from the current flat values (adopting the profile) and makes it active. */
export function createLocalVehicle(name = 'My First Vehicle', type = ''): string {
  const vid = generateVehicleId();
  setActiveVehicle(vid, () => {
    // An outgoing vehicle keeps its latest values, as on a switch.
    if (hasActiveVehicle()) syncRootToActiveVehicle();
    setItem('lt_vessel_name', name);
    setItem('lt_vehicle_type', type);
    const config: Record<string, unknown> = {
      ...flatVehicleConfig(),
      lt_vessel_name: name,
      lt_vehicle_type: type,
    };
    // Cached before the vehicle becomes active, so the switch keeps it.
    provisionDevicePassword(vid, true);
    const map = getVehiclesMap();
    map[vid] = { id: vid, config };
    saveVehiclesMap(map);
  });
  markSessionCreated(vid);
  dispatchSettingsUpdated({ syncingCloud: true });
  return vid;
}

/** Adds a vehicle with the default values; the caller switches to it. */
export function addNewVehicle(name = 'New Vehicle', type = ''): string {
  const vid = generateVehicleId();
  const config: Record<string, unknown> = {
    ...VEHICLE_DEFAULT_CONFIG,
    lt_vessel_name: name,
    lt_vehicle_type: type,
  };
  provisionDevicePassword(vid, false);
  const map = getVehiclesMap();
  map[vid] = { id: vid, config };
  saveVehiclesMap(map);
  markSessionCreated(vid);
  return vid;
}

/** Deletes a vehicle on this computer; the first remaining one takes over when it was active. */
export function deleteVehicle(vid: string): void {
  const all = getVehiclesMap();
  if (Object.keys(all).length <= 1) throw new Error('Cannot delete the last vehicle.');
  const map = without(all, [vid]);
  saveVehiclesMap(map);
  markDeleted(vid);
  if (getActiveVehicleId() === vid) {
    activateFirstOrNone(map);
    dispatchSettingsUpdated({ syncingCloud: true });
  }
}

/** Adds the demo vehicle when missing and makes it active; its values come with its document. */
export function addDemoVehicle(): string {
  const map = getVehiclesMap();
  if (!Object.hasOwn(map, DEMO_VEHICLE_ID)) {
    map[DEMO_VEHICLE_ID] = { id: DEMO_VEHICLE_ID, config: { lt_vessel_name: 'Demo Vehicle' } };
    saveVehiclesMap(map);
  }
  unmarkDeleted(DEMO_VEHICLE_ID);
  setActiveVehicle(DEMO_VEHICLE_ID, () => {
    // An outgoing vehicle keeps its latest values; the flat keys themselves stay.
    if (getActiveVehicleId() !== DEMO_VEHICLE_ID && hasActiveVehicle()) syncRootToActiveVehicle();
  });
  dispatchSettingsUpdated({ syncingCloud: true });
  return DEMO_VEHICLE_ID;
}

/** Removes the demo vehicle; when it was active the first remaining vehicle (or none) follows. */
export function removeDemoVehicle(): void {
  const all = getVehiclesMap();
  if (!Object.hasOwn(all, DEMO_VEHICLE_ID)) return;
  const map = without(all, [DEMO_VEHICLE_ID]);
  saveVehiclesMap(map);
  markDeleted(DEMO_VEHICLE_ID);
  if (getActiveVehicleId() === DEMO_VEHICLE_ID) activateFirstOrNone(map);
  dispatchSettingsUpdated({ syncingCloud: true });
}

/**
 * Removes vehicles that are no longer this user's (the cloud sync decides which). They are not
 * marked deleted. When the active one goes, the first remaining vehicle (or none) follows.
 * Returns the ids removed.
 */
export function pruneVehicles(vids: readonly string[]): string[] {
  const all = getVehiclesMap();
  const removed = vids.filter((vid) => Object.hasOwn(all, vid));
  if (removed.length === 0) return [];
  const map = without(all, removed);
  saveVehiclesMap(map);
  // Without its entry the outgoing vehicle has nothing to keep.
  if (removed.includes(getActiveVehicleId())) activateFirstOrNone(map);
  dispatchSettingsUpdated({ syncingCloud: true });
  return removed;
}

// --- ids and generated passwords -----------------------------------------------------------

export function generateVehicleId(): string {
  return `v_${randomId(9)}`;
}

export const DEVICE_ID_PREFIXES = Object.freeze([
  'tqm_sh_',
  'tqm_lt_',
  'tqm_gps_',
  'tqm_cam_',
] as const);
export type DeviceIdPrefix = (typeof DEVICE_ID_PREFIXES)[number];

/** A new id for a Shelly device, valve, position source or camera. */
export function newDeviceId(prefix: DeviceIdPrefix): string {
  if (!DEVICE_ID_PREFIXES.includes(prefix)) throw new Error(`Unknown device id prefix: ${prefix}`);
  return `${prefix}${randomId(9)}`;
}

/**
 * A router's id: the hex digits of its MAC, lower-cased, when exactly 12 remain (so any
 * separator a router writes is dropped), else 9 random characters.
 */
export function routerDeviceId(mac?: string | null): string {
  const digits = (mac ?? '').toLowerCase().replace(/[^0-9a-f]/g, '');
  return `tqm_net_${digits.length === 12 ? digits : randomId(9)}`;
}

/** An enabled device that is a hub (by its flag or its id). */
export function isHubDevice(record: Readonly<Partial<DeviceRecord>> | null | undefined): boolean {
  if (!record || record.enabled === false) return false;
  return record.hubRole === true || (typeof record.id === 'string' && record.id.startsWith('hub_'));
}

const PASSWORD_UPPER = 'ABCDEFGHJKLMNPQRSTUVWXYZ';
const PASSWORD_LOWER = 'abcdefghijkmnpqrstuvwxyz';
const PASSWORD_DIGITS = '23456789';

/** Eight characters: at least two capitals, three small letters and two digits, shuffled. */
export function generateShellyPassword(): string {
  const chars = [
    randomPick(PASSWORD_UPPER),
    randomPick(PASSWORD_UPPER),
    randomPick(PASSWORD_LOWER),
    randomPick(PASSWORD_LOWER),
    randomPick(PASSWORD_LOWER),
    randomPick(PASSWORD_DIGITS),
    randomPick(PASSWORD_DIGITS),
    randomPick(PASSWORD_UPPER + PASSWORD_LOWER + PASSWORD_DIGITS),
  ];
  return shuffle(chars).join('');
}

// --- devices of the active vehicle ---------------------------------------------------------

/** The device list; [] when absent or unreadable. */
export function getDevices(): DeviceRecord[] {
  const parsed = parseJson(getItem(DEVICES_KEY));
  return Array.isArray(parsed) ? (parsed.filter(isPlainObject) as DeviceRecord[]) : [];
}

/** Stores the list; a local edit, so the dispatch is not flagged and the change is pushed. */
export function saveDevices(devices: readonly DeviceRecord[]): void {
  setItem(DEVICES_KEY, JSON.stringify(devices));
  dispatchSettingsUpdated({ syncingCloud: false });
}

export function addDevice(record: DeviceRecord): void {
  saveDevices([...getDevices(), record]);
}

/** Shallow-merges `patch` into the record with `id`; nothing happens when there is none. */
export function updateDevice(id: string, patch: Readonly<Partial<DeviceRecord>>): void {
  const devices = getDevices();
  const index = devices.findIndex((d) => d.id === id);
  if (index < 0) return;
  devices[index] = { ...devices[index], ...patch } as DeviceRecord;
  saveDevices(devices);
}

export function removeDevice(id: string): void {
  saveDevices(getDevices().filter((d) => d.id !== id));
}
