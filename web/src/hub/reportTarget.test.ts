// The report target over injected pieces (the probe, the locator, the arming call, the app's
// LAN address), and once over the default pieces with a recording LAN.
import { beforeEach, describe, expect, it } from 'vitest';
import { failWith } from '../bridge/testing/fakeShell';
import { flushSecretWrites } from '../bridge/secretStore';
import { getItem, removeItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import type { DeviceRecord } from '../core/VehicleManager';
import type { HubProbeResult, HubStatus } from './hubClient';
import { resetHubLocator } from './hubDiscovery';
import {
  isLoopbackHost,
  REPORT_REASONS,
  resetReportTarget,
  resolveSensorReportTarget,
  type ReportTargetOptions,
} from './reportTarget';
import { FakeLan } from './testing/fakeLan';

const { shell, keyring } = setupProfile();

const VID = 'v_1';
const CLOUD = 'https://cloud.test';
const SECRET = 'webhook-secret-1';
const ARMED = `lt_hub_shelly_armed_${VID}`;
const HUB: DeviceRecord = { id: 'hub_abc', type: 'network_device', role: 'Hub', hubRole: true };
const OWN: HubStatus = { hubId: 'hub_abc', vid: VID, enabled: true, shellyIngestArmed: true };

let clock: number;
let probes: [string, number][];
let arms: unknown[];
let locates: unknown[];

function pieces(
  status: HubStatus | null = OWN,
  extra: ReportTargetOptions = {},
): ReportTargetOptions {
  return {
    now: () => clock,
    vid: VID,
    hubHost: '192.168.8.5',
    hubPort: 8722,
    localHttp: true,
    devices: [HUB],
    getLocalIp: () => Promise.reject(new Error('not asked')),
    probe: (host, port) => {
      probes.push([host, port]);
      return Promise.resolve<HubProbeResult>(
        status ? { reachable: true, status } : { reachable: false },
      );
    },
    locate: (o) => {
      locates.push(o);
      return Promise.resolve(null);
    },
    arm: (patch) => {
      arms.push(patch);
      return Promise.resolve({ ok: true, shellyIngestArmed: true });
    },
    ...extra,
  };
}

beforeEach(() => {
  clock = 5_000_000;
  probes = [];
  arms = [];
  locates = [];
  resetReportTarget();
  resetHubLocator();
  setItem(ARMED, SECRET);
});

describe('the reason', () => {
  const cases: [string, HubStatus | null, ReportTargetOptions, string | null][] = [
    ['no LAN access', OWN, { localHttp: false }, REPORT_REASONS.noLan],
    ['no hub record', OWN, { devices: [] }, REPORT_REASONS.noHub],
    ['a disabled hub record', OWN, { devices: [{ ...HUB, enabled: false }] }, REPORT_REASONS.noHub],
    [
      'a loopback hub host and no LAN address',
      OWN,
      { hubHost: 'localhost', getLocalIp: () => Promise.reject(new Error('no address')) },
      REPORT_REASONS.noHost,
    ],
    [
      'a loopback hub host and a loopback LAN address',
      OWN,
      { hubHost: 'LOCALHOST', getLocalIp: () => Promise.resolve('127.0.0.1') },
      REPORT_REASONS.noHost,
    ],
    ['a hub that does not answer, nor is found', null, {}, REPORT_REASONS.noAnswer],
    ['another vehicle’s hub', { ...OWN, vid: 'v_2' }, {}, REPORT_REASONS.otherVehicle],
    ['no vehicle', { ...OWN, vid: '' }, { vid: '' }, REPORT_REASONS.otherVehicle],
    ['reporting paused', { ...OWN, enabled: false }, {}, REPORT_REASONS.paused],
    ['no secret', OWN, {}, REPORT_REASONS.noSecret],
    [
      'an arming call that fails',
      { ...OWN, shellyIngestArmed: false },
      { arm: () => Promise.reject(new Error('The hub refused the request (HTTP 500).')) },
      REPORT_REASONS.notArmed,
    ],
    [
      'an arming call that leaves it unarmed',
      { ...OWN, shellyIngestArmed: false },
      { arm: () => Promise.resolve({ ok: true, shellyIngestArmed: false }) },
      REPORT_REASONS.notArmed,
    ],
    ['all conditions holding', OWN, {}, null],
  ];

  it.each(cases)('%s', async (name, status, extra, reason) => {
    const secret = name === 'no secret' ? '' : SECRET;
    const target = await resolveSensorReportTarget(CLOUD, secret, pieces(status, extra));
    if (reason === null) {
      expect(target).toEqual({
        kind: 'hub',
        base: 'http://192.168.8.5:8722',
        reason: REPORT_REASONS.hub,
      });
    } else {
      expect(target).toEqual({ kind: 'cloud', base: CLOUD, reason });
    }
  });

  it('has the exact texts', () => {
    expect(REPORT_REASONS.noLan).toBe(
      'A browser can’t reach the vessel’s network, so sensors report to the cloud.',
    );
    expect(REPORT_REASONS.hub).toBe(
      'Sensors report to the hub on the boat’s network as well as the cloud, so a flood closes the valve even with the internet down.',
    );
  });
});

describe('the sensor host', () => {
  it('is the app’s LAN address when the hub host is this computer', async () => {
    const target = await resolveSensorReportTarget(
      CLOUD,
      SECRET,
      pieces(OWN, { hubHost: 'localhost', getLocalIp: () => Promise.resolve('192.168.8.20') }),
    );
    expect(target.base).toBe('http://192.168.8.20:8722');
    expect(probes).toEqual([['192.168.8.20', 8722]]);
  });

  it('asks the shell for the LAN address by default', async () => {
    shell.answer('get_local_ip', '10.44.0.3');
    const options = pieces(OWN, { hubHost: '127.0.0.1', hubPort: 9100 });
    delete options.getLocalIp;
    expect((await resolveSensorReportTarget(CLOUD, SECRET, options)).base).toBe(
      'http://10.44.0.3:9100',
    );
    resetReportTarget();
    shell.answer('get_local_ip', failWith('no interface'));
    expect((await resolveSensorReportTarget(CLOUD, SECRET, options)).reason).toBe(
      REPORT_REASONS.noHost,
    );
  });

  it('is the located host when the stored one does not answer', async () => {
    const target = await resolveSensorReportTarget(
      CLOUD,
      SECRET,
      pieces(OWN, {
        probe: (host, port) => {
          probes.push([host, port]);
          return Promise.resolve(
            host === '10.213.0.9' ? { reachable: true, status: OWN } : { reachable: false },
          );
        },
        locate: (o) => {
          locates.push(o);
          return Promise.resolve('10.213.0.9');
        },
      }),
    );
    expect(target).toMatchObject({ kind: 'hub', base: 'http://10.213.0.9:8722' });
    expect(probes).toEqual([
      ['192.168.8.5', 8722],
      ['10.213.0.9', 8722],
    ]);
    expect(locates).toEqual([expect.objectContaining({ vid: VID, port: 8722 })]);
  });

  it.each(['127.0.0.1', '127.1.2.3', 'localhost', 'LocalHost', '::1', '[::1]', '0.0.0.0'])(
    '%s is this computer',
    (host) => expect(isLoopbackHost(host)).toBe(true),
  );

  it.each(['10.0.0.1', '127.0.0', '128.0.0.1', 'hub.local', '[::2]'])('%s is not', (host) =>
    expect(isLoopbackHost(host)).toBe(false),
  );
});

describe('arming', () => {
  it('is skipped when the hub is armed with the stored secret', async () => {
    await resolveSensorReportTarget(CLOUD, SECRET, pieces());
    expect(arms).toEqual([]);
  });

  it.each([
    ['the hub is not armed', { ...OWN, shellyIngestArmed: false }, SECRET],
    ['the stored secret is another', OWN, 'older-secret'],
    ['no secret is stored', OWN, null],
  ])('runs when %s, and keeps the secret in the secret store', async (_, status, stored) => {
    if (stored === null) removeItem(ARMED);
    else setItem(ARMED, stored);
    const target = await resolveSensorReportTarget(CLOUD, SECRET, pieces(status));
    expect(target.kind).toBe('hub');
    expect(arms).toEqual([{ shellySecret: SECRET }]);
    expect(getItem(ARMED) === SECRET).toBe(true);
    await flushSecretWrites();
    expect(keyring.get(ARMED) === SECRET).toBe(true);
    expect(localStorage.getItem(ARMED)).toBeNull();
  });

  it('forgets the stored secret when arming fails', async () => {
    await resolveSensorReportTarget(
      CLOUD,
      SECRET,
      pieces({ ...OWN, shellyIngestArmed: false }, { arm: () => Promise.reject(new Error('x')) }),
    );
    expect(getItem(ARMED)).toBeNull();
    await flushSecretWrites();
    expect(keyring.has(ARMED)).toBe(false);
  });

  it.each([
    ['another vehicle’s hub', { ...OWN, vid: 'v_2', shellyIngestArmed: false }],
    ['a paused hub', { ...OWN, enabled: false, shellyIngestArmed: false }],
  ])('never arms %s', async (_, status) => {
    await resolveSensorReportTarget(CLOUD, SECRET, pieces(status));
    expect(arms).toEqual([]);
    expect(getItem(ARMED) === SECRET).toBe(true);
  });
});

describe('the cache', () => {
  it('answers the same ask within a minute without asking anything', async () => {
    const options = pieces();
    const first = await resolveSensorReportTarget(CLOUD, SECRET, options);
    clock += 59_999;
    expect(await resolveSensorReportTarget(CLOUD, SECRET, options)).toBe(first);
    expect(probes.length).toBe(1);
    clock += 1;
    await resolveSensorReportTarget(CLOUD, SECRET, options);
    expect(probes.length).toBe(2);
  });

  it.each<[string, string, string, ReportTargetOptions]>([
    ['the vehicle', CLOUD, SECRET, { vid: 'v_2' }],
    ['the cloud base', 'https://other.test', SECRET, {}],
    ['the hub host', CLOUD, SECRET, { hubHost: '192.168.8.6' }],
    ['the hub port', CLOUD, SECRET, { hubPort: 8723 }],
    ['the secret’s presence', CLOUD, '', {}],
  ])('asks again when %s changes', async (_, base, secret, change) => {
    await resolveSensorReportTarget(CLOUD, SECRET, pieces());
    await resolveSensorReportTarget(base, secret, pieces(OWN, change));
    expect(probes.length).toBe(2);
  });

  it('keeps one answer for another secret of the same presence, and is cleared by the reset', async () => {
    await resolveSensorReportTarget(CLOUD, SECRET, pieces());
    await resolveSensorReportTarget(CLOUD, 'another-secret', pieces());
    expect(probes.length).toBe(1);
    resetReportTarget();
    await resolveSensorReportTarget(CLOUD, SECRET, pieces());
    expect(probes.length).toBe(2);
  });
});

describe('never throwing', () => {
  it('a probe, locator or LAN lookup that throws is a doubt, and a doubt is the cloud', async () => {
    const boom = () => {
      throw new Error('boom');
    };
    const target = await resolveSensorReportTarget(
      CLOUD,
      SECRET,
      pieces(OWN, { hubHost: 'localhost', getLocalIp: boom }),
    );
    expect(target.reason).toBe(REPORT_REASONS.noHost);
    resetReportTarget();
    expect(
      await resolveSensorReportTarget(CLOUD, SECRET, pieces(OWN, { probe: boom, locate: boom })),
    ).toEqual({ kind: 'cloud', base: CLOUD, reason: REPORT_REASONS.noAnswer });
  });
});

describe('over the default pieces', () => {
  it('probes with the hub key, arms through the hub client, and locates a moved hub', async () => {
    setItem('lt_active_vehicle_id', VID);
    setItem(`lt_hub_key_${VID}`, 'key-of-tester');
    setItem('lt_devices', JSON.stringify([HUB]));
    setItem('lt_hub_host', '10.213.0.4');
    removeItem(ARMED);
    shell.answer('local_ipv4s', ['10.213.0.1']);
    const lan = new FakeLan().hub('10.213.0.9', {
      ping: { ok: true, version: '2.4.1', registered: true },
      hubId: 'hub_abc',
      status: { ...OWN, shellyIngestArmed: false },
    });
    // The hub client's own calls go through the fake shell's lan_http_request.
    shell.answer('lan_http_request', async (args) => {
      const res = await lan.fetchFn(String(args.url), {
        method: String(args.method),
        headers: (args.headers as Record<string, string>) ?? {},
        timeoutMs: Number(args.timeoutMs),
      });
      if (new URL(String(args.url)).pathname === '/api/hub/config')
        return { status: 200, body: '{"ok":true,"shellyIngestArmed":true}', headers: {} };
      return { status: res.status, body: await res.text(), headers: {} };
    });
    expect(await resolveSensorReportTarget(CLOUD, SECRET)).toEqual({
      kind: 'hub',
      base: 'http://10.213.0.9:8722',
      reason: REPORT_REASONS.hub,
    });
    expect(getItem('lt_hub_host')).toBe('10.213.0.9');
    const keyed = lan.requests.filter((r) => 'x-zorv-key' in r.headers);
    // The locator's probe, the target's own probe of the found host, then the arming call.
    expect(keyed.map((r) => [r.host, r.path])).toEqual([
      ['10.213.0.4', '/api/hub/status'],
      ['10.213.0.9', '/api/hub/status'],
      ['10.213.0.9', '/api/hub/status'],
      ['10.213.0.9', '/api/hub/config'],
    ]);
    await flushSecretWrites();
    expect(keyring.get(ARMED) === SECRET).toBe(true);
    expect(localStorage.getItem(ARMED)).toBeNull();
  });
});
