import { describe, expect, it } from 'vitest';
import { wipeForDataOwner } from '../core/dataOwner';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import type { DeviceRecord } from '../core/VehicleManager';
import { isSyncingCloud, onWindowEvent } from '../core/windowEvents';
import {
  canListen,
  createFixDecider,
  downsample,
  formatLatLon,
  getInstallId,
  hasPositionSource,
  haversineM,
  listGpsSources,
  mapLinkUrl,
  positionLogTarget,
  readVehicleLocation,
  writeVehicleLocation,
} from './gpsSmart';

const { shell } = setupProfile();

const M_PER_DEG = 111_194.93;
const P0 = { lat: 10, lon: 20 };
const north = (m: number) => ({ lat: P0.lat + m / M_PER_DEG, lon: P0.lon });

describe('createFixDecider', () => {
  it('saves and reports as the 5 s / 10 m / 60 s and 30 s / 25 m / R rules say (R = 120 s)', () => {
    const decide = createFixDecider(120_000);
    const rows: [number, { lat: number; lon: number }, boolean, boolean][] = [
      [0, P0, true, true],
      [4, north(50), false, false],
      [6, P0, false, false],
      [61, P0, true, false],
      [121, P0, true, true],
      [151, north(30), true, true],
      [160, north(60), true, false],
    ];
    const got = rows.map(([t, fix]) => [t, decide(fix, t * 1000)]);
    expect(got).toEqual(rows.map(([t, , save, report]) => [t, { save, report }]));
  });
});

describe('small functions', () => {
  it('haversineM: one degree of longitude on the equator', () => {
    expect(Math.abs(haversineM({ lat: 0, lon: 0 }, { lat: 0, lon: 1 }) - 111_194.9)).toBeLessThan(
      0.1,
    );
    expect(haversineM(P0, P0)).toBe(0);
  });

  it.each<[number, number, string]>([
    [-33.8568, 151.2153, '33.8568° S, 151.2153° E'],
    [0, 0, '0.0000° N, 0.0000° E'],
    [48.1173, -11.5, '48.1173° N, 11.5000° W'],
  ])('formatLatLon(%d, %d) is %s', (lat, lon, text) => {
    expect(formatLatLon(lat, lon)).toBe(text);
  });

  it('mapLinkUrl puts both coordinates with 6 decimals in q, on an https page', () => {
    const url = new URL(mapLinkUrl(1.5, -2.25));
    expect(url.searchParams.get('q')).toBe('1.500000,-2.250000');
    expect(url.protocol).toBe('https:');
  });

  it('downsample keeps the ends and spreads the rest; short lists and n < 2 stay as they are', () => {
    const ten = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9];
    expect(downsample(ten, 4)).toEqual([0, 3, 6, 9]);
    expect(downsample(ten, 1)).toBe(ten);
    const three = [1, 2, 3];
    expect(downsample(three, 5)).toBe(three);
  });

  it('canListen: this device always, NMEA only in the shell, routers never', () => {
    expect([canListen('phone'), canListen('nmea'), canListen('peplink')]).toEqual([
      true,
      true,
      false,
    ]);
    shell.uninstall();
    expect([canListen('phone'), canListen('nmea')]).toEqual([true, false]);
  });

  it('getInstallId is made once, keeps its shape and outlives a data-owner wipe', async () => {
    const id = getInstallId();
    expect(id).toMatch(/^inst_[a-z0-9]{12}$/);
    expect(getInstallId()).toBe(id);
    setItem('lt_data_owner_uid', 'someone');
    setItem('lt_devices', '[]');
    expect(await wipeForDataOwner('someone-else')).toEqual({ wiped: true });
    expect(getItem('lt_devices')).toBeNull();
    expect(getInstallId()).toBe(id);
  });
});

describe('position store', () => {
  it.each<[string, string]>([
    ['a latitude of 91', '{"lat":91,"lon":0,"ts":1,"src":"nmea"}'],
    ['a longitude of -180.5', '{"lat":1,"lon":-180.5,"ts":1}'],
    ['NaN', '{"lat":NaN,"lon":0}'],
    ['a text latitude', '{"lat":"x","lon":0}'],
    ['no longitude', '{"lat":1}'],
    ['not JSON', 'x'],
    ['null', 'null'],
  ])('%s reads as no position', (_name, text) => {
    setItem('lt_vehicle_location', text);
    expect(readVehicleLocation()).toBeNull();
  });

  it('an unknown src reads as device, a non-numeric acc as absent, a missing ts as 0', () => {
    setItem('lt_vehicle_location', '{"lat":-1.5,"lon":2,"src":"foo","acc":"x"}');
    expect(readVehicleLocation()).toEqual({ lat: -1.5, lon: 2, ts: 0, src: 'device' });
    setItem('lt_vehicle_location', '{"lat":-1.5,"lon":2,"src":"glinet","acc":4.5,"ts":7}');
    expect(readVehicleLocation()).toEqual({ lat: -1.5, lon: 2, acc: 4.5, ts: 7, src: 'glinet' });
  });

  it('a write stores the record and dispatches one unflagged settings_updated', () => {
    const seen: boolean[] = [];
    const off = onWindowEvent('settings_updated', () => seen.push(isSyncingCloud()));
    try {
      writeVehicleLocation({ lat: 1, lon: 2, acc: 3, ts: 4, src: 'nmea' });
    } finally {
      off();
    }
    expect(seen).toEqual([false]);
    expect(readVehicleLocation()).toEqual({ lat: 1, lon: 2, acc: 3, ts: 4, src: 'nmea' });
  });
});

const nmeaRecord: DeviceRecord = {
  id: 'tqm_gps_nmea00001',
  type: 'gps_source',
  name: 'Chartplotter',
  gpsSource: 'nmea',
  gpsHost: '10.0.0.5',
};
const glinet: DeviceRecord = {
  id: 'tqm_net_001122334455',
  type: 'network_device',
  name: 'Cabin router',
  netVendor: 'glinet',
  netHost: '192.168.8.1',
  netProvidesGps: true,
};

describe('listGpsSources', () => {
  it('lists enabled gps_source records first, then routers that provide the position, mapped', () => {
    const peplink: DeviceRecord = {
      id: 'tqm_net_aabbccddeeff',
      type: 'network_device',
      name: 'Mast router',
      netVendor: 'peplink',
      netHost: '192.168.50.1',
      netPort: 443,
      netGpsPollSec: 60,
      netProvidesGps: true,
      enabled: true,
    };
    const devices: DeviceRecord[] = [
      peplink,
      { ...nmeaRecord, id: 'tqm_gps_off000001', enabled: false },
      { ...glinet, id: 'tqm_net_000000000001', enabled: false },
      { ...glinet, id: 'tqm_net_000000000002', netVendor: 'other' },
      { ...glinet, id: 'tqm_net_000000000003', netProvidesGps: undefined },
      { id: 'tqm_sh_abcdefghi', type: 'shelly_sensor' },
      nmeaRecord,
    ];
    expect(listGpsSources(devices)).toEqual([
      nmeaRecord,
      {
        id: 'tqm_net_aabbccddeeff',
        name: 'Mast router',
        gpsSource: 'peplink',
        gpsHost: '192.168.50.1',
        gpsPort: 443,
        gpsPollSec: 60,
        gpsMode: 'poll',
      },
    ]);
  });
});

describe('a router as the only position source', () => {
  it.each<[string, DeviceRecord[], string, boolean, string | null]>([
    ['only a GL.iNet router', [glinet], 'glinet', true, glinet.id],
    ['an NMEA record and the router', [glinet, nmeaRecord], 'glinet', true, glinet.id],
    ['an NMEA record and the router', [glinet, nmeaRecord], 'nmea', true, nmeaRecord.id],
    ['an NMEA record and the router', [glinet, nmeaRecord], 'manual', true, nmeaRecord.id],
    ['only a disabled gps_source', [{ ...nmeaRecord, enabled: false }], 'nmea', false, null],
    ['no devices', [], 'device', false, null],
  ])('%s, src %s', (_name, devices, src, has, target) => {
    expect(hasPositionSource(devices)).toBe(has);
    expect(positionLogTarget(devices, src)?.id ?? null).toBe(target);
  });
});
