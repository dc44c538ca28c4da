// The plain core behind the alarm hook: raising an alert (sound, log line, notification), the
// latch on a sound and the timer that repeats it while latched.
import { sendAlarmNotification } from './alarmNotify';
import {
  readAlarmSettings,
  type AlarmRepeat,
  type AlarmSettings,
  type AlarmSound,
} from './alarmSettings';
import { playSynthesizedAlarm as playSound } from './alarmSound';
import type { DeviceEventType } from './eventLog';
import { profileStore, type ProfileStore } from './storage';

/** The caller's sink for the alert's line, usually an append to its device's event log. */
export type AlarmLog = (type: DeviceEventType, text: string) => void;

export interface TriggerOptions {
  /** Keep the sound latched (repeating per the setting) until the caller releases it. */
  latch?: boolean;
}

export interface AlarmState {
  activeAlarmSound: AlarmSound | null;
  alarmRepeatInterval: AlarmRepeat;
}

export interface Alarm {
  triggerAlert(
    title: string,
    body: string,
    informational?: boolean,
    options?: TriggerOptions,
  ): void;
  /** Plays once; the default is the current sound setting. */
  playSynthesizedAlarm(sound?: AlarmSound): void;
  /** Latches `sound`, or releases the latch with null (or `off`). */
  setActiveAlarmSound(sound: AlarmSound | null): void;
  /** The latched sound and the repeat setting; a new object whenever either changes. */
  getState(): AlarmState;
  /** Calls `listener` after every change of the state; returns the unsubscribe function. */
  subscribe(listener: () => void): () => void;
  /** Re-reads the four settings; a changed repeat restarts the latched sound's timer. */
  refreshSettings(): void;
  /** Replaces the log sink. */
  setLog(log: AlarmLog): void;
  /** Releases the latch and stops its timer. */
  dispose(): void;
}

export interface AlarmOptions {
  storage?: ProfileStore;
}

export function createAlarm(log: AlarmLog, { storage = profileStore }: AlarmOptions = {}): Alarm {
  let settings: AlarmSettings = readAlarmSettings(storage);
  let active: AlarmSound | null = null;
  let timer: ReturnType<typeof setInterval> | null = null;
  let state: AlarmState = { activeAlarmSound: null, alarmRepeatInterval: settings.repeat };
  const listeners = new Set<() => void>();

  function publish(): void {
    if (state.activeAlarmSound === active && state.alarmRepeatInterval === settings.repeat) {
      return;
    }
    state = { activeAlarmSound: active, alarmRepeatInterval: settings.repeat };
    for (const listener of [...listeners]) listener();
  }

  function stopTimer(): void {
    if (timer !== null) clearInterval(timer);
    timer = null;
  }

  // One interval per latched sound; it reads the volume at each turn.
  function startTimer(): void {
    stopTimer();
    const { repeat } = settings;
    if (active === null || repeat === 'once') return;
    const sound = active;
    timer = setInterval(() => playSound(sound, settings.volume), repeat * 1000);
  }

  function setActiveAlarmSound(sound: AlarmSound | null): void {
    const next = sound === 'off' ? null : sound;
    if (next === active) return;
    active = next;
    startTimer();
    publish();
  }

  function writeLog(type: DeviceEventType, text: string): void {
    try {
      log(type, text);
    } catch (e) {
      // The notification must still go out when the caller's sink fails.
      console.error('The alarm log line could not be written:', e);
    }
  }

  return {
    triggerAlert(title, body, informational = false, options = {}) {
      if (!informational && settings.sound !== 'off') {
        playSound(settings.sound, settings.volume);
        if (options.latch) setActiveAlarmSound(settings.sound);
      }
      writeLog(informational ? 'info' : 'danger', `${title}: ${body}`);
      if (settings.notificationsEnabled) void sendAlarmNotification(title, body);
    },
    playSynthesizedAlarm(sound = settings.sound) {
      playSound(sound, settings.volume);
    },
    setActiveAlarmSound,
    getState: () => state,
    setLog(next) {
      log = next;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    refreshSettings() {
      const previous = settings.repeat;
      settings = readAlarmSettings(storage);
      if (settings.repeat !== previous) startTimer();
      publish();
    },
    dispose() {
      stopTimer();
      active = null;
      publish();
    },
  };
}
