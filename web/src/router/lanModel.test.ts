// The router console's LAN model: clients matched to devices, missing devices, data use, the
// password, firmware and ping texts, and the fixed-address and port-forward checks.
import { describe, expect, it } from 'vitest';
import type { DeviceRecord } from '../core/VehicleManager';
import {
  annotateClients,
  blockWarning,
  dataUseRows,
  dominantUserText,
  firmwareProgressText,
  firmwareView,
  FIRMWARE_RESETS_TEXT,
  formatBytes,
  isFactoryPassword,
  isMacAddress,
  linkLabel,
  missingDevices,
  parsePing,
  PASSWORD_FACTORY_TEXT,
  passwordProblem,
  pingVerdict,
  PING_TARGET,
  portForwardProblem,
  sortClients,
  type LanClient,
} from './lanModel';
import type { RouterClient } from './routerTypes';

const client = (mac: string, fields: Partial<RouterClient> = {}): RouterClient => ({
  mac,
  online: true,
  link: '2g',
  blocked: false,
  ...fields,
});

const ROUTER_ID = 'tqm_net_aabbccddeeff';
const DEVICES: DeviceRecord[] = [
  { id: ROUTER_ID, type: 'network_device', name: 'Router', netHost: '192.168.8.1' },
  { id: 'tqm_sh_power0001', type: 'shelly_sensor', name: 'Shore power', localIp: '192.168.8.40' },
  { id: 'tqm_sh_second001', type: 'shelly_sensor', name: 'Same address', localIp: '192.168.8.40' },
  { id: 'tqm_sh_climate01', type: 'shelly_sensor', role: 'Climate', localIp: '192.168.8.41' },
  { id: 'tqm_net_hub00001', type: 'network_device', name: 'Mast router', netHost: '192.168.8.2' },
];

describe('formatBytes', () => {
  it.each([
    [1536, '1.5 KB'],
    [10240, '10 KB'],
    [1023, '1023 B'],
    [1, '1 B'],
    [3.2 * 1024 ** 3, '3.2 GB'],
    [5 * 1024 ** 5, '5120 TB'],
    [0, null],
    [-1, null],
    ['12', null],
    [Number.NaN, null],
    [undefined, null],
  ])('%s → %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('annotateClients and sortClients', () => {
  const clients = [
    client('aa:00:00:00:00:01', { ip: '192.168.8.90', name: 'zodiac-phone' }),
    client('aa:00:00:00:00:02', { ip: '192.168.8.91', name: 'alpha-laptop', online: false }),
    client('aa:00:00:00:00:03', { ip: '192.168.8.40', name: 'shelly-plug' }),
    client('aa:00:00:00:00:04', { ip: '192.168.8.2' }),
    client('aa:00:00:00:00:05', { ip: '192.168.8.41' }),
    client('aa:00:00:00:00:06', { ip: '192.168.8.92', name: 'beta-tablet' }),
  ];

  it('names a client at a device’s address, the first record of an address winning', () => {
    const byMac = Object.fromEntries(annotateClients(clients, DEVICES).map((c) => [c.mac, c]));
    expect(byMac['aa:00:00:00:00:03']).toMatchObject({
      deviceId: 'tqm_sh_power0001',
      deviceName: 'Shore power',
    });
    // A router's address is its netHost; a record without a name gives its role.
    expect(byMac['aa:00:00:00:00:04']).toMatchObject({ deviceName: 'Mast router' });
    expect(byMac['aa:00:00:00:00:05']).toMatchObject({ deviceName: 'Climate' });
    expect(byMac['aa:00:00:00:00:01']?.deviceId).toBeUndefined();
  });

  it('sorts matched first, then online before offline, then by label', () => {
    const sorted = sortClients(annotateClients(clients, DEVICES), 'en');
    expect(sorted.map((c) => c.deviceName || c.name || c.ip)).toEqual([
      'Climate',
      'Mast router',
      'Shore power',
      'beta-tablet',
      'zodiac-phone',
      'alpha-laptop',
    ]);
  });

  it('falls back to the IP, then the MAC, for a label', () => {
    const sorted = sortClients([client('bb:00:00:00:00:02'), client('aa:9', { ip: '10.0.0.9' })]);
    expect(sorted.map((c) => c.mac)).toEqual(['aa:9', 'bb:00:00:00:00:02']);
  });
});

describe('missingDevices', () => {
  const devices: DeviceRecord[] = [
    ...DEVICES,
    {
      id: 'tqm_sh_flood0001',
      type: 'shelly_sensor',
      role: 'Flood Sensor',
      localIp: '192.168.8.50',
    },
    {
      id: 'tqm_sh_battery01',
      type: 'shelly_sensor',
      name: 'H&T',
      batteryPowered: true,
      localIp: '192.168.8.51',
    },
    { id: 'tqm_sh_off00001', type: 'shelly_sensor', enabled: false, localIp: '192.168.8.52' },
    { id: 'tqm_sh_noaddr01', type: 'shelly_sensor', name: 'No address' },
    { id: 'tqm_gps_000001', type: 'gps_source', localIp: '192.168.8.53' },
  ];

  it('lists mains devices whose address no online client holds', () => {
    const clients = [
      client('aa:1', { ip: '192.168.8.41' }),
      // Offline at the sensor's address: still missing.
      client('aa:2', { ip: '192.168.8.40', online: false }),
    ];
    expect(missingDevices(clients, devices, ROUTER_ID)).toEqual([
      { id: 'tqm_sh_power0001', name: 'Shore power', ip: '192.168.8.40' },
      { id: 'tqm_sh_second001', name: 'Same address', ip: '192.168.8.40' },
      { id: 'tqm_gps_000001', name: 'Device', ip: '192.168.8.53' },
    ]);
  });

  it('skips a flood sensor without batteryPowered, as the device list takes it to sleep', () => {
    const flood = devices.filter((d) => d.id === 'tqm_sh_flood0001');
    expect(missingDevices([], flood, ROUTER_ID)).toEqual([]);
    expect(
      missingDevices([], [{ ...(flood[0] as DeviceRecord), batteryPowered: false }], ROUTER_ID),
    ).toEqual([{ id: 'tqm_sh_flood0001', name: 'Flood Sensor', ip: '192.168.8.50' }]);
  });
});

describe('dataUseRows and dominantUserText', () => {
  const NOW = Date.UTC(2026, 11, 17, 12);
  const DAY = 86_400_000;
  const kb = (n: number) => n * 1024;

  it('shares the session use and names the dominant client with its daily rate', () => {
    const clients: LanClient[] = [
      { ...client('b'), name: 'B', txSession: kb(50), rxSession: kb(150), since: NOW - DAY },
      {
        ...client('a'),
        deviceName: 'A',
        txSession: kb(300),
        rxSession: kb(500),
        txTotal: kb(1000),
        rxTotal: kb(1000),
        since: NOW - DAY,
      },
      { ...client('c'), txTotal: kb(99) },
    ];
    const rows = dataUseRows(clients, NOW);
    expect(rows).toEqual([
      {
        mac: 'a',
        label: 'A',
        known: true,
        sessionKb: 800,
        lifetimeKb: 2000,
        share: 80,
        perDayKb: 800,
      },
      {
        mac: 'b',
        label: 'B',
        known: false,
        sessionKb: 200,
        lifetimeKb: 0,
        share: 20,
        perDayKb: 200,
      },
    ]);
    expect(dominantUserText(rows)).toBe(
      'A accounts for 80% of recent traffic on this network — about 800 KB a day at that rate.',
    );
  });

  it.each([
    ['30 minutes connected', { since: NOW - 30 * 60_000 }, null],
    ['no connection time', {}, null],
    ['two hours connected', { since: NOW - 2 * 3_600_000 }, 9600],
  ])('%s → perDayKb %s', (_name, fields, perDay) => {
    const [row] = dataUseRows([{ ...client('a'), rxSession: kb(800), ...fields }], NOW);
    expect(row?.perDayKb).toBe(perDay);
  });

  it('gives no daily figure to a client without session counters', () => {
    const rows = dataUseRows(
      [
        { ...client('a'), txTotal: kb(10), since: NOW - DAY },
        { ...client('b'), rxSession: kb(1) },
      ],
      NOW,
    );
    // Without session counters a client used nothing this session.
    expect(rows.map((r) => r.mac)).toEqual(['b']);
  });

  it('says nothing for one row, for no rows, or under half the traffic', () => {
    const one = dataUseRows([{ ...client('a'), rxSession: kb(900) }], NOW);
    expect(dominantUserText(one)).toBeNull();
    expect(dominantUserText([])).toBeNull();
    const even = dataUseRows(
      [
        { ...client('a'), rxSession: kb(49) },
        { ...client('b'), rxSession: kb(51) },
        { ...client('c'), rxSession: kb(51) },
      ],
      NOW,
    );
    expect(dominantUserText(even)).toBeNull();
    const noRate = dataUseRows(
      [
        { ...client('a'), name: 'Galley', rxSession: kb(90) },
        { ...client('b'), rxSession: kb(10) },
      ],
      NOW,
    );
    expect(dominantUserText(noRate)).toBe(
      'Galley accounts for 90% of recent traffic on this network.',
    );
  });
});

describe('texts of a client', () => {
  it('warns differently about blocking one of the vehicle’s devices', () => {
    expect(blockWarning({ ...client('a'), deviceName: 'Bilge pump' })).toBe(
      'Bilge pump is one of your own devices. Blocking it stops it reaching the internet, so its alerts will not get through until you unblock it.',
    );
    expect(blockWarning(client('a'))).toBe(
      'If this turns out to be your own phone or laptop, it will lose internet on this network until you unblock it here.',
    );
  });

  it.each([
    ['2g', '2.4 GHz'],
    ['5g', '5 GHz'],
    ['wired', 'wired'],
    ['guest2g', 'guest 2.4 GHz'],
    ['guest5g', 'guest 5 GHz'],
    ['unknown', 'unknown'],
    ['toString', 'unknown'],
  ])('link %s → %s', (link, label) => {
    expect(linkLabel(link)).toBe(label);
  });
});

describe('passwordProblem', () => {
  it.each([
    ['abc12', undefined, 'Use at least 8 characters.'],
    ['PASSWORD', undefined, PASSWORD_FACTORY_TEXT],
    ['GoodLife', undefined, PASSWORD_FACTORY_TEXT],
    ['12345678', 'old-secret', PASSWORD_FACTORY_TEXT],
    ['Same-As-Now', 'Same-As-Now', 'That is the password it already has.'],
    [' abcdefgh', undefined, 'Leading or trailing spaces are too easy to mistype later.'],
    ['abcdefgh ', undefined, 'Leading or trailing spaces are too easy to mistype later.'],
    ['Tr4vel-Boat', undefined, null],
    ['Tr4vel-Boat', '', null],
  ])('%j (current %j) → %s', (password, current, problem) => {
    expect(passwordProblem(password, current)).toBe(problem);
  });

  it.each([
    ['12345678', true],
    ['Admin', true],
    ['admin1', false],
    ['', false],
  ])('isFactoryPassword(%j) → %s', (password, factory) => {
    expect(isFactoryPassword(password)).toBe(factory);
  });
});

describe('parsePing and pingVerdict', () => {
  it('reads counts, loss and the average; the verdict rounds the time', () => {
    const parsed = parsePing(
      '3 packets transmitted, 3 received, 0% packet loss\nround-trip min/avg/max = 20.1/25.4/30.2 ms',
    );
    expect(parsed).toEqual({ reachable: true, sent: 3, received: 3, lossPct: 0, avgMs: 25.4 });
    expect(pingVerdict(PING_TARGET, parsed)).toEqual({
      ok: true,
      text: "The router reached 1.1.1.1 in 25 ms — the router's internet connection is working.",
    });
  });

  it('works the loss out of the counts when no figure is given', () => {
    const parsed = parsePing('3 packets transmitted, 2 packets received');
    expect(parsed).toEqual({ reachable: true, sent: 3, received: 2, lossPct: 33 });
    expect(pingVerdict(PING_TARGET, parsed)).toEqual({
      ok: false,
      text: 'The router reached 1.1.1.1, but lost 33% of packets — the link is up and unreliable, which looks like everything working until it doesn’t.',
    });
  });

  it.each([
    ['64 BYTES FROM 1.1.1.1: seq=0', { reachable: true }],
    ['3 packets transmitted, 0 received, 100% packet loss', { reachable: false, lossPct: 100 }],
    ['', { reachable: false }],
    ['rtt min/avg/max/mdev = 1.5/2.5/3.5/0.4 ms\n64 bytes from x', { reachable: true, avgMs: 2.5 }],
  ])('%j reads %j', (text, expected) => {
    expect(parsePing(text)).toMatchObject(expected);
  });

  it('says the router is offline when nothing came back', () => {
    expect(pingVerdict(PING_TARGET, parsePing(''))).toEqual({
      ok: false,
      text: 'The router could not reach 1.1.1.1. Its own internet connection is down — this is not a problem with your phone or the app.',
    });
  });
});

describe('firmwareView and firmwareProgressText', () => {
  it.each([
    [
      'no check yet',
      null,
      {
        ok: true,
        title: 'Firmware',
        detail: 'Check the router for a newer version.',
        updatable: false,
      },
    ],
    [
      'no newer version',
      { current: '4.5.16', keepsConfig: true },
      {
        ok: true,
        title: 'Firmware 4.5.16',
        detail: 'This is the newest version the vendor offers for this model.',
        updatable: false,
      },
    ],
    [
      'an update that keeps the settings, without a known current version',
      { available: '4.5.16', notes: 'Modem fixes.', keepsConfig: true },
      {
        ok: true,
        title: 'Firmware update available',
        detail: 'Version 4.5.16 is available (this router is on an unknown version). Modem fixes.',
        updatable: true,
      },
    ],
    [
      'an update that resets the router',
      { current: '4.5.8', available: '4.6.2', keepsConfig: false },
      {
        ok: false,
        title: 'Firmware update available',
        detail: `Version 4.6.2 is available (this router is on 4.5.8). ${FIRMWARE_RESETS_TEXT}`,
        updatable: true,
      },
    ],
  ])('%s', (_name, check, view) => {
    expect(firmwareView(check)).toEqual(view);
  });

  it('says “CANNOT keep” for an update that resets', () => {
    expect(FIRMWARE_RESETS_TEXT).toContain('This update CANNOT keep the router’s settings.');
  });

  it.each([
    [{ status: 'downloading' }, 'Downloading…'],
    [{ status: 'downloading', percent: 64 }, 'Downloading — 64%'],
    [
      { status: 'untrusted', message: 'ignored' },
      'STOPPED: the firmware failed GL.iNet’s signature check — it was not published by them. Nothing was installed. Do not retry until you know where that file came from.',
    ],
    [{ status: 'downloaded' }, 'Downloaded, verifying…'],
    [{ status: 'unknown', message: 'Waiting' }, 'Waiting'],
    [{ status: 'unknown' }, null],
    [null, null],
  ] as const)('%j → %s', (progress, text) => {
    expect(firmwareProgressText(progress)).toBe(text);
  });
});

describe('portForwardProblem and isMacAddress', () => {
  it.each([
    [{ destIp: '192.168.8.20', srcPort: '70000' }, 'Port numbers run from 1 to 65535.'],
    [{ destIp: '192.168.8.20', srcPort: '0' }, 'Port numbers run from 1 to 65535.'],
    [{ destIp: '192.168.8.20', srcPort: '8000-8010' }, null],
    [{ destIp: '192.168.8.20', destPort: '554' }, null],
    [{ destIp: ' 192.168.8.20 ', srcPort: ' 80 ' }, null],
    [{ destIp: '192.168.8.20', srcPort: '8000-70000' }, 'Port numbers run from 1 to 65535.'],
    [
      { destIp: '192.168.8.20', srcPort: '9000-8000' },
      'A port range runs from the lower port to the higher one.',
    ],
    [{ destIp: '10.0.0', srcPort: '80' }, 'Enter the device’s IP address on this network.'],
    [{ destIp: '300.1.1.1', srcPort: '80' }, 'Enter the device’s IP address on this network.'],
    [{ destIp: '10.0.0.5' }, 'Enter a port number (or a range like 8000-8010).'],
    [
      { destIp: '10.0.0.5', srcPort: '80;reboot' },
      'Enter a port number (or a range like 8000-8010).',
    ],
    [{ destIp: '10.0.0.5', srcPort: '123456' }, 'Enter a port number (or a range like 8000-8010).'],
  ])('%j → %s', (entry, problem) => {
    expect(portForwardProblem(entry)).toBe(problem);
  });

  it.each([
    [' AA:bb:cc:dd:ee:ff ', true],
    ['aa:bb:cc:dd:ee:01', true],
    ['aa-bb-cc-dd-ee-ff', false],
    ['aa:bb', false],
    ['aa:bb:cc:dd:ee:fg', false],
  ])('isMacAddress(%j) → %s', (text, ok) => {
    expect(isMacAddress(text)).toBe(ok);
  });
});
