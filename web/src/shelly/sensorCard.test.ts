import { describe, expect, it } from 'vitest';
import type { DeviceRecord } from '../core/VehicleManager';
import statuses from './fixtures/statuses.json';
import {
  appendTrend,
  batteryCaption,
  batteryTrendScale,
  cardTitle,
  isAlarmReport,
  noReadingView,
  signalView,
  switchButtonView,
  trendValue,
  TREND_LENGTH,
  wetChange,
} from './sensorCard';
import { readShellyThresholds } from './shellyThresholds';
import { memoryProfile } from './testing/memoryProfile';

const record = (role: string, fields: Partial<DeviceRecord> = {}): DeviceRecord => ({
  id: 'tqm_sh_card00001',
  type: 'shelly_sensor',
  role,
  ...fields,
});

describe('the title', () => {
  it.each<[Partial<DeviceRecord>, string]>([
    [{ name: ' Galley fridge ' }, 'Galley fridge'],
    [{ name: '  ' }, 'Shelly Switch'],
    [{}, 'Shelly Switch'],
  ])('%j', (fields, title) => {
    expect(cardTitle(record('Switch', fields))).toBe(title);
  });
});

describe('the trend', () => {
  const none = memoryProfile();

  it.each<[string, string, unknown, number | null]>([
    ['shore volts', 'High Power Sensor', statuses['pm1:0'], 121.4],
    ['battery volts, calibrated first', 'Low Power Sensor', statuses['voltmeter:0'], 12.93],
    ['battery volts of a Uni input', 'Low Power Sensor', statuses['input:N'], 12],
    ['°C, whatever the unit shown', 'Environmental Sensor', statuses['temperature:0'], 1],
    [
      'no point for a meter that reports no voltage',
      'High Power Sensor',
      statuses['flood:0'],
      null,
    ],
    ['no point for a battery without one', 'Low Power Sensor', statuses['switch:0'], null],
    ['no point for a climate sensor without a temperature', 'Environmental Sensor', {}, null],
    ['none for a flood sensor', 'Flood Sensor', statuses['flood:0'], null],
    ['none for a switch', 'Switch', statuses['switch:0'], null],
  ])('%s', (_name, role, status, value) => {
    expect(trendValue(record(role), status as Record<string, unknown>, none)).toBe(value);
  });

  it('keeps the last 40: the 41st value drops the first; no value adds no point', () => {
    let points: readonly number[] = [];
    for (let i = 1; i <= TREND_LENGTH; i++) points = appendTrend(points, i);
    expect(points).toHaveLength(40);
    expect(points[0]).toBe(1);
    points = appendTrend(points, 41);
    expect(points).toHaveLength(40);
    expect([points[0], points[39]]).toEqual([2, 41]);
    expect(appendTrend(points, null)).toBe(points);
  });
});

describe('the battery scale and caption', () => {
  it('defaults: the band 11.4..15.4 with five thresholds; numbers in their own text', () => {
    const th = readShellyThresholds(memoryProfile());
    const scale = batteryTrendScale(th);
    expect(scale.min).toBeCloseTo(11.4, 9);
    expect(scale.max).toBeCloseTo(15.4, 9);
    expect(scale.thresholds.map((t) => [t.v, t.color])).toEqual([
      [11.8, '#b3271b'],
      [12.2, '#f59e0b'],
      [12.6, '#59716c'],
      [13.6, '#0b7a4c'],
      [15, '#b3271b'],
    ]);
    expect(batteryCaption(th)).toBe(
      'Voltage trend · nominal 12.6 V · thresholds 11.8 / 12.2 / 13.6 / 15 V',
    );
  });

  it('the user’s thresholds, as stored numbers', () => {
    const th = readShellyThresholds(
      memoryProfile({ lt_batt_crit_v: '23.5', lt_batt_normal_v: '25', lt_batt_over_v: '29.20' }),
    );
    expect(batteryCaption(th)).toBe(
      'Voltage trend · nominal 25 V · thresholds 23.5 / 12.2 / 13.6 / 29.2 V',
    );
  });
});

describe('a flood sensor’s change', () => {
  const flood = record('Flood Sensor');
  const wet = statuses['flood:0'];
  const dry = statuses.flood;

  it.each<[string, DeviceRecord, unknown, unknown, { wet: boolean; at: number } | null]>([
    ['dry after wet', flood, wet, dry, { wet: false, at: 7 }],
    ['wet after dry', flood, dry, wet, { wet: true, at: 7 }],
    ['the same state', flood, wet, wet, null],
    ['no earlier reading', flood, null, wet, null],
    ['another role', record('Switch'), wet, dry, null],
  ])('%s', (_name, r, previous, next, expected) => {
    expect(
      wetChange(r, previous as Record<string, unknown> | null, next as Record<string, unknown>, 7),
    ).toEqual(expected);
  });
});

describe('the signal line', () => {
  const at = 1_000_000;
  it.each<
    [string, number, boolean, 'local' | 'cloud' | null, number, string, string | null, boolean]
  >([
    [
      'a fresh LAN reading',
      -62,
      false,
      'local',
      at + 59_999,
      '📶 Good signal · -62 dBm',
      null,
      true,
    ],
    ['a minute old', -62, false, 'local', at + 60_000, '📶 Good signal · -62 dBm', null, false],
    ['from the cloud', -62, false, 'cloud', at, '📶 Good signal · -62 dBm', null, false],
    ['a sleepy device', -62, true, 'local', at, '📶 Marginal signal · -62 dBm', '#f59e0b', false],
    [
      'weak on a sleepy device',
      -72,
      true,
      'local',
      at,
      '📵 Weak signal · -72 dBm',
      '#b3271b',
      false,
    ],
    ['rounded', -70.6, false, 'local', at, '📶 Marginal signal · -71 dBm', '#f59e0b', true],
  ])('%s', (_name, dbm, sleepy, source, now, text, color, onLan) => {
    expect(signalView(dbm, at, { sleepy, source, now })).toEqual({ text, color, onLan });
  });
});

describe('the last report', () => {
  it.each<[string, boolean]>([
    ['flood.alarm', true],
    ['LEAK', true],
    ['flood.alarm_off', false],
    ['alarm.clear', false],
    ['flood.INACTIVE', false],
    ['temperature.change', false],
  ])('%s alarms: %s', (event, alarm) => {
    expect(isAlarmReport(event)).toBe(alarm);
  });
});

describe('without a reading', () => {
  it.each<[string, { sleepy: boolean; error: string | null; lastReadFailed: boolean }, string]>([
    [
      'sleepy, the read still running',
      { sleepy: true, error: null, lastReadFailed: false },
      'loading',
    ],
    [
      'sleepy, a read ended without one',
      { sleepy: true, error: null, lastReadFailed: true },
      'asleep',
    ],
    ['sleepy with an error', { sleepy: true, error: 'x', lastReadFailed: false }, 'asleep'],
    ['mains with an error', { sleepy: false, error: 'x', lastReadFailed: true }, 'error'],
    [
      'mains, a read ended without an error',
      { sleepy: false, error: null, lastReadFailed: true },
      'loading',
    ],
  ])('%s', (_name, state, kind) => {
    expect(noReadingView(state).kind).toBe(kind);
  });
});

describe('the switch button', () => {
  it.each<[{ on: boolean | null; busy: boolean; hasLan: boolean }, string, boolean]>([
    [{ on: true, busy: false, hasLan: true }, 'Turn off', false],
    [{ on: false, busy: false, hasLan: true }, 'Turn on', false],
    [{ on: false, busy: true, hasLan: true }, 'Working…', true],
    [{ on: null, busy: false, hasLan: true }, 'Turn on', true],
    [{ on: true, busy: false, hasLan: false }, 'Turn off', true],
  ])('%j', (state, label, disabled) => {
    expect(switchButtonView(state)).toEqual({ label, disabled, offLan: !state.hasLan });
  });
});
