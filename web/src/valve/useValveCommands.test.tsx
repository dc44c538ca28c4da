// The command hook's bookkeeping under fake timers: the acknowledgement window, the refresh
// after a command, rights, and the commanders ref. The hub and the gateway are the fake
// shell's scripted answers; the roads against the real stand-ins are in the cloud suite.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeArgs } from '../bridge/testing/fakeShell';
import { stubPageFetch } from '../bridge/testing/pageFetch';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import {
  MONITOR_ONLY_TEXT,
  NO_ROUTE_TEXT,
  useValveCommands,
  type StopReason,
  type StopResult,
  type ValveCommandOptions,
} from './useValveCommands';

const { shell } = setupProfile();

const HUB = 'http://127.0.0.1:8722';
const T0 = Date.UTC(2025, 5, 1, 12, 0, 0);

type Calls = Record<string, unknown[][]>;
let calls: Calls;
let log: [string, string][];
let hubLinkTap: boolean;

function recorder(name: string) {
  return (...args: unknown[]) => {
    (calls[name] ??= []).push(args);
  };
}

function options(patch: Partial<ValveCommandOptions> = {}): ValveCommandOptions {
  return {
    gatewayIp: '127.0.0.2',
    gatewayId: 'GW1',
    deviceId: 'D1',
    effectiveIntervalSecs: 5,
    canControl: true,
    addLog: (type, message) => log.push([type, message]),
    setErrorMsg: recorder('setErrorMsg'),
    setTargetDuration: recorder('setTargetDuration'),
    setTargetVolume: recorder('setTargetVolume'),
    setVolume: recorder('setVolume'),
    setVolumeOffset: recorder('setVolumeOffset'),
    setDurationOffset: recorder('setDurationOffset'),
    requestRefresh: recorder('requestRefresh'),
    ...patch,
  };
}

function render(patch: Partial<ValveCommandOptions> = {}) {
  return renderHook((props: Partial<ValveCommandOptions>) => useValveCommands(options(props)), {
    initialProps: patch,
  });
}

const valveCommands = () =>
  shell
    .callsOf('lan_http_request')
    .filter((a) => a.url === `${HUB}/api/hub/linktap/valve`)
    .map((a) => JSON.parse(String(a.body)) as unknown);
const gatewayPosts = () => shell.callsOf('raw_linktap_post');
const refreshes = () => calls.requestRefresh?.length ?? 0;

beforeEach(() => {
  calls = {};
  log = [];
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
  vi.useRealTimers();
});

describe('a start through the hub', () => {
  it('sets the panel up, stores the cycle, and holds "start" until the window ends', async () => {
    const { result } = render();
    await act(() => result.current.executeStartCommand(10, 12.6));

    expect(valveCommands()).toEqual([
      { devId: 'D1', action: 'open', durationSecs: 600, volumeCapL: 13, mode: 'normal' },
    ]);
    expect(calls).toMatchObject({
      setTargetDuration: [[600]],
      setTargetVolume: [[12.6]],
      setVolume: [[0]],
      setVolumeOffset: [[0]],
      setDurationOffset: [[0]],
      setErrorMsg: [['']],
    });
    expect(JSON.parse(getItem('lt_cycle_D1') ?? 'null')).toEqual({
      startedAt: T0,
      targetVolumeL: 12.6,
      durationMins: 10,
    });
    expect(log).toEqual([
      ['info', 'Sending API command: START watering. Duration: 10m, Limit: 12.6L'],
      ['success', 'Open command sent through the hub, which owns this valve.'],
    ]);
    expect(result.current.isCommandLoading).toBe('start');
    expect(result.current.expectedWateringStateRef.current).toBe(true);
    expect(result.current.appStartedCycleRef.current).toBe(true);
    expect(result.current.lastCommandTimeRef.current).toBe(T0);

    act(() => vi.advanceTimersByTime(2_499));
    expect(refreshes()).toBe(0);
    act(() => vi.advanceTimersByTime(1));
    expect(refreshes()).toBe(1);

    act(() => vi.advanceTimersByTime(30_000 - 2_500 - 1));
    expect(result.current.isCommandLoading).toBe('start');
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.isCommandLoading).toBe(false);
    expect(result.current.expectedWateringStateRef.current).toBeNull();
    expect(result.current.commandTimeoutRef.current).toBeNull();
  });

  it('the window follows the polling interval: 45 s for 40 s', async () => {
    const { result } = render({ effectiveIntervalSecs: 40 });
    await act(() => result.current.executeStartCommand(5, 0));
    act(() => vi.advanceTimersByTime(44_999));
    expect(result.current.isCommandLoading).toBe('start');
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.isCommandLoading).toBe(false);
  });

  it('a wash-down with resumeNormal clears washDownTransitionTimeRef once the hub took it', async () => {
    const { result } = render();
    result.current.washDownTransitionTimeRef.current = T0 + 15 * 60_000;
    await act(() => result.current.executeStartCommand(15, 99_999, true));
    expect(valveCommands()).toEqual([
      { devId: 'D1', action: 'open', durationSecs: 900, mode: 'washdown', resumeNormal: true },
    ]);
    expect(result.current.washDownTransitionTimeRef.current).toBeNull();
  });

  it('a hub that does not own the valve ends the start at once, with no window or refresh', async () => {
    hubLinkTap = false;
    const { result } = render();
    result.current.washDownTransitionTimeRef.current = T0 + 60_000;
    await act(() => result.current.executeStartCommand(15, 99_999, true));
    expect(result.current.isCommandLoading).toBe(false);
    expect(result.current.expectedWateringStateRef.current).toBeNull();
    // Nothing went out, so the app's own wash-down hand-over stays armed.
    expect(result.current.washDownTransitionTimeRef.current).toBe(T0 + 60_000);
    expect(result.current.commandTimeoutRef.current).toBeNull();
    act(() => vi.advanceTimersByTime(60_000));
    expect(refreshes()).toBe(0);
    expect(valveCommands()).toEqual([]);
    expect(gatewayPosts()).toEqual([]);
  });
});

describe('the window timer', () => {
  it('is replaced by every command: a stop 20 s after a start keeps its own 30 s', async () => {
    const { result } = render();
    await act(() => result.current.executeStartCommand(10, 0));
    act(() => vi.advanceTimersByTime(20_000));
    await act(() => result.current.executeStopCommand());
    expect(result.current.isCommandLoading).toBe('stop');
    expect(result.current.expectedWateringStateRef.current).toBe(false);

    act(() => vi.advanceTimersByTime(11_000));
    expect(result.current.isCommandLoading).toBe('stop');
    act(() => vi.advanceTimersByTime(19_000));
    expect(result.current.isCommandLoading).toBe(false);
    expect(refreshes()).toBe(2);
  });

  it('and the pending refresh are cleared on unmount', async () => {
    const clear = vi.spyOn(globalThis, 'clearTimeout');
    const { result, unmount } = render();
    await act(() => result.current.executeStartCommand(10, 0));
    const timer = result.current.commandTimeoutRef;
    const pending = timer.current;
    expect(pending).not.toBeNull();
    unmount();
    expect(timer.current).toBeNull();
    expect(clear).toHaveBeenCalledWith(pending);
    vi.advanceTimersByTime(60_000);
    expect(refreshes()).toBe(0);
  });

  it('is not left behind by a command that ends after unmount', async () => {
    let release: () => void = () => undefined;
    shell.answer('lan_http_request', (args: FakeArgs) =>
      args.url === `${HUB}/api/hub/status`
        ? { status: 200, body: '{"capabilities":["linktap"]}', headers: {} }
        : new Promise((resolve) => {
            release = () => resolve({ status: 200, body: '', headers: {} });
          }),
    );
    const { result, unmount } = render();
    let start: Promise<void> = Promise.resolve();
    act(() => {
      start = result.current.executeStartCommand(10, 0);
    });
    await vi.waitFor(() => expect(valveCommands()).toHaveLength(1));
    const timer = result.current.commandTimeoutRef;
    unmount();
    release();
    await start;
    expect(timer.current).toBeNull();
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
    const { result } = render();
    let start: Promise<void> = Promise.resolve();
    act(() => {
      start = result.current.executeStartCommand(10, 0);
    });
    await act(() => result.current.executeStopCommand('limit'));
    expect(result.current.isCommandLoading).toBe('stop');
    release();
    await act(() => start);
    expect(log.at(-1)?.[0]).toBe('danger');
    expect(result.current.isCommandLoading).toBe('stop');
    expect(result.current.expectedWateringStateRef.current).toBe(false);
    act(() => vi.advanceTimersByTime(30_000));
    expect(result.current.isCommandLoading).toBe(false);
  });
});

describe('rights', () => {
  it('without the control right, a start, a manual stop and the commanders ref send nothing', async () => {
    const { result } = render({ canControl: false });
    await act(() => result.current.executeStartCommand(10, 20));
    await act(() => result.current.executeStopCommand());
    await act(() => result.current.executeStopCommand('manual'));
    await act(() => result.current.commandersRef.current.start(10, 20));
    expect(log).toEqual([
      ['warning', MONITOR_ONLY_TEXT],
      ['warning', MONITOR_ONLY_TEXT],
      ['warning', MONITOR_ONLY_TEXT],
      ['warning', MONITOR_ONLY_TEXT],
    ]);
    expect(shell.calls.filter((c) => !c.cmd.startsWith('plugin:secrets|'))).toEqual([]);
    expect(result.current.isCommandLoading).toBe(false);
    expect(result.current.expectedWateringStateRef.current).toBeNull();
    expect(getItem('lt_cycle_D1')).toBeNull();
  });

  it('a limit stop goes out all the same, through the commanders ref too', async () => {
    const { result } = render({ canControl: false });
    await act(() => result.current.executeStopCommand('limit'));
    await act(() => result.current.commandersRef.current.stop('limit'));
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
    const { result } = render({ canControl: false });
    await act(() => result.current.executeStartCommandRaw(10, 20));
    expect(valveCommands()).toHaveLength(1);
  });

  it('the commanders ref follows every render', async () => {
    const { result, rerender } = render({ canControl: false });
    const ref = result.current.commandersRef;
    rerender({ canControl: true, deviceId: 'D2' });
    expect(result.current.commandersRef).toBe(ref);
    await act(() => ref.current.start(10, 20));
    expect(valveCommands()).toEqual([
      { devId: 'D2', action: 'open', durationSecs: 600, volumeCapL: 20, mode: 'normal' },
    ]);
    rerender({ canControl: false, deviceId: 'D2' });
    await act(() => ref.current.start(10, 20));
    expect(log.at(-1)).toEqual(['warning', MONITOR_ONLY_TEXT]);
    expect(valveCommands()).toHaveLength(1);
  });
});

describe('what a stop resolves to', () => {
  it.each<{
    road: string;
    patch: Partial<ValveCommandOptions> & { hubLinkTap?: boolean; reason?: StopReason };
    result: StopResult;
  }>([
    { road: 'through the hub', patch: {}, result: { ok: true } },
    { road: 'to the gateway', patch: { hubLinkTap: false }, result: { ok: true } },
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
    const { result: hook } = render(opts);
    let outcome: unknown;
    await act(async () => {
      outcome = await hook.current.commandersRef.current.stop(reason);
    });
    expect(outcome).toEqual(result);
  });
});

describe('a stop on the page road', () => {
  it('a gateway that answers outside 2xx fails with "Local HTTP Error <status>"', async () => {
    // A native build whose page runs outside the shell reaches the gateway with the page's fetch.
    shell.uninstall();
    setItem('lt_devices', '[]');
    const page = stubPageFetch(new Response('', { status: 503 }));
    const { result } = render();
    await act(() => result.current.executeStopCommand());
    expect(page.mock.calls.map(([url, init]) => [url, init?.method, init?.body])).toEqual([
      ['http://127.0.0.2/api.shtml', 'POST', '{"cmd":7,"gw_id":"GW1","dev_id":"D1"}'],
    ]);
    expect(log.at(-1)).toEqual(['danger', 'API Stop command failed: Local HTTP Error 503']);
    expect(calls.setErrorMsg?.at(-1)).toEqual(['Local HTTP Error 503']);
    expect(result.current.isCommandLoading).toBe(false);
  });
});
