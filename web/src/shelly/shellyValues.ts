// The values a Shelly status carries, read the same way by the dashboard, the Alerts page and the
// sensor cards. A status is the device's "Shelly.GetStatus" shape from any road; which members a
// device has depends on its generation and model, so each value is the first usable member of a
// fixed list. A member that is absent or null is not there; one whose value is not a number (or
// not a boolean, for switch and alarm states) is passed over, so a stray text cannot stand in for
// a reading that a later member has.
import type { DeviceRecord } from '../core/VehicleManager';
import { readingNumber } from './readingNumber';
import { readShellyThresholds, type ProfileReader } from './shellyThresholds';
import * as profileStorage from '../core/profileStorage';

/** A status object in the device's "Shelly.GetStatus" shape. */
export type ShellyStatus = Readonly<Record<string, unknown>>;

export type TemperatureUnit = 'c' | 'f';

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** The value at `path` (object members, or an index into an array), else undefined. */
function at(root: unknown, path: readonly (string | number)[]): unknown {
  let v = root;
  for (const step of path) {
    if (typeof step === 'number') {
      if (!Array.isArray(v)) return undefined;
      v = v[step];
    } else {
      if (!isObject(v)) return undefined;
      v = v[step];
    }
  }
  return v;
}

type Path = readonly (string | number)[];

/** The first member of `paths` that holds a number. */
function firstNumber(status: unknown, paths: readonly Path[]): number | null {
  for (const path of paths) {
    const n = readingNumber(at(status, path));
    if (n !== null) return n;
  }
  return null;
}

function firstBoolean(status: unknown, paths: readonly Path[]): boolean | null {
  for (const path of paths) {
    const v = at(status, path);
    if (typeof v === 'boolean') return v;
  }
  return null;
}

const SHORE_PATHS: readonly Path[] = [
  ['pm1:0', 'voltage'],
  ['switch:0', 'voltage'],
  ['em:0', 'a_voltage'],
  ['meters', 0, 'voltage'],
];

/** Shore (mains) volts, or null when the status has none. */
export function readShoreVoltage(status: unknown): number | null {
  return firstNumber(status, SHORE_PATHS);
}

/** Shore (mains) volts; 0 when the status has none, so a silent meter grades critical-low. */
export function shoreVoltage(status: unknown): number {
  return readShoreVoltage(status) ?? 0;
}

const UNI_INPUTS = 5;

/** Volts of a Uni's first analogue input that reads a percentage, scaled by the full scale. */
export function uniVoltage(
  status: unknown,
  storage: ProfileReader = profileStorage,
): number | null {
  for (let i = 0; i < UNI_INPUTS; i++) {
    const percent = readingNumber(at(status, [`input:${i}`, 'percent']));
    if (percent !== null) return (percent * readShellyThresholds(storage).uniFullScale) / 100;
  }
  return null;
}

const BATTERY_PATHS: readonly Path[] = [
  ['voltmeter:0', 'xvoltage'],
  ['voltmeter:0', 'voltage'],
  ['voltmeter:100', 'xvoltage'],
  ['voltmeter:100', 'voltage'],
  ['adcs', 0, 'voltage'],
];

/** Battery (DC) volts, the calibrated value first, or null when the status has none. */
export function readBatteryVoltage(
  status: unknown,
  storage: ProfileReader = profileStorage,
): number | null {
  return firstNumber(status, BATTERY_PATHS) ?? uniVoltage(status, storage);
}

/** Battery (DC) volts, the calibrated value first; 0 when the status has none. */
export function batteryVoltage(status: unknown, storage: ProfileReader = profileStorage): number {
  return readBatteryVoltage(status, storage) ?? 0;
}

/** Whether a flood sensor reports water; false when it says nothing. */
export function floodState(status: unknown): boolean {
  return (
    firstBoolean(status, [
      ['flood:0', 'alarm'],
      ['flood', 'alarm'],
    ]) ?? false
  );
}

/** A battery sensor's charge in percent, or null. */
export function sensorBattery(status: unknown): number | null {
  return firstNumber(status, [
    ['devicepower:0', 'battery', 'percent'],
    ['device_power', 'battery', 'percent'],
    ['bat', 'value'],
  ]);
}

/** The temperature in °C, or null. */
export function temperatureC(status: unknown): number | null {
  return firstNumber(status, [
    ['temperature:0', 'tC'],
    ['tmp', 'tC'],
  ]);
}

/** The relative humidity in percent, or null. */
export function humidity(status: unknown): number | null {
  return firstNumber(status, [
    ['humidity:0', 'rh'],
    ['hum', 'value'],
  ]);
}

function unitChoice(v: unknown): TemperatureUnit | null {
  return v === 'c' || v === 'f' ? v : null;
}

/**
 * The unit a device's temperature is shown in: its own choice, else the user's, else the unit
 * system's (imperial, the default, shows °F).
 */
export function temperatureUnit(
  record: DeviceRecord | null | undefined,
  storage: ProfileReader = profileStorage,
): TemperatureUnit {
  const chosen = unitChoice(record?.tempUnit) ?? unitChoice(storage.getItem('lt_temp_unit'));
  if (chosen) return chosen;
  const system = storage.getItem('lt_unit');
  return system === null || system === '' || system === 'imperial' ? 'f' : 'c';
}

/** A °C value in `unit`. */
export function inTemperatureUnit(celsius: number, unit: TemperatureUnit): number {
  return unit === 'f' ? (celsius * 9) / 5 + 32 : celsius;
}

export function temperatureUnitText(unit: TemperatureUnit): string {
  return unit === 'f' ? '°F' : '°C';
}

const SWITCH_CHANNELS = 8;

/** The relay channel a switch record shows: its `switchChannel` when an integer 0..7, else 0. */
export function switchChannel(record: DeviceRecord | null | undefined): number {
  const ch = record?.switchChannel;
  return typeof ch === 'number' && Number.isInteger(ch) && ch >= 0 && ch < SWITCH_CHANNELS ? ch : 0;
}

export interface SwitchState {
  /** The relay output; null when the status does not say. */
  on: boolean | null;
  /** The active power in W; null without a reading. */
  watts: number | null;
}

/** The output and power of relay `channel`. */
export function switchState(status: unknown, channel: number): SwitchState {
  const member = at(status, [`switch:${channel}`]);
  const output = at(member, ['output']);
  return {
    on: typeof output === 'boolean' ? output : null,
    watts: readingNumber(at(member, ['apower'])),
  };
}
