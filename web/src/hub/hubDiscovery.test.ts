// Discovery and the locator over a recording LAN (testing/fakeLan.ts), with this computer's
// addresses from the fake shell or the localIps option.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { failWith } from '../bridge/testing/fakeShell';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import type { DeviceRecord } from '../core/VehicleManager';
import {
  discoverHubs,
  hubTier,
  locateRegisteredHub,
  pingHub,
  resetHubLocator,
  scanPrefixes,
  sortHubs,
  type HubPing,
} from './hubDiscovery';
import { FakeLan, jsonAnswer } from './testing/fakeLan';

const { shell, keyring } = setupProfile();

let lan: FakeLan;
beforeEach(() => {
  lan = new FakeLan();
  resetHubLocator();
});

const record = (host: string, flags: Partial<HubPing> = {}): HubPing => ({
  host,
  port: 8722,
  version: '2.4.1',
  registered: false,
  adoptable: false,
  configDamaged: false,
  ...flags,
});

const pingOf = (flags: Partial<HubPing> = {}) => ({ ok: true, version: '2.4.1', ...flags });

describe('scanPrefixes', () => {
  it('keeps the distinct /24s of usable IPv4 texts, in order', () => {
    expect(
      scanPrefixes(['192.168.1.20', '192.168.1.33', '10.0.0.5', '127.0.0.1', '0.0.0.0']),
    ).toEqual(['192.168.1', '10.0.0']);
  });

  it.each(['256.1.1.1', '10.0.0', '10.0.0.5.6', 'a.b.c.d', '10.0.0.-1', '10.0.0.5 ', '', 7])(
    'does not count %j',
    (text) => {
      expect(scanPrefixes([text, '172.16.4.9'])).toEqual(['172.16.4']);
    },
  );
});

describe('pingHub', () => {
  it('asks the ping path with its own short limit, on 8722 unless told', async () => {
    lan.hub('10.0.0.2', { ping: pingOf({ registered: true }) });
    expect(await pingHub('10.0.0.2', { fetchFn: lan.fetchFn })).toEqual(
      record('10.0.0.2', { registered: true }),
    );
    expect(await pingHub('10.0.0.2', { port: 9000, timeoutMs: 500, fetchFn: lan.fetchFn })).toEqual(
      record('10.0.0.2', { registered: true, port: 9000 }),
    );
    expect(lan.requests.map((r) => [r.url, r.method, r.timeoutMs])).toEqual([
      ['http://10.0.0.2:8722/api/hub/ping', 'GET', 1200],
      ['http://10.0.0.2:9000/api/hub/ping', 'GET', 500],
    ]);
  });

  it('is null for a host that does not answer', async () => {
    expect(await pingHub('10.0.0.3', { fetchFn: lan.fetchFn })).toBeNull();
  });
});

describe('sortHubs', () => {
  it('orders adoptable, damaged, free, registered, then by host', () => {
    const sorted = sortHubs([
      record('10.0.0.20', { registered: true }),
      record('10.0.0.3', { registered: true }),
      record('10.0.0.9'),
      record('10.0.0.8', { configDamaged: true, registered: true }),
      record('10.0.0.7', { adoptable: true, configDamaged: true }),
    ]);
    expect(sorted.map((r) => r.host)).toEqual([
      '10.0.0.7',
      '10.0.0.8',
      '10.0.0.9',
      '10.0.0.20',
      '10.0.0.3',
    ]);
  });
});

describe('discoverHubs', () => {
  it('asks this computer first, then every host of each /24 in turn', async () => {
    await discoverHubs({ fetchFn: lan.fetchFn, localIps: ['10.0.0.5', '192.168.4.2', '10.0.0.9'] });
    const hosts = lan.requests.map((r) => r.host);
    expect(hosts.length).toBe(1 + 2 * 254);
    expect(hosts[0]).toBe('127.0.0.1');
    expect(hosts.slice(1, 255)).toEqual(Array.from({ length: 254 }, (_, i) => `10.0.0.${i + 1}`));
    expect(hosts.slice(255)).toEqual(Array.from({ length: 254 }, (_, i) => `192.168.4.${i + 1}`));
    expect(new Set(lan.requests.map((r) => r.path))).toEqual(new Set(['/api/hub/ping']));
  });

  it('keeps at most 32 pings in flight, and a batch waits for the whole of the one before', async () => {
    const release = lan.hold('10.0.0.17');
    const scan = discoverHubs({ fetchFn: lan.fetchFn, localIps: ['10.0.0.5'] });
    // 127.0.0.1, then the first batch .1 to .32.
    await vi.waitFor(() => expect(lan.requests.length).toBe(33));
    for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
    expect(lan.requests.length).toBe(33);
    expect(lan.inFlight).toBe(1);
    release();
    await scan;
    expect(lan.requests.length).toBe(255);
    expect(lan.peak).toBe(32);
  });

  it('takes the addresses from local_ipv4s; a failure of it leaves only this computer', async () => {
    lan.hub('127.0.0.1', {});
    shell.answer('local_ipv4s', ['172.20.1.4']);
    await discoverHubs({ fetchFn: lan.fetchFn });
    expect(lan.requests.length).toBe(255);
    expect(lan.requests[254]?.host).toBe('172.20.1.254');

    lan = new FakeLan().hub('127.0.0.1', {});
    shell.answer('local_ipv4s', failWith('getifaddrs failed'));
    expect(await discoverHubs({ fetchFn: lan.fetchFn })).toEqual([record('127.0.0.1')]);
    expect(lan.requests.map((r) => r.host)).toEqual(['127.0.0.1']);
  });

  it('lists a hub on this computer once, not again under its own addresses', async () => {
    const lanWith = (local: boolean) => {
      const l = new FakeLan().hub('10.0.0.5', {}).hub('10.0.0.6', {}).hub('10.1.0.9', {});
      if (local) l.hub('127.0.0.1', {});
      return l;
    };
    const localIps = ['10.0.0.5', '10.1.0.9'];
    lan = lanWith(true);
    const withLocal = await discoverHubs({ fetchFn: lan.fetchFn, localIps });
    expect(withLocal.map((r) => r.host)).toEqual(['10.0.0.6', '127.0.0.1']);
    // Without a hub answering at 127.0.0.1, this computer's own addresses are hosts like any.
    lan = lanWith(false);
    const without = await discoverHubs({ fetchFn: lan.fetchFn, localIps });
    expect(without.map((r) => r.host)).toEqual(['10.0.0.5', '10.0.0.6', '10.1.0.9']);
  });

  it('keeps only real hub answers and sorts them', async () => {
    lan
      .hub('10.0.0.2', { ping: pingOf({ registered: true }) })
      .hub('10.0.0.3', { ping: pingOf({ version: '' }) })
      .hub('10.0.0.4', { ping: pingOf({ configDamaged: true }) })
      .hub('10.0.0.5', { ping: pingOf() })
      .hub('10.0.0.6', { ping: pingOf({ adoptable: true }) })
      .hub('10.0.0.10', { ping: pingOf({ registered: true }) })
      .on('10.0.0.11', () => ({ status: 200, body: '<html>router</html>' }))
      .on('10.0.0.12', () => jsonAnswer(pingOf(), 503));
    const hubs = await discoverHubs({ fetchFn: lan.fetchFn, localIps: ['10.0.0.1'] });
    expect(hubs.map((r) => r.host)).toEqual([
      '10.0.0.6',
      '10.0.0.4',
      '10.0.0.5',
      '10.0.0.10',
      '10.0.0.2',
    ]);
  });
});

describe('locateRegisteredHub', () => {
  const VID = 'v_1';
  const HUB: DeviceRecord = { id: 'hub_abc', type: 'network_device', role: 'Hub', hubRole: true };
  const LOCAL_IPS = ['10.213.0.1'];

  beforeEach(() => {
    setItem('lt_active_vehicle_id', VID);
    setItem(`lt_hub_key_${VID}`, 'key-of-tester');
    setItem('lt_devices', JSON.stringify([HUB]));
    lan
      .hub('10.213.0.7', { ping: pingOf({ adoptable: true }), hubId: 'hub_new' })
      .hub('10.213.0.8', {
        ping: pingOf({ registered: true, configDamaged: true }),
        hubId: 'hub_abc',
        status: { hubId: 'hub_abc', vid: VID },
      })
      .hub('10.213.0.9', {
        ping: pingOf({ registered: true }),
        hubId: 'hub_abc',
        status: { hubId: 'hub_abc', vid: VID },
      })
      .hub('10.213.0.10', {
        ping: pingOf({ registered: true }),
        hubId: 'hub_rogue',
        status: { hubId: 'hub_rogue', vid: VID },
      });
  });

  const locate = (extra: Parameters<typeof locateRegisteredHub>[0] = {}) =>
    locateRegisteredHub({ fetchFn: lan.fetchFn, localIps: LOCAL_IPS, ...extra });
  const afterPings = () => lan.requests.filter((r) => r.path !== '/api/hub/ping');

  it('checks each registered candidate, keys only the vehicle’s own hub, and stores its host', async () => {
    expect(await locate()).toBe('10.213.0.9');
    expect(getItem('lt_hub_host')).toBe('10.213.0.9');
    expect(afterPings().map((r) => [r.host, r.path, 'x-zorv-key' in r.headers])).toEqual([
      ['10.213.0.10', '/api/hub/identity', false],
      ['10.213.0.9', '/api/hub/identity', false],
      ['10.213.0.9', '/api/hub/status', true],
    ]);
    expect(lan.to('10.213.0.10').some((r) => 'x-zorv-key' in r.headers)).toBe(false);
    expect(keyring.has(`lt_hub_key_${VID}`)).toBe(true);
  });

  it('asks this computer’s hub first', async () => {
    lan.hub('127.0.0.1', {
      ping: pingOf({ registered: true }),
      hubId: 'hub_abc',
      status: { hubId: 'hub_abc', vid: VID },
    });
    expect(await locate()).toBe('127.0.0.1');
    expect(afterPings()[0]?.host).toBe('127.0.0.1');
  });

  it('runs once per vehicle in ten minutes, unless reset', async () => {
    let clock = 1_000_000;
    const now = () => clock;
    expect(await locate({ now })).toBe('10.213.0.9');
    const asked = lan.requests.length;
    clock += 600_000 - 1;
    expect(await locate({ now })).toBeNull();
    expect(lan.requests.length).toBe(asked);

    clock += 2;
    expect(await locate({ now })).toBe('10.213.0.9');
    expect(lan.requests.length).toBe(2 * asked);

    resetHubLocator();
    expect(await locate({ now })).toBe('10.213.0.9');
    expect(lan.requests.length).toBe(3 * asked);

    // Another vehicle is not held back by this one's run.
    setItem(`lt_hub_key_v_2`, 'key-two');
    expect(await locate({ now, vid: 'v_2' })).toBeNull();
    expect(lan.requests.length).toBeGreaterThan(3 * asked);
  });

  it('gives null without asking anything when there is no vehicle or no hub record', async () => {
    setItem('lt_active_vehicle_id', '');
    expect(await locate()).toBeNull();
    setItem('lt_active_vehicle_id', VID);
    setItem('lt_devices', JSON.stringify([{ ...HUB, enabled: false }]));
    expect(await locate()).toBeNull();
    expect(lan.requests).toEqual([]);
  });

  it('passes over a hub whose identity matches but whose status names another vehicle', async () => {
    lan.hub('10.213.0.9', {
      ping: pingOf({ registered: true }),
      hubId: 'hub_abc',
      status: { hubId: 'hub_abc', vid: 'v_2' },
    });
    expect(await locate()).toBeNull();
    expect(getItem('lt_hub_host')).toBeNull();
    expect(lan.to('10.213.0.9').map((r) => r.path)).toEqual([
      '/api/hub/ping',
      '/api/hub/identity',
      '/api/hub/status',
    ]);
  });

  it('gives null when discovery itself finds nothing', async () => {
    lan = new FakeLan();
    expect(await locate()).toBeNull();
    expect(lan.requests.every((r) => r.path === '/api/hub/ping')).toBe(true);
  });
});

describe('hubTier', () => {
  it.each([
    ['a hubRole record', [{ id: 'tqm_net_1', hubRole: true }], 'hub'],
    ['an id beginning hub_', [{ id: 'hub_x' }], 'hub'],
    ['a disabled hub', [{ id: 'hub_x', hubRole: true, enabled: false }], 'none'],
    [
      'an enrolled router agent',
      [{ id: 'tqm_net_2', type: 'network_device', netAgentEnrolled: true }],
      'hub-lite',
    ],
    [
      'a disabled router agent',
      [{ id: 'tqm_net_2', type: 'network_device', netAgentEnrolled: true, enabled: false }],
      'none',
    ],
    [
      'a router not enrolled',
      [{ id: 'tqm_net_2', type: 'network_device', netAgentEnrolled: 'true' }],
      'none',
    ],
    [
      'a hub beside an agent',
      [
        { id: 'tqm_net_2', type: 'network_device', netAgentEnrolled: true },
        { id: 'hub_x', hubRole: true },
      ],
      'hub',
    ],
    ['no devices', [], 'none'],
  ] as [string, DeviceRecord[], string][])('%s: %s', (_, devices, tier) => {
    expect(hubTier(devices)).toBe(tier);
  });
});
