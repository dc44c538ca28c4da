// The session's commands under fake timers: the acknowledgement window, the refresh after a
// command, overlapping commands, rights, and what a stop resolves to. The hub and the gateway
// are the fake shell's scripted answers; the roads against the real stand-ins are in the cloud
// suite.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeArgs } from '../../bridge/testing/fakeShell';
import { stubPageFetch } from '../../bridge/testing/pageFetch';
import { getItem, setItem } from '../../core/profileStorage';
import { setupProfile } from '../../core/testing/profileFixture';
import { loggedSession } from '../testing/sessionConfig';
import { stopGatewayOf } from '../useValveController';
import {
  gatewayRefusedText,
  MIN_RUN_TEXT,
  MONITOR_ONLY_TEXT,
  NO_ROUTE_TEXT,
  type StopReason,
  type StopResult,
  type ValveSessionConfig,
} from './types';
import type { ValveSession } from './ValveSession';

const { shell } = setupProfile();

const HUB = 'http://127.0.0.1:8722';
const T0 = Date.UTC(2025, 5, 1, 12, 0, 0);

let log: [string, string][];
let errors: string[];
let hubLinkTap: boolean;
let sessions: ValveSession[];

function make(patch: Partial<ValveSessionConfig> = {}) {
  const session = loggedSession(log, errors, { gatewayIp: '127.0.0.2', ...patch });
  const refresh = vi.spyOn(session, 'refresh');
  session.start();
  sessions.push(session);
  return { session, refreshes: () => refresh.mock.calls.length, state: session.getSnapshot };
}

const valveCommands = () =>
  shell
    .callsOf('lan_http_request')
    .filter((a) => a.url === `${HUB}/api/hub/linktap/valve`)
    .map((a) => JSON.parse(String(a.body)) as unknown);
const gatewayPosts = () => shell.callsOf('raw_linktap_post');

beforeEach(() => {
  log = [];
  errors = [];
  sessions = [];
  hubLinkTap = true;
  setItem('lt_active_vehicle_id', 'v_1');
  setItem('lt_hub_key_v_1', 'k-test');
  setItem('lt_devices', JSON.stringify([{ id: 'hub_a1', type: 'network_device', hubRole: true }]));
  shell.answer('lan_http_request', (args: FakeArgs) => {
    if (args.url === `${HUB}/api/hub/status`) {
      const capabilities = hubLinkTap ? ['linktap'] : [];
      return { status: 200, body: JSON.stringify({ capabilities }), headers: {} };
    }
    return { status: 200, body: '{"ok":true}', headers: {} };
  });
  shell.answer('raw_linktap_post', '{"ret":0}');
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(T0);
});

afterEach(() => {
  for (const s of sessions) s.dispose();
  vi.useRealTimers();
});

describe('a start through the hub', () => {
  it('sets the run up, stores the cycle, and holds "start" until the window ends', async () => {
    const targets: number[][] = [];
    const { session, refreshes, state } = make();
    session.configure({ ...session.config, targetVolume: 3, targetDuration: 60 });
    const off = session.subscribe(() =>
      targets.push([state().targetVolume, state().targetDuration]),
    );
    await session.startRun(10, 12.6);
    off();

    expect(valveCommands()).toEqual([
      { devId: 'D1', action: 'open', durationSecs: 600, volumeCapL: 13, mode: 'normal' },
    ]);
    expect(targets[0]).toEqual([12.6, 600]);
    expect(state()).toMatchObject({ volume: 0, volumeOffset: 0, durationOffset: 0, errorMsg: '' });
    expect(JSON.parse(getItem('lt_cycle_D1') ?? 'null')).toEqual({
      startedAt: T0,
      targetVolumeL: 12.6,
      durationMins: 10,
    });
    expect(log).toEqual([
      ['info', 'Sending API command: START watering. Duration: 10m, Limit: 12.6L'],
      ['success', 'Open command sent through the hub, which owns this valve.'],
    ]);
    expect(state().isCommandLoading).toBe('start');

    vi.advanceTimersByTime(2_499);
    expect(refreshes()).toBe(0);
    vi.advanceTimersByTime(1);
    expect(refreshes()).toBe(1);

    vi.advanceTimersByTime(30_000 - 2_500 - 1);
    expect(state().isCommandLoading).toBe('start');
    vi.advanceTimersByTime(1);
    expect(state().isCommandLoading).toBe(false);
  });

  it('the window follows the effective interval: 45 s for 40 s', async () => {
    const { session, state } = make({ effectiveIntervalSecs: 40 });
    await session.startRun(5, 0);
    vi.advanceTimersByTime(44_999);
    expect(state().isCommandLoading).toBe('start');
    vi.advanceTimersByTime(1);
    expect(state().isCommandLoading).toBe(false);
  });

  it('a wash-down with resumeNormal clears the hand-over once the hub took it', async () => {
    const { session, state } = make();
    session.setWashDownTransition(T0 + 15 * 60_000);
    await session.startRun(15, 99_999, true);
    expect(valveCommands()).toEqual([
      { devId: 'D1', action: 'open', durationSecs: 900, mode: 'washdown', resumeNormal: true },
    ]);
    expect(state().washDownTransition).toBeNull();
  });

  it('a hub that does not own the valve ends the start at once, with no window or refresh', async () => {
    hubLinkTap = false;
    const { session, refreshes, state } = make();
    session.setWashDownTransition(T0 + 60_000);
    await session.startRun(15, 99_999, true);
    expect(state().isCommandLoading).toBe(false);
    // Nothing went out, so the session's own wash-down hand-over stays armed.
    expect(state().washDownTransition).toBe(T0 + 60_000);
    vi.advanceTimersByTime(60_000);
    expect(refreshes()).toBe(0);
    expect(valveCommands()).toEqual([]);
    expect(gatewayPosts()).toEqual([]);
  });

  it.each([
    [0, 0],
    [0.5, 20],
  ])('a run of %d minutes is refused and never sent', async (minutes, litres) => {
    const { session, state } = make();
    await session.startRun(minutes, litres);
    expect(state().errorMsg).toBe(MIN_RUN_TEXT);
    expect(state().isCommandLoading).toBe(false);
    expect(shell.callsOf('lan_http_request')).toEqual([]);
    expect(getItem('lt_cycle_D1')).toBeNull();
  });
});

describe('the window timer', () => {
  it('is replaced by every command: a stop 20 s after a start keeps its own 30 s', async () => {
    const { session, refreshes, state } = make();
    await session.startRun(10, 0);
    vi.advanceTimersByTime(20_000);
    await session.stop();
    expect(state().isCommandLoading).toBe('stop');

    vi.advanceTimersByTime(11_000);
    expect(state().isCommandLoading).toBe('stop');
    vi.advanceTimersByTime(19_000);
    expect(state().isCommandLoading).toBe(false);
    expect(refreshes()).toBe(2);
  });

  it('and the pending refresh are cleared when the session ends', async () => {
    const { session, refreshes, state } = make();
    await session.startRun(10, 0);
    const timers = vi.getTimerCount();
    expect(timers).toBeGreaterThan(0);
    session.dispose();
    vi.advanceTimersByTime(60_000);
    expect(refreshes()).toBe(0);
    expect(state().isCommandLoading).toBe('start');
  });

  it('is not left behind by a command that ends after the session ended', async () => {
    let release: () => void = () => undefined;
    shell.answer('lan_http_request', (args: FakeArgs) =>
      args.url === `${HUB}/api/hub/status`
        ? { status: 200, body: '{"capabilities":["linktap"]}', headers: {} }
        : new Promise((resolve) => {
            release = () => resolve({ status: 200, body: '', headers: {} });
          }),
    );
    const { session, refreshes } = make();
    const start = session.startRun(10, 0);
    await vi.waitFor(() => expect(valveCommands()).toHaveLength(1));
    session.dispose();
    release();
    await start;
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(60_000);
    expect(refreshes()).toBe(0);
  });
});

describe('overlapping commands', () => {
  it('a start that fails after a newer stop logs its failure but leaves the stop pending', async () => {
    let release: () => void = () => undefined;
    let first = true;
    shell.answer('lan_http_request', (args: FakeArgs) => {
      if (args.url !== `${HUB}/api/hub/status`) return { status: 200, body: '', headers: {} };
      const owns = { status: 200, body: '{"capabilities":["linktap"]}', headers: {} };
      if (!first) return owns;
      first = false;
      return new Promise((resolve) => {
        release = () => resolve({ ...owns, body: '{"capabilities":[]}' });
      });
    });
    const { session, state } = make();
    const start = session.startRun(10, 0);
    await session.stop('limit');
    expect(state().isCommandLoading).toBe('stop');
    release();
    await start;
    expect(log.at(-1)?.[0]).toBe('danger');
    expect(state().isCommandLoading).toBe('stop');
    vi.advanceTimersByTime(30_000);
    expect(state().isCommandLoading).toBe(false);
  });
});

describe('rights', () => {
  it('without the control right, a start and a manual stop send nothing', async () => {
    const { session, state } = make({ canControl: false });
    await session.startRun(10, 20);
    await session.stop();
    await session.stop('manual');
    expect(log).toEqual([
      ['warning', MONITOR_ONLY_TEXT],
      ['warning', MONITOR_ONLY_TEXT],
      ['warning', MONITOR_ONLY_TEXT],
    ]);
    expect(shell.calls.filter((c) => !c.cmd.startsWith('plugin:secrets|'))).toEqual([]);
    expect(state().isCommandLoading).toBe(false);
    expect(getItem('lt_cycle_D1')).toBeNull();
  });

  it('a limit stop goes out all the same', async () => {
    const { session } = make({ canControl: false, gatewayIp: '' });
    await session.stop('limit');
    await session.stop('limit');
    expect(log.filter(([, m]) => m.startsWith('⚠️'))).toEqual([
      ['warning', '⚠️ Valve turned off due to limit reached.'],
      ['warning', '⚠️ Valve turned off due to limit reached.'],
    ]);
    expect(valveCommands()).toEqual([
      { devId: 'D1', action: 'close' },
      { devId: 'D1', action: 'close' },
    ]);
  });

  it('the raw start skips the check, for callers that made it', async () => {
    const { session } = make({ canControl: false });
    await session.startRunRaw(10, 20);
    expect(valveCommands()).toHaveLength(1);
  });

  it('the commands follow the settings as they are at the call', async () => {
    const { session } = make({ canControl: false });
    const { startRun } = session;
    session.configure({ ...session.config, canControl: true, deviceId: 'D2' });
    await startRun(10, 20);
    expect(valveCommands()).toEqual([
      { devId: 'D2', action: 'open', durationSecs: 600, volumeCapL: 20, mode: 'normal' },
    ]);
    session.configure({ ...session.config, canControl: false });
    await startRun(10, 20);
    expect(log.at(-1)).toEqual(['warning', MONITOR_ONLY_TEXT]);
    expect(valveCommands()).toHaveLength(1);
  });
});

describe('what a stop resolves to', () => {
  it.each<{
    road: string;
    patch: Partial<ValveSessionConfig> & { hubLinkTap?: boolean; reason?: StopReason };
    result: StopResult;
  }>([
    { road: 'through the hub', patch: {}, result: { ok: true } },
    { road: 'to the gateway', patch: { hubLinkTap: false }, result: { ok: true } },
    {
      road: 'to the gateway, manual',
      patch: { hubLinkTap: false, reason: 'manual' },
      result: { ok: true },
    },
    {
      road: 'with no road',
      patch: { hubLinkTap: false, gatewayIp: '' },
      result: { ok: false, error: NO_ROUTE_TEXT },
    },
    {
      road: 'refused for rights',
      patch: { canControl: false, reason: 'manual' },
      result: { ok: false, error: MONITOR_ONLY_TEXT },
    },
  ])('$road', async ({ patch: { hubLinkTap: owns = true, reason = 'limit', ...opts }, result }) => {
    hubLinkTap = owns;
    const { session } = make(opts);
    expect(await session.stop(reason)).toEqual(result);
  });
});

describe('a stop on the page road', () => {
  it('a gateway that answers outside 2xx fails with "Local HTTP Error <status>"', async () => {
    // A native build whose page runs outside the shell reaches the gateway with the page's fetch.
    shell.uninstall();
    setItem('lt_devices', '[]');
    const page = stubPageFetch(new Response('', { status: 503 }));
    const { session, state } = make();
    await session.stop();
    expect(page.mock.calls.map(([url, init]) => [url, init?.method, init?.body])).toEqual([
      ['http://127.0.0.2/api.shtml', 'POST', '{"cmd":7,"gw_id":"GW1","dev_id":"D1"}'],
    ]);
    expect(log.at(-1)).toEqual(['danger', 'API Stop command failed: Local HTTP Error 503']);
    expect(errors.at(-1)).toBe('Local HTTP Error 503');
    expect(state().isCommandLoading).toBe(false);
  });
});

describe("the gateway's reply to a stop", () => {
  const TAKEN = 'Local API Stop command received by Gateway.';
  it.each([
    ['{"ret":0}', null],
    ['{"ret":"0","gw_id":"GW1"}', null],
    ['<html><body><pre>{"ret":0}</pre></body></html>', null],
    ['{"ret":1,"msg":"unknown device"}', 'unknown device'],
    ['{"ret":5}', 'ret 5'],
    ['{"gw_id":"GW1"}', 'no readable reply'],
    ['busy', 'no readable reply'],
    ['', 'no readable reply'],
  ])('%j', async (reply, refusal) => {
    hubLinkTap = false;
    shell.answer('raw_linktap_post', reply);
    const { session } = make();
    const result = await session.stop('manual');
    const messages = log.map(([, m]) => m);
    if (refusal === null) {
      expect(result).toEqual({ ok: true });
      expect(messages).toContain(TAKEN);
    } else {
      expect(result).toEqual({ ok: false, error: gatewayRefusedText(refusal) });
      expect(messages).not.toContain(TAKEN);
    }
  });
});

describe('the gateway a stop goes to', () => {
  // The vehicle's shared gateway: 10.0.0.5, id GW1 (what the settings' field corrects).
  it.each([
    [
      'its own gateway, kept by the wizard',
      { linktapGatewayId: 'GW2', linktapGatewayIp: '10.0.0.9' },
      ['10.0.0.9', 'GW2'],
    ],
    [
      'the shared gateway: the shared address, which the field corrects',
      { linktapGatewayId: 'GW1', linktapGatewayIp: '10.0.0.7' },
      ['10.0.0.5', 'GW1'],
    ],
    ['an older record without an address', { linktapGatewayId: 'GW2' }, ['10.0.0.5', 'GW1']],
    ['a record with neither', {}, ['10.0.0.5', 'GW1']],
  ])('%s', (_n, fields, [ip, id]) => {
    expect(stopGatewayOf({ id: 'tqm_lt_1', ...fields }, '10.0.0.5', 'GW1')).toEqual({ ip, id });
  });

  it('a record without an address, while no shared id is stored, keeps its own id', () => {
    expect(stopGatewayOf({ id: 'tqm_lt_1', linktapGatewayId: 'GW2' }, '10.0.0.5', '')).toEqual({
      ip: '10.0.0.5',
      id: 'GW2',
    });
  });
});
