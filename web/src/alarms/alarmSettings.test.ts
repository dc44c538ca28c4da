import { beforeEach, describe, expect, it } from 'vitest';
import { throwingStorage } from '../test/storage';
import { readAlarmSettings } from './alarmSettings';

beforeEach(() => localStorage.clear());

function withKeys(keys: Record<string, string>) {
  localStorage.clear();
  for (const [k, v] of Object.entries(keys)) localStorage.setItem(k, v);
  return readAlarmSettings();
}

describe('readAlarmSettings', () => {
  it('falls back to beep, once, full volume and notifications on', () => {
    expect(readAlarmSettings()).toEqual({
      notificationsEnabled: true,
      sound: 'beep',
      volume: 1,
      repeat: 'once',
    });
    expect(readAlarmSettings(throwingStorage)).toEqual(readAlarmSettings());
  });

  it('reads the stored values', () => {
    expect(
      withKeys({
        lt_notif_enabled: 'false',
        lt_alarm_sound: 'siren',
        lt_alarm_vol: '0.25',
        lt_alarm_repeat: '30',
      }),
    ).toEqual({ notificationsEnabled: false, sound: 'siren', volume: 0.25, repeat: 30 });
    expect(withKeys({ lt_alarm_sound: 'off', lt_notif_enabled: 'true' })).toMatchObject({
      sound: 'off',
      notificationsEnabled: true,
    });
    expect(withKeys({ lt_alarm_sound: 'chime' }).sound).toBe('beep');
  });

  it.each([
    ['abc', 1],
    ['', 1],
    ['Infinity', 1],
    ['0', 0],
    ['-0.5', 0],
    ['1.7', 1],
    ['0.5', 0.5],
  ])('reads the volume %j as %d', (text, volume) => {
    expect(withKeys({ lt_alarm_vol: text }).volume).toBe(volume);
  });

  // Anything but a whole second or more repeats as once: a zero delay would freeze the page.
  it.each([
    ['once', 'once'],
    ['5', 5],
    ['1', 1],
    ['0', 'once'],
    ['0.5', 'once'],
    ['-5', 'once'],
    ['', 'once'],
    ['abc', 'once'],
    ['Infinity', 'once'],
  ])('reads the repeat %j as %j', (text, repeat) => {
    expect(withKeys({ lt_alarm_repeat: text }).repeat).toBe(repeat);
  });
});
