// The four settings of this computer that steer alarms, read with the alarm hook's own
// fallbacks (the Settings page shows other ones until it first writes them).
import { profileStore, type ProfileStore } from './storage';

export type AlarmSound = 'beep' | 'siren' | 'off';

/** `once`, or the seconds between plays of a latched sound (always at least 1). */
export type AlarmRepeat = 'once' | number;

export interface AlarmSettings {
  notificationsEnabled: boolean;
  sound: AlarmSound;
  /** 0 (silent) to 1. */
  volume: number;
  repeat: AlarmRepeat;
}

export const ALARM_KEYS = Object.freeze({
  notificationsEnabled: 'lt_notif_enabled',
  sound: 'lt_alarm_sound',
  volume: 'lt_alarm_vol',
  repeat: 'lt_alarm_repeat',
});

export const DEFAULT_ALARM_SETTINGS: Readonly<AlarmSettings> = Object.freeze({
  notificationsEnabled: true,
  sound: 'beep',
  volume: 1,
  repeat: 'once',
});

const SOUNDS: readonly string[] = ['beep', 'siren', 'off'];

export function parseAlarmSound(text: string | null | undefined): AlarmSound {
  return text != null && SOUNDS.includes(text) ? (text as AlarmSound) : 'beep';
}

/** A number text clamped into 0..1; anything that is not a finite number reads as 1. */
export function parseAlarmVolume(text: string | null | undefined): number {
  if (text == null || text.trim() === '') return 1;
  const v = Number(text);
  if (!Number.isFinite(v)) return 1;
  return Math.min(1, Math.max(0, v));
}

/**
 * Seconds between plays, or `once`. Only a finite number of at least one second repeats: a
 * shorter delay would start a new audio context on every timer turn and freeze the page for
 * as long as the alarm lasts.
 */
export function parseAlarmRepeat(text: string | null | undefined): AlarmRepeat {
  if (text == null || text.trim() === '') return 'once';
  const s = Number(text);
  return Number.isFinite(s) && s >= 1 ? s : 'once';
}

function read(storage: ProfileStore, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    // An alarm must still sound with an unreadable profile: the key reads as absent.
    return null;
  }
}

export function readAlarmSettings(storage: ProfileStore = profileStore): AlarmSettings {
  return {
    notificationsEnabled: read(storage, ALARM_KEYS.notificationsEnabled) !== 'false',
    sound: parseAlarmSound(read(storage, ALARM_KEYS.sound)),
    volume: parseAlarmVolume(read(storage, ALARM_KEYS.volume)),
    repeat: parseAlarmRepeat(read(storage, ALARM_KEYS.repeat)),
  };
}
