// A valve's Normal Run: its everyday run length (or "daily", the gateway's longest run) and
// volume limit, with an optional restart when the run's timer ends. The device record is the
// store; the older per-valve keys are written beside every change and read only where a field
// is missing. Also here: the small rules the polling loop applies to each hub answer.
import type { NormalRunProfile } from '../core/normalRunValues';
import * as profileStorage from '../core/profileStorage';
import type { DeviceRecord } from '../core/VehicleManager';
import { GATEWAY_MAX_RUN_MINS, NO_LIMIT_LITRES } from './valveExecutor';
import type { ServerValveState } from './valveState';

/** 1 US gallon in litres, for stored litres and shown gallons. */
export const LITRES_PER_GALLON = 3.78541;
/** Gallons per litre, for a run's litres. */
export const GALLONS_PER_LITRE = 0.264172;
/** How long after an auto-restart decision the Normal Run starts. */
export const AUTO_RESTART_DELAY_MS = 5000;
/** A run counts as ended by its timer when this little more than the interval was left. */
const TIMER_END_SLACK_SECS = 15;

export type UnitSystem = 'imperial' | 'metric';

/** The profile as the screens hold it; `volume` is in the user's unit. */
export type { NormalRunProfile };

// The default hours (24) lie outside the inputs' 0..23 on purpose: they make a 1439-minute run.
export const DEFAULT_NORMAL_RUN: Readonly<NormalRunProfile> = Object.freeze({
  daily: false,
  hours: 24,
  minutes: 0,
  volume: 100,
});

/** The device fields of the profile (a type, so it passes as a record patch). */
export type NormalRunFields = {
  normalRunDaily?: boolean;
  normalRunHours?: number;
  normalRunMinutes?: number;
  normalRunVolumeL?: number;
  normalRunAutoRestart?: boolean;
};

/** Where the fallback keys live; the local profile unless a caller gives another. */
export interface ProfileStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

const localProfile: ProfileStore = {
  getItem: (key) => profileStorage.getItem(key),
  setItem: (key, value) => profileStorage.setItem(key, value),
};

/** The user's units: imperial unless `lt_unit` says metric. */
export function unitSystem(storage: ProfileStore = localProfile): UnitSystem {
  return storage.getItem('lt_unit') === 'metric' ? 'metric' : 'imperial';
}

/** The id of the fallback keys: the valve's LinkTap id, else the record id. */
export function fallbackKeyId(device: DeviceRecord): string {
  const linktap = device.linktapDeviceId;
  return typeof linktap === 'string' && linktap !== '' ? linktap : device.id;
}

const keysOf = (device: DeviceRecord) => {
  const id = fallbackKeyId(device);
  return {
    daily: `lt_norm_daily_${id}`,
    hours: `lt_norm_hrs_${id}`,
    minutes: `lt_norm_mins_${id}`,
    volume: `lt_norm_vol_${id}`,
    autoRestart: `lt_auto_restart_${id}`,
  };
};

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** A stored key: undefined when missing or empty, NaN when not a number. */
function keyNumber(storage: ProfileStore, key: string): number | undefined {
  const text = storage.getItem(key);
  if (text === null || text.trim() === '') return undefined;
  return Number(text);
}

function fromKey(storage: ProfileStore, key: string, fallback: number): number {
  const n = keyNumber(storage, key);
  return n !== undefined && Number.isFinite(n) ? n : fallback;
}

/** Litres as stored on the device: whole litres. */
export function storedLitres(volume: number, unit: UnitSystem): number {
  return Math.round(unit === 'imperial' ? volume * LITRES_PER_GALLON : volume);
}

/** Stored litres as the user's unit shows them; undefined when none are stored. */
function shownLitres(litres: unknown, unit: UnitSystem): number | undefined {
  if (!isNumber(litres) || litres <= 0) return undefined;
  return unit === 'imperial' ? Math.round(litres / LITRES_PER_GALLON) : litres;
}

/** A run of no time cannot be sent: the profile must give at least one minute. */
export function hasRunTime(
  profile: Pick<NormalRunProfile, 'daily' | 'hours' | 'minutes'>,
): boolean {
  return profile.daily || profile.hours * 60 + profile.minutes >= 1;
}

export function readNormalRun(
  device: DeviceRecord,
  unit: UnitSystem = unitSystem(),
  storage: ProfileStore = localProfile,
): NormalRunProfile {
  const f = device as NormalRunFields;
  const keys = keysOf(device);
  const dailyKey = storage.getItem(keys.daily);
  const daily =
    typeof f.normalRunDaily === 'boolean'
      ? f.normalRunDaily
      : dailyKey !== null && dailyKey !== ''
        ? dailyKey === 'true'
        : DEFAULT_NORMAL_RUN.daily;
  const hours = isNumber(f.normalRunHours)
    ? f.normalRunHours
    : fromKey(storage, keys.hours, DEFAULT_NORMAL_RUN.hours);
  const minutes = isNumber(f.normalRunMinutes)
    ? f.normalRunMinutes
    : fromKey(storage, keys.minutes, DEFAULT_NORMAL_RUN.minutes);
  // A limit of 0 or less would start an unlimited run, so it reads as not set.
  let volume: number | undefined = shownLitres(f.normalRunVolumeL, unit);
  if (volume === undefined) {
    const v = fromKey(storage, keys.volume, DEFAULT_NORMAL_RUN.volume);
    volume = v > 0 ? v : DEFAULT_NORMAL_RUN.volume;
  }
  return { daily, hours, minutes, volume };
}

/** The device fields that differ from `profile`; null when none do. */
export function normalRunPatch(
  device: DeviceRecord,
  profile: NormalRunProfile,
  unit: UnitSystem = unitSystem(),
): NormalRunFields | null {
  const f = device as NormalRunFields;
  const patch: NormalRunFields = {};
  const litres = storedLitres(profile.volume, unit);
  // The stored litres change only when the limit itself was changed: a limit shown rounded in
  // gallons would otherwise come back a litre or two off at every save of another field.
  const unchanged = shownLitres(f.normalRunVolumeL, unit) === profile.volume;
  if (Number.isFinite(litres) && litres > 0 && litres !== f.normalRunVolumeL && !unchanged) {
    patch.normalRunVolumeL = litres;
  }
  if (profile.hours !== f.normalRunHours) patch.normalRunHours = profile.hours;
  if (profile.minutes !== f.normalRunMinutes) patch.normalRunMinutes = profile.minutes;
  if (profile.daily !== f.normalRunDaily) patch.normalRunDaily = profile.daily;
  return Object.keys(patch).length > 0 ? patch : null;
}

export function saveNormalRunFallback(
  device: DeviceRecord,
  profile: NormalRunProfile,
  storage: ProfileStore = localProfile,
): void {
  const keys = keysOf(device);
  storage.setItem(keys.daily, String(profile.daily));
  storage.setItem(keys.hours, String(profile.hours));
  storage.setItem(keys.minutes, String(profile.minutes));
  storage.setItem(keys.volume, String(profile.volume));
}

export function readAutoRestart(
  device: DeviceRecord,
  storage: ProfileStore = localProfile,
): boolean {
  const field = (device as NormalRunFields).normalRunAutoRestart;
  if (typeof field === 'boolean') return field;
  return storage.getItem(keysOf(device).autoRestart) === 'true';
}

export function autoRestartPatch(device: DeviceRecord, flag: boolean): NormalRunFields | null {
  return (device as NormalRunFields).normalRunAutoRestart === flag
    ? null
    : { normalRunAutoRestart: flag };
}

export function saveAutoRestartFallback(
  device: DeviceRecord,
  flag: boolean,
  storage: ProfileStore = localProfile,
): void {
  storage.setItem(keysOf(device).autoRestart, String(flag));
}

/**
 * Moves a profile kept only in the older keys onto the device: null when the device already
 * holds all four fields, or when no key of it exists.
 */
export function migrateNormalRun(
  device: DeviceRecord,
  unit: UnitSystem = unitSystem(),
  storage: ProfileStore = localProfile,
): NormalRunFields | null {
  const f = device as NormalRunFields;
  const complete =
    f.normalRunDaily !== undefined &&
    f.normalRunHours !== undefined &&
    f.normalRunMinutes !== undefined &&
    f.normalRunVolumeL !== undefined;
  if (complete) return null;
  const k = keysOf(device);
  const anyKey = [k.daily, k.hours, k.minutes, k.volume].some(
    (key) => storage.getItem(key) !== null,
  );
  if (!anyKey) return null;
  return normalRunPatch(device, readNormalRun(device, unit, storage), unit);
}

export interface NormalRun {
  durationMins: number;
  volumeLiters: number;
}

/** The run a profile starts: never longer than the gateway's longest run. */
export function normalRunToRun(
  profile: NormalRunProfile,
  unit: UnitSystem = unitSystem(),
): NormalRun {
  const minutes = profile.daily ? GATEWAY_MAX_RUN_MINS : profile.hours * 60 + profile.minutes;
  const litres = unit === 'imperial' ? profile.volume / GALLONS_PER_LITRE : profile.volume;
  return {
    durationMins: Math.min(GATEWAY_MAX_RUN_MINS, minutes),
    volumeLiters: Math.round(litres * 100) / 100,
  };
}

export type AutoRestartDecision = 'none' | 'restart' | 'skip-manual-stop';

export interface AutoRestartInput {
  wasWatering: boolean;
  isWatering: boolean;
  autoRestartEnabled: boolean;
  /** The last remaining time above 0 seen while the run watered; null when none was seen. */
  lastRemainDuration: number | null;
  effectiveIntervalSecs: number;
  /** This panel sent a stop (of any reason) after the run was first seen watering. */
  stoppedByApp?: boolean;
}

/**
 * What a close means for the auto-restart. Only a run that ended by its timer restarts; a stop
 * this panel sent, or a run whose remaining time was never seen, did not.
 */
export function autoRestartDecision({
  wasWatering,
  isWatering,
  autoRestartEnabled,
  lastRemainDuration,
  effectiveIntervalSecs,
  stoppedByApp = false,
}: AutoRestartInput): AutoRestartDecision {
  if (!wasWatering || isWatering || !autoRestartEnabled) return 'none';
  if (stoppedByApp || lastRemainDuration === null) return 'skip-manual-stop';
  return lastRemainDuration <= effectiveIntervalSecs + TIMER_END_SLACK_SECS
    ? 'restart'
    : 'skip-manual-stop';
}

export function volumeLimitReached(isWatering: boolean, targetL: number, volumeL: number): boolean {
  return isWatering && targetL > 0 && volumeL > 0 && volumeL >= targetL;
}

export type WashDownPhase =
  { phase: 'idle' } | { phase: 'expired' } | { phase: 'running'; remainingSecs: number };

export function washDownPhase(endTime: number | null | undefined, now: number): WashDownPhase {
  if (endTime === null || endTime === undefined) return { phase: 'idle' };
  if (endTime <= now) return { phase: 'expired' };
  return { phase: 'running', remainingSecs: Math.round((endTime - now) / 1000) };
}

/** The panel's test for a running wash-down. */
export function isWashDownInProgress(
  serverState: Pick<ServerValveState, 'runMode'> | null | undefined,
  targetVolumeL: number,
  transition: number | null | undefined,
): boolean {
  return (
    serverState?.runMode === 'washdown' ||
    targetVolumeL >= NO_LIMIT_LITRES ||
    (transition !== null && transition !== undefined)
  );
}
