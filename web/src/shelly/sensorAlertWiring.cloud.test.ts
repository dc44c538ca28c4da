// The alert set-up's wait against the Shelly stand-in, through routedFetch and the real
// lan_http_request: the identity asks, the hook writes and the read-back on the device.
import { beforeEach, describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { setupShellyStandIn, type DeviceSpec } from '../test/shellyStandIn';
import {
  desiredFloodHooks,
  ONE_PER_HOOK_TEXT,
  VERIFIED_TEXT,
  waitAndWriteHooks,
  type WaitOptions,
} from './sensorAlertWiring';

const { shell } = setupProfile();
const FLOOD: DeviceSpec = { profile: 'flood', hookTypes: ['flood.alarm', 'flood.alarm_off'] };
const devices = setupShellyStandIn([
  { ...FLOOD },
  { ...FLOOD, asleep: true },
  { ...FLOOD, hooks: 'one', asleep: true },
  { ...FLOOD, hooks: 'full' },
]);
const OTHER = 0;
const SLEEPER = 1;
const ONE = 2;
const FULL = 3;

const SECRET = 'whsec-setup+9';

beforeEach(() => {
  answerLanHttpNatively(shell);
  setItem('lt_active_vehicle_id', 'v_setup01');
  setItem('lt_hub_host', '10.213.0.1');
});

interface Hook {
  event: string;
  urls: string[];
}
const hooksOf = async (i: number) => (await devices.control.stateOf(devices.id(i))).hooks as Hook[];

/** Wakes device `i` at the pause after sweep `n`; the other pauses are short. */
function wakeAfterSweep(i: number, n: number): WaitOptions {
  let pauses = 0;
  return {
    sleep: async () => {
      pauses++;
      if (pauses === n) await devices.control.wake(devices.id(i), 120);
    },
  };
}

describe('waitAndWriteHooks against the stand-in', () => {
  it('finds the sensor on the third sweep, writes its hooks and verifies them', async () => {
    const desired = desiredFloodHooks(devices.id(SLEEPER), 'Flood Sensor', SECRET);
    const progress: string[] = [];
    const result = await waitAndWriteHooks(devices.id(SLEEPER), desired, {
      hosts: [devices.host(OTHER), devices.host(SLEEPER)],
      onProgress: (t) => progress.push(t),
      ...wakeAfterSweep(SLEEPER, 2),
    });
    expect(result).toMatchObject({ ok: true, host: devices.host(SLEEPER), missing: [] });
    expect(result.detail).toBe(VERIFIED_TEXT);
    expect(progress).toEqual([
      'Waiting for the sensor to wake — press its button now.',
      `Found it at ${devices.host(SLEEPER)} — writing its alert destinations.`,
    ]);
    expect(await hooksOf(SLEEPER)).toMatchObject(
      desired.map((d) => ({ event: d.event, urls: d.urls, name: 'zorv', enable: true })),
    );
    // Three sweeps asked the awake neighbour three times for its identity.
    const asks = (await devices.control.requests()).filter((e) => e.path === '/shelly');
    expect(asks.filter((e) => e.device === devices.id(OTHER))).toHaveLength(3);
    // The stand-in's log shows the secret only redacted.
    expect(JSON.stringify(await devices.control.requests())).not.toContain('whsec');
  });

  it('a sensor that takes one destination per hook ends with two hooks per event', async () => {
    const desired = desiredFloodHooks(devices.id(ONE), 'Flood Sensor', SECRET);
    const progress: string[] = [];
    const result = await waitAndWriteHooks(devices.id(ONE), desired, {
      hosts: [devices.host(ONE)],
      onProgress: (t) => progress.push(t),
      ...wakeAfterSweep(ONE, 1),
    });
    expect(result).toMatchObject({ ok: true, missing: [] });
    expect(progress).toContain(ONE_PER_HOOK_TEXT);
    const hooks = await hooksOf(ONE);
    for (const event of ['flood.alarm', 'flood.alarm_off']) {
      expect(hooks.filter((h) => h.event === event)).toHaveLength(2);
    }
  });

  it('a full hook table: the destinations it could not take are counted', async () => {
    await devices.control.setState({
      device: devices.id(FULL),
      hooks: Array.from({ length: 20 }, (_, i) => ({
        event: 'flood.alarm',
        name: `foreign-${i}`,
        urls: [`http://10.99.0.1/h${i}`],
      })),
    });
    const desired = desiredFloodHooks(devices.id(FULL), 'Flood Sensor', SECRET);
    const result = await waitAndWriteHooks(devices.id(FULL), desired, {
      hosts: [devices.host(FULL)],
    });
    expect(result).toMatchObject({
      ok: false,
      detail:
        'The sensor accepted some destinations but not all (2 missing). Its hook slots may be full.',
    });
    expect(result.missing).toEqual(desired[1]?.urls);
  });

  it('asks the candidates one after another, never two at once', async () => {
    for (const i of [OTHER, FULL]) {
      await devices.control.fault({
        device: devices.id(i),
        path: '/shelly',
        kind: 'slow',
        ms: 300,
      });
    }
    await devices.control.wake(devices.id(SLEEPER), 120);
    const result = await waitAndWriteHooks(devices.id(SLEEPER), [], {
      hosts: [devices.host(OTHER), devices.host(FULL), devices.host(SLEEPER)],
    });
    expect(result.ok).toBe(true);
    const asks = (await devices.control.requests())
      .filter((e) => e.path === '/shelly')
      .sort((a, b) => a.at - b.at);
    expect(asks.map((e) => e.device)).toEqual([OTHER, FULL, SLEEPER].map((i) => devices.id(i)));
    for (let k = 1; k < asks.length; k++) {
      const before = asks[k - 1];
      expect(before?.answeredAt).not.toBeNull();
      expect(asks[k]?.at).toBeGreaterThanOrEqual(before?.answeredAt ?? Infinity);
    }
  });
});
