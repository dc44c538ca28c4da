import { describe, expect, it } from 'vitest';
import type { DeviceRecord } from '../core/VehicleManager';
import { deviceIdentifier, groupDevices, kindLabel } from './deviceGroups';

const d = (id: string, fields: Partial<DeviceRecord> = {}): DeviceRecord => ({ id, ...fields });

describe('groupDevices', () => {
  it('gives every group in order, each device in its group by type or role', () => {
    const devices = [
      d('sw', { type: 'shelly_sensor', role: 'Switch' }),
      d('cam', { type: 'camera' }),
      d('flood', { type: 'shelly_sensor', role: 'Flood Sensor' }),
      d('valve', { type: 'linktap_valve' }),
      d('hub_1', { type: 'network_device', role: 'Hub', hubRole: true }),
      d('gps', { type: 'gps_source' }),
      d('batt', { type: 'shelly_sensor', role: 'Low Power Sensor' }),
      d('shore', { type: 'shelly_sensor', role: 'High Power Sensor' }),
      d('env', { type: 'shelly_sensor', role: 'Environmental Sensor' }),
    ];
    expect(groupDevices(devices).map((g) => [g.group.label, g.devices.map((x) => x.id)])).toEqual([
      ['Location / GPS', ['gps']],
      ['Connectivity', ['hub_1']],
      ['Fresh Water', ['valve']],
      ['High Water/Flood', ['flood']],
      ['Batteries', ['batt']],
      ['Shore Power', ['shore']],
      ['Environment', ['env']],
      ['Cameras', ['cam']],
      ['Control', ['sw']],
    ]);
  });

  it('puts a device that fits no group last, in a group shown only then', () => {
    const groups = groupDevices([d('odd', { type: 'shelly_sensor', role: 'Mystery' })]);
    expect(groups.at(-1)).toMatchObject({ group: { label: 'Other devices' } });
    expect(groups.at(-1)?.devices.map((x) => x.id)).toEqual(['odd']);
    expect(groupDevices([]).map((g) => g.group.label)).not.toContain('Other devices');
  });
});

describe('a row’s kind label and identifier', () => {
  it.each<[string, DeviceRecord, string, string]>([
    [
      'a valve',
      d('v', { type: 'linktap_valve', linktapDeviceId: '7E3F' }),
      '🚰 LinkTap Valve',
      '7E3F',
    ],
    [
      'a switch',
      d('s', { type: 'shelly_sensor', role: 'Switch', shellyDeviceId: 'plus1-ab' }),
      '🔌 Shelly Switch',
      'plus1-ab',
    ],
    [
      'a sensor',
      d('f', { type: 'shelly_sensor', role: 'Flood Sensor', shellyDeviceId: 'flood-1' }),
      '⚡ Shelly Sensor',
      'flood-1',
    ],
    [
      'a GPS source by host',
      d('g', { type: 'gps_source', gpsHost: '192.168.8.1', gpsSource: 'nmea' }),
      '📡 GPS Source',
      '192.168.8.1',
    ],
    [
      'a GPS source without a host',
      d('g', { type: 'gps_source', gpsSource: 'phone' }),
      '📡 GPS Source',
      'phone',
    ],
    [
      'a router by host',
      d('r', { type: 'network_device', netHost: '192.168.8.1', netVendor: 'glinet' }),
      '📶 Router',
      '192.168.8.1',
    ],
    [
      'a router without a host',
      d('r', { type: 'network_device', netVendor: 'peplink' }),
      '📶 Router',
      'peplink',
    ],
    ['a camera', d('tqm_cam_abc', { type: 'camera' }), '📷 Camera', 'tqm_cam_abc'],
  ])('%s', (_n, device, kind, identifier) => {
    expect(kindLabel(device)).toBe(kind);
    expect(deviceIdentifier(device)).toBe(identifier);
  });
});
