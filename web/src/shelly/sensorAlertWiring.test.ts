import { beforeEach, describe, expect, it } from 'vitest';
import { resolveWorkerBase } from '../bridge/workerBase';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import {
  candidateHosts,
  desiredFloodHooks,
  NOT_WOKEN_TEXT,
  ONE_PER_HOOK_TEXT,
  VERIFIED_TEXT,
  waitAndWriteHooks,
  type DesiredHook,
  type WaitOptions,
} from './sensorAlertWiring';
import type { ShellyCall } from './shellyRpc';
import { shellyReportUrl } from './webhookProvisioning';

const { shell } = setupProfile();

const ID = 'shellyflood-ab12';
const SECRET = 'whsec-S';
const VID = 'v_setup1';
const cloud = resolveWorkerBase();

beforeEach(() => {
  setItem('lt_active_vehicle_id', VID);
});

describe('desiredFloodHooks', () => {
  const report = (base: string, path: string, event: string) =>
    shellyReportUrl(base, path, VID, ID, event, SECRET);

  it('a flood sensor with a hub on the network: the hub URL, then the cloud URL, per event', () => {
    setItem('lt_hub_host', '10.213.0.1');
    expect(desiredFloodHooks(ID, 'Flood Sensor', SECRET)).toEqual(
      ['flood.alarm', 'flood.alarm_off'].map((event) => ({
        event,
        urls: [
          report('http://10.213.0.1:8722', '/api/hub/shelly', event),
          report(cloud, '/api/shelly', event),
        ],
      })),
    );
    expect(desiredFloodHooks(ID, 'Flood Sensor', SECRET)[0]?.urls[0]).toContain('&k=whsec-S');
  });

  it.each([['127.0.0.1'], ['LOCALHOST'], ['']])('hub host "%s": the cloud URL only', (host) => {
    setItem('lt_hub_host', host);
    expect(desiredFloodHooks(ID, 'Flood Sensor', SECRET).map((h) => h.urls)).toEqual([
      [report(cloud, '/api/shelly', 'flood.alarm')],
      [report(cloud, '/api/shelly', 'flood.alarm_off')],
    ]);
  });

  it.each<[string, string, number]>([
    ['shellyplusht-1', 'Environmental Sensor', 0],
    ['shellyplus1-9', 'Bilge leak', 2],
    ['ShellyFlood-9', 'Switch', 2],
  ])('%s as %s gets %i hooks', (id, role, n) => {
    expect(desiredFloodHooks(id, role, SECRET)).toHaveLength(n);
  });
});

describe('candidateHosts', () => {
  it('the record’s address first, then each /24 once, without the address again', () => {
    const hosts = candidateHosts('192.168.1.50', ['192.168.1.20', '10.0.0.5', '192.168.1.33']);
    expect(hosts).toHaveLength(1 + 253 + 254);
    expect(hosts.slice(0, 3)).toEqual(['192.168.1.50', '192.168.1.1', '192.168.1.2']);
    expect(hosts.filter((h) => h === '192.168.1.50')).toHaveLength(1);
    expect(hosts[253]).toBe('192.168.1.254');
    expect(hosts.slice(254, 256)).toEqual(['10.0.0.1', '10.0.0.2']);
    expect(hosts.at(-1)).toBe('10.0.0.254');
  });

  it.each([['0.0.0.0'], [''], [null], ['10.0.0.1/x']])('leaves out the address %s', (ip) => {
    const hosts = candidateHosts(ip, ['10.0.0.5', '127.0.0.1']);
    expect(hosts[0]).toBe('10.0.0.1');
    expect(hosts).toHaveLength(254);
  });
});

/** A sensor's hook table in memory: `perHook` URLs at most per hook, `slots` hooks at most. */
function memorySensor(perHook = 5, slots = 20, table: { event: string; urls: string[] }[] = []) {
  const hooks = table.map((h, i) => ({ id: i + 1, ...h }));
  let next = hooks.length + 1;
  const methods: string[] = [];
  const call: ShellyCall = async (method, params = {}) => {
    methods.push(method);
    const p = params as { id?: number; event?: string; urls?: string[] };
    if (method === 'Webhook.List') return { hooks: structuredClone(hooks) };
    if ((p.urls?.length ?? 0) > perHook) throw new Error('at most 1 url');
    if (method === 'Webhook.Create') {
      if (hooks.length >= slots) throw new Error('Maximum number of hooks reached');
      hooks.push({ id: next++, event: String(p.event), urls: [...(p.urls ?? [])] });
      return { id: next - 1 };
    }
    if (method === 'Webhook.Update') {
      const hook = hooks.find((h) => h.id === p.id);
      if (!hook) throw new Error('not found');
      hook.urls = [...(p.urls ?? [])];
      return {};
    }
    throw new Error(`No handler for ${method}`);
  };
  return { hooks, methods, call };
}

/** A clock that moves on only when the wait sleeps or an identity ask takes `askMs`. */
function fakeClock(askMs = 0) {
  let t = 0;
  const sleeps: number[] = [];
  return {
    now: () => t,
    sleep: async (ms: number) => {
      sleeps.push(ms);
      t += ms;
    },
    tick: (ms = askMs) => {
      t += ms;
    },
    sleeps,
  };
}

const DESIRED: DesiredHook[] = [
  {
    event: 'flood.alarm',
    urls: [
      'http://10.213.0.1:8722/api/hub/shelly?event=flood.alarm&k=S',
      `${cloud}/api/shelly?event=flood.alarm&k=S`,
    ],
  },
  {
    event: 'flood.alarm_off',
    urls: [
      'http://10.213.0.1:8722/api/hub/shelly?event=flood.alarm_off&k=S',
      `${cloud}/api/shelly?event=flood.alarm_off&k=S`,
    ],
  },
];

describe('waitAndWriteHooks', () => {
  const HOSTS = ['192.168.1.50', '192.168.1.1', '192.168.1.2'];

  function run(
    sensor: ReturnType<typeof memorySensor>,
    wakeOnSweep: number,
    extra: WaitOptions = {},
  ) {
    const clock = fakeClock();
    const progress: string[] = [];
    const asked: string[] = [];
    let sweep = 0;
    const result = waitAndWriteHooks(ID, DESIRED, {
      hosts: HOSTS,
      now: clock.now,
      sleep: clock.sleep,
      identify: async (host) => {
        asked.push(host);
        if (host === HOSTS[0]) sweep++;
        clock.tick(1200);
        return host === '192.168.1.2' && sweep >= wakeOnSweep ? { id: 'SHELLYFLOOD-AB12' } : null;
      },
      rpc: () => sensor.call,
      onProgress: (t) => progress.push(t),
      ...extra,
    });
    return { result, progress, asked, clock };
  }

  it('found on the third sweep: the hooks are written and read back', async () => {
    const sensor = memorySensor(5, 20, [{ event: 'flood.alarm', urls: ['http://10.99.0.1/x'] }]);
    const { result, progress, asked, clock } = run(sensor, 3);
    await expect(result).resolves.toMatchObject({
      ok: true,
      host: '192.168.1.2',
      missing: [],
      detail: VERIFIED_TEXT,
    });
    expect(asked).toHaveLength(9);
    expect(clock.sleeps).toEqual([1000, 1000]);
    expect(progress).toEqual([
      'Waiting for the sensor to wake — press its button now.',
      'Found it at 192.168.1.2 — writing its alert destinations.',
    ]);
    // The existing hook keeps its foreign URL after the desired ones; the other event is created.
    expect(sensor.hooks).toEqual([
      { id: 1, event: 'flood.alarm', urls: [...(DESIRED[0]?.urls ?? []), 'http://10.99.0.1/x'] },
      { id: 2, event: 'flood.alarm_off', urls: DESIRED[1]?.urls },
    ]);
  });

  it('a sensor that takes one URL per hook gets one hook per URL', async () => {
    const sensor = memorySensor(1);
    const { result, progress } = run(sensor, 1);
    await expect(result).resolves.toMatchObject({ ok: true, missing: [] });
    expect(progress.at(-1)).toBe(ONE_PER_HOOK_TEXT);
    expect(sensor.hooks.filter((h) => h.event === 'flood.alarm')).toHaveLength(2);
    expect(sensor.hooks.filter((h) => h.event === 'flood.alarm_off')).toHaveLength(2);
  });

  it('a full table leaves the destinations it could not take missing', async () => {
    const foreign = Array.from({ length: 20 }, (_, i) => ({
      event: 'flood.alarm',
      urls: [`http://10.99.0.1/h${i}`],
    }));
    const sensor = memorySensor(5, 20, foreign);
    const { result } = run(sensor, 1);
    const out = await result;
    expect(out).toMatchObject({
      ok: false,
      detail:
        'The sensor accepted some destinations but not all (2 missing). Its hook slots may be full.',
    });
    expect(out.missing).toEqual(DESIRED[1]?.urls);
    expect(out.confirmed).toEqual(DESIRED[0]?.urls);
  });

  it('a sensor that never wakes: nothing written, and a sweep begun just inside the window runs', async () => {
    const sensor = memorySensor();
    const clock = fakeClock();
    const starts: number[] = [];
    const out = await waitAndWriteHooks(
      ID,
      DESIRED,
      {
        hosts: ['192.168.1.9'],
        now: clock.now,
        sleep: clock.sleep,
        // The first ask takes 999 ms, so the sweeps start at 0, 1999, 2999, … 299 999 ms.
        identify: async () => {
          starts.push(clock.now());
          if (starts.length === 1) clock.tick(999);
          return { id: 'shellyflood-other' };
        },
        rpc: () => sensor.call,
      },
      300_000,
    );
    expect(out).toEqual({
      ok: false,
      host: null,
      confirmed: [],
      missing: DESIRED.flatMap((d) => d.urls),
      detail: NOT_WOKEN_TEXT,
    });
    expect(starts.at(-1)).toBe(299_999);
    expect(sensor.methods).toEqual([]);
  });

  it('a sensor without desired hooks still waits, then reports success without writing', async () => {
    const sensor = memorySensor();
    const out = await waitAndWriteHooks(ID, [], {
      hosts: ['192.168.1.9'],
      identify: async () => ({ id: ID }),
      rpc: () => sensor.call,
    });
    expect(out).toMatchObject({ ok: true, host: '192.168.1.9', detail: VERIFIED_TEXT });
    expect(sensor.methods.filter((m) => m !== 'Webhook.List')).toEqual([]);
  });

  it('the default candidates come from the shell’s addresses, asked one at a time', async () => {
    shell.answer('local_ipv4s', ['10.213.77.20']);
    let inFlight = 0;
    let most = 0;
    const seen: string[] = [];
    const out = await waitAndWriteHooks(ID, [], {
      identify: async (host) => {
        inFlight++;
        most = Math.max(most, inFlight);
        seen.push(host);
        await new Promise((r) => setTimeout(r, 0));
        inFlight--;
        return host === '10.213.77.3' ? { id: ID } : null;
      },
      rpc: () => memorySensor().call,
    });
    expect(out.host).toBe('10.213.77.3');
    expect(seen).toEqual(['10.213.77.1', '10.213.77.2', '10.213.77.3']);
    expect(most).toBe(1);
  });
});
