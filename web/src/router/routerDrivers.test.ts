import { describe, expect, it } from 'vitest';
import {
  CAPABILITY_NAMES,
  getRouterDriver,
  ROUTER_CAPABILITIES,
  ROUTER_META,
} from './routerDrivers';
import * as glinetManage from './glinetManage';
import { RouterError } from './routerTypes';

// The GL.iNet driver's optional management operations, in the order of the driver interface.
const MANAGEMENT = [
  'readApn',
  'writeApn',
  'autoConnectModem',
  'rebootModem',
  'readLan',
  'readLanList',
  'writeLan',
  'readWifi',
  'writeWifi',
  'readNetMode',
  'readReservations',
  'addReservation',
  'removeReservation',
  'scanUplinks',
  'readUplink',
  'joinUplink',
  'disconnectUplink',
  'readSavedUplinks',
  'forgetUplink',
  'readUplinkPolicy',
  'writeUplinkPolicy',
  'readClients',
  'blockClient',
  'setAdminPassword',
  'checkFirmware',
  'upgradeFirmware',
  'firmwareProgress',
  'ping',
  'readPortForwards',
  'addPortForward',
  'removePortForward',
  'reboot',
] as const;

describe('the driver registry', () => {
  it.each(['openwrt', 'PEPLINK', 'GLINET', '', undefined, 'constructor', '__proto__'])(
    '%j has no driver here',
    (vendor) => {
      expect(getRouterDriver(vendor)).toBeUndefined();
    },
  );

  it('glinet: its meta row and every capability, with GPS health and the 32 management operations', () => {
    const driver = getRouterDriver('glinet');
    expect(driver?.meta).toEqual({
      vendor: 'glinet',
      label: 'GL.iNet router',
      icon: '📶',
      blurb:
        'GL.iNet Spitz-class cellular routers (GL-X3000 / XE3000 / X750V2), managed on your LAN.',
      defaultPort: 80,
      needsCreds: true,
      transport: 'lan',
    });
    expect(Object.values(driver?.capabilities ?? {}).every(Boolean)).toBe(true);
    expect(typeof driver?.readGpsHealth).toBe('function');
    const management = Object.keys(driver ?? {}).filter(
      (k) =>
        ![
          'meta',
          'capabilities',
          'login',
          'probe',
          'readGps',
          'readModem',
          'readWan',
          'readGpsHealth',
        ].includes(k),
    );
    expect(management).toEqual(MANAGEMENT);
    for (const op of MANAGEMENT) {
      expect(driver?.[op]).toBe(glinetManage[op]);
    }
  });

  it('the other vendors: ports and the capabilities each has', () => {
    expect([ROUTER_META.peplink.defaultPort, ROUTER_META.cradlepoint.defaultPort]).toEqual([
      443, 80,
    ]);
    const has = (v: 'peplink' | 'cradlepoint') =>
      CAPABILITY_NAMES.filter((c) => ROUTER_CAPABILITIES[v][c]);
    expect(has('peplink')).toEqual(['gps', 'modemStatus', 'wanStatus']);
    expect(has('cradlepoint')).toEqual(['gps', 'modemStatus', 'wanStatus', 'dataUsage']);
  });

  it.each(['peplink', 'cradlepoint'] as const)(
    '%s: its meta row, its capabilities and only the common operations',
    (vendor) => {
      const driver = getRouterDriver(vendor);
      expect(driver?.meta).toBe(ROUTER_META[vendor]);
      expect(driver?.capabilities).toBe(ROUTER_CAPABILITIES[vendor]);
      expect(Object.keys(driver ?? {}).sort()).toEqual([
        'capabilities',
        'login',
        'meta',
        'probe',
        'readGps',
        'readModem',
        'readWan',
      ]);
    },
  );

  it('a RouterError is an Error with its text and mark', () => {
    const e = new RouterError('off', 'gnss-off');
    expect(e).toBeInstanceOf(Error);
    expect([e.message, e.mark]).toEqual(['off', 'gnss-off']);
    expect(new RouterError('plain').mark).toBeUndefined();
  });
});
