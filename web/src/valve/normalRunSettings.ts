// The settings' side of the Normal Run: the one save handler behind the five "Normal Run
// Profile" inputs, the load when a valve row opens, and the move of older keys onto the
// device records when the settings page opens. Device writes go through the vehicle store,
// whose write is the one settings_updated of a save.
import { dispatchSettingsUpdated } from '../core/windowEvents';
import { getDevices, saveDevices, updateDevice, type DeviceRecord } from '../core/VehicleManager';
import {
  autoRestartPatch,
  hasRunTime,
  migrateNormalRun,
  normalRunPatch,
  readAutoRestart,
  readNormalRun,
  saveAutoRestartFallback,
  saveNormalRunFallback,
  unitSystem,
  type NormalRunFields,
} from './normalRun';
import type {
  NormalRunInput,
  NormalRunInputValues,
  NormalRunValues,
  SaveNormalRunInput,
} from '../core/normalRunValues';

// The shapes the settings' device list shares with this panel.
export type {
  NormalRunInput,
  NormalRunInputValues,
  NormalRunValues,
  SaveNormalRunInput,
} from '../core/normalRunValues';

/** The stored record when the store has it (the caller's copy may be older). */
function freshRecord(device: DeviceRecord): { record: DeviceRecord; stored: boolean } {
  const stored = getDevices().find((d) => d.id === device.id);
  return stored ? { record: stored, stored: true } : { record: device, stored: false };
}

/** The valve's profile and auto-restart flag, as they load when its row is expanded. */
export function loadNormalRunValues(device: DeviceRecord): NormalRunValues {
  const { record } = freshRecord(device);
  return { profile: readNormalRun(record, unitSystem()), autoRestart: readAutoRestart(record) };
}

const clampInt = (v: number, min: number, max: number) =>
  Math.min(max, Math.max(min, Math.floor(v)));

/** The value as the inputs would store it; null for a number that is not one. */
function cleanValue<K extends NormalRunInput>(
  input: K,
  value: NormalRunInputValues[K],
): NormalRunInputValues[K] | null {
  if (typeof value === 'boolean') return value;
  if (typeof value !== 'number' || !Number.isFinite(value)) return null;
  const n =
    input === 'hours'
      ? clampInt(value, 0, 23)
      : input === 'minutes'
        ? clampInt(value, 0, 59)
        : Math.max(1, Math.floor(value));
  return n as NormalRunInputValues[K];
}

function write(id: string, stored: boolean, patch: NormalRunFields | null): void {
  // The store's own write dispatches; otherwise the one dispatch is made here.
  if (patch && stored) updateDevice(id, patch);
  else dispatchSettingsUpdated();
}

/**
 * Saves one input of a valve's "Normal Run Profile": the changed field on the device record
 * (when it differs) and the fallback keys, then exactly one settings_updated. Gives the values
 * now saved.
 */
export const saveNormalRunInput: SaveNormalRunInput = (device, input, value) => {
  const { record, stored } = freshRecord(device);
  const unit = unitSystem();
  const current: NormalRunValues = {
    profile: readNormalRun(record, unit),
    autoRestart: readAutoRestart(record),
  };
  const clean = cleanValue(input, value);
  if (clean === null) return current;
  if (input === 'autoRestart') {
    const flag = clean as boolean;
    saveAutoRestartFallback(record, flag);
    write(record.id, stored, autoRestartPatch(record, flag));
    return { ...current, autoRestart: flag };
  }
  const profile = { ...current.profile, [input]: clean };
  // A profile of no run time is refused; the inputs say why.
  if (!hasRunTime(profile)) return current;
  saveNormalRunFallback(record, profile);
  write(record.id, stored, normalRunPatch(record, profile, unit));
  return { ...current, profile };
};

/**
 * Moves every valve's profile that lives only in the older keys onto its record, in one store
 * write; true when anything moved.
 */
export function migrateAllNormalRuns(): boolean {
  const unit = unitSystem();
  let moved = false;
  const devices = getDevices().map((d) => {
    if (d.type !== 'linktap_valve') return d;
    const patch = migrateNormalRun(d, unit);
    if (!patch) return d;
    moved = true;
    return { ...d, ...patch };
  });
  if (moved) saveDevices(devices);
  return moved;
}
