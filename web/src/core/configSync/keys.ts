// The local profile's vocabulary: the vehicle keys and their defaults, the keys that stay on
// this computer or that only privileged members push. Every value is a string; an absent key
// reads as its default.
import { DEFAULT_WORKER_URL } from '../../bridge/workerBase';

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

export function isNotifKey(key: string): boolean {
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
