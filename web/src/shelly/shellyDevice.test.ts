import { describe, expect, it } from 'vitest';
import { detectShellyRole, shellyLocalHost, strongestNetworks, voltmeterId } from './shellyDevice';

describe('detectShellyRole', () => {
  it.each([
    // "uni" is tested before the relay names.
    [{ app: 'PlusUni', id: 'shellyplusuni-1' }, 'Low Power Sensor'],
    // The relay names are tested before "pm".
    [{ app: 'Plus1PM' }, 'Switch'],
    [{ app: 'Plus2PM' }, 'Switch'],
    [{ id: 'shelly1pm-a8032ab1' }, 'Switch'],
    [{ app: 'PlusHT' }, 'Environmental Sensor'],
    [{ id: 'shellyhtg3-84fce63a' }, 'Environmental Sensor'],
    [{ model: 'H&T' }, 'Environmental Sensor'],
    [{ model: 'SNSN-0013A Flood' }, 'Flood Sensor'],
    // "flood" is tested first of all.
    [{ app: 'PlusUni', model: 'Flood' }, 'Flood Sensor'],
    [{ app: 'MainsPM' }, 'High Power Sensor'],
    [{ app: 'EM' }, 'High Power Sensor'],
  ])('%j is a %s', (info, role) => {
    expect(detectShellyRole(info)).toBe(role);
  });

  it.each([[{ app: 'Dimmer' }], [{}], [null], ['PlusUni'], [{ app: 7, model: null }]])(
    '%j suggests no role',
    (info) => {
      expect(detectShellyRole(info)).toBeNull();
    },
  );
});

describe('shellyLocalHost', () => {
  it.each([
    [{ localIp: ' 10.0.0.7 ', shellyDeviceId: 'ShellyPlus1-ABC' }, '10.0.0.7'],
    [{ shellyDeviceId: 'ShellyPlus1-ABC' }, 'shellyplus1-abc.local'],
    [{ localIp: '', shellyDeviceId: 'ShellyPlus1-ABC' }, 'shellyplus1-abc.local'],
    [{ shellyDeviceId: 'A8032AB1C2D3' }, ''],
    [{}, ''],
  ])('%j is reached at %j', (record, host) => {
    expect(shellyLocalHost(record)).toBe(host);
  });
});

describe('voltmeterId', () => {
  it.each([
    [{ sys: {}, 'voltmeter:100': { voltage: 12.4 } }, 100],
    [{ 'voltmeter:100x': {}, 'voltmeter:101': {} }, 101],
    [{ 'switch:0': {} }, null],
    [null, null],
  ])('%j has voltmeter %j', (status, id) => {
    expect(voltmeterId(status)).toBe(id);
  });
});

describe('strongestNetworks', () => {
  it('keeps each SSID at its strongest, strongest first, blank SSIDs and no-RSSI last', () => {
    expect(
      strongestNetworks([
        { ssid: 'Marina', rssi: -80 },
        { ssid: '  ', rssi: -10 },
        { ssid: 'Boat', rssi: -60 },
        { ssid: 'Marina', rssi: -50 },
        { ssid: 'Quiet' },
        { rssi: -1 },
      ]),
    ).toEqual([
      { ssid: 'Marina', rssi: -50 },
      { ssid: 'Boat', rssi: -60 },
      { ssid: 'Quiet', rssi: -100 },
    ]);
  });
});
