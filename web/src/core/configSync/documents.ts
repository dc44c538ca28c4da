// The conversions between the local profile and a vehicle document.
import { getItem, setItem } from '../profileStorage';
import { dispatchSettingsUpdated } from '../windowEvents';
import {
  DEMO_VEHICLE_ID,
  isNotifKey,
  isRestrictedVehicleKey,
  VEHICLE_DEFAULT_CONFIG,
  VEHICLE_KEYS,
  type VehicleConfig,
  type VehicleKey,
} from './keys';
import { migrateFlatThresholds } from './migrations';
import { isNotifPushPending, isNotifSyncEnabled, parkNotifShadow } from './notifications';
import { hasPermission, readMyRole } from './roles';
import { docText, readVehicles, type Doc } from './stored';

function activeVehicleId(): string {
  return getItem('lt_active_vehicle_id') ?? '';
}

/**
 * What this computer pushes for the active vehicle. The notification keys are not among them:
 * the list holds every member's own destinations, so the notification sync sends them merged.
 */
export function getLocalVehicleConfig(): Partial<VehicleConfig> {
  const privileged = hasPermission(readMyRole(), 'change_settings');
  const out: Partial<VehicleConfig> = {};
  for (const key of VEHICLE_KEYS) {
    if (isNotifKey(key)) continue;
    if (!privileged && isRestrictedVehicleKey(key)) continue;
    out[key] = getItem(key) ?? VEHICLE_DEFAULT_CONFIG[key];
  }
  return out;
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
