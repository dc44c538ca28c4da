// The session's starts and stops against the hub stand-in and the gateway stand-in, through the real bridge:
// lan_http_request and raw_linktap_post run as the real native commands (berthlark-ipc). Both
// stand-ins run in this process over one valve model, the hub on a free loopback port and the
// gateway on port 80 of 127.0.0.2, so the suite runs inside a namespace of the test network
// harness. No cloud is involved: the hub key is seeded in the secret store and the test stays
// signed out, so the relay is closed and a hub whose LAN port is shut counts as unreachable.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { HubStandIn } from 'testbed/hub/hub';
import { HubControl, type LoggedRequest } from 'testbed/hub/client';
import { GatewaySet } from 'testbed/linktap/gateway';
import { ValveModel } from 'testbed/valves/model';
import { getItem, setItem } from '../../core/profileStorage';
import { setupProfile } from '../../core/testing/profileFixture';
import { seedHubKey } from '../../hub/testing/hubStandIn';
import { answerLanHttpNatively } from '../../hub/testing/nativeLanHttp';
import { answerGatewayNatively, requireHarnessNamespace } from '../testing/nativeGateway';
import { loggedSession } from '../testing/sessionConfig';
import { stopGatewayOf } from '../useValveController';
import {
  gatewayRefusedText,
  NO_HUB_TOOK_IT_TEXT,
  NO_ROUTE_TEXT,
  type ValveSessionConfig,
} from './types';

const { shell } = setupProfile();

const VID = 'v_1';
const GATEWAY_IP = '127.0.0.2';
const SECOND_IP = '127.0.0.3';
const VALVE = 'D1';
const NO_ANSWER = 'The hub did not answer — sending the command directly this time.';
const NOT_OWNED = 'This hub does not run valve control yet — sending the command directly.';
const STOP_BODY = '{"cmd":7,"gw_id":"GW1","dev_id":"D1"}';

let model: ValveModel;
let gateways: GatewaySet;
let hub: HubStandIn;
let control: HubControl;
let log: [string, string][];
let errors: string[];

beforeAll(async () => {
  requireHarnessNamespace();
  model = new ValveModel();
  gateways = await GatewaySet.start(
    [
      { address: GATEWAY_IP, gwId: 'GW1', valves: [{ id: VALVE, name: 'Tank', speed: 6 }] },
      { address: SECOND_IP, gwId: 'GW2', valves: [{ id: 'D2', name: 'Deck', speed: 6 }] },
    ],
    { model },
  );
  hub = await HubStandIn.start({ port: 0, controlPort: 0, quiet: true, model });
  control = new HubControl(hub.controlUrl);
});

afterAll(async () => {
  await hub?.stop();
  await gateways?.stop();
});

beforeEach(async () => {
  answerLanHttpNatively(shell);
  answerGatewayNatively(shell);
  await hub.reset();
  await gateways.reset();
  await seedHubKey({ hub, control }, VID);
  log = [];
  errors = [];
});

function devices(list: object[]): void {
  setItem('lt_devices', JSON.stringify(list));
}

function mount(patch: Partial<ValveSessionConfig> = {}) {
  return loggedSession(log, errors, { gatewayIp: GATEWAY_IP, deviceId: VALVE, ...patch });
}

async function hubValveCommands(): Promise<LoggedRequest[]> {
  return (await control.requests()).filter((r) => r.path === '/api/hub/linktap/valve');
}

const gatewayBodies = () =>
  gateways.requests.map((r) => r.raw.slice(r.raw.indexOf('\r\n\r\n') + 4));
const watering = () => model.status(VALVE)?.watering;

describe('a start through the hub', () => {
  it('over 1439 minutes runs for 1439, and success leaves the command pending', async () => {
    const result = mount();
    const before = Date.now();
    await result.startRun(2000, 50);

    expect(log).toEqual([
      [
        'info',
        "Requested 2000 min exceeds the gateway's 1439-minute maximum — running for 1439 minutes.",
      ],
      ['info', 'Sending API command: START watering. Duration: 1439m, Limit: 50L'],
      ['success', 'Open command sent through the hub, which owns this valve.'],
    ]);
    const sent = await hubValveCommands();
    expect(sent.map((r) => [r.road, r.status, r.body])).toEqual([
      [
        'lan',
        200,
        { devId: VALVE, action: 'open', durationSecs: 86340, volumeCapL: 50, mode: 'normal' },
      ],
    ]);
    expect(watering()).toBe(true);
    const cycle = JSON.parse(getItem(`lt_cycle_${VALVE}`) ?? 'null') as Record<string, number>;
    expect(cycle).toEqual({ startedAt: expect.any(Number), targetVolumeL: 50, durationMins: 1439 });
    expect(cycle.startedAt).toBeGreaterThanOrEqual(before);
    expect(result.getSnapshot().isCommandLoading).toBe('start');
    expect(result.expectedState).toBe(true);
    expect(gateways.requests).toEqual([]);
  });

  it.each([
    ['99,999 L: a wash-down without a cap', 99_999, false, { mode: 'washdown' }],
    ['9,999 L: still no cap', 9_999, false, { mode: 'washdown' }],
    ['0 L: no cap', 0, false, { mode: 'washdown' }],
    ['12.6 L: a cap of 13', 12.6, false, { volumeCapL: 13, mode: 'normal' }],
    ['a wash-down that asks to resume', 99_999, true, { mode: 'washdown', resumeNormal: true }],
    ['a capped run that asks to resume', 12.6, true, { volumeCapL: 13, mode: 'normal' }],
  ])('%s', async (_name, litres, resume, fields) => {
    const result = mount();
    await result.startRun(10, litres, resume);
    const sent = await hubValveCommands();
    expect(sent.map((r) => [r.status, r.body])).toEqual([
      [200, { devId: VALVE, action: 'open', durationSecs: 600, ...fields }],
    ]);
  });

  it('a hub that answers 200 with an empty body took the command', async () => {
    await control.script({ path: '/api/hub/linktap/valve', method: 'POST', status: 200 });
    const result = mount();
    await result.startRun(10, 20);
    expect(log.at(-1)).toEqual([
      'success',
      'Open command sent through the hub, which owns this valve.',
    ]);
    expect(errors).toEqual([]);
    expect(result.getSnapshot().isCommandLoading).toBe('start');
  });
});

describe('a start without a hub that owns the valve', () => {
  const FAILED = `API Start command failed: ${NO_HUB_TOOK_IT_TEXT}`;

  it('a hub without valve control: the reason, the failure, and nothing at the gateway', async () => {
    await control.setState({ capabilities: [] });
    const result = mount();
    await result.startRun(10, 20);
    expect(log.slice(1)).toEqual([
      ['info', NOT_OWNED],
      ['danger', FAILED],
    ]);
    expect(errors).toEqual([NO_HUB_TOOK_IT_TEXT]);
    expect(result.expectedState).toBeNull();
    expect(result.getSnapshot().isCommandLoading).toBe(false);
    expect(await hubValveCommands()).toEqual([]);
    expect(gateways.requests).toEqual([]);
    expect(watering()).toBe(false);
  });

  it('no hub record: the same failure, with no hub request and no reason line', async () => {
    devices([]);
    const result = mount();
    await result.startRun(10, 20);
    expect(log).toEqual([
      ['info', 'Sending API command: START watering. Duration: 10m, Limit: 20L'],
      ['danger', FAILED],
    ]);
    expect(await control.requests()).toEqual([]);
    expect(gateways.requests).toEqual([]);
  });

  it('a hub that is not listening: the start fails; the valve is never opened directly', async () => {
    await control.network('down');
    const result = mount();
    await result.startRun(10, 20);
    expect(log.slice(1)).toEqual([
      ['info', NO_ANSWER],
      ['danger', FAILED],
    ]);
    expect(gateways.requests).toEqual([]);
  });
});

describe('a stop', () => {
  it('through the hub closes the valve there and sends nothing to the gateway', async () => {
    model.openExternal(VALVE, 600);
    const result = mount();
    await result.stop();
    expect(log).toEqual([
      ['warning', '⚠️ Manual valve turn off initiated.'],
      ['success', 'Close command sent through the hub, which owns this valve.'],
    ]);
    expect((await hubValveCommands()).map((r) => r.body)).toEqual([
      { devId: VALVE, action: 'close' },
    ]);
    expect(gateways.requests).toEqual([]);
    expect(watering()).toBe(false);
    expect(result.getSnapshot().isCommandLoading).toBe('stop');
    expect(result.expectedState).toBe(false);
  });

  it('with a hub that is not listening goes to the gateway with cmd 7', async () => {
    model.openExternal(VALVE, 600);
    await control.network('down');
    const result = mount();
    await result.stop();
    expect(log).toEqual([
      ['warning', '⚠️ Manual valve turn off initiated.'],
      ['info', NO_ANSWER],
      ['success', 'Local API Stop command received by Gateway.'],
    ]);
    expect(gateways.requests).toHaveLength(1);
    expect(gateways.requests[0]?.raw).toBe(
      `POST /api.shtml HTTP/1.1\r\nHost: ${GATEWAY_IP}\r\nConnection: close\r\n` +
        `Content-Type: application/json\r\nContent-Length: ${STOP_BODY.length}\r\n\r\n${STOP_BODY}`,
    );
    expect(watering()).toBe(false);
    expect(result.getSnapshot().isCommandLoading).toBe('stop');
  });

  it('with no hub record goes to the gateway with no hub request and no reason line', async () => {
    devices([]);
    const result = mount();
    await result.stop('limit');
    expect(log).toEqual([
      ['warning', '⚠️ Valve turned off due to limit reached.'],
      ['success', 'Local API Stop command received by Gateway.'],
    ]);
    expect(await control.requests()).toEqual([]);
    expect(gatewayBodies()).toEqual([STOP_BODY]);
  });

  it.each([
    [
      'refuses with 500 {"error":"busy"}',
      () =>
        control.script({ path: '/api/hub/linktap/valve', status: 500, json: { error: 'busy' } }),
      'The hub could not run that command (The hub refused: busy (HTTP 500)) — sending it directly instead.',
    ],
    [
      'answers 503',
      () => control.script({ path: '/api/hub/linktap/valve', status: 503 }),
      'The hub could not run that command (No hub is connected for this vehicle right now.) — sending it directly instead.',
    ],
    [
      'never answers the command (the relay is closed, signed out)',
      () => control.fault({ path: '/api/hub/linktap/valve', kind: 'hang' }),
      'The hub could not run that command (Sign in to manage this vehicle’s hub.) — sending it directly instead.',
    ],
  ])('with a hub that %s falls back to the gateway', async (_name, arrange, warning) => {
    await arrange();
    const result = mount();
    await result.stop();
    expect(log.slice(1)).toEqual([
      ['warning', warning],
      ['success', 'Local API Stop command received by Gateway.'],
    ]);
    expect(gatewayBodies()).toEqual([STOP_BODY]);
  });

  it('with no hub and no gateway address fails with the no-route text', async () => {
    devices([]);
    const result = mount({ gatewayIp: '' });
    await result.stop();
    expect(log.at(-1)).toEqual(['danger', `API Stop command failed: ${NO_ROUTE_TEXT}`]);
    expect(errors).toEqual([NO_ROUTE_TEXT]);
    expect(result.getSnapshot().isCommandLoading).toBe(false);
    expect(result.expectedState).toBeNull();
  });

  it('with a gateway that does not answer fails with the native text', async () => {
    devices([]);
    await gateways.find('GW1')?.setReply({ mode: 'not-listening' });
    const result = mount();
    await result.stop();
    expect(log.at(-1)).toEqual([
      'danger',
      'API Stop command failed: Failed to connect: Connection refused',
    ]);
    expect(result.getSnapshot().isCommandLoading).toBe(false);
  });
});

describe('the gateway a valve belongs to', () => {
  const SECOND = { id: 'tqm_lt_2', linktapGatewayId: 'GW2', linktapGatewayIp: SECOND_IP };

  it("two gateways, a valve on each: the second valve's stop reaches the second gateway", async () => {
    devices([]);
    model.openExternal('D2', 600);
    const stop = stopGatewayOf(SECOND, GATEWAY_IP, 'GW1');
    expect(stop).toEqual({ ip: SECOND_IP, id: 'GW2' });
    const session = mount({ deviceId: 'D2', stopGatewayIp: stop.ip, stopGatewayId: stop.id });
    expect(await session.stop('manual')).toEqual({ ok: true });
    expect(gateways.requests.map((r) => r.gateway)).toEqual([SECOND_IP]);
    expect(gatewayBodies()).toEqual(['{"cmd":7,"gw_id":"GW2","dev_id":"D2"}']);
    expect(model.status('D2')?.watering).toBe(false);
  });

  it('a gateway that refuses the command gives the failure, not "received by Gateway"', async () => {
    devices([]);
    model.openExternal('D2', 600);
    // An older record without its own gateway goes to the shared one, which does not own D2.
    const stop = stopGatewayOf({ id: 'tqm_lt_2' }, GATEWAY_IP, 'GW1');
    const session = mount({ deviceId: 'D2', stopGatewayIp: stop.ip, stopGatewayId: stop.id });
    const refused = gatewayRefusedText('unknown device');
    expect(await session.stop('manual')).toEqual({ ok: false, error: refused });
    expect(log.map(([, m]) => m)).not.toContain('Local API Stop command received by Gateway.');
    expect(log.at(-1)).toEqual(['danger', `API Stop command failed: ${refused}`]);
    expect(model.status('D2')?.watering).toBe(true);
  });
});

describe('a flood stop', () => {
  function flooded(patch: Partial<ValveSessionConfig> = {}) {
    let flood: () => void = () => undefined;
    const session = loggedSession(
      log,
      errors,
      { gatewayIp: GATEWAY_IP, deviceId: VALVE, ...patch },
      {
        listenFlood: (onFlood) => {
          flood = onFlood;
          return () => undefined;
        },
      },
    );
    session.start();
    return { session, flood: () => flood() };
  }

  it("with a hub that takes connections and never answers reaches the gateway before the hub's first time-out", async () => {
    model.openExternal(VALVE, 600);
    await control.network('silent');
    const { session, flood } = flooded();
    const at = Date.now();
    flood();
    await vi.waitFor(() => expect(gateways.requests).toHaveLength(1), { timeout: 10_000 });
    // The hub road's first time-out is its 8 s status probe.
    expect(Date.now() - at).toBeLessThan(8_000);
    expect(gatewayBodies()).toEqual([STOP_BODY]);
    expect(watering()).toBe(false);
    await vi.waitFor(() =>
      expect(log.map(([, m]) => m)).toContain('Local API Stop command received by Gateway.'),
    );
    expect(session.getSnapshot().floodStopError).toBeNull();
    session.dispose();
    await control.network('up');
  });

  it('with the hub answering goes to both, and the stop is shown once', async () => {
    model.openExternal(VALVE, 600);
    const { session, flood } = flooded();
    const loading: string[] = [];
    session.subscribe(() => loading.push(String(session.getSnapshot().isCommandLoading)));
    flood();
    await vi.waitFor(
      async () => {
        expect(gateways.requests).toHaveLength(1);
        expect((await hubValveCommands()).map((r) => r.body)).toEqual([
          { devId: VALVE, action: 'close' },
        ]);
      },
      { timeout: 10_000 },
    );
    expect(watering()).toBe(false);
    expect(loading.filter((l, i) => l === 'stop' && loading[i - 1] !== 'stop')).toHaveLength(1);
    expect(session.getSnapshot().floodStopError).toBeNull();
    session.dispose();
  });
});
