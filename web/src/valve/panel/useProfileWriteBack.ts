// The panel's write-back: when its Normal Run profile, auto-restart flag or per-valve inputs
// change, the device record gets the fields that differ and the keys get the values that
// differ. Nothing unchanged is written, and settings_updated follows only a real write, so the
// re-read it causes finds nothing to write and cannot echo.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { getItem, setItem } from '../../core/profileStorage';
import { getDevices, updateDevice, type DeviceRecord } from '../../core/VehicleManager';
import { dispatchSettingsUpdated } from '../../core/windowEvents';
import {
  autoRestartPatch,
  normalRunPatch,
  saveAutoRestartFallback,
  saveNormalRunFallback,
  type NormalRunProfile,
  type ProfileStore,
  type UnitSystem,
} from '../normalRun';
import { valveInputWrites, type ValveInputs } from './valveKeys';

/** The key writes that `write` would make, left out where the key already holds the value. */
function changedKeyWrites(write: (storage: ProfileStore) => void): [string, string][] {
  const wanted = new Map<string, string>();
  write({ getItem, setItem: (key, value) => void wanted.set(key, value) });
  return [...wanted].filter(([key, value]) => getItem(key) !== value);
}

export interface WriteBackValues {
  profile: NormalRunProfile;
  autoRestart: boolean;
  unit: UnitSystem;
  inputs: ValveInputs;
}

/** Writes what differs; true when anything was written (and settings_updated was sent). */
export function writeBackValveProfile(
  device: DeviceRecord,
  valveId: string,
  { profile, autoRestart, unit, inputs }: WriteBackValues,
): boolean {
  const stored = getDevices().find((d) => d.id === device.id);
  const record = stored ?? device;
  const patch = stored
    ? { ...normalRunPatch(record, profile, unit), ...autoRestartPatch(record, autoRestart) }
    : {};
  const keys = [
    ...changedKeyWrites((s) => saveNormalRunFallback(record, profile, s)),
    ...changedKeyWrites((s) => saveAutoRestartFallback(record, autoRestart, s)),
    ...valveInputWrites(valveId, inputs),
  ];
  for (const [key, value] of keys) setItem(key, value);
  // The record's save sends the one settings_updated; keys alone send their own.
  if (Object.keys(patch).length > 0) updateDevice(record.id, patch);
  else if (keys.length > 0) dispatchSettingsUpdated();
  else return false;
  return true;
}

/** Runs the write-back after every change of the values (not for the values read at mount). */
export function useProfileWriteBack(
  device: DeviceRecord,
  valveId: string,
  values: WriteBackValues,
): void {
  const { profile, autoRestart, unit, inputs } = values;
  const latest = useRef({ device, valveId, values });
  useLayoutEffect(() => {
    latest.current = { device, valveId, values };
  });
  const mounted = useRef(false);
  const deps = [
    profile.daily,
    profile.hours,
    profile.minutes,
    profile.volume,
    autoRestart,
    unit,
    ...Object.values(inputs),
  ];
  useEffect(() => {
    if (!mounted.current) {
      mounted.current = true;
      return;
    }
    const l = latest.current;
    writeBackValveProfile(l.device, l.valveId, l.values);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the values themselves are the trigger
  }, deps);
}
