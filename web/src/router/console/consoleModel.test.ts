// The console's pure decisions: stranded devices, LAN checks, data plan fields, the APN
// read-back, Wi-Fi change words and cut-off, and the uplink scan and status line.
import { describe, expect, it } from 'vitest';
import type { DeviceRecord } from '../../core/VehicleManager';
import type { UplinkNetwork, UplinkStatus, WifiChange } from '../routerTypes';
import {
  apnReadBackText,
  dataPlanFields,
  inSubnet,
  isContiguousMask,
  lanIsValid,
  mayCutOff,
  modemDataMb,
  sortUplinkScan,
  strandedDevices,
  uplinkStatusView,
  wifiChangeWords,
} from './consoleModel';

const OLD = { ip: '192.168.8.1', netmask: '255.255.255.0' };
const NEW = { ip: '10.0.0.1', netmask: '255.255.255.0' };

describe('strandedDevices', () => {
  const devices: DeviceRecord[] = [
    { id: 'r1', type: 'network_device', name: 'This router', netHost: '192.168.8.1' },
    { id: 's1', type: 'shelly_sensor', name: 'Shelly', localIp: '192.168.8.40' },
    { id: 'g1', type: 'gps_source', role: 'Chartplotter', gpsHost: '192.168.8.1' },
    { id: 'g2', type: 'gps_source', name: 'Named', gpsHost: 'router.lan' },
    { id: 'n2', type: 'network_device', netHost: '192.168.8.2' },
    { id: 's2', type: 'shelly_sensor', name: 'Elsewhere', localIp: '192.168.9.40' },
    { id: 's3', type: 'shelly_sensor', name: 'Bad', localIp: '192.168.8.300' },
    { id: 'v1', type: 'linktap_valve', name: 'Valve', localIp: '192.168.8.50' },
  ];

  it('lists each device leaving the old subnet once, by name, role or id', () => {
    expect(strandedDevices([...devices, devices[1] as DeviceRecord], 'r1', OLD, NEW)).toEqual([
      { id: 's1', name: 'Shelly', address: '192.168.8.40' },
      { id: 'g1', name: 'Chartplotter', address: '192.168.8.1' },
      { id: 'n2', name: 'n2', address: '192.168.8.2' },
    ]);
  });

  it('leaves out devices that stay in the new subnet', () => {
    const wider = { ip: '192.168.8.1', netmask: '255.255.0.0' };
    expect(strandedDevices(devices, 'r1', OLD, wider)).toEqual([]);
  });

  it('is undecided (lists nothing) while the new LAN is no IPv4 text', () => {
    expect(
      strandedDevices(devices, 'r1', OLD, { ip: '10.0.0.300', netmask: '255.255.255.0' }),
    ).toEqual([]);
  });
});

describe('LAN checks', () => {
  it.each<[string, string, string, boolean | null]>([
    ['192.168.8.40', '192.168.8.1', '255.255.255.0', true],
    ['192.168.9.40', '192.168.8.1', '255.255.255.0', false],
    ['10.1.2.3', '10.0.0.1', '255.0.0.0', true],
    ['router.lan', '192.168.8.1', '255.255.255.0', null],
    ['192.168.8.256', '192.168.8.1', '255.255.255.0', null],
    ['192.168.8.4', '192.168.8.1', '255.255.255', null],
  ])('%s in %s/%s → %s', (ip, net, mask, want) => {
    expect(inSubnet(ip, net, mask)).toBe(want);
  });

  it.each<[string, boolean]>([
    ['255.255.255.0', true],
    ['255.255.254.0', true],
    ['255.0.0.0', true],
    ['255.255.255.252', true],
    ['255.0.255.0', false],
    ['255.255.255.255', false],
    ['0.0.0.0', false],
    ['255.255.255.1', false],
    ['', false],
  ])('mask %s contiguous → %s', (mask, want) => {
    expect(isContiguousMask(mask)).toBe(want);
  });

  it.each<[string, Partial<Parameters<typeof lanIsValid>[0]>, boolean]>([
    ['a plain move', {}, true],
    ['an IP over 255', { ip: '10.0.0.300' }, false],
    ['a broken mask', { netmask: '255.0.255.0' }, false],
    ['a pool outside the subnet', { dhcpStart: '192.168.8.100' }, false],
    ['a pool end that is no address', { dhcpEnd: 'x' }, false],
    ['blank pool ends', { dhcpStart: '', dhcpEnd: ' ' }, true],
  ])('%s', (_, patch, want) => {
    expect(lanIsValid({ ...NEW, dhcpStart: '10.0.0.100', dhcpEnd: '10.0.0.200', ...patch })).toBe(
      want,
    );
  });
});

describe('data plan', () => {
  it.each<[string, string, ReturnType<typeof dataPlanFields>]>([
    ['2.5', '', { netDataLimitMb: 2560 }],
    ['10', '31', { netDataLimitMb: 10240, netDataCycleDay: 28 }],
    ['0', '0', {}],
    ['', '', {}],
    ['-3', '15', { netDataCycleDay: 15 }],
    ['lots', 'soon', {}],
    ['0.0001', '1', { netDataCycleDay: 1 }],
  ])('%j GB, day %j', (gb, day, want) => {
    expect(dataPlanFields(gb, day)).toEqual(want);
  });

  it.each<[Parameters<typeof modemDataMb>[0], number | null]>([
    [{ txBytes: 1048576, rxBytes: 2 * 1048576 }, 3],
    [{ rxBytes: 1.6 * 1048576 }, 2],
    [{}, null],
    [null, null],
  ])('modem counters %j → %s MB', (status, want) => {
    expect(modemDataMb(status)).toBe(want);
  });
});

describe('apnReadBackText', () => {
  it.each<[string | null, string, boolean]>([
    ['fast.t-mobile.com', 'Applied — the router reports APN “fast.t-mobile.com”.', true],
    [
      'x',
      'The router reports APN “x”, not “fast.t-mobile.com” — it may still be reconnecting; reload in a moment.',
      false,
    ],
    [null, 'Applied — the modem is reconnecting; reload the APN in a moment to verify.', true],
  ])('read %j', (read, text, ok) => {
    expect(apnReadBackText('fast.t-mobile.com', read)).toEqual({ text, ok });
  });
});

describe('Wi-Fi changes', () => {
  it.each<[WifiChange, string]>([
    [{ iface: 'wlan0', ssid: 'a', key: 'k' }, 'name and password'],
    [{ iface: 'wlan0', ssid: 'a' }, 'name'],
    [{ iface: 'wlan0', key: 'k' }, 'password'],
  ])('%j → %s', (change, words) => {
    expect(wifiChangeWords(change)).toBe(words);
  });

  it.each<[WifiChange, boolean, boolean]>([
    [{ iface: 'wlan0', enabled: false }, false, true],
    [{ iface: 'wlan0', ssid: 'New' }, false, true],
    [{ iface: 'wlan0', key: '12345678' }, false, true],
    [{ iface: 'wlan0', hidden: true }, false, false],
    [{ device: 'radio0', channel: 6 }, false, false],
    [{ iface: 'guest0', ssid: 'Guests', enabled: false }, true, false],
  ])('%j (guest %s) may cut off → %s', (change, guest, want) => {
    expect(mayCutOff(change, guest)).toBe(want);
  });
});

describe('sortUplinkScan', () => {
  const net = (ssid: string, band: UplinkNetwork['band'], signal?: number, saved = false) =>
    ({ ssid, band, signal, saved, secured: true }) as UplinkNetwork;

  it('keeps the strongest per name and band, 5 GHz first, saved first, then signal', () => {
    const sorted = sortUplinkScan([
      net('Marina', '2g', -80),
      net('Marina', '2g', -60),
      net('Marina', '5g', -75),
      net('Cafe', '2g', -50),
      net('Home', '2g', -85, true),
      net('NoSignal', '2g'),
      net('Odd', ''),
      net('  ', '5g', -30),
      net('', '2g', -30),
    ]);
    expect(sorted.map((n) => [n.ssid, n.band, n.signal ?? null])).toEqual([
      ['Marina', '5g', -75],
      ['Home', '2g', -85],
      ['Cafe', '2g', -50],
      ['Marina', '2g', -60],
      ['NoSignal', '2g', null],
      ['Odd', '', null],
    ]);
  });

  it('lets a signalled entry beat a missing signal of the same name', () => {
    expect(sortUplinkScan([net('M', '2g'), net('M', '2g', -90)])).toEqual([net('M', '2g', -90)]);
  });
});

describe('uplinkStatusView', () => {
  it.each<[UplinkStatus | null, string, string, string]>([
    [null, '📶', 'Not using Wi‑Fi for internet', 'The router is on cellular'],
    [{ state: 'idle' }, '📶', 'Not using Wi‑Fi for internet', 'marina or campground'],
    [{ state: 'connecting', ssid: 'Marina' }, '🔄', 'Connecting…', 'Joining Marina.'],
    [{ state: 'connecting' }, '🔄', 'Connecting…', 'Joining the network.'],
    [{ state: 'failed' }, '⚠️', 'Wi‑Fi connection failed', 'could not join that network.'],
    [
      { state: 'connected', ssid: 'Marina', band: '5g', signal: -60, ip: '172.16.0.5' },
      '✅',
      'Internet over Marina',
      '5 GHz • good signal (-60 dBm) • 172.16.0.5. Cellular data is not being used while this holds.',
    ],
    [
      { state: 'connected' },
      '✅',
      'Internet over Wi‑Fi',
      'Cellular data is not being used while this holds.',
    ],
  ])('%j', (status, icon, title, detail) => {
    const view = uplinkStatusView(status);
    expect([view.icon, view.title]).toEqual([icon, title]);
    expect(view.detail).toContain(detail);
  });
});
