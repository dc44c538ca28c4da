// The local profile's vocabulary: the vehicle keys and their defaults, the keys that stay on
// this computer or that only privileged members push, the threshold migration, roles and
// permissions, notification sync, and the conversions between the profile and a vehicle
// document. Every value is a string; an absent key reads as its default.
import { DEFAULT_WORKER_URL } from '../bridge/workerBase';
import { getItem, removeItem, setItem } from './profileStorage';
import { dispatchSettingsUpdated } from './windowEvents';

export { DEFAULT_WORKER_URL };

export const VEHICLE_DEFAULT_CONFIG = Object.freeze({
  lt_gateway_ip: '',
  lt_gateway_id: '',
  lt_unit: 'imperial',
  lt_temp_unit: '',
  lt_tz: '',
  lt_batt_type: 'flooded',
  lt_batt_system_v: '12',
  lt_batt_low_v: '12.2',
  lt_batt_crit_v: '11.8',
  lt_batt_normal_v: '12.6',
  lt_batt_charge_v: '13.6',
  lt_batt_over_v: '15.0',
  lt_shore_crit_low_v: '104',
  lt_shore_low_v: '114',
  lt_shore_normal_v: '120',
  lt_shore_high_v: '126',
  lt_shore_crit_high_v: '132',
  lt_vessel_name: 'New Vehicle',
  lt_vehicle_type: '',
  sh_notify_endpoints: '',
  sh_offline_hub_mins: '',
  sh_offline_device_mins: '',
  sh_api_tokens: '',
  lt_vehicle_location: '',
  lt_anchor_watch: '',
  lt_security_zone: '',
  lt_presence_mode: '',
  lt_trip_route: '',
  lt_trip_library: '',
  lt_planner_settings: '',
  lt_devices: '[]',
} as const);

export type VehicleKey = keyof typeof VEHICLE_DEFAULT_CONFIG;
export type VehicleConfig = Record<VehicleKey, string>;

export const VEHICLE_KEYS = Object.freeze(Object.keys(VEHICLE_DEFAULT_CONFIG) as VehicleKey[]);

/** Keys that survive the data-owner wipe. */
export const LOCAL_ONLY_KEYS: readonly string[] = Object.freeze([
  'lt_sync_cloud',
  'lt_notif_sync',
  'lt_unit',
  'lt_temp_unit',
  'lt_tz',
  'lt_is_cloud_polling',
  'lt_is_local_polling',
  'lt_alert_offline',
  'lt_notif_enabled',
  'lt_alarm_sound',
  'lt_alarm_vol',
  'lt_alarm_repeat',
  'lt_event_sim',
  'lt_unconfirmed_signup',
]);

/** Vehicle keys that a member without `change_settings` never pushes. */
export const RESTRICTED_VEHICLE_KEYS: readonly VehicleKey[] = Object.freeze([
  'sh_notify_endpoints',
  'sh_api_tokens',
  'lt_anchor_watch',
  'lt_security_zone',
  'lt_devices',
] as VehicleKey[]);

export function isRestrictedVehicleKey(key: string): boolean {
  return (RESTRICTED_VEHICLE_KEYS as readonly string[]).includes(key);
}

/** The notification keys that notification sync can keep local. */
export const NOTIF_SYNC_KEYS: readonly VehicleKey[] = Object.freeze([
  'sh_notify_endpoints',
  'sh_offline_hub_mins',
  'sh_offline_device_mins',
] as VehicleKey[]);

function isNotifKey(key: string): boolean {
  return (NOTIF_SYNC_KEYS as readonly string[]).includes(key);
}

export interface ThresholdMigration {
  key: VehicleKey;
  old: string;
  new: string;
}

/** A stored value equal to an old default becomes the new default; any other value stays. */
export const THRESHOLD_MIGRATIONS: readonly ThresholdMigration[] = Object.freeze([
  { key: 'lt_batt_low_v', old: '11.9', new: '12.2' },
  { key: 'lt_batt_crit_v', old: '11.5', new: '11.8' },
  { key: 'lt_batt_charge_v', old: '13.2', new: '13.6' },
  { key: 'lt_batt_over_v', old: '15.5', new: '15.0' },
  { key: 'lt_shore_crit_low_v', old: '95', new: '104' },
  { key: 'lt_shore_low_v', old: '100', new: '114' },
  { key: 'lt_shore_high_v', old: '128', new: '126' },
  { key: 'lt_shore_crit_high_v', old: '135', new: '132' },
] as ThresholdMigration[]);

export const THRESHOLDS_MIGRATED_KEY = 'lt_thresholds_migrated_v2';
export const DEMO_VEHICLE_ID = 'demo-vehicle';

// --- roles ---------------------------------------------------------------------------------

export type Role = 'monitor_quiet' | 'monitor' | 'control' | 'admin' | 'coowner';

export type Permission =
  | 'view'
  | 'receive_alerts'
  | 'control_devices'
  | 'change_settings'
  | 'remove_device'
  | 'add_device'
  | 'add_friend'
  | 'manage_members'
  | 'view_secrets'
  | 'change_secrets'
  | 'change_router_lan'
  | 'change_wifi_ssid'
  | 'transfer_ownership';

export interface RoleState {
  role: string | null | undefined;
  isOwner: boolean;
}

/** The member roles in rising order. */
const ROLES: readonly Role[] = ['monitor_quiet', 'monitor', 'control', 'admin', 'coowner'];

// What each role adds to the one below it.
const ROLE_ADDS: Record<Role, readonly Permission[]> = {
  monitor_quiet: ['view'],
  monitor: ['receive_alerts'],
  control: ['control_devices'],
  admin: ['change_settings', 'remove_device'],
  coowner: [
    'add_device',
    'add_friend',
    'manage_members',
    'view_secrets',
    'change_secrets',
    'change_router_lan',
    'change_wifi_ssid',
  ],
};

const ROLE_PERMISSIONS: Record<Role, ReadonlySet<Permission>> = (() => {
  const out = {} as Record<Role, ReadonlySet<Permission>>;
  const acc: Permission[] = [];
  for (const role of ROLES) {
    acc.push(...ROLE_ADDS[role]);
    out[role] = new Set(acc);
  }
  return out;
})();

/** The order in which missing permissions are listed. */
export const PERMISSION_ORDER: readonly Permission[] = Object.freeze([
  'transfer_ownership',
  'manage_members',
  'add_friend',
  'add_device',
  'remove_device',
  'view_secrets',
  'change_secrets',
  'change_router_lan',
  'change_wifi_ssid',
  'change_settings',
  'control_devices',
  'view',
] as Permission[]);

export const ROLE_LABELS: Readonly<Record<Role, string>> = Object.freeze({
  monitor_quiet: 'Monitor, no notifications',
  monitor: 'Monitor only',
  control: 'Monitor & Control',
  admin: 'Limited Admin',
  coowner: 'Co-owner',
});

export interface RoleOption {
  value: Role;
  label: string;
  description: string;
}

export const ROLE_OPTIONS: readonly RoleOption[] = Object.freeze([
  {
    value: 'coowner',
    label: 'Co-owner',
    description: 'Everything you can do, except transferring the vehicle to someone else.',
  },
  {
    value: 'admin',
    label: 'Limited Admin',
    description:
      'Operate everything and change settings, but cannot add devices or friends, see passwords, or change the router’s network.',
  },
  {
    value: 'control',
    label: 'Monitor & Control devices',
    description: 'View status and operate valves and relays.',
  },
  { value: 'monitor', label: 'Monitor devices', description: 'View status only — no control.' },
  {
    value: 'monitor_quiet',
    label: 'Monitor, no notifications',
    description:
      'View status only, and never receives alerts — for someone watching the boat who shouldn’t be woken by it.',
  },
] as RoleOption[]);

/** One of the five role names, or null for anything else. */
export function normalizeRole(value: unknown): Role | null {
  return typeof value === 'string' && (ROLES as readonly string[]).includes(value)
    ? (value as Role)
    : null;
}

/** The owner holds every permission; `transfer_ownership` is the owner's alone. */
export function hasPermission({ role, isOwner }: RoleState, permission: Permission): boolean {
  if (isOwner) return true;
  const r = normalizeRole(role);
  if (permission === 'transfer_ownership' || r === null) return false;
  return ROLE_PERMISSIONS[r].has(permission);
}

export function isFullAdmin({ role, isOwner }: RoleState): boolean {
  return isOwner || normalizeRole(role) === 'coowner';
}

/** What `role` lacks, in the fixed permission order. */
export function missingPermissions(role: string | null | undefined): Permission[] {
  const r = normalizeRole(role);
  return PERMISSION_ORDER.filter((p) => r === null || !ROLE_PERMISSIONS[r].has(p));
}

/** My role on the active vehicle, from `lt_my_role` (`coowner` when unset) and `lt_is_owner`. */
export function readMyRole(): { role: Role; isOwner: boolean } {
  try {
    return {
      role: normalizeRole(getItem('lt_my_role')) ?? 'coowner',
      isOwner: getItem('lt_is_owner') === '1',
    };
  } catch {
    return { role: 'coowner', isOwner: false };
  }
}

// --- profile and vehicle documents ---------------------------------------------------------

type Doc = Readonly<Record<string, unknown>>;

/** A document value as profile text; undefined when the document lacks it. */
function docText(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return JSON.stringify(value);
}

function activeVehicleId(): string {
  return getItem('lt_active_vehicle_id') ?? '';
}

/** What this computer pushes for the active vehicle. */
export function getLocalVehicleConfig(): Partial<VehicleConfig> {
  const notifLocal = !isNotifSyncEnabled();
  const privileged = hasPermission(readMyRole(), 'change_settings');
  const out: Partial<VehicleConfig> = {};
  for (const key of VEHICLE_KEYS) {
    if (notifLocal && isNotifKey(key)) continue;
    if (!privileged && isRestrictedVehicleKey(key)) continue;
    out[key] = getItem(key) ?? VEHICLE_DEFAULT_CONFIG[key];
  }
  return out;
}

interface VehicleEntry {
  id?: string;
  config?: Record<string, unknown>;
  [field: string]: unknown;
}

function readVehicles(): Record<string, VehicleEntry> | null {
  const parsed: unknown = JSON.parse(getItem('lt_vehicles') ?? 'null');
  return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)
    ? (parsed as Record<string, VehicleEntry>)
    : null;
}

/** Every vehicle key's current value, absent or empty giving the default. */
function currentVehicleConfig(): VehicleConfig {
  const out = {} as VehicleConfig;
  for (const key of VEHICLE_KEYS) {
    const v = getItem(key);
    out[key] = v === null || v === '' ? VEHICLE_DEFAULT_CONFIG[key] : v;
  }
  return out;
}

/**
 * Writes a vehicle document's values into the flat keys and the active vehicle's `lt_vehicles`
 * entry, then dispatches settings_updated, flagged as cloud data so it is not pushed back.
 */
export function applyCloudVehicleConfig(doc: Doc): void {
  const vid = activeVehicleId();
  const notifLocal = !isNotifSyncEnabled();
  if (notifLocal) parkNotifShadow(vid, doc);
  const holdNotif = notifLocal || isNotifPushPending(vid);
  const isDemo = vid === DEMO_VEHICLE_ID;
  for (const key of VEHICLE_KEYS) {
    const notif = isNotifKey(key);
    if (notif && holdNotif) continue;
    const value = docText(doc[key]);
    if (value === undefined && getItem(key) !== null && (isDemo || notif)) continue;
    // A key the document lacks resets to its default.
    setItem(key, value ?? VEHICLE_DEFAULT_CONFIG[key]);
  }
  migrateFlatThresholds();
  try {
    const vehicles = readVehicles();
    const entry = vehicles?.[vid];
    if (vehicles && entry && typeof entry === 'object') {
      entry.config = currentVehicleConfig();
      setItem('lt_vehicles', JSON.stringify(vehicles));
    }
  } catch {
    // An unreadable vehicle map is left as it is.
  }
  dispatchSettingsUpdated({ syncingCloud: true });
}

/** True when some local value has a document value (not undefined) that is not the same text. */
export function cloudConfigDiffers(local: Readonly<Record<string, string>>, cloud: Doc): boolean {
  return Object.keys(local).some((key) => cloud[key] !== undefined && cloud[key] !== local[key]);
}

function isAllDefault(exempt: readonly VehicleKey[]): boolean {
  return VEHICLE_KEYS.every((key) => {
    if (exempt.includes(key)) return true;
    const v = getItem(key);
    return v === null || v === VEHICLE_DEFAULT_CONFIG[key];
  });
}

/** Every vehicle key is absent or equal to its default. */
export function isLocalVehicleConfigDefault(): boolean {
  return isAllDefault([]);
}

/** The same test with the vehicle's name exempt. */
export function isLocalProfileFresh(): boolean {
  return isAllDefault(['lt_vessel_name']);
}

// --- threshold migration -------------------------------------------------------------------

function migrateConfig(
  read: (key: string) => string | null | undefined,
  write: (key: string, v: string) => void,
): boolean {
  let changed = false;
  for (const m of THRESHOLD_MIGRATIONS) {
    if (read(m.key) === m.old) {
      write(m.key, m.new);
      changed = true;
    }
  }
  return changed;
}

/** Applies the threshold migration to the flat keys; true when a value changed. */
export function migrateFlatThresholds(): boolean {
  try {
    return migrateConfig(getItem, setItem);
  } catch {
    return false;
  }
}

/** Once per profile: migrates the flat keys and every vehicle's stored config. */
export function migrateAllVehiclesThresholds(): void {
  try {
    if (getItem(THRESHOLDS_MIGRATED_KEY) === 'true') return;
    let changed = migrateFlatThresholds();
    try {
      const vehicles = readVehicles();
      let mapChanged = false;
      for (const entry of Object.values(vehicles ?? {})) {
        const config = entry?.config;
        if (typeof config !== 'object' || config === null) continue;
        if (
          migrateConfig(
            (k) => (typeof config[k] === 'string' ? (config[k] as string) : undefined),
            (k, v) => {
              config[k] = v;
            },
          )
        ) {
          mapChanged = true;
        }
      }
      if (vehicles && mapChanged) {
        setItem('lt_vehicles', JSON.stringify(vehicles));
        changed = true;
      }
    } catch {
      // An unreadable vehicle map is left as it is.
    }
    setItem(THRESHOLDS_MIGRATED_KEY, 'true');
    if (changed) dispatchSettingsUpdated();
  } catch {
    // Storage refused; the migration runs again next time.
  }
}

// --- notification sync ---------------------------------------------------------------------

type NotifValues = Partial<Record<VehicleKey, string>>;

function readJson<T>(key: string, isValid: (v: unknown) => v is T, empty: () => T): T {
  try {
    const parsed: unknown = JSON.parse(getItem(key) ?? 'null');
    return isValid(parsed) ? parsed : empty();
  } catch {
    return empty();
  }
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function isStringList(v: unknown): v is string[] {
  return Array.isArray(v) && v.every((x) => typeof x === 'string');
}

function ignoreErrors(fn: () => void): void {
  try {
    fn();
  } catch {
    // Storage write errors of notification sync are ignored.
  }
}

function readShadow(): Record<string, unknown> {
  return readJson('lt_notif_shadow', isObject, () => ({}));
}

function readPending(): string[] {
  return readJson('lt_notif_push_pending', isStringList, () => []);
}

/** Any value but "false" lets the notification keys follow the vehicle document. */
export function isNotifSyncEnabled(): boolean {
  return getItem('lt_notif_sync') !== 'false';
}

export function setNotifSyncEnabled(on: boolean): void {
  ignoreErrors(() => setItem('lt_notif_sync', on ? 'true' : 'false'));
}

/** The three notification keys' local values ("" when absent). */
export function getLocalNotifValues(): Record<string, string> {
  const out: Record<string, string> = {};
  for (const key of NOTIF_SYNC_KEYS) out[key] = getItem(key) ?? '';
  return out;
}

/** Parks the document's notification values under `vid`; true when any were present. */
export function parkNotifShadow(vid: string, doc: Doc): boolean {
  const parked: NotifValues = {};
  for (const key of NOTIF_SYNC_KEYS) {
    const v = docText(doc[key]);
    if (v !== undefined) parked[key] = v;
  }
  const any = Object.keys(parked).length > 0;
  ignoreErrors(() => {
    const shadow = readShadow();
    if (any) shadow[vid] = parked;
    else Reflect.deleteProperty(shadow, vid);
    if (Object.keys(shadow).length > 0) setItem('lt_notif_shadow', JSON.stringify(shadow));
    else removeItem('lt_notif_shadow');
  });
  return any;
}

/** The parked cloud values of `vid`, or null. */
export function getNotifShadow(vid: string): Record<string, string> | null {
  const entry = readShadow()[vid];
  if (!isObject(entry)) return null;
  const out: Record<string, string> = {};
  for (const key of NOTIF_SYNC_KEYS) {
    if (typeof entry[key] === 'string') out[key] = entry[key];
  }
  return out;
}

function shadowDifferences(vid: string): [VehicleKey, string][] {
  const shadow = getNotifShadow(vid) ?? {};
  const local = getLocalNotifValues();
  return NOTIF_SYNC_KEYS.filter((k) => shadow[k] !== undefined && shadow[k] !== local[k]).map(
    (k) => [k, shadow[k] as string],
  );
}

/** True when a parked value differs from the local one. */
export function notifShadowDiffers(vid: string): boolean {
  return shadowDifferences(vid).length > 0;
}

/** Copies each differing parked value into its flat key; true when anything changed. */
export function applyNotifShadow(vid: string): boolean {
  const diffs = shadowDifferences(vid);
  for (const [key, value] of diffs) ignoreErrors(() => setItem(key, value));
  return diffs.length > 0;
}

export function addNotifPushPending(vids: readonly string[]): void {
  const list = readPending();
  for (const vid of vids) {
    if (vid && !list.includes(vid)) list.push(vid);
  }
  if (list.length > 0) ignoreErrors(() => setItem('lt_notif_push_pending', JSON.stringify(list)));
}

export function isNotifPushPending(vid: string): boolean {
  return readPending().includes(vid);
}

export function removeNotifPushPending(vid: string): void {
  const list = readPending().filter((v) => v !== vid);
  ignoreErrors(() => {
    if (list.length > 0) setItem('lt_notif_push_pending', JSON.stringify(list));
    else removeItem('lt_notif_push_pending');
  });
}

export function clearNotifPushPending(): void {
  ignoreErrors(() => removeItem('lt_notif_push_pending'));
}

export function clearNotifShadow(): void {
  ignoreErrors(() => removeItem('lt_notif_shadow'));
}
