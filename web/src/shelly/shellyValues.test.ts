import { describe, expect, it } from 'vitest';
import type { DeviceRecord } from '../core/VehicleManager';
import statuses from './fixtures/statuses.json';
import {
  batteryVoltage,
  floodState,
  humidity,
  sensorBattery,
  shoreVoltage,
  switchChannel,
  switchState,
  temperatureC,
  temperatureUnit,
  uniVoltage,
} from './shellyValues';
import { memoryProfile } from './testing/memoryProfile';

const none = memoryProfile();
const record = (fields: Partial<DeviceRecord> = {}): DeviceRecord => ({
  id: 'tqm_sh_abcdefghi',
  ...fields,
});

describe('shoreVoltage', () => {
  it.each<[string, unknown, number]>([
    ['pm1:0', statuses['pm1:0'], 121.4],
    ['switch:0 when pm1:0 is absent', statuses['switch:0'], 119.2],
    ['em:0 phase A', statuses['em:0'], 118.6],
    ['the first of meters', statuses.meters, 117.3],
    ['pm1:0 before switch:0', { 'switch:0': { voltage: 230 }, 'pm1:0': { voltage: 120.5 } }, 120.5],
    ['past a null pm1:0', { 'pm1:0': { voltage: null }, 'switch:0': { voltage: 119 } }, 119],
    [
      'past a text that is no number',
      { 'pm1:0': { voltage: 'n/a' }, 'em:0': { a_voltage: 118 } },
      118,
    ],
    ['past a blank text', { 'pm1:0': { voltage: ' ' }, 'em:0': { a_voltage: 118 } }, 118],
    ['past a boolean', { 'pm1:0': { voltage: true }, 'em:0': { a_voltage: 118 } }, 118],
    ['a numeric text', { 'pm1:0': { voltage: '121.5' } }, 121.5],
    ['0 without any voltage member', statuses['flood:0'], 0],
    ['0 for an empty meters list', { meters: [] }, 0],
  ])('reads %s', (_name, status, volts) => {
    expect(shoreVoltage(status)).toBe(volts);
  });
});

describe('batteryVoltage', () => {
  it.each<[string, unknown, number]>([
    ['voltmeter:0 xvoltage before its voltage', statuses['voltmeter:0'], 12.93],
    [
      'voltmeter:0 voltage when xvoltage is null',
      { 'voltmeter:0': { voltage: 12.4, xvoltage: null } },
      12.4,
    ],
    ['voltmeter:100 past its null xvoltage', statuses['voltmeter:100'], 12.48],
    [
      'the calibrated value of a sensor-state document',
      statuses['sensorState:voltmeter:100'],
      12.41,
    ],
    [
      'voltmeter:100 before adcs',
      { adcs: [{ voltage: 11 }], 'voltmeter:100': { voltage: 12.3 } },
      12.3,
    ],
    [
      'a null voltmeter:0 voltage falls through',
      { 'voltmeter:0': { voltage: null }, adcs: [{ voltage: 12.8 }] },
      12.8,
    ],
    ['adcs', statuses.adcs, 12.72],
    ['adcs before the Uni input', { ...statuses['input:N'], adcs: [{ voltage: 13 }] }, 13],
    ['the Uni input last', statuses['input:N'], 12],
    ['0 without any voltage member', statuses['temperature:0'], 0],
  ])('reads %s', (_name, status, volts) => {
    expect(batteryVoltage(status, none)).toBeCloseTo(volts, 10);
  });
});

describe('uniVoltage', () => {
  it.each<[string, unknown, Record<string, string>, number | null]>([
    ['input:2 at 40 % of the default 30 V', statuses['input:N'], {}, 12],
    ['input:2 at 40 % of 24 V', statuses['input:N'], { lt_uni_volt_fullscale: '24' }, 9.6],
    [
      'input:1 past a null input:0',
      { 'input:0': { percent: null }, 'input:1': { percent: 50 } },
      {},
      15,
    ],
    ['input:4 as the last input', { 'input:4': { percent: 10 } }, {}, 3],
    ['no input:5', { 'input:5': { percent: 10 } }, {}, null],
    ['none without a percentage', { 'input:0': { state: true } }, {}, null],
  ])('reads %s', (_name, status, profile, volts) => {
    const got = uniVoltage(status, memoryProfile(profile));
    if (volts === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(volts, 10);
  });
});

describe('the flood, battery and climate readers', () => {
  it.each<[string, unknown, boolean, number | null]>([
    ['flood:0 with devicepower:0', statuses['flood:0'], true, 80],
    ['flood', statuses.flood, false, null],
    ['device_power', statuses.device_power, false, 47],
    ['flood:0 before flood', { 'flood:0': { alarm: false }, flood: { alarm: true } }, false, null],
    ['past a null flood:0', { 'flood:0': { alarm: null }, flood: { alarm: true } }, true, null],
    ['a text alarm is no state', { 'flood:0': { alarm: 'true' } }, false, null],
    ['bat last', { bat: { value: 91 }, device_power: { battery: { percent: 47 } } }, false, 47],
  ])('%s', (_name, status, wet, battery) => {
    expect([floodState(status), sensorBattery(status)]).toEqual([wet, battery]);
  });

  it.each<[string, unknown, number | null, number | null]>([
    ['temperature:0 and humidity:0', statuses['temperature:0'], 1, 55.4],
    ['tmp and hum', statuses.tmp, 18.5, 62],
    ['temperature:0 before tmp', { 'temperature:0': { tC: 4 }, tmp: { tC: 9 } }, 4, null],
    ['tmp past a null temperature:0', { 'temperature:0': { tC: null }, tmp: { tC: 9 } }, 9, null],
    ['nothing', statuses['pm1:0'], null, null],
  ])('%s', (_name, status, celsius, rh) => {
    expect([temperatureC(status), humidity(status)]).toEqual([celsius, rh]);
  });
});

describe('temperatureUnit', () => {
  it.each<[string, unknown, Record<string, string>, 'c' | 'f']>([
    ['imperial by default', undefined, {}, 'f'],
    ['metric', undefined, { lt_unit: 'metric' }, 'c'],
    [
      'lt_temp_unit over the unit system',
      undefined,
      { lt_unit: 'imperial', lt_temp_unit: 'c' },
      'c',
    ],
    [
      'an unknown lt_temp_unit follows the system',
      undefined,
      { lt_unit: 'metric', lt_temp_unit: 'auto' },
      'c',
    ],
    ["the record's own unit first", 'c', { lt_temp_unit: 'f', lt_unit: 'imperial' }, 'c'],
    ["a record's other text is passed over", 'C', { lt_temp_unit: 'f', lt_unit: 'metric' }, 'f'],
  ])('%s', (_name, tempUnit, profile, unit) => {
    expect(temperatureUnit(record({ tempUnit }), memoryProfile(profile))).toBe(unit);
  });
});

describe('switchChannel and switchState', () => {
  it.each<[unknown, number]>([
    [undefined, 0],
    [1, 1],
    [7, 7],
    [8, 0],
    [-1, 0],
    [1.5, 0],
    ['1', 0],
  ])('switchChannel %j reads channel %d', (switchChannel_, channel) => {
    expect(switchChannel(record({ switchChannel: switchChannel_ }))).toBe(channel);
  });

  it.each<[string, unknown, number, { on: boolean | null; watts: number | null }]>([
    ['channel 0', statuses['switch:0'], 0, { on: true, watts: 9.5 }],
    ['channel 1', statuses['switch:0'], 1, { on: false, watts: 0 }],
    ['a missing channel', statuses['switch:0'], 2, { on: null, watts: null }],
    [
      'a text output is no state',
      { 'switch:0': { output: 'true', apower: '12.5' } },
      0,
      { on: null, watts: 12.5 },
    ],
  ])('switchState of %s', (_name, status, channel, state) => {
    expect(switchState(status, channel)).toEqual(state);
  });
});
