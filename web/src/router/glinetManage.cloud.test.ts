// The GL.iNet management operations against the router stand-in, through routedFetch and the
// real lan_http_request: what the stand-in logged of each request, the mapped answers, the
// time-outs handed to routedFetch, and the session dropped after the calls that end it.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import SHAPES from 'testbed/routers/glinet/shapes.json';
import type { LogEntry } from 'testbed/routers/client';
import { routedFetch } from '../bridge/nativeFetch';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import {
  clearGlinetSession,
  login,
  probe,
  SIGN_IN_FAILED_TEXT,
  type GlinetSession,
} from './glinet';
import * as m from './glinetManage';
import { RouterError } from './routerTypes';
import { setupGlinetStandIn } from '../test/glinetStandIn';

// The real road, its time-outs watched.
vi.mock('../bridge/nativeFetch', async (original) => {
  const real = await original<typeof import('../bridge/nativeFetch')>();
  return { ...real, routedFetch: vi.fn(real.routedFetch) };
});

const shell = setupFakeShell();
beforeEach(() => answerLanHttpNatively(shell));

const PASSWORD = 'Quay 7 & Co = 42+ Ü';
const NEW_PASSWORD = 'Tide-Table 2031 ß';
const MOVED_TO = '127.0.0.3';
const routers = setupGlinetStandIn([{ password: PASSWORD, alsoAt: [MOVED_TO] }]);
const R = 0;
const BUS = '0001:01:00.0';
const SID = '<redacted>';
const HIDDEN = '<redacted>';

// What these cases send that no log may hold.
const APN_PASSWORD = 'apn-write-S3cret';
const PIN = '1234';
const WIFI_KEY = 'new-5g-key-9xq';
const UPLINK_KEY = 'marina-slip-42';
const WRONG_UPLINK_KEY = 'not-the-slip-key';
const SECRETS = [PASSWORD, NEW_PASSWORD, APN_PASSWORD, PIN, WIFI_KEY, UPLINK_KEY, WRONG_UPLINK_KEY];

const session = (password = PASSWORD): GlinetSession => ({ base: routers.base(R), password });
const log = (): Promise<LogEntry[]> => routers.control.requests();
const set = (patch: Record<string, unknown>) => routers.control.setState(patch);
const state = () => routers.control.state();
const afterSignIn = async () =>
  (await log()).filter((e) => e.method !== 'challenge' && e.method !== 'login');
const failure = (p: Promise<unknown>) =>
  p.then(
    () => {
      throw new Error('resolved');
    },
    (e: unknown) => e as Error,
  );
const timeouts = () => vi.mocked(routedFetch).mock.calls.map(([, init]) => init?.timeoutMs);
// How long the stand-in holds a state it passes through on its own (a join, a reboot, the radios
// restarting): long enough that the read right after the write still meets it on a loaded
// machine.
const HOLD_MS = 8000;
const eventually = (condition: () => Promise<boolean>) =>
  vi.waitUntil(condition, { timeout: HOLD_MS + 60_000, interval: 250 });
const succeeds = (p: Promise<unknown>) =>
  p.then(
    () => true,
    () => false,
  );

// Every line the test process writes to its console, to be searched for secrets.
const consoleLines: string[] = [];
beforeAll(() => {
  for (const level of ['log', 'info', 'warn', 'error', 'debug'] as const) {
    const original = console[level].bind(console);
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      consoleLines.push(args.map(String).join(' '));
      original(...args);
    });
  }
});
afterAll(() => vi.restoreAllMocks());

beforeEach(() => {
  clearGlinetSession(routers.base(R));
  clearGlinetSession(routers.base(R, 1));
  vi.mocked(routedFetch).mockClear();
});

afterEach(async () => {
  const json = [JSON.stringify(await log()), JSON.stringify(await state())];
  for (const secret of SECRETS) {
    // A short secret is looked for as a JSON text: the log's numbers and times hold any digits.
    const inJson = secret.length >= 8 ? secret : JSON.stringify(secret);
    expect(json.some((t) => t.includes(inJson))).toBe(false);
    expect(consoleLines.some((l) => l.includes(secret))).toBe(false);
  }
});

type Call = [module: string, method: string, args: Record<string, unknown>];
const modemFirst = (method: string, args: Record<string, unknown>): Call[] => [
  ['modem', 'get_info', {}],
  ['modem', method, { bus: BUS, ...args }],
];

interface Row {
  arrange?: Record<string, unknown>;
  run: (s: GlinetSession) => Promise<unknown>;
  /** Every call the stand-in logged after the sign-in, in order. */
  calls: Call[];
  /** The time-out handed to routedFetch for the operation's own call. */
  timeoutMs?: number;
  result?: unknown;
  error?: string;
  /** Stand-in state afterwards (a subset). */
  after?: Record<string, unknown>;
}

const ROWS: [string, Row][] = [
  [
    'readApn: every field, the unknown auth "MSCHAP" dropped',
    {
      run: (s) => m.readApn(s),
      calls: modemFirst('get_config', {}),
      timeoutMs: 8000,
      result: {
        apn: 'broadband',
        protocol: 'IPV4V6',
        username: 'harbour',
        password: 'apn-fixture-secret',
        service: 'lte',
        dialNumber: '*99#',
        ttl: 65,
        pinCode: '4321',
      },
    },
  ],
  [
    'readApn: "PAP/CHAP" kept, a numeric text ttl, empty texts left out',
    {
      arrange: {
        apn: { apn: 'internet', auth: 'PAP/CHAP', ttl: '64', username: '', pin_code: '' },
      },
      run: (s) => m.readApn(s),
      calls: modemFirst('get_config', {}),
      result: { apn: 'internet', auth: 'PAP/CHAP', ttl: 64 },
    },
  ],
  [
    'readApn: a text answer',
    {
      arrange: { apn: 'not configured' },
      run: (s) => m.readApn(s),
      calls: modemFirst('get_config', {}),
      error: m.APN_UNREADABLE_TEXT,
    },
  ],
  [
    'readApn: an answer with an error code',
    {
      arrange: { apn: { err_code: -5, err_msg: 'modem busy' } },
      run: (s) => m.readApn(s),
      calls: modemFirst('get_config', {}),
      error: m.APN_UNREADABLE_TEXT,
    },
  ],
  [
    'writeApn: only the defined fields, none empty',
    {
      run: (s) =>
        m.writeApn(s, { apn: 'internet', auth: 'PAP', ttl: 64, pinCode: PIN, username: '' }),
      calls: modemFirst('set_connect', {
        config: { apn: 'internet', auth: 'PAP', ttl: 64, pin_code: HIDDEN },
      }),
      timeoutMs: 20000,
      after: { apn: { apn: 'internet', auth: 'PAP', ttl: 64, pin_code: HIDDEN } },
    },
  ],
  [
    'writeApn: every field under the router names',
    {
      run: (s) =>
        m.writeApn(s, {
          protocol: 'IPV4',
          apn: 'iot.example',
          service: 'lte',
          auth: 'CHAP',
          username: 'crew',
          password: APN_PASSWORD,
          dialNumber: '*99#',
          ttl: 65,
          pinCode: PIN,
        }),
      calls: modemFirst('set_connect', {
        config: {
          protocol: 'IPV4',
          apn: 'iot.example',
          service: 'lte',
          auth: 'CHAP',
          username: 'crew',
          password: HIDDEN,
          dial_number: '*99#',
          ttl: 65,
          pin_code: HIDDEN,
        },
      }),
    },
  ],
  [
    'autoConnectModem',
    {
      run: (s) => m.autoConnectModem(s),
      calls: modemFirst('set_auto_connect', {}),
      timeoutMs: 20000,
      after: { autoConnect: true },
    },
  ],
  [
    'rebootModem',
    {
      run: (s) => m.rebootModem(s),
      calls: modemFirst('reboot_modem', {}),
      timeoutMs: 20000,
      after: { modemReboots: 1 },
    },
  ],
  [
    'readLan: the `lan` interface',
    {
      run: (s) => m.readLan(s),
      calls: [['lan', 'get_config_list', {}]],
      timeoutMs: 8000,
      result: {
        ip: '192.168.8.1',
        netmask: '255.255.255.0',
        dhcpStart: '192.168.8.100',
        dhcpEnd: '192.168.8.249',
      },
    },
  ],
  [
    'readLan: no `lan` interface',
    {
      arrange: { lanConfigs: SHAPES.lanConfigList.res.filter((c) => c.interface !== 'lan') },
      run: (s) => m.readLan(s),
      calls: [['lan', 'get_config_list', {}]],
      error: m.LAN_UNREADABLE_TEXT,
    },
  ],
  [
    'readLanList: the interface without `ip` left out',
    {
      run: (s) => m.readLanList(s),
      calls: [['lan', 'get_config_list', {}]],
      timeoutMs: 8000,
      result: [
        {
          iface: 'lan',
          ip: '192.168.8.1',
          netmask: '255.255.255.0',
          dhcpStart: '192.168.8.100',
          dhcpEnd: '192.168.8.249',
        },
        {
          iface: 'guest',
          ip: '192.168.9.1',
          netmask: '255.255.255.0',
          dhcpStart: '192.168.9.100',
          dhcpEnd: '192.168.9.249',
        },
      ],
    },
  ],
  [
    'writeLan: no DHCP range given, none sent',
    {
      run: (s) => m.writeLan(s, { ip: '192.168.8.1', netmask: '255.255.0.0' }),
      calls: [
        ['lan', 'set_config', { interface: 'lan', ip: '192.168.8.1', netmask: '255.255.0.0' }],
      ],
      timeoutMs: 20000,
      after: {
        lanConfigs: [
          { interface: 'lan', ip: '192.168.8.1', netmask: '255.255.0.0', start: '192.168.8.100' },
          { interface: 'guest' },
          { interface: 'wwan' },
        ],
      },
    },
  ],
  [
    'readWifi: radios with a device, networks with a name',
    {
      run: (s) => m.readWifi(s),
      calls: [['wifi', 'get_config', {}]],
      timeoutMs: 8000,
      result: [
        {
          device: 'radio0',
          band: '2g',
          channel: 6,
          channels: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
          txpower: 20,
          encryptions: ['none', 'psk2', 'sae-mixed'],
          networks: [
            {
              iface: 'wlan0',
              ssid: 'Berth-2G',
              key: 'main-2g-secret',
              encryption: 'psk2',
              enabled: true,
            },
            {
              iface: 'wlan-guest0',
              ssid: 'Berth-Guest',
              key: 'guest-secret',
              encryption: 'psk2',
              enabled: false,
              guest: true,
            },
          ],
        },
        {
          device: 'radio1',
          band: '5g',
          channel: 0,
          channels: [36, 40, 44, 48, 149, 153],
          txpower: 23,
          encryptions: ['none', 'psk2', 'sae'],
          networks: [
            {
              iface: 'wlan1',
              ssid: 'Berth-5G',
              key: 'main-5g-secret',
              encryption: 'sae',
              enabled: true,
              hidden: true,
            },
          ],
        },
        { device: 'radio2', band: '', channels: [], encryptions: [], networks: [] },
      ],
    },
  ],
  [
    'writeWifi: a network name alone',
    {
      run: (s) => m.writeWifi(s, { iface: 'wlan0', ssid: 'Boat' }),
      calls: [['wifi', 'set_config', { iface_name: 'wlan0', ssid: 'Boat' }]],
      timeoutMs: 20000,
    },
  ],
  [
    'writeWifi: a network and its radio',
    {
      run: (s) =>
        m.writeWifi(s, {
          iface: 'wlan1',
          key: WIFI_KEY,
          hidden: false,
          device: 'radio1',
          channel: 36,
        }),
      calls: [
        [
          'wifi',
          'set_config',
          { iface_name: 'wlan1', key: HIDDEN, hidden: false, device: 'radio1', channel: 36 },
        ],
      ],
    },
  ],
  [
    'writeWifi: a change naming neither a network nor a radio',
    { run: (s) => m.writeWifi(s, { ssid: 'Boat', channel: 6 }), calls: [] },
  ],
  [
    'readNetMode',
    {
      run: (s) => m.readNetMode(s),
      calls: [['netmode', 'get_mode', {}]],
      timeoutMs: 8000,
      result: 'router',
    },
  ],
  [
    'readNetMode: no mode',
    {
      arrange: { netMode: null },
      run: (s) => m.readNetMode(s),
      calls: [['netmode', 'get_mode', {}]],
      result: 'unknown',
    },
  ],
  [
    'readReservations: entries with a MAC and an IP',
    {
      run: (s) => m.readReservations(s),
      calls: [['lan', 'get_static_bind_list', {}]],
      timeoutMs: 8000,
      result: [
        { mac: 'aa:bb:cc:00:00:03', ip: '192.168.8.20', name: 'nvr' },
        { mac: 'aa:bb:cc:00:00:09', ip: '192.168.8.30' },
      ],
    },
  ],
  [
    'addReservation: the MAC lower-cased, no name when none is given',
    {
      run: (s) => m.addReservation(s, { mac: 'AA:BB:CC:DD:EE:FF', ip: '192.168.8.60' }),
      calls: [['lan', 'add_static_bind', { mac: 'aa:bb:cc:dd:ee:ff', ip: '192.168.8.60' }]],
      timeoutMs: 8000,
    },
  ],
  [
    'removeReservation',
    {
      run: (s) => m.removeReservation(s, 'AA:BB:CC:00:00:09'),
      calls: [['lan', 'remove_static_bind', { mac: 'aa:bb:cc:00:00:09' }]],
      timeoutMs: 8000,
      after: { staticBinds: [{ mac: 'aa:bb:cc:00:00:03' }, { mac: '' }] },
    },
  ],
  [
    'scanUplinks: named networks, bands other than 2g and 5g read as none',
    {
      run: (s) => m.scanUplinks(s),
      calls: [['repeater', 'scan', { all_band: true }]],
      timeoutMs: 25000,
      result: [
        {
          ssid: 'Marina',
          bssid: 'a4:2b:b0:11:22:33',
          band: '5g',
          signal: -58,
          channel: 36,
          secured: true,
          encryption: 'WPA2-PSK',
          saved: true,
        },
        {
          ssid: 'Marina',
          bssid: 'a4:2b:b0:11:22:34',
          band: '2g',
          signal: -49,
          channel: 6,
          secured: true,
          encryption: 'WPA2-PSK',
          saved: true,
        },
        {
          ssid: 'Fuel Dock Free',
          bssid: '0e:55:10:aa:bb:01',
          band: '2g',
          signal: -71,
          channel: 11,
          secured: false,
          encryption: 'None',
          saved: false,
        },
        {
          ssid: 'Neighbour 6E',
          band: '',
          signal: -80,
          channel: 5,
          secured: true,
          encryption: 'WPA3-SAE',
          saved: false,
        },
      ],
    },
  ],
  [
    'readUplink: ip and gateway from ipv4',
    {
      arrange: {
        repeater: {
          state: 2,
          ssid: 'Marina',
          band: '5g',
          signal: -58,
          channel: 36,
          ipv4: { ip: '10.77.0.23', gateway: '10.77.0.1' },
        },
      },
      run: (s) => m.readUplink(s),
      calls: [['repeater', 'get_status', {}]],
      timeoutMs: 8000,
      result: {
        state: 'connected',
        ssid: 'Marina',
        band: '5g',
        signal: -58,
        channel: 36,
        ip: '10.77.0.23',
        gateway: '10.77.0.1',
      },
    },
  ],
  [
    'joinUplink: remembered unless said otherwise, no bssid when none is given',
    {
      run: (s) => m.joinUplink(s, { ssid: 'Marina', key: UPLINK_KEY }),
      calls: [['repeater', 'connect', { ssid: 'Marina', remember: true, key: HIDDEN }]],
      timeoutMs: 30000,
      after: { repeater: { state: 1, ssid: 'Marina' } },
    },
  ],
  [
    'joinUplink: a saved network, not remembered, with its bssid',
    {
      run: (s) => m.joinUplink(s, { ssid: 'Marina', bssid: 'a4:2b:b0:11:22:33', remember: false }),
      calls: [
        ['repeater', 'connect', { ssid: 'Marina', remember: false, bssid: 'a4:2b:b0:11:22:33' }],
      ],
    },
  ],
  [
    'disconnectUplink',
    {
      run: (s) => m.disconnectUplink(s),
      calls: [['repeater', 'disconnect', {}]],
      timeoutMs: 20000,
      after: { repeater: { state: 0 } },
    },
  ],
  [
    'readSavedUplinks: blank names out, the first of each name',
    {
      run: (s) => m.readSavedUplinks(s),
      calls: [['repeater', 'get_saved_ap_list', {}]],
      timeoutMs: 8000,
      result: [{ ssid: 'Marina' }, { ssid: 'Dock' }],
    },
  ],
  [
    'forgetUplink',
    {
      run: (s) => m.forgetUplink(s, 'Dock'),
      calls: [['repeater', 'remove_saved_ap', { ssid: 'Dock' }]],
      timeoutMs: 8000,
      after: { savedAps: [{ ssid: '' }, { ssid: 'Marina' }, { ssid: 'Marina' }] },
    },
  ],
  [
    'readUplinkPolicy',
    {
      run: (s) => m.readUplinkPolicy(s),
      calls: [['repeater', 'get_config', {}]],
      timeoutMs: 8000,
      result: { lockBand: '5g', auto: true },
    },
  ],
  [
    'readUplinkPolicy of {}',
    {
      arrange: { uplinkPolicy: {} },
      run: (s) => m.readUplinkPolicy(s),
      calls: [['repeater', 'get_config', {}]],
      result: { lockBand: '', auto: true },
    },
  ],
  [
    'writeUplinkPolicy: no band, so no lock_band',
    {
      run: (s) => m.writeUplinkPolicy(s, { lockBand: '', auto: false }),
      calls: [['repeater', 'set_config', { auto: false }]],
      timeoutMs: 20000,
      after: { uplinkPolicy: { auto: false } },
    },
  ],
  [
    'writeUplinkPolicy: a band',
    {
      run: (s) => m.writeUplinkPolicy(s, { lockBand: '2g', auto: true }),
      calls: [['repeater', 'set_config', { auto: true, lock_band: '2g' }]],
      after: { uplinkPolicy: { lock_band: '2g', auto: true } },
    },
  ],
  [
    'readClients: links, session counters, since; an empty MAC left out',
    {
      run: (s) => m.readClients(s),
      calls: [['clients', 'get_list', {}]],
      timeoutMs: 8000,
      result: [
        {
          mac: 'aa:bb:cc:00:00:01',
          ip: '192.168.8.101',
          name: 'helm-tablet',
          online: true,
          link: '2g',
          blocked: false,
          txTotal: 5000,
          rxTotal: 90000,
          txSession: 4000,
          rxSession: 80000,
          since: 1702345678000,
        },
        // The transmit counter was reset (below its value at connection): no session figure.
        {
          mac: 'aa:bb:cc:00:00:02',
          ip: '192.168.8.102',
          name: 'crew-laptop',
          online: true,
          link: '5g',
          blocked: false,
          txTotal: 100,
          rxTotal: 7000,
          rxSession: 6950,
        },
        {
          mac: 'aa:bb:cc:00:00:03',
          ip: '192.168.8.20',
          name: 'nvr',
          online: true,
          link: 'wired',
          blocked: false,
        },
        {
          mac: 'aa:bb:cc:00:00:04',
          ip: '192.168.9.120',
          online: false,
          link: 'guest2g',
          blocked: true,
        },
        {
          mac: 'aa:bb:cc:00:00:05',
          ip: '192.168.9.121',
          online: true,
          link: 'guest5g',
          blocked: false,
        },
        {
          mac: 'aa:bb:cc:00:00:06',
          ip: '192.168.8.150',
          online: true,
          link: 'unknown',
          blocked: false,
        },
      ],
    },
  ],
  [
    'blockClient: the MAC lower-cased',
    {
      run: (s) => m.blockClient(s, 'AA:BB:CC:00:00:05', true),
      calls: [['clients', 'block_client', { mac: 'aa:bb:cc:00:00:05', block: true }]],
      timeoutMs: 8000,
    },
  ],
  [
    'setAdminPassword',
    {
      run: (s) => m.setAdminPassword(s, PASSWORD, NEW_PASSWORD),
      calls: [
        [
          'system',
          'set_password',
          { username: 'root', old_password: HIDDEN, new_password: HIDDEN },
        ],
      ],
      timeoutMs: 20000,
      after: { sessions: 0 },
    },
  ],
  [
    'checkFirmware: a newer version that keeps the settings',
    {
      run: (s) => m.checkFirmware(s),
      calls: [['upgrade', 'check_firmware_online', {}]],
      timeoutMs: 30000,
      result: {
        current: '4.5.8',
        available: '4.5.16',
        notes: 'Modem stability fixes.',
        keepsConfig: true,
      },
    },
  ],
  [
    'checkFirmware: the newest already',
    {
      arrange: { firmware: 'same' },
      run: (s) => m.checkFirmware(s),
      calls: [['upgrade', 'check_firmware_online', {}]],
      result: { current: '4.5.16', keepsConfig: true },
    },
  ],
  [
    'upgradeFirmware',
    {
      run: (s) => m.upgradeFirmware(s, false),
      calls: [['upgrade', 'upgrade_online', { keep_config: false, keep_package: false }]],
      timeoutMs: 30000,
      after: { upgradeStarted: { keep_config: false, keep_package: false } },
    },
  ],
  [
    'firmwareProgress: no upgrade running',
    {
      run: (s) => m.firmwareProgress(s),
      calls: [['upgrade', 'get_online_upgrade_status', {}]],
      timeoutMs: 8000,
      result: { status: 'unknown' },
    },
  ],
  [
    'ping',
    {
      run: (s) => m.ping(s, '1.1.1.1'),
      calls: [['diag', 'ping', { addr: '1.1.1.1' }]],
      timeoutMs: 30000,
      result: SHAPES.ping.reachable,
    },
  ],
  [
    'ping: an address that would change the command',
    {
      run: (s) => m.ping(s, '1.1.1.1; reboot'),
      calls: [],
      error: 'Not an address the router can ping: 1.1.1.1; reboot',
    },
  ],
  [
    'readPortForwards: ports as text, a rule without dest_ip left out',
    {
      run: (s) => m.readPortForwards(s),
      calls: [['firewall', 'get_port_forward_list', {}]],
      timeoutMs: 8000,
      result: [
        {
          id: 'pf_1',
          name: 'Camera',
          proto: 'tcp',
          srcPort: '8554',
          destIp: '192.168.8.20',
          destPort: '554',
          enabled: true,
        },
        {
          id: 'pf_2',
          proto: 'udp',
          srcPort: '51820',
          destIp: '192.168.8.30',
          destPort: '51820',
          enabled: false,
        },
      ],
    },
  ],
  [
    'addPortForward: a source port alone stands for both',
    {
      run: (s) => m.addPortForward(s, { srcPort: '8080', destIp: '192.168.8.40' }),
      calls: [
        [
          'firewall',
          'add_port_forward',
          {
            src: 'wan',
            dest: 'lan',
            dest_ip: '192.168.8.40',
            dest_port: '8080',
            src_dport: '8080',
            enabled: true,
          },
        ],
      ],
      timeoutMs: 8000,
    },
  ],
  [
    'addPortForward: a destination port alone, with its name and protocol',
    {
      run: (s) =>
        m.addPortForward(s, {
          destPort: '554',
          destIp: '192.168.8.20',
          name: 'Camera 2',
          proto: 'tcp,udp',
          enabled: false,
        }),
      calls: [
        [
          'firewall',
          'add_port_forward',
          {
            src: 'wan',
            dest: 'lan',
            dest_ip: '192.168.8.20',
            dest_port: '554',
            src_dport: '554',
            enabled: false,
            name: 'Camera 2',
            proto: 'tcp,udp',
          },
        ],
      ],
    },
  ],
  [
    'addPortForward: no port at all',
    {
      run: (s) => m.addPortForward(s, { srcPort: ' ', destIp: '192.168.8.40' }),
      calls: [],
      error: m.PORT_FORWARD_NO_PORT_TEXT,
    },
  ],
  [
    'removePortForward',
    {
      run: (s) => m.removePortForward(s, 'pf_2'),
      calls: [['firewall', 'remove_port_forward', { id: 'pf_2' }]],
      timeoutMs: 8000,
      after: { portForwards: [{ id: 'pf_1' }, { id: 'pf_3' }] },
    },
  ],
  [
    'reboot',
    {
      arrange: { rebootMs: 0 },
      run: (s) => m.reboot(s),
      calls: [['system', 'reboot', {}]],
      timeoutMs: 8000,
      after: { sessions: 0 },
    },
  ],
];

describe('every operation', () => {
  it.each(ROWS)('%s', async (_name, row) => {
    if (row.arrange) await set(row.arrange);
    const outcome = row.run(session());
    if (row.error !== undefined) {
      const e = await failure(outcome);
      expect(e).toBeInstanceOf(RouterError);
      expect(e.message).toBe(row.error);
    } else {
      expect(await outcome).toEqual(row.result);
    }
    if (row.calls.length === 0) {
      // Refused or empty before anything is sent: not even a sign-in.
      expect(await log()).toEqual([]);
      expect(routedFetch).not.toHaveBeenCalled();
      return;
    }
    const logged = (await afterSignIn()).map((e) => [e.method, e.params]);
    expect(logged).toEqual(
      row.calls.map(([module, method, args]) => [
        `${module}.${method}`,
        [SID, module, method, args],
      ]),
    );
    if (row.timeoutMs !== undefined) expect(timeouts().at(-1)).toBe(row.timeoutMs);
    if (row.after) expect(await state()).toMatchObject(row.after);
  });

  it("a silent router: the transport's time-out after the operation's 8 s", async () => {
    await m.readNetMode(session());
    await routers.control.fault({ method: 'netmode.get_mode', hang: true });
    const e = await failure(m.readNetMode(session()));
    expect(e).toBeInstanceOf(RouterError);
    expect(e.message).toMatch(/timed out after 8000 ms/);
    expect((await afterSignIn()).map((x) => x.outcome)).toEqual(['call', 'hang']);
  });

  it('an RPC error passes as its message', async () => {
    await expect(m.removePortForward(session(), 'pf_9')).rejects.toThrow('No such rule');
    await expect(m.setAdminPassword(session(), 'not-it', NEW_PASSWORD)).rejects.toThrow(
      'Old password is wrong',
    );
  });
});

describe('writes show in later reads', () => {
  it('APN, LAN, Wi-Fi, fixed addresses, clients and port forwards', async () => {
    const s = session();
    await m.writeApn(s, { apn: 'internet', auth: 'PAP', ttl: 64, pinCode: PIN });
    expect(await m.readApn(s)).toEqual({ apn: 'internet', auth: 'PAP', ttl: 64, pinCode: PIN });

    await m.writeWifi(s, {
      iface: 'wlan0',
      ssid: 'Boat',
      enabled: false,
      device: 'radio0',
      channel: 11,
    });
    const [radio] = await m.readWifi(s);
    expect(radio).toMatchObject({ channel: 11, networks: [{ ssid: 'Boat', enabled: false }, {}] });

    await m.addReservation(s, { mac: 'AA:BB:CC:DD:EE:FF', ip: '192.168.8.60', name: 'Helm' });
    await m.removeReservation(s, 'aa:bb:cc:00:00:03');
    expect(await m.readReservations(s)).toEqual([
      { mac: 'aa:bb:cc:00:00:09', ip: '192.168.8.30' },
      { mac: 'aa:bb:cc:dd:ee:ff', ip: '192.168.8.60', name: 'Helm' },
    ]);

    await m.blockClient(s, 'AA:BB:CC:00:00:01', true);
    expect((await m.readClients(s))[0]).toMatchObject({ mac: 'aa:bb:cc:00:00:01', blocked: true });

    await m.addPortForward(s, { srcPort: '8080', destIp: '192.168.8.40' });
    await m.removePortForward(s, 'pf_1');
    expect(await m.readPortForwards(s)).toEqual([
      expect.objectContaining({ id: 'pf_2' }),
      { id: 'pf_4', srcPort: '8080', destIp: '192.168.8.40', destPort: '8080', enabled: true },
    ]);
  });

  it('uplink: saved networks forgotten, the policy written', async () => {
    const s = session();
    await m.forgetUplink(s, 'Marina');
    expect(await m.readSavedUplinks(s)).toEqual([{ ssid: 'Dock' }]);
    await m.writeUplinkPolicy(s, { lockBand: '', auto: false });
    expect(await m.readUplinkPolicy(s)).toEqual({ lockBand: '', auto: false });
  });
});

describe('the uplink', () => {
  it('one empty scan: a second one at least 2.5 s later, and its list', async () => {
    await set({ scanEmpty: 1 });
    const found = await m.scanUplinks(session());
    expect(found.map((n) => n.ssid)).toEqual([
      'Marina',
      'Marina',
      'Fuel Dock Free',
      'Neighbour 6E',
    ]);
    const scans = (await afterSignIn()).filter((e) => e.method === 'repeater.scan');
    expect(scans.map((e) => e.outcome)).toEqual(['empty scan', 'call']);
    const [first, second] = scans;
    expect((second?.at ?? 0) - (first?.at ?? 0)).toBeGreaterThanOrEqual(m.SCAN_RETRY_MS);
  });

  it('two empty scans: empty, through the sleep given', async () => {
    await set({ scanEmpty: 2 });
    const slept: number[] = [];
    const found = await m.scanUplinks(session(), {
      sleep: async (ms) => {
        slept.push(ms);
      },
    });
    expect(found).toEqual([]);
    expect(slept).toEqual([2500]);
    expect((await afterSignIn()).map((e) => e.outcome)).toEqual(['empty scan', 'empty scan']);
  });

  it.each<[string, unknown, string]>([
    ...[0, 1, 2, 3].map((n): [string, unknown, string] => [
      `state ${n}`,
      n,
      ['idle', 'connecting', 'connected', 'failed'][n] as string,
    ]),
    ['state "2"', '2', 'connected'],
    // The names, as the WAN read takes them.
    ...[...SHAPES.repeater.connected, ...SHAPES.repeater.notConnected]
      .filter((x) => typeof x === 'string')
      .map((x): [string, unknown, string] => [`state ${JSON.stringify(x)}`, x, x]),
    ['state 4', 4, 'idle'],
    ['state 1.5', 1.5, 'idle'],
    ['no state', null, 'idle'],
  ])('readUplink: %s', async (_name, value, want) => {
    await set({ repeater: { state: value } });
    expect((await m.readUplink(session())).state).toBe(want);
  });

  it.each([
    ['the right key: connecting, then connected, and saved', UPLINK_KEY, 'connected', true],
    ['a wrong key: connecting, then failed, not saved', WRONG_UPLINK_KEY, 'failed', false],
  ])('a join with %s', async (_name, key, end, saved) => {
    await set({ connectMs: HOLD_MS });
    const s = session();
    await m.forgetUplink(s, 'Marina');
    await m.joinUplink(s, { ssid: 'Marina', key });
    expect((await m.readUplink(s)).state).toBe('connecting');
    await eventually(async () => (await m.readUplink(s)).state !== 'connecting');
    const status = await m.readUplink(s);
    expect(status.state).toBe(end);
    expect((await m.readSavedUplinks(s)).some((x) => x.ssid === 'Marina')).toBe(saved);
  });
});

describe('firmware', () => {
  const check = (current: unknown, notKeep: unknown) =>
    set({
      firmware: {
        ...(current === undefined ? {} : { current_version: current }),
        version_new: '4.6.2',
        upgrade_control: { not_keep_config: { version: notKeep } },
      },
    });
  it.each<[string, unknown, unknown, boolean]>([
    ['4.5.8 against a not-keep 4.6', '4.5.8', '4.6', false],
    ['4.6.0 against 4.6', '4.6.0', '4.6', true],
    ['4.6.1 against 4.6', '4.6.1', '4.6', true],
    ['no current version', undefined, '4.6', false],
    ['an empty current version', '', '4.6', false],
    ['no not-keep version', '4.5.8', null, true],
    ['a not-keep version that is no text', '4.5.8', 4.6, true],
  ])('keepsConfig: %s', async (_name, current, notKeep, keeps) => {
    await check(current, notKeep);
    expect((await m.checkFirmware(session())).keepsConfig).toBe(keeps);
  });

  it('progress steps through the statuses by name; message and percent carried', async () => {
    const s = session();
    await m.upgradeFirmware(s, true);
    const seen = [];
    for (let i = 0; i < SHAPES.upgradeStatus.length; i++) seen.push(await m.firmwareProgress(s));
    expect(seen).toEqual([
      { status: 'downloading', message: 'Downloading firmware', percent: 12 },
      { status: 'downloading', percent: 64 },
      { status: 'download-failed', message: 'Download failed' },
      { status: 'downloaded', percent: 100 },
      { status: 'verified' },
      { status: 'verify-failed', message: 'Checksum mismatch' },
      { status: 'upgrading', message: 'Flashing' },
      { status: 'upgrade-failed' },
      { status: 'unknown', message: 'Waiting', percent: 0 },
      { status: 'untrusted', message: 'Signature check failed' },
    ]);
    expect(await state()).toMatchObject({
      upgradeStarted: { keep_config: true, keep_package: true },
    });
  });
});

describe('ping', () => {
  it.each([
    ['a host name', 'one.one.one.one'],
    ['a name with a dash and digits', 'dns-9.example'],
    ['253 characters', `${'a'.repeat(63)}.`.repeat(3) + 'b'.repeat(61)],
  ])('%s is sent', async (_name, address) => {
    await m.ping(session(), address);
    expect((await afterSignIn()).map((e) => (e.params as unknown[])[3])).toEqual([
      { addr: address },
    ]);
  });

  it.each([
    ['a second command', '1.1.1.1 && reboot'],
    ['a leading dash', '-c 100000'],
    ['a blank', '1.1.1.1 '],
    ['a line break', '1.1.1.1\nreboot'],
    ['empty', ''],
    ['254 characters', 'a'.repeat(254)],
    ['a substitution', '$(reboot)'],
  ])('%s is refused and nothing sent', async (_name, address) => {
    const e = await failure(m.ping(session(), address));
    expect(e.message).toBe(m.notPingableText(address));
    expect(await log()).toEqual([]);
  });

  it.each(['lossy', 'down'] as const)(
    'a %s answer comes back as the router wrote it',
    async (kind) => {
      await set({ ping: kind });
      expect(await m.ping(session(), '1.1.1.1')).toBe(SHAPES.ping[kind]);
    },
  );
});

describe('the session after a LAN change, a password change and a reboot', () => {
  it.each<[string, (s: GlinetSession) => Promise<void>, string]>([
    ['writeLan', (s) => m.writeLan(s, { ip: '192.168.8.1', netmask: '255.255.255.0' }), PASSWORD],
    ['setAdminPassword', (s) => m.setAdminPassword(s, PASSWORD, NEW_PASSWORD), NEW_PASSWORD],
    ['reboot', (s) => m.reboot(s), PASSWORD],
  ])('%s: the next operation starts with a challenge', async (_name, run, password) => {
    await set({ rebootMs: 0 });
    await run(session());
    const before = (await log()).length;
    await probe(session(password));
    expect((await log()).slice(before).map((e) => [e.method, e.outcome])).toEqual([
      ['challenge', 'challenge'],
      ['login', 'login ok'],
      ['system.get_info', 'call'],
    ]);
  });

  it('after a password change the old password is refused and the new one signs in', async () => {
    await m.setAdminPassword(session(), PASSWORD, NEW_PASSWORD);
    await expect(login(routers.device(R), { password: PASSWORD })).rejects.toThrow(
      SIGN_IN_FAILED_TEXT,
    );
    const s = await login(routers.device(R), { password: NEW_PASSWORD });
    expect((await m.readClients(s)).length).toBeGreaterThan(0);
  });

  it('a rebooting router refuses connections for a while, then signs in afresh', async () => {
    await set({ rebootMs: HOLD_MS });
    await m.reboot(session());
    const down = await failure(probe(session()));
    expect(down).toBeInstanceOf(RouterError);
    await eventually(() => succeeds(probe(session())));
    const outcomes = (await log()).map((e) => e.outcome);
    expect(outcomes.slice(0, 2)).toEqual(['challenge', 'login ok']);
    expect(outcomes).toContain('down');
    expect(outcomes.slice(-3)).toEqual(['challenge', 'login ok', 'call']);
  });

  it('a LAN change that moves the router: gone from the old address, found at the new one', async () => {
    await set({ lanMoves: true });
    await m.writeLan(session(), { ip: MOVED_TO, netmask: '255.0.0.0' });
    await expect(m.readLan(session())).rejects.toBeInstanceOf(RouterError);
    const moved: GlinetSession = { base: routers.base(R, 1), password: PASSWORD };
    expect(await m.readLan(moved)).toMatchObject({ ip: MOVED_TO, netmask: '255.0.0.0' });
  });

  it('Wi-Fi reads fail while the radios restart after a write, then show it', async () => {
    await set({ wifiDownMs: HOLD_MS });
    const s = session();
    await m.writeWifi(s, { iface: 'wlan1', ssid: 'Boat 5G' });
    await expect(m.readWifi(s)).rejects.toBeInstanceOf(RouterError);
    await eventually(() => succeeds(m.readWifi(s)));
    expect((await m.readWifi(s))[1]?.networks[0]?.ssid).toBe('Boat 5G');
  });
});
