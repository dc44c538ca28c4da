import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { onWindowEvent } from '../core/windowEvents';
import { throwingStorage } from '../test/storage';
import {
  clearWatchAlarms,
  isWatchAlarmMuted,
  listWatchAlarms,
  muteWatchAlarm,
  setWatchAlarm,
  WATCH_ALARM_CHANGED_EVENT,
  WATCH_MUTE_MS,
} from './watchAlarms';

let changes = 0;
let off: () => void;

beforeEach(() => {
  localStorage.clear();
  clearWatchAlarms();
  changes = 0;
  off = onWindowEvent(WATCH_ALARM_CHANGED_EVENT, () => (changes += 1));
});

afterEach(() => off());

describe('setWatchAlarm', () => {
  it('announces a change once, and keeps the first since across updates', () => {
    expect(WATCH_ALARM_CHANGED_EVENT).toBe('watch_alarm_changed');
    setWatchAlarm('zone', 'Left the zone', 1000, 7);
    setWatchAlarm('zone', 'Left the zone', 2000, 7);
    expect(changes).toBe(1);
    setWatchAlarm('zone', 'Left the zone by 40 m', 3000, 7);
    expect(changes).toBe(2);
    setWatchAlarm('zone', 'Left the zone by 40 m', 4000, 8);
    expect(changes).toBe(3);
    expect(listWatchAlarms()).toEqual([
      { kind: 'zone', message: 'Left the zone by 40 m', since: 1000, episodeId: 8 },
    ]);
  });

  it('clears an active kind with an announcement, an inactive one silently', () => {
    setWatchAlarm('offline', null, 1000);
    expect(changes).toBe(0);
    setWatchAlarm('offline', 'Hub offline', 1000);
    setWatchAlarm('offline', null, 2000);
    expect(changes).toBe(2);
    expect(listWatchAlarms()).toEqual([]);
    // A new alarm of the kind starts its own time.
    setWatchAlarm('offline', 'Hub offline', 5000);
    expect(listWatchAlarms()[0]?.since).toBe(5000);
  });

  it('lists anchor, anchor-warn, zone, offline whatever the order they came in', () => {
    setWatchAlarm('offline', 'o', 1);
    setWatchAlarm('zone', 'z', 2);
    setWatchAlarm('anchor-warn', 'w', 3);
    setWatchAlarm('anchor', 'a', 4);
    expect(listWatchAlarms().map((a) => a.kind)).toEqual([
      'anchor',
      'anchor-warn',
      'zone',
      'offline',
    ]);
    expect(listWatchAlarms()[0]).not.toHaveProperty('episodeId');
    // The list is a copy.
    const [first] = listWatchAlarms();
    if (first) first.message = 'changed';
    expect(listWatchAlarms()[0]?.message).toBe('a');
  });
});

describe('mutes', () => {
  it('an episode mute holds for that episode only', () => {
    setWatchAlarm('offline', 'Hub offline', 1000, 42);
    muteWatchAlarm('offline', 2000);
    expect(changes).toBe(2);
    expect(localStorage.getItem('lt_watch_mute_offline_ep')).toBe('42');
    expect(isWatchAlarmMuted('offline', 10 ** 9, localStorage, 42)).toBe(true);
    expect(isWatchAlarmMuted('offline', 2000, localStorage, 43)).toBe(false);
    expect(isWatchAlarmMuted('offline', 2000)).toBe(false);
  });

  it('a time mute holds for 15 minutes', () => {
    const t = 1_700_000_000_000;
    setWatchAlarm('anchor', 'Dragging', t);
    muteWatchAlarm('anchor', t);
    expect(WATCH_MUTE_MS).toBe(900_000);
    expect(isWatchAlarmMuted('anchor', t + 899_999)).toBe(true);
    expect(isWatchAlarmMuted('anchor', t + 900_000)).toBe(false);
    // A time mute covers any episode, and other kinds stay loud.
    expect(isWatchAlarmMuted('anchor', t + 1, localStorage, 5)).toBe(true);
    expect(isWatchAlarmMuted('zone', t + 1)).toBe(false);
  });

  it.each(['', 'abc'])('a stored episode of %j mutes no episode', (stored) => {
    localStorage.setItem('lt_watch_mute_zone_ep', stored);
    expect(isWatchAlarmMuted('zone', 0, localStorage, 0)).toBe(false);
  });

  it('a storage that throws reads as not muted and forgets the mute, throwing nothing', () => {
    setWatchAlarm('zone', 'Left the zone', 1000, 3);
    expect(() => muteWatchAlarm('zone', 1000, throwingStorage)).not.toThrow();
    expect(changes).toBe(2);
    expect(isWatchAlarmMuted('zone', 1000, throwingStorage, 3)).toBe(false);
    expect(isWatchAlarmMuted('zone', 1000, localStorage, 3)).toBe(false);
  });

  it('mutes survive the registry (they live in the profile)', () => {
    setWatchAlarm('zone', 'Left the zone', 1000);
    muteWatchAlarm('zone', 1000);
    clearWatchAlarms();
    expect(isWatchAlarmMuted('zone', 2000)).toBe(true);
  });
});
