// The threshold panel's fields and how a typed entry becomes the stored number.
import type { SnapshotSlotProps } from '../settings';
import type { BatteryPresetValues } from './batteryPresets';

type Snapshot = SnapshotSlotProps['snapshot'];

export type NumberFieldName = {
  [F in keyof Snapshot]: Snapshot[F] extends number ? F : never;
}[keyof Snapshot];

export interface ThresholdField {
  label: string;
  hint: string;
  field: NumberFieldName;
  min: number;
  max: number;
  step: number;
}

export interface BatteryField extends ThresholdField {
  preset: keyof BatteryPresetValues;
}

const battery = (
  label: string,
  hint: string,
  field: NumberFieldName,
  preset: keyof BatteryPresetValues,
): BatteryField => ({ label, hint, field, preset, min: 8, max: 35, step: 0.1 });

export const BATTERY_FIELDS: readonly BatteryField[] = Object.freeze([
  battery('Critical Voltage', 'Triggers critical alarm', 'battCritVoltage', 'crit'),
  battery('Low Voltage', 'Triggers low-battery warning', 'battLowVoltage', 'low'),
  battery('Normal Voltage', 'Nominal resting voltage', 'battNormalVoltage', 'normal'),
  battery('Charging', 'Indicates charging in progress', 'battChargeVoltage', 'charge'),
  battery('Over Voltage', 'Triggers over-voltage alarm', 'battOverVoltage', 'over'),
]);

const shore = (
  label: string,
  hint: string,
  field: NumberFieldName,
  min: number,
  max: number,
): ThresholdField => ({ label, hint, field, min, max, step: 1 });

export const SHORE_FIELDS: readonly ThresholdField[] = Object.freeze([
  shore('Critical Low', 'Triggers critical alarm', 'shoreCritLowV', 0, 120),
  shore('Low Voltage', 'Triggers low-voltage warning', 'shoreLowV', 0, 120),
  shore('Normal Voltage', 'Nominal line voltage', 'shoreNormalV', 90, 160),
  shore('High Voltage', 'Triggers high-voltage warning', 'shoreHighV', 110, 160),
  shore('Critical High', 'Triggers critical alarm', 'shoreCritHighV', 110, 160),
]);

/** The typed number, or null when the entry is empty or no number. */
export function readTypedNumber(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : null;
}

const DECIMAL = /^([+-]?)(\d*)(?:\.(\d*))?$/;

/**
 * The typed number rounded half up to one decimal, worked on the digits as typed: the binary
 * value of "12.35" lies just below it, so rounding the parsed number would give 12.3.
 */
export function roundTypedTenths(text: string): number | null {
  const n = readTypedNumber(text);
  if (n === null) return null;
  const m = DECIMAL.exec(text.trim());
  if (!m) return Math.round(n * 10) / 10;
  const [, sign = '', whole = '', fraction = ''] = m;
  let tenths = Number(whole || '0') * 10 + Number(fraction[0] ?? '0');
  if (Number(fraction[1] ?? '0') >= 5) tenths += 1;
  const value = tenths / 10;
  return sign === '-' && value !== 0 ? -value : value;
}
