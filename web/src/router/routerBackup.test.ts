// The backup record's rules on this computer: merging, reading, the summary and the capture's
// local side (the cloud side is in routerBackup.cloud.test.ts).
import { describe, expect, it } from 'vitest';
import { flushSecretWrites } from '../bridge/secretStore';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { onWindowEvent } from '../core/windowEvents';
import {
  buildRouterBackup,
  captureRouterBackup,
  mergeRouterBackup,
  readAllRouterBackups,
  readRouterBackup,
  routerBackupDiffers,
  routerBackupNetworks,
  routerBackupSummary,
  saveRouterBackup,
  type RouterBackupRadio,
} from './routerBackup';

const { keyring } = setupProfile();

const ID = 'tqm_net_0a1b2c3d4e5f';
const ROUTER = {
  id: ID,
  type: 'network_device',
  netVendor: 'glinet',
  netModel: 'GL-X3000',
  netFirmware: '4.3.7',
};
const RADIOS: RouterBackupRadio[] = [
  { device: 'radio0', networks: [{ iface: 'wlan0', ssid: 'BoatNet', key: 'k-2g' }] },
  { device: 'radio1', networks: [{ iface: 'wlan1', ssid: 'BoatNet-5G', key: 'k-5g' }] },
];

function plainKeys(): string[] {
  return Object.keys(localStorage);
}

describe('merging and comparing', () => {
  it('a capture of an empty Wi-Fi list keeps the earlier Wi-Fi; the time is the new one; v stays 1', () => {
    const first = buildRouterBackup(
      { deviceId: ID, wifi: RADIOS, lan: { ip: '192.168.8.1' } },
      1000,
    );
    const merged = mergeRouterBackup(
      first,
      { deviceId: ID, wifi: [], apn: { apn: 'telia.se' } },
      2000,
    );
    expect(merged).toEqual({
      v: 1,
      capturedAt: 2000,
      deviceId: ID,
      lan: { ip: '192.168.8.1' },
      wifi: RADIOS,
      apn: { apn: 'telia.se' },
    });
  });

  it.each([
    ['undefined', undefined],
    ['null', null],
    ['""', ''],
    ['[]', []],
    ['{}', {}],
  ])('%s is absent: left out of a capture and keeps the earlier value', (_name, empty) => {
    const first = buildRouterBackup(
      { deviceId: ID, model: 'GL-X3000', gps: { provides: true } },
      1,
    );
    const capture = { deviceId: ID, model: empty, gps: empty } as Parameters<
      typeof buildRouterBackup
    >[0];
    expect(Object.keys(buildRouterBackup(capture, 2))).toEqual(['v', 'capturedAt', 'deviceId']);
    expect(mergeRouterBackup(first, capture, 2)).toMatchObject({
      model: 'GL-X3000',
      gps: { provides: true },
    });
  });

  it('records differ only in what they hold, not in their time or key order', () => {
    const a = buildRouterBackup({ deviceId: ID, lan: { ip: '10.0.0.1', netmask: '255.0.0.0' } }, 1);
    const sameLater = { ...a, capturedAt: 99, lan: { netmask: '255.0.0.0', ip: '10.0.0.1' } };
    const changed = { ...a, lan: { ip: '10.0.0.2', netmask: '255.0.0.0' } };
    expect(routerBackupDiffers(null, a)).toBe(true);
    expect(routerBackupDiffers(a, sameLater)).toBe(false);
    expect(routerBackupDiffers(a, changed)).toBe(true);
  });
});

describe('the local store', () => {
  it('saves into the secret store, never plain local storage, and only when the record changed', async () => {
    const record = buildRouterBackup({ deviceId: ID, wifi: RADIOS }, 1000);
    expect(saveRouterBackup(record)).toBe(true);
    expect(saveRouterBackup({ ...record, capturedAt: 2000 })).toBe(false);
    expect(readRouterBackup(ID)?.capturedAt).toBe(1000);
    await flushSecretWrites();
    expect(JSON.parse(keyring.get('lt_router_backups') ?? 'null')).toEqual({ [ID]: record });
    expect(plainKeys()).not.toContain('lt_router_backups');
  });

  it.each([
    ['a record of version 2', JSON.stringify({ [ID]: { v: 2, capturedAt: 1, deviceId: ID } })],
    ['a record without a version', JSON.stringify({ [ID]: { capturedAt: 1, deviceId: ID } })],
    [
      'a record without a finite time',
      JSON.stringify({ [ID]: { v: 1, capturedAt: 'x', deviceId: ID } }),
    ],
  ])('%s reads as none', (_name, text) => {
    setItem('lt_router_backups', text);
    expect(readRouterBackup(ID)).toBeNull();
  });

  it.each([
    ['unreadable', '{"tqm_net_'],
    ['a list', '[1,2]'],
    ['a number', '42'],
    ['null', 'null'],
  ])('an %s store reads as {}', (_name, text) => {
    setItem('lt_router_backups', text);
    expect(readAllRouterBackups()).toEqual({});
    expect(readRouterBackup(ID)).toBeNull();
  });
});

describe('summary and networks', () => {
  it('names the parts present, with their counts', () => {
    const record = buildRouterBackup(
      {
        deviceId: ID,
        apn: { apn: 'telia.se' },
        lan: { ip: '192.168.8.1' },
        wifi: RADIOS,
        reservations: [{ mac: 'a' }, { mac: 'b' }, { mac: 'c' }],
        portForwards: [{ id: '1' }],
        gps: { provides: true },
      },
      1,
    );
    expect(routerBackupSummary(record)).toBe(
      'APN, LAN, Wi-Fi (2), reservations (3), port forwards (1), GPS',
    );
    expect(routerBackupNetworks(record).map((n) => n.ssid)).toEqual(['BoatNet', 'BoatNet-5G']);
  });

  it.each([
    ['an empty record', buildRouterBackup({ deviceId: ID }, 1)],
    [
      'an APN without a name and GPS not provided',
      buildRouterBackup({ deviceId: ID, apn: { auth: 'PAP' }, gps: { provides: false } }, 1),
    ],
    ['no record', null],
  ])('%s gives ""', (_name, record) => {
    expect(routerBackupSummary(record)).toBe('');
  });
});

describe('the capture on this computer', () => {
  it('takes its header from the router record, tells the bus once, and writes once for identical data', async () => {
    let updates = 0;
    const stop = onWindowEvent('settings_updated', () => (updates += 1));
    const saved = captureRouterBackup(ROUTER, { lan: { ip: '192.168.8.1' } }, 1000);
    expect(saved).toEqual({
      v: 1,
      capturedAt: 1000,
      deviceId: ID,
      vendor: 'glinet',
      model: 'GL-X3000',
      firmware: '4.3.7',
      lan: { ip: '192.168.8.1' },
    });
    expect(captureRouterBackup(ROUTER, { lan: { ip: '192.168.8.1' } }, 5000)).toBeNull();
    stop();
    expect(updates).toBe(1);
    expect(readRouterBackup(ID)?.capturedAt).toBe(1000);
    expect(getItem('lt_router_backups')).not.toBeNull();
  });
});
