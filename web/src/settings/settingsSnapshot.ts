// The 32 profile fields the Settings page binds: read with the values shown for absent keys,
// written back whole. Secret fields (the Device Password, the Shelly cloud key) go through the
// profile like any other, which keeps them in the secret cache.
import { shellyCloudServer } from '../bridge/deployment';
import { VEHICLE_DEFAULT_CONFIG } from '../core/configSync';
import { getItem, setItem } from '../core/profileStorage';

export type TempUnitChoice = 'auto' | 'c' | 'f';

export interface SettingsSnapshot {
  syncSettingsCloud: boolean;
  vesselNickname: string;
  shellyLocalPassword: string;
  unitSystem: string;
  tempUnit: TempUnitChoice;
  timeZone: string;
  isCloudPollingActive: boolean;
  isLocalPollingActive: boolean;
  gatewayIp: string;
  gatewayId: string;
  shellyServer: string;
  shellyAuthKey: string;
  highPowerIds: string[];
  lowPowerIds: string[];
  floodSensorIds: string[];
  notificationsEnabled: boolean;
  alertOffline: boolean;
  alarmSound: string;
  alarmVolume: number;
  alarmRepeatInterval: string;
  battType: string;
  battSystemV: string;
  battLowVoltage: number;
  battCritVoltage: number;
  battNormalVoltage: number;
  battOverVoltage: number;
  battChargeVoltage: number;
  shoreCritLowV: number;
  shoreLowV: number;
  shoreNormalV: number;
  shoreHighV: number;
  shoreCritHighV: number;
}

type FieldOf<T> = {
  [F in keyof SettingsSnapshot]: SettingsSnapshot[F] extends T ? F : never;
}[keyof SettingsSnapshot];

type Field =
  | { kind: 'unlessFalse' | 'onlyTrue'; field: FieldOf<boolean>; key: string }
  | { kind: 'text'; field: FieldOf<string>; key: string; absent: () => string }
  | { kind: 'number'; field: FieldOf<number>; key: string; absent: number }
  | { kind: 'slots'; field: FieldOf<string[]>; key: string }
  | { kind: 'tempUnit'; field: 'tempUnit'; key: string };

const text = (field: FieldOf<string>, key: string, absent: string | (() => string)): Field => ({
  kind: 'text',
  field,
  key,
  absent: typeof absent === 'string' ? () => absent : absent,
});
const number = (field: FieldOf<number>, key: string, absent: number): Field => ({
  kind: 'number',
  field,
  key,
  absent,
});

/** The computer's time zone where the runtime can list zones, else UTC. */
export function computerTimeZone(): string {
  try {
    if (
      typeof Intl.supportedValuesOf === 'function' &&
      Intl.supportedValuesOf('timeZone').length > 0
    ) {
      return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
    }
  } catch {
    // A runtime without zone support shows UTC.
  }
  return 'UTC';
}

export const SNAPSHOT_FIELDS: readonly Field[] = Object.freeze([
  { kind: 'unlessFalse', field: 'syncSettingsCloud', key: 'lt_sync_cloud' },
  text('vesselNickname', 'lt_vessel_name', ''),
  text('shellyLocalPassword', 'sh_local_password', ''),
  text('unitSystem', 'lt_unit', 'imperial'),
  { kind: 'tempUnit', field: 'tempUnit', key: 'lt_temp_unit' },
  text('timeZone', 'lt_tz', computerTimeZone),
  { kind: 'onlyTrue', field: 'isCloudPollingActive', key: 'lt_is_cloud_polling' },
  { kind: 'onlyTrue', field: 'isLocalPollingActive', key: 'lt_is_local_polling' },
  text('gatewayIp', 'lt_gateway_ip', ''),
  text('gatewayId', 'lt_gateway_id', ''),
  text('shellyServer', 'sh_server', shellyCloudServer),
  text('shellyAuthKey', 'sh_auth_key', ''),
  { kind: 'slots', field: 'highPowerIds', key: 'sh_high_power' },
  { kind: 'slots', field: 'lowPowerIds', key: 'sh_low_power' },
  { kind: 'slots', field: 'floodSensorIds', key: 'sh_flood' },
  { kind: 'unlessFalse', field: 'notificationsEnabled', key: 'lt_notif_enabled' },
  { kind: 'unlessFalse', field: 'alertOffline', key: 'lt_alert_offline' },
  text('alarmSound', 'lt_alarm_sound', 'siren'),
  number('alarmVolume', 'lt_alarm_vol', 1.0),
  text('alarmRepeatInterval', 'lt_alarm_repeat', '30'),
  text('battType', 'lt_batt_type', 'flooded'),
  text('battSystemV', 'lt_batt_system_v', '12'),
  number('battLowVoltage', 'lt_batt_low_v', 12.2),
  number('battCritVoltage', 'lt_batt_crit_v', 11.8),
  number('battNormalVoltage', 'lt_batt_normal_v', 12.6),
  number('battOverVoltage', 'lt_batt_over_v', 15.0),
  number('battChargeVoltage', 'lt_batt_charge_v', 13.6),
  number('shoreCritLowV', 'lt_shore_crit_low_v', 104),
  number('shoreLowV', 'lt_shore_low_v', 114),
  number('shoreNormalV', 'lt_shore_normal_v', 120),
  number('shoreHighV', 'lt_shore_high_v', 126),
  number('shoreCritHighV', 'lt_shore_crit_high_v', 132),
]);

const EMPTY_SLOTS = 4;

/** A sensor-id slot list: the stored JSON list, or four empty slots when absent or unreadable. */
export function readSensorIdSlots(key: string): string[] {
  try {
    const parsed: unknown = JSON.parse(getItem(key) ?? 'null');
    if (Array.isArray(parsed)) return parsed.map((id) => (typeof id === 'string' ? id : ''));
  } catch {
    // Unreadable: the empty slots.
  }
  return Array<string>(EMPTY_SLOTS).fill('');
}

function readNumber(stored: string | null, absent: number): number {
  if (stored === null || stored.trim() === '') return absent;
  const n = Number(stored);
  return Number.isFinite(n) ? n : absent;
}

/** Each field's stored value, or the value shown while its key is absent. */
export function readSettingsSnapshot(): SettingsSnapshot {
  const out: Record<string, unknown> = {};
  for (const f of SNAPSHOT_FIELDS) {
    const stored = f.kind === 'slots' ? null : getItem(f.key);
    switch (f.kind) {
      case 'unlessFalse':
        out[f.field] = stored !== 'false';
        break;
      case 'onlyTrue':
        out[f.field] = stored === 'true';
        break;
      case 'text':
        out[f.field] = stored ?? f.absent();
        break;
      case 'number':
        out[f.field] = readNumber(stored, f.absent);
        break;
      case 'slots':
        out[f.field] = readSensorIdSlots(f.key);
        break;
      case 'tempUnit':
        out[f.field] = stored === 'c' || stored === 'f' ? stored : 'auto';
        break;
    }
  }
  return out as unknown as SettingsSnapshot;
}

// A number is written as the text already stored (or the vehicle default) when that text means
// the same number, so "15.0" stays "15.0" instead of turning into "15" and looking like an edit.
function numberText(key: string, n: number): string | null {
  if (!Number.isFinite(n)) return null;
  const current = getItem(key) ?? (VEHICLE_DEFAULT_CONFIG as Record<string, string>)[key];
  return current !== undefined && current.trim() !== '' && Number(current) === n
    ? current
    : String(n);
}

/** Stores all 32 fields. */
export function writeSettingsSnapshot(snapshot: SettingsSnapshot): void {
  const values = snapshot as unknown as Record<string, unknown>;
  for (const f of SNAPSHOT_FIELDS) {
    const v = values[f.field];
    switch (f.kind) {
      case 'unlessFalse':
      case 'onlyTrue':
        setItem(f.key, v ? 'true' : 'false');
        break;
      case 'text':
      case 'tempUnit':
        setItem(f.key, String(v ?? ''));
        break;
      case 'number': {
        // A value that is no number leaves the stored text alone.
        const t = numberText(f.key, Number(v));
        if (t !== null) setItem(f.key, t);
        break;
      }
      case 'slots':
        setItem(
          f.key,
          JSON.stringify(
            Array.isArray(v)
              ? v.map((id) => String(id ?? ''))
              : Array<string>(EMPTY_SLOTS).fill(''),
          ),
        );
        break;
    }
  }
}
