import { describe, expect, it } from 'vitest';
import type { DeviceRecord } from '../../core/VehicleManager';
import type { LanClient } from '../lanModel';
import {
  approvedDeviceList,
  lockdownDrift,
  lockdownMatches,
  lockdownRequest,
  parseLockdownState,
  routerModeCheck,
  securitySummary,
  unseenDevices,
  unseenDevicesText,
  type LockdownState,
} from './lockdownModel';
import {
  canonicalMac,
  MAC_BROADCAST_TEXT,
  MAC_INVALID_TEXT,
  MAC_PLACEHOLDER_TEXT,
  macProblem,
  PRIVATE_MAC_TEXT,
  privateMacWarning,
} from './macAddress';

const A = 'aa:bb:cc:00:00:0a';
const B = 'aa:bb:cc:00:00:0b';
const C = 'aa:bb:cc:00:00:0c';

const rule = (id: string, name: string, mac?: string) =>
  [`firewall.${id}.name='${name}'`, ...(mac ? [`firewall.${id}.src_mac='${mac}'`] : [])].join('\n');

describe('parseLockdownState', () => {
  const full = [
    'ZORV_LK_APPLIED',
    rule('cfg01', 'zorv_lk_allow_0', C),
    rule('cfg02', 'zorv_lk_allow_g0', C),
    rule('cfg03', 'zorv_lk_allow_1', A),
    rule('cfg04', 'zorv_lk_allow_g1', A),
    rule('cfg05', 'zorv_lk_allow_2', B),
    rule('cfg06', 'zorv_lk_allow_g2', '11:22:33:44:55:77'),
    rule('cfg07', 'zorv_lk_deny'),
    rule('cfg08', 'zorv_lk_deny_guest'),
  ].join('\n');
  it.each<[string, string, LockdownState]>([
    ['an empty text', '', { catchAll: false, allowMacs: [], guestCovered: false }],
    ['the none word', 'ZORV_LK_NONE\n', { catchAll: false, allowMacs: [], guestCovered: false }],
    ['rules with guest twins', full, { catchAll: true, allowMacs: [A, B, C], guestCovered: true }],
    [
      'the agent’s cloud catch-all alone',
      rule('cfg09', 'zorv_lk_deny_all'),
      { catchAll: true, allowMacs: [], guestCovered: false },
    ],
    [
      'an upper-case address',
      `${rule('cfg1', 'zorv_lk_allow_0', 'AA:BB:CC:DD:EE:0F')}\n${rule('cfg2', 'zorv_lk_deny')}`,
      { catchAll: true, allowMacs: ['aa:bb:cc:dd:ee:0f'], guestCovered: false },
    ],
    [
      'a hand-written rule and lines of other shapes',
      [
        "firewall.cfg0a.src_mac='11:22:33:44:55:66'",
        "firewall.@rule[3].name='zorv_lk_allow_0'",
        "firewall.cfg0b.Name='zorv_lk_deny'",
        'uci: Entry not found',
        'firewall.cfg0c.name=zorv_lk_deny',
        rule('cfg0d', 'zorv_lk_allow_5', 'not-a-mac'),
        "  firewall.cfg0e.name='zorv_lk_deny'   ",
      ].join('\n'),
      { catchAll: true, allowMacs: [], guestCovered: false },
    ],
    [
      'a value holding a quote runs to the last one',
      "firewall.cfg1.name='zorv_lk_allow_0'\nfirewall.cfg1.src_mac='aa:bb:cc:00:00:0a' '\nfirewall.cfg2.name='it's'",
      { catchAll: false, allowMacs: [], guestCovered: false },
    ],
  ])('%s', (_what, dump, state) => {
    expect(parseLockdownState(dump)).toEqual(state);
  });

  it('summarises the applied state', () => {
    expect(securitySummary(parseLockdownState(rule('c', 'zorv_lk_deny_all')))).toBe('restricted');
    expect(securitySummary(parseLockdownState('ZORV_LK_NONE'))).toBe('off');
    expect(securitySummary(null)).toBe('');
  });
});

describe('hardware addresses', () => {
  it.each<[string, string | null, string | null]>([
    ['AA-BB-CC-DD-EE-0F', 'aa:bb:cc:dd:ee:0f', null],
    [' aa:bb:cc:dd:ee:fe ', 'aa:bb:cc:dd:ee:fe', null],
    ['aa:bb:cc:dd:ee', null, MAC_INVALID_TEXT],
    ['aa:bb:cc:dd:ee:fg', null, MAC_INVALID_TEXT],
    ['aa:bb:cc:dd:ee:ff:00', null, MAC_INVALID_TEXT],
    ['01:00:5e:00:00:01', '01:00:5e:00:00:01', MAC_BROADCAST_TEXT],
    ['00:00:00:00:00:00', '00:00:00:00:00:00', MAC_PLACEHOLDER_TEXT],
    ['ff:ff:ff:ff:ff:ff', 'ff:ff:ff:ff:ff:ff', MAC_BROADCAST_TEXT],
  ])('%s', (text, canonical, problem) => {
    expect(canonicalMac(text)).toBe(canonical);
    expect(macProblem(text)).toBe(problem);
  });

  it('warns of a randomised address only where the scope reaches Wi-Fi', () => {
    expect(privateMacWarning('02:11:22:33:44:55', 'wireless')).toBe(PRIVATE_MAC_TEXT);
    expect(privateMacWarning('02:11:22:33:44:55')).toBe(PRIVATE_MAC_TEXT);
    expect(privateMacWarning('02:11:22:33:44:55', 'wired')).toBeNull();
    expect(privateMacWarning('00:11:22:33:44:55', 'both')).toBeNull();
  });
});

describe('requests and matching', () => {
  it.each([
    [
      'both keeps the exceptions that are approved',
      'both',
      [A, B],
      [B, C],
      { catchAll: true, allowMacs: [B] },
    ],
    [
      'devices de-duplicates and drops invalid entries',
      'devices',
      [A, 'AA-BB-CC-00-00-0A', 'nonsense'],
      [C],
      { catchAll: true, allowMacs: [A] },
    ],
    ['traffic sends the exceptions', 'traffic', [A], [C], { catchAll: true, allowMacs: [C] }],
    ['off sends nothing', 'off', [A], [B], { catchAll: false, allowMacs: [] }],
  ] as const)('%s', (_what, mode, approved, exceptions, request) => {
    expect(lockdownRequest(mode, approved, exceptions)).toEqual(request);
  });

  it.each<[string, LockdownState, { catchAll: boolean; allowMacs: string[] }, boolean]>([
    [
      'the same set in another order',
      { catchAll: true, allowMacs: [A, B], guestCovered: true },
      { catchAll: true, allowMacs: [B, A, B] },
      true,
    ],
    [
      'a missing address',
      { catchAll: true, allowMacs: [A, B], guestCovered: false },
      { catchAll: true, allowMacs: [A] },
      false,
    ],
    [
      'no catch-all but a stray allow rule',
      { catchAll: false, allowMacs: [A], guestCovered: false },
      { catchAll: false, allowMacs: [] },
      false,
    ],
    [
      'off and nothing applied',
      { catchAll: false, allowMacs: [], guestCovered: false },
      { catchAll: false, allowMacs: [] },
      true,
    ],
    [
      'catch-all flags differ',
      { catchAll: true, allowMacs: [], guestCovered: false },
      { catchAll: false, allowMacs: [] },
      false,
    ],
  ])('lockdownMatches: %s', (_what, state, request, matches) => {
    expect(lockdownMatches(state, request)).toBe(matches);
  });

  it('drift: a firewall changed elsewhere, not an edit that turns the lockdown on or off', () => {
    const applied: LockdownState = { catchAll: true, allowMacs: [A, B], guestCovered: false };
    expect(lockdownDrift(applied, lockdownRequest('devices', [A], []), 'devices')).toBe(true);
    expect(lockdownDrift(applied, lockdownRequest('devices', [B, A], []), 'devices')).toBe(false);
    expect(lockdownDrift(applied, lockdownRequest('off', [], []), 'off')).toBe(false);
    const off: LockdownState = { catchAll: false, allowMacs: [], guestCovered: false };
    expect(lockdownDrift(off, lockdownRequest('devices', [A], []), 'devices')).toBe(false);
    // A stray allow rule without a catch-all is drift while the policy is off.
    expect(lockdownDrift({ ...off, allowMacs: [A] }, lockdownRequest('off', [], []), 'off')).toBe(
      true,
    );
    expect(lockdownDrift(null, lockdownRequest('devices', [A], []), 'devices')).toBe(false);
  });
});

describe('routerModeCheck', () => {
  it.each([
    [
      ' AP ',
      false,
      'This router is in ap mode, so it is not routing traffic and cannot enforce any of this. Another router on the network is in control.',
    ],
    [
      'Access Point',
      false,
      'This router is in access point mode, so it is not routing traffic and cannot enforce any of this. Another router on the network is in control.',
    ],
    ['wisp', true, null],
    ['router', true, null],
    [
      'mesh',
      null,
      'This router reports “mesh” mode, which we don’t recognise — we cannot confirm these restrictions are being applied.',
    ],
    [
      '',
      null,
      'The router has not reported which mode it is in, so we cannot confirm these restrictions are being applied.',
    ],
  ])('%j', (mode, applies, warning) => {
    expect(routerModeCheck(mode)).toEqual({ applies, warning });
  });
});

describe('approved and unseen devices', () => {
  const client = (
    mac: string,
    link: LanClient['link'],
    deviceName?: string,
    deviceId?: string,
  ): LanClient => ({
    mac,
    link,
    online: true,
    blocked: false,
    ...(deviceName ? { deviceName, deviceId: deviceId ?? deviceName } : {}),
  });

  it('covers the links the scope reaches, keeps the later client of one address, puts self last-wins', () => {
    const clients = [
      client('AA:BB:CC:00:00:01', '2g', 'Sensor'),
      client('aa:bb:cc:00:00:02', 'unknown', 'Hub'),
      client('aa:bb:cc:00:00:03', 'wired', 'Camera'),
      client('aa:bb:cc:00:00:04', '5g'),
      client('aa:bb:cc:00:00:03', 'wired', 'Camera two'),
      client('aa:bb:cc:00:00:05', 'guest5g', 'Laptop'),
    ];
    expect(approvedDeviceList(clients, null, 'wired')).toEqual([
      { mac: 'aa:bb:cc:00:00:03', label: 'Camera two', source: 'device' },
      { mac: 'aa:bb:cc:00:00:02', label: 'Hub', source: 'device' },
    ]);
    expect(
      approvedDeviceList(clients, 'AA-BB-CC-00-00-05', 'both').map((e) => [e.label, e.source]),
    ).toEqual([
      ['Camera two', 'device'],
      ['Hub', 'device'],
      ['Sensor', 'device'],
      ['This device', 'self'],
    ]);
    expect(approvedDeviceList(clients, null, 'wireless').map((e) => e.label)).toEqual([
      'Hub',
      'Laptop',
      'Sensor',
    ]);
    expect(approvedDeviceList(clients, A, 'off')).toEqual([]);
  });

  it('lists the enabled devices no client matches, in one- and several-device sentences', () => {
    const devices: DeviceRecord[] = [
      { id: 'd1', type: 'shelly_sensor', name: 'Bilge' },
      { id: 'd2', type: 'linktap_valve', role: 'valve' },
      { id: 'd3', type: 'shelly_sensor', name: 'Seen' },
      { id: 'd4', type: 'shelly_sensor', name: 'Off', enabled: false },
      { id: 'd5', type: 'network_device', name: 'Router' },
      { id: 'd6', type: 'gps_source', name: 'GPS' },
    ];
    const unseen = unseenDevices([client(A, '2g', 'Seen', 'd3')], devices);
    expect(unseen.map((d) => d.id)).toEqual(['d1', 'd2']);
    expect(unseenDevicesText(unseen)).toBe(
      '🛑 The router cannot see Bilge, valve right now, so they have no entry and would be refused when they wake. Wake them and reload before turning this on.',
    );
    expect(unseenDevicesText(unseen.slice(0, 1))).toBe(
      '🛑 The router cannot see Bilge right now, so it has no entry and would be refused when it wakes. Wake it and reload before turning this on.',
    );
    expect(unseenDevicesText([])).toBeNull();
  });
});
