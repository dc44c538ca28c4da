// The polling loop under fake timers with scripted hub answers through the fake shell: the
// record and document rules, the roads and their scheduling, hidden pages, usage, pending
// commands, stored cycles and the run-rule calls. The signed-in user is a stand-in here; the
// server document against the emulator is in the cloud suite.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeArgs } from '../bridge/testing/fakeShell';
import { failWith } from '../bridge/testing/fakeShell';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import {
  POLL_FAILED_TEXT,
  useValvePolling,
  type PollCommands,
  type ValvePollingOptions,
  type ValveRunRules,
} from './useValvePolling';
import type { UsageHistory } from './valveHistory';
import {
  hubValveToState,
  mergeServerState,
  valveStateDocId,
  type ServerValveState,
} from './valveState';

const signedIn = vi.hoisted(() => ({ user: null as { uid: string } | null }));
vi.mock('../account/auth', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../account/auth')>()),
  currentUser: () => signedIn.user,
}));

const { shell } = setupProfile();
const STATE_URL = 'http://127.0.0.1:8722/api/hub/linktap/state';
const T0 = new Date(2025, 5, 1, 10, 20).getTime();

type HubReply = object | ReturnType<typeof failWith> | (() => Promise<unknown>);
let replies: HubReply[];
let history: UsageHistory;
let errors: string[];
let calls: string[];

const valve = (patch: Record<string, unknown> = {}) => ({
  rev: 1,
  valves: [{ devId: ' d1 ', watering: '0', signal: 70, battery: 90, vol_l: 0, ...patch }],
});

function hubAnswer() {
  const next = replies.shift() ?? failWith('connection refused');
  if (typeof next === 'function') return next();
  if ('rev' in next || 'valves' in next)
    return { status: 200, body: JSON.stringify(next), headers: {} };
  return next;
}

const statePolls = () =>
  shell.callsOf('lan_http_request').filter((a) => String(a.url).startsWith(STATE_URL));

function commands(): PollCommands {
  return {
    lastCommandTimeRef: { current: 0 },
    expectedWateringStateRef: { current: null },
    appStartedCycleRef: { current: false },
    commandTimeoutRef: { current: null },
    washDownTransitionTimeRef: { current: null },
    commandersRef: {
      current: {
        start: () => Promise.resolve(),
        stop: () => Promise.resolve({ ok: true as const }),
      },
    },
    setIsCommandLoading: (v) => calls.push(`loading:${String(v)}`),
  };
}

const recordingRules = (): ValveRunRules => ({
  autoRestart: () => calls.push('autoRestart'),
  externalRun: () => calls.push('externalRun'),
  volumeCutoff: () => calls.push('volumeCutoff'),
  washDown: () => (calls.push('washDown'), null),
});

function options(patch: Partial<ValvePollingOptions> = {}): ValvePollingOptions {
  return {
    device: { id: 'tqm_lt_1', enabled: true },
    gatewayIp: '127.0.0.2',
    gatewayId: 'GW1',
    deviceId: 'D1',
    isCloudPollingActive: true,
    isLocalPollingActive: true,
    effectiveIntervalSecs: 5,
    pollIntervalSecs: 5,
    manualRefresh: 0,
    serverState: null,
    autoRestartAvailable: false,
    profile: { targetVolume: 0, targetDuration: 0 },
    commands: commands(),
    setTargetVolume: (v) => calls.push(`targetVolume:${v}`),
    setTargetDuration: (v) => calls.push(`targetDuration:${v}`),
    setVolume: (v) => calls.push(`volume:${v}`),
    setVolumeOffset: () => calls.push('volumeOffset'),
    setDurationOffset: () => calls.push('durationOffset'),
    setUsageHistory: (next) => {
      history = typeof next === 'function' ? next(history) : next;
    },
    addLog: () => undefined,
    setErrorMsg: (m) => errors.push(m),
    ...patch,
  };
}

function mount(patch: Partial<ValvePollingOptions> = {}) {
  return renderHook((p: Partial<ValvePollingOptions>) => useValvePolling(options(p)), {
    initialProps: patch,
  });
}

const flush = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

let visibility: DocumentVisibilityState;
function setVisibility(v: DocumentVisibilityState) {
  visibility = v;
  document.dispatchEvent(new Event('visibilitychange'));
}

beforeEach(() => {
  replies = [];
  history = {};
  errors = [];
  calls = [];
  signedIn.user = null;
  visibility = 'visible';
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
  setItem('lt_active_vehicle_id', 'v_1');
  setItem('lt_hub_key_v_1', 'k-test');
  shell.answer('lan_http_request', (args: FakeArgs) => {
    if (String(args.url).startsWith(STATE_URL)) return hubAnswer();
    return failWith('connection refused');
  });
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(T0);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('records and documents', () => {
  it('converts a hub record by its rules', () => {
    expect(
      hubValveToState({ watering: '1', rf: '', signal: '72', battery: 'x', vol_l: '12.5' }),
    ).toMatchObject({
      is_watering: true,
      is_rf_linked: true,
      is_broken: false,
      signal: 72,
      battery: 0,
      volumeL: 12.5,
      meters: true,
    });
    expect(hubValveToState({ watering: 'true', rf: '0', meters: '0' })).toMatchObject({
      is_watering: false,
      is_rf_linked: false,
      meters: false,
    });
  });

  it('merges a server document: kept or cleared fields, numeric texts, `at` above 0 only', () => {
    const first = mergeServerState(
      { event: '', at: 0 },
      {
        event: 'flow',
        at: 500,
        cycleLitres: '4',
        battery: 80,
        watering: '1',
        runMode: 'normal',
      },
    );
    const next = mergeServerState(first, { at: '0', flow: '3.5', signal: '' });
    expect(next).toEqual({ event: 'flow', at: 500, battery: 80, isWatering: true, flow: 3.5 });
    expect(valveStateDocId('a/b#c?d')).toBe('linktap_a_b_c_d');
    expect(valveStateDocId('')).toBe('linktap_unknown');
  });
});

describe('the hub road and its fallback', () => {
  it('asks with the last revision, falls back to the server state, and then waits the poll interval', async () => {
    signedIn.user = { uid: 'u1' };
    const server: ServerValveState = { event: 'x', at: T0 - 5000, isWatering: false, battery: 60 };
    replies = [
      { ...valve(), rev: 41 },
      { rev: 41, valves: [] },
    ];
    const { result } = mount({ serverState: server, pollIntervalSecs: 5 });
    await flush();
    expect(statePolls()).toHaveLength(1);
    expect(statePolls()[0]?.url).toBe(`${STATE_URL}?wait=60`);
    expect(result.current.connectionStatus).toBe('connected');
    await advance(500);
    expect(statePolls()[1]?.url).toBe(`${STATE_URL}?since=41&wait=60`);
    // A hub that does not list the valve is a hub failure: the server state is shown.
    expect(result.current).toMatchObject({
      connectionStatus: 'connected',
      lastUpdated: T0 - 5000,
      battery: 60,
    });
    await advance(4900);
    expect(statePolls()).toHaveLength(2);
    await advance(100);
    expect(statePolls()).toHaveLength(3);
    expect(statePolls()[2]?.url).toBe(`${STATE_URL}?since=41&wait=60`);
  });

  it('with nothing on either road is disconnected with the composed error', async () => {
    replies = [failWith('connection refused')];
    const { result } = mount();
    await flush();
    expect(result.current.connectionStatus).toBe('disconnected');
    expect(errors.at(-1)).toBe(`Failed to connect to gateway (Native Proxy): ${POLL_FAILED_TEXT}`);
  });

  it('re-polls 500 ms after a held answer', async () => {
    replies = [
      () =>
        new Promise((r) =>
          setTimeout(() => r({ status: 200, body: JSON.stringify(valve()), headers: {} }), 10_000),
        ),
    ];
    mount();
    await flush();
    await advance(9_999);
    expect(statePolls()).toHaveLength(1);
    await advance(1);
    await advance(499);
    expect(statePolls()).toHaveLength(1);
    await advance(1);
    expect(statePolls()).toHaveLength(2);
  });
});

describe('a restart during a poll', () => {
  const held = (): [HubReply, (v: unknown) => void] => {
    let release: (v: unknown) => void = () => undefined;
    return [() => new Promise((r) => (release = r)), (v) => release(v)];
  };

  it.each([
    ['a manual refresh polls at once', () => ({ manualRefresh: Date.now() }), 0],
    ['a new interval waits that interval', () => ({ pollIntervalSecs: 31 }), 31_000],
  ])('starts nothing while it runs; when it ends, %s', async (_name, patch, waitMs) => {
    const [first, release] = held();
    replies = [first, valve()];
    const { rerender } = mount();
    await flush();
    await advance(3000);
    rerender(patch());
    await advance(2000);
    expect(statePolls()).toHaveLength(1);
    release({ status: 200, body: JSON.stringify(valve()), headers: {} });
    await flush();
    if (waitMs > 0) {
      await advance(waitMs - 1);
      expect(statePolls()).toHaveLength(1);
      await advance(1);
    }
    expect(statePolls()).toHaveLength(2);
  });
});

describe('hidden pages and unmount', () => {
  it('make no request while hidden and poll at once when shown', async () => {
    replies = [valve() as object];
    mount({ isCloudPollingActive: false });
    await flush();
    expect(statePolls()).toHaveLength(1);
    act(() => setVisibility('hidden'));
    await advance(10 * 60_000);
    expect(statePolls()).toHaveLength(1);
    replies = [valve() as object];
    act(() => setVisibility('visible'));
    await flush();
    expect(statePolls()).toHaveLength(2);
  });

  it('ignore a poll still under way after unmount', async () => {
    let release: (v: unknown) => void = () => undefined;
    replies = [() => new Promise((r) => (release = r))];
    const { result, unmount } = mount();
    await flush();
    const before = result.current;
    unmount();
    release({ status: 200, body: JSON.stringify(valve({ watering: '1', vol_l: 3 })), headers: {} });
    await advance(10_000);
    expect(before.connectionStatus).toBe('disconnected');
    expect(calls.filter((c) => c.startsWith('volume:'))).toEqual([]);
    expect(statePolls()).toHaveLength(1);
  });
});

describe('usage and the shown volume', () => {
  it.each([
    [[20, 12.5], 12.5],
    [[5, 7.5], 2.5],
    [[9], 0],
  ])('volumes %j add %d L to the current hour', async (volumes, litres) => {
    replies = volumes.map((v) => valve({ watering: '1', vol_l: v }));
    mount();
    for (let i = 0; i < volumes.length; i++) await advance(i === 0 ? 0 : 500);
    const key = new Date(2025, 5, 1, 10, 0).toISOString();
    expect(history).toEqual(litres > 0 ? { [key]: litres } : {});
  });

  it('shows measured, estimated or no volume, and keeps 20 flow samples', async () => {
    const server: ServerValveState = { event: '', at: 0, cycleLitres: 4 };
    replies = [
      valve({ watering: '1', vol_l: 3 }),
      valve({ watering: '1', meters: '0', vol_l: 0 }),
      ...Array.from({ length: 25 }, () => valve({ meters: '0', flow_lpm: 2 })),
    ];
    const { result } = mount({ serverState: server });
    await flush();
    expect(result.current.volumeSource).toBe('measured');
    await advance(500);
    expect(result.current.volumeSource).toBe('estimated');
    expect(calls).toContain('volume:4');
    await advance(500 * 25);
    expect(result.current.volumeSource).toBe('none');
    expect(result.current.flowHistory).toHaveLength(20);
  });
});

describe('pending commands and the stored cycle', () => {
  it('holds a record that still differs, changing only link, signal and battery', async () => {
    const c = commands();
    c.expectedWateringStateRef.current = true;
    c.lastCommandTimeRef.current = T0 - 10_000;
    replies = [valve({ watering: '0', signal: 40, battery: 33, leak: '1' })];
    const { result } = mount({ commands: c, runRules: recordingRules() });
    await flush();
    expect(result.current).toMatchObject({
      signal: 40,
      battery: 33,
      isLeak: false,
      connectionStatus: 'disconnected',
    });
    expect(calls).toEqual([]);
  });

  it('asks without a hold after a matching record too young to count, until it acknowledges', async () => {
    const c = commands();
    c.expectedWateringStateRef.current = true;
    c.lastCommandTimeRef.current = T0;
    replies = Array.from({ length: 5 }, () => valve({ watering: '1' }));
    mount({ commands: c });
    await flush();
    for (let i = 0; i < 4; i++) await advance(500);
    expect(statePolls().map((a) => String(a.url).slice(STATE_URL.length))).toEqual([
      '?wait=60',
      '?since=1',
      '?since=1',
      '?since=1',
      '?since=1&wait=60',
    ]);
    expect(c.expectedWateringStateRef.current).toBeNull();
  });

  it('acknowledges a matching record 2 s after the command', async () => {
    const c = commands();
    c.expectedWateringStateRef.current = true;
    c.lastCommandTimeRef.current = T0 - 2000;
    replies = [valve({ watering: '1' })];
    mount({ commands: c });
    await flush();
    expect(c.expectedWateringStateRef.current).toBeNull();
    expect(calls).toContain('loading:false');
  });

  it('claims an open unclaimed run from its stored cycle and removes it once closed', async () => {
    setItem(
      'lt_cycle_D1',
      JSON.stringify({ startedAt: T0 - 60_000, targetVolumeL: 30, durationMins: 10 }),
    );
    const c = commands();
    replies = [valve({ watering: '1' }), valve({ watering: '0' })];
    mount({ commands: c, profile: { targetVolume: 0, targetDuration: 0 } });
    await flush();
    expect(c.appStartedCycleRef.current).toBe(true);
    expect(calls).toEqual(expect.arrayContaining(['targetVolume:30', 'targetDuration:600']));
    await advance(500);
    expect(c.appStartedCycleRef.current).toBe(false);
    expect(getItem('lt_cycle_D1')).toBeNull();
  });
});

describe('run rules', () => {
  it('are called in order on hub answers only, not on the server road', async () => {
    signedIn.user = { uid: 'u1' };
    replies = [valve(), failWith('connection refused')];
    mount({ runRules: recordingRules(), serverState: { event: '', at: T0 } });
    await flush();
    expect(calls.filter((c) => !c.includes(':') && !c.includes('Offset'))).toEqual([
      'autoRestart',
      'externalRun',
      'volumeCutoff',
      'washDown',
    ]);
    calls = [];
    await advance(500);
    expect(statePolls()).toHaveLength(2);
    expect(calls.filter((c) => !c.includes(':'))).toEqual([]);
  });
});
