// The user's grading thresholds for Shelly readings, read from the local profile. The alert
// settings page edits them; every grading of a reading reads them here.
import * as profileStorage from '../core/profileStorage';

/** Anything with the profile's `getItem`: the profile itself, or a plain object in tests. */
export interface ProfileReader {
  getItem(key: string): string | null;
}

export interface ShellyThresholds {
  /** Shore power critically low at or below, volts. */
  shoreCritLow: number;
  /** Shore power low at or below. */
  shoreLow: number;
  /** Nominal shore voltage: shown, not compared. */
  shoreNormal: number;
  /** Shore power high at or above. */
  shoreHigh: number;
  /** Shore power critically high at or above. */
  shoreCritHigh: number;
  /** Battery critical at or below. */
  battCrit: number;
  /** Battery low at or below. */
  battLow: number;
  /** Nominal battery voltage: shown, not compared. */
  battNormal: number;
  /** Battery charging at or above. */
  battCharge: number;
  /** Battery over-voltage at or above. */
  battOver: number;
  /** Volts at 100 % of a Uni analogue input. */
  uniFullScale: number;
}

/** Each threshold's profile key and default. */
export const SHELLY_THRESHOLD_KEYS: Readonly<
  Record<keyof ShellyThresholds, Readonly<{ key: string; fallback: number }>>
> = Object.freeze({
  shoreCritLow: { key: 'lt_shore_crit_low_v', fallback: 104 },
  shoreLow: { key: 'lt_shore_low_v', fallback: 114 },
  shoreNormal: { key: 'lt_shore_normal_v', fallback: 120 },
  shoreHigh: { key: 'lt_shore_high_v', fallback: 126 },
  shoreCritHigh: { key: 'lt_shore_crit_high_v', fallback: 132 },
  battCrit: { key: 'lt_batt_crit_v', fallback: 11.8 },
  battLow: { key: 'lt_batt_low_v', fallback: 12.2 },
  battNormal: { key: 'lt_batt_normal_v', fallback: 12.6 },
  battCharge: { key: 'lt_batt_charge_v', fallback: 13.6 },
  battOver: { key: 'lt_batt_over_v', fallback: 15 },
  uniFullScale: { key: 'lt_uni_volt_fullscale', fallback: 30 },
});

/**
 * A stored threshold: the number of its whole trimmed text. A missing, blank, partly numeric
 * ("12.2abc") or zero value reads as the default, since no threshold is meaningful at 0 V.
 */
function readThreshold(storage: ProfileReader, key: string, fallback: number): number {
  const text = storage.getItem(key);
  if (text === null) return fallback;
  const n = Number(text.trim());
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}

export function readShellyThresholds(storage: ProfileReader = profileStorage): ShellyThresholds {
  const out = {} as ShellyThresholds;
  for (const [name, { key, fallback }] of Object.entries(SHELLY_THRESHOLD_KEYS)) {
    out[name as keyof ShellyThresholds] = readThreshold(storage, key, fallback);
  }
  return out;
}
