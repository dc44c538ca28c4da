import { describe, expect, it } from 'vitest';
import { isSleepyShelly, sensorStateToStatus } from './sensorState';

const HIGH = 'High Power Sensor';
const LOW = 'Low Power Sensor';

describe('sensorStateToStatus', () => {
  it.each([
    ['shore voltage as text', HIGH, { v: '121.4' }, { 'pm1:0': { voltage: 121.4 } }],
    ['shore falls back to the raw voltage', HIGH, { vraw: 119 }, { 'pm1:0': { voltage: 119 } }],
    [
      'a battery monitor keeps both voltages',
      LOW,
      { v: 12.71, vraw: 12.4 },
      { 'voltmeter:100': { id: 100, voltage: 12.4, xvoltage: 12.71 } },
    ],
    [
      'an absent raw voltage is left out',
      LOW,
      { v: 12.7 },
      { 'voltmeter:100': { id: 100, xvoltage: 12.7 } },
    ],
    ['a non-numeric temperature', LOW, { tC: 'abc' }, {}],
    ['a blank voltage', HIGH, { v: '', vraw: null }, {}],
    ['flood cleared', LOW, { event: 'flood.alarm_off' }, { 'flood:0': { alarm: false } }],
    ['flood in capitals', LOW, { event: 'FLOOD.ALARM' }, { 'flood:0': { alarm: true } }],
    ['leak cleared', LOW, { event: 'leak.clear' }, { 'flood:0': { alarm: false } }],
    ['a dry word alone is no flood word', LOW, { event: 'water.dry' }, {}],
    [
      'switch output and power as text',
      'Switch',
      { out: 'true', w: '12.5' },
      { 'switch:0': { output: true, apower: 12.5 } },
    ],
    [
      'switch off by event word',
      'Switch',
      { event: 'SWITCH.OFF' },
      { 'switch:0': { output: false } },
    ],
    [
      'switch on by event word',
      'Switch',
      { event: 'switch.on', w: 'x' },
      { 'switch:0': { output: true } },
    ],
    ['an output of "0"', 'Switch', { out: '0' }, { 'switch:0': { output: false } }],
    ['only an exact switch word counts', 'Switch', { event: 'switch.on_long' }, {}],
    [
      'battery and humidity',
      'Environmental Sensor',
      { batt: 80, rh: '55' },
      { 'devicepower:0': { battery: { percent: 80 } }, 'humidity:0': { rh: 55 } },
    ],
    ['a temperature', 'Environmental Sensor', { tC: '-2.5' }, { 'temperature:0': { tC: -2.5 } }],
    ['no document', LOW, null, {}],
  ])('%s', (_name, role, doc, expected) => {
    expect(sensorStateToStatus(role, doc)).toEqual(expected);
  });
});

describe('isSleepyShelly', () => {
  it.each([
    [{ role: 'Flood Sensor' }, true],
    [{ role: 'Environmental Sensor' }, true],
    [{ role: 'Low Power Sensor', batteryPowered: true }, true],
    [{ role: 'Switch', batteryPowered: 'true' }, false],
    [{ role: 'High Power Sensor' }, false],
    [null, false],
  ])('%o is sleepy: %s', (record, expected) => {
    expect(isSleepyShelly(record)).toBe(expected);
  });
});
