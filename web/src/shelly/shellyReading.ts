// What a Shelly reading means for the device's role: the dashboard tile's and the Alerts page's
// classification, and the sensor cards' badge. Both grade through the same functions below, so
// the dashboard and a card can never disagree on where a threshold lies; only their words and
// their amber differ.
import * as profileStorage from '../core/profileStorage';
import type { DeviceRecord } from '../core/VehicleManager';
import { SHELLY_COLORS } from './shellyColors';
import { SHELLY_ROLES } from './shellyRoles';
import {
  readShellyThresholds,
  type ProfileReader,
  type ShellyThresholds,
} from './shellyThresholds';
import {
  batteryVoltage,
  floodState,
  humidity,
  inTemperatureUnit,
  sensorBattery,
  shoreVoltage,
  switchChannel,
  switchState,
  temperatureC,
  temperatureUnit,
  temperatureUnitText,
} from './shellyValues';

export type ReadingLevel = 'crit' | 'warn' | 'ok' | 'none';

export interface ShellyBadge {
  /** The badge word. */
  t: string;
  /** Its colour. */
  c: string;
}

export interface ShellyReading {
  primary: string;
  unit: string;
  secondary: string;
  badge: ShellyBadge | null;
  /** The number a trend plots; null without a reading. */
  value: number | null;
  level: ReadingLevel;
}

// --- grading, shared by the dashboard and the cards ------------------------------------------

export type ShoreGrade = 'critLow' | 'low' | 'critHigh' | 'high' | 'normal';
export type BatteryGrade = 'critical' | 'low' | 'over' | 'charging' | 'normal';

/** Every bound includes its threshold; the low side is tested first. */
export function gradeShore(volts: number, th: ShellyThresholds): ShoreGrade {
  if (volts <= th.shoreCritLow) return 'critLow';
  if (volts <= th.shoreLow) return 'low';
  if (volts >= th.shoreCritHigh) return 'critHigh';
  if (volts >= th.shoreHigh) return 'high';
  return 'normal';
}

export function gradeBattery(volts: number, th: ShellyThresholds): BatteryGrade {
  if (volts <= th.battCrit) return 'critical';
  if (volts <= th.battLow) return 'low';
  if (volts >= th.battOver) return 'over';
  if (volts >= th.battCharge) return 'charging';
  return 'normal';
}

const FREEZE_RISK_C = 1;

export function isFreezeRisk(celsius: number): boolean {
  return celsius <= FREEZE_RISK_C;
}

type Tone = 'critical' | 'amber' | 'good';

const TONE_LEVEL: Readonly<Record<Tone, ReadingLevel>> = {
  critical: 'crit',
  amber: 'warn',
  good: 'ok',
};

const SHORE_TONE: Readonly<Record<ShoreGrade, Tone>> = {
  critLow: 'critical',
  low: 'amber',
  critHigh: 'critical',
  high: 'amber',
  normal: 'good',
};

const BATTERY_TONE: Readonly<Record<BatteryGrade, Tone>> = {
  critical: 'critical',
  low: 'amber',
  over: 'critical',
  charging: 'good',
  normal: 'good',
};

const DASHBOARD_SHORE: Readonly<Record<ShoreGrade, string>> = {
  critLow: 'CRIT LOW',
  low: 'LOW',
  critHigh: 'CRIT HIGH',
  high: 'HIGH',
  normal: 'NORMAL',
};

const CARD_SHORE: Readonly<Record<ShoreGrade, string>> = {
  critLow: 'CRITICAL LOW',
  low: 'LOW',
  critHigh: 'CRITICAL HIGH',
  high: 'HIGH',
  normal: 'NORMAL',
};

const DASHBOARD_BATTERY: Readonly<Record<BatteryGrade, string>> = {
  critical: 'CRITICAL',
  low: 'LOW',
  over: 'OVER',
  charging: 'CHARGING',
  normal: 'NORMAL',
};

const CARD_BATTERY: Readonly<Record<BatteryGrade, string>> = {
  critical: 'CRITICAL',
  low: 'LOW',
  over: 'OVER-VOLTAGE',
  charging: 'CHARGING',
  normal: 'NORMAL',
};

function toneColor(tone: Tone, amber: string): string {
  if (tone === 'critical') return SHELLY_COLORS.critical;
  return tone === 'amber' ? amber : SHELLY_COLORS.good;
}

// --- the dashboard's and the Alerts page's classification -------------------------------------

/** `value` with `digits` decimals; a value that rounds to zero shows no minus sign. */
export function fixedText(value: number, digits: number): string {
  const text = value.toFixed(digits);
  return Number(text) === 0 ? (0).toFixed(digits) : text;
}

/** A switch's power: one decimal below 10 W, whole watts from there. */
export function wattsText(watts: number): string {
  return `${fixedText(watts, watts < 10 ? 1 : 0)} W`;
}

function emptyReading(): ShellyReading {
  return { primary: '—', unit: '', secondary: '', badge: null, value: null, level: 'none' };
}

function isStatus(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function voltageReading(
  volts: number,
  digits: number,
  secondary: string,
  word: string,
  tone: Tone,
): ShellyReading {
  return {
    primary: fixedText(volts, digits),
    unit: 'V',
    secondary,
    badge: { t: word, c: toneColor(tone, SHELLY_COLORS.dashboardAmber) },
    value: volts,
    level: TONE_LEVEL[tone],
  };
}

function floodReading(status: Record<string, unknown>): ShellyReading {
  const wet = floodState(status);
  const battery = sensorBattery(status);
  return {
    primary: wet ? 'Wet' : 'Dry',
    unit: '',
    secondary: battery === null ? 'Bilge / hull' : `Sensor battery ${Math.round(battery)}%`,
    badge: wet ? { t: 'FLOOD', c: SHELLY_COLORS.critical } : { t: 'DRY', c: SHELLY_COLORS.dry },
    value: wet ? 1 : 0,
    level: wet ? 'crit' : 'ok',
  };
}

function switchReading(record: DeviceRecord, status: Record<string, unknown>): ShellyReading {
  const { on, watts } = switchState(status, switchChannel(record));
  if (on === null) return emptyReading();
  return {
    primary: on ? 'On' : 'Off',
    unit: '',
    secondary: watts === null ? 'Switch' : wattsText(watts),
    badge: on ? { t: 'ON', c: SHELLY_COLORS.good } : { t: 'OFF', c: SHELLY_COLORS.off },
    value: on ? 1 : 0,
    level: 'ok',
  };
}

function climateReading(
  record: DeviceRecord,
  status: Record<string, unknown>,
  storage: ProfileReader,
): ShellyReading {
  const celsius = temperatureC(status);
  const rh = humidity(status);
  const secondary = rh === null ? 'Climate' : `Humidity ${fixedText(rh, 0)}%`;
  if (celsius === null) {
    return { primary: '—', unit: '', secondary, badge: null, value: null, level: 'none' };
  }
  const unit = temperatureUnit(record, storage);
  const shown = inTemperatureUnit(celsius, unit);
  const freeze = isFreezeRisk(celsius);
  return {
    primary: fixedText(shown, 1),
    unit: temperatureUnitText(unit),
    secondary,
    badge: freeze ? { t: 'FREEZE RISK', c: SHELLY_COLORS.critical } : null,
    value: shown,
    level: freeze ? 'crit' : 'ok',
  };
}

/**
 * What the dashboard tile and the Alerts page show for `record`'s reading `status`. A shore-power
 * or battery status without any voltage member reads 0 V and so grades critical: a meter that
 * has stopped measuring must not look healthy.
 */
export function classifyShellyReading(
  record: DeviceRecord,
  status: unknown,
  storage: ProfileReader = profileStorage,
): ShellyReading {
  if (!isStatus(status)) return emptyReading();
  switch (record.role) {
    case SHELLY_ROLES.shorePower: {
      const volts = shoreVoltage(status);
      const grade = gradeShore(volts, readShellyThresholds(storage));
      return voltageReading(volts, 1, 'Shore power', DASHBOARD_SHORE[grade], SHORE_TONE[grade]);
    }
    case SHELLY_ROLES.battery: {
      const volts = batteryVoltage(status, storage);
      const grade = gradeBattery(volts, readShellyThresholds(storage));
      return voltageReading(
        volts,
        2,
        'House battery',
        DASHBOARD_BATTERY[grade],
        BATTERY_TONE[grade],
      );
    }
    case SHELLY_ROLES.flood:
      return floodReading(status);
    case SHELLY_ROLES.switch:
      return switchReading(record, status);
    case SHELLY_ROLES.environment:
      return climateReading(record, status, storage);
    default:
      return emptyReading();
  }
}

// --- the sensor cards' badge -----------------------------------------------------------------

/**
 * The badge of a sensor card: shore power, battery and climate cards grade as the dashboard does,
 * in the cards' words and amber. Null for other roles, without a status, and for a climate
 * reading without a temperature.
 */
export function shellyCardBadge(
  record: DeviceRecord,
  status: unknown,
  storage: ProfileReader = profileStorage,
): ShellyBadge | null {
  if (!isStatus(status)) return null;
  switch (record.role) {
    case SHELLY_ROLES.shorePower: {
      const grade = gradeShore(shoreVoltage(status), readShellyThresholds(storage));
      return { t: CARD_SHORE[grade], c: toneColor(SHORE_TONE[grade], SHELLY_COLORS.cardAmber) };
    }
    case SHELLY_ROLES.battery: {
      const grade = gradeBattery(batteryVoltage(status, storage), readShellyThresholds(storage));
      return {
        t: CARD_BATTERY[grade],
        c: toneColor(BATTERY_TONE[grade], SHELLY_COLORS.cardAmber),
      };
    }
    case SHELLY_ROLES.environment: {
      const celsius = temperatureC(status);
      if (celsius === null) return null;
      return isFreezeRisk(celsius)
        ? { t: 'FREEZE RISK', c: SHELLY_COLORS.critical }
        : { t: 'NORMAL', c: SHELLY_COLORS.good };
    }
    default:
      return null;
  }
}
