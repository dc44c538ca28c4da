// What the anchor and zone monitors share: one ring watched against the vehicle's position (its
// ring state, its watch alarm and the feed-lost flag), the alarm, mute and log path of a ring,
// and the hook that runs a monitor on start, on every settings_updated, on every
// watch_alarm_changed and on the 60 s feed check.
import { useEffect } from 'react';
import type { AlarmLog } from '../alarms/alarmCore';
import { appendDeviceEvent } from '../alarms/eventLog';
import { useAlarm, type UseAlarm } from '../alarms/useAlarm';
import { isWatchAlarmMuted, setWatchAlarm, type WatchAlarmKind } from '../alarms/watchAlarms';
import { getDevices } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import {
  anchorStep,
  initialRingState,
  isFeedLost,
  isInitialRingState,
  type Ring,
  type RingFix,
  type RingState,
  type RingStep,
} from './anchorWatch';
import { positionLogTarget, readVehicleLocation } from './gpsSmart';

export const FEED_CHECK_MS = 60_000;

/** What a monitor drives: its alarm hook, its log and the clock. */
export interface RingHost {
  alarm: Pick<UseAlarm, 'triggerAlert' | 'playSynthesizedAlarm' | 'setActiveAlarmSound'>;
  log: AlarmLog;
  now(): number;
}

export interface RingAlarmSetup {
  kind: WatchAlarmKind;
  /** The alert's title, and the start of its log line. */
  title: string;
  /** `alarm`: the siren, latched, and the alert. `warning`: one beep and a warning line. */
  level: 'alarm' | 'warning';
}

export interface RingWatch {
  readonly state: RingState;
  readonly feedLost: boolean;
  isInitial(): boolean;
  /** Back to the initial state, the feed-lost flag cleared. */
  reset(): void;
  clearFeedLost(): void;
  /** Steps the ring with the fix; only a fix newer than the last one clears the feed-lost flag. */
  evaluate(ring: Ring, fix: RingFix): RingStep;
  /** Takes a step made from `state` (zoneStep's, say) for the fix of time `fixTs`. */
  apply<S extends RingStep>(step: S, fixTs: number): S;
  /** A new alarm: the registry entry, then the sound and alert, or the silenced line. */
  raise(host: RingHost, text: string): void;
  /** Clears the registry entry (and, for an alarm, its latched sound). */
  clear(host: RingHost): void;
  /** The feed check: a lost feed alerts once, until a newer fix clears the flag. */
  checkFeed(host: RingHost, armedTs: number, title: string, text: string): void;
  /** On watch_alarm_changed: a muted alarm stops its latched sound. */
  alarmChanged(host: RingHost): void;
}

export function createRingWatch(setup: RingAlarmSetup): RingWatch {
  let state = initialRingState();
  let feedLost = false;
  const apply = <S extends RingStep>(step: S, fixTs: number): S => {
    // Every settings_updated re-reads the position; an unchanged one is no sign of a live feed.
    if (fixTs > state.lastFixTs) feedLost = false;
    state = step.state;
    return step;
  };
  return {
    get state() {
      return state;
    },
    get feedLost() {
      return feedLost;
    },
    isInitial: () => isInitialRingState(state),
    reset() {
      state = initialRingState();
      feedLost = false;
    },
    clearFeedLost() {
      feedLost = false;
    },
    evaluate: (ring, fix) => apply(anchorStep(state, ring, fix), fix.ts),
    apply,
    raise(host, text) {
      const now = host.now();
      setWatchAlarm(setup.kind, text, now);
      const muted = isWatchAlarmMuted(setup.kind, now);
      if (setup.level === 'warning') {
        if (muted) return;
        host.alarm.playSynthesizedAlarm('beep');
        host.log('warning', `${setup.title}: ${text}`);
        return;
      }
      if (muted) {
        host.log('danger', `${setup.title} (silenced): ${text}`);
        return;
      }
      host.alarm.playSynthesizedAlarm('siren');
      host.alarm.setActiveAlarmSound('siren');
      host.alarm.triggerAlert(setup.title, text);
    },
    clear(host) {
      setWatchAlarm(setup.kind, null, host.now());
      if (setup.level === 'alarm') host.alarm.setActiveAlarmSound(null);
    },
    checkFeed(host, armedTs, title, text) {
      if (feedLost || !isFeedLost(state, { armedTs }, host.now())) return;
      feedLost = true;
      host.alarm.triggerAlert(title, text);
    },
    alarmChanged(host) {
      if (setup.level === 'alarm' && isWatchAlarmMuted(setup.kind, host.now())) {
        host.alarm.setActiveAlarmSound(null);
      }
    },
  };
}

/**
 * The event log a watch writes to: the position source of the current position's kind, else
 * the first source (a router that provides the position included); none logs nothing.
 */
export const positionLog: AlarmLog = (type, message) => {
  try {
    const target = positionLogTarget(getDevices(), readVehicleLocation()?.src);
    if (target) appendDeviceEvent(target.id, { ts: Date.now(), type, message });
  } catch (e) {
    // A full or unreadable profile must not stop the alarm itself.
    console.error('The watch log line could not be written:', e);
  }
};

/** A monitor as the hook runs it. */
export interface WatchMonitor {
  /** On start and on every settings_updated. */
  update(): void;
  /** Every 60 s. */
  feedCheck(): void;
  /** On every watch_alarm_changed. */
  alarmChanged(): void;
}

/** Runs the monitor `create` makes for as long as the caller is mounted. */
export function useWatchMonitor(create: (host: RingHost) => WatchMonitor): void {
  const { triggerAlert, playSynthesizedAlarm, setActiveAlarmSound } = useAlarm(positionLog);
  useEffect(() => {
    const monitor = create({
      alarm: { triggerAlert, playSynthesizedAlarm, setActiveAlarmSound },
      log: positionLog,
      now: () => Date.now(),
    });
    monitor.update();
    const offs = [
      onWindowEvent('settings_updated', () => monitor.update()),
      onWindowEvent('watch_alarm_changed', () => monitor.alarmChanged()),
    ];
    const timer = setInterval(() => monitor.feedCheck(), FEED_CHECK_MS);
    return () => {
      for (const off of offs) off();
      clearInterval(timer);
    };
  }, [create, triggerAlert, playSynthesizedAlarm, setActiveAlarmSound]);
}
