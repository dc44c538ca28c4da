// A valve's Normal Run as the settings' device list and the valve's panel share it: the list
// loads it when a valve row opens and hands it to the panel, whose inputs save through it.
import type { DeviceRecord } from './VehicleManager';

/** The profile of one Normal Run (volume in the user's unit). */
export interface NormalRunProfile {
  daily: boolean;
  hours: number;
  minutes: number;
  volume: number;
}

/** A valve's Normal Run as its settings row shows it (volume in the user's unit). */
export interface NormalRunValues {
  profile: NormalRunProfile;
  autoRestart: boolean;
}

/** The five inputs and the value each one saves. */
export interface NormalRunInputValues {
  daily: boolean;
  hours: number;
  minutes: number;
  volume: number;
  autoRestart: boolean;
}
export type NormalRunInput = keyof NormalRunInputValues;

export type SaveNormalRunInput = <K extends NormalRunInput>(
  device: DeviceRecord,
  input: K,
  value: NormalRunInputValues[K],
) => NormalRunValues;
