// The poll loop of a valve session under fake timers with scripted hub answers through the
// fake shell: the record and document rules, the roads and their scheduling, restarts, hidden
// pages, usage, pending commands and stored cycles. The signed-in user is a stand-in here; the
// server document against the emulator is in the cloud suite.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeArgs } from '../../bridge/testing/fakeShell';
import { failWith } from '../../bridge/testing/fakeShell';
import { getItem, setItem } from '../../core/profileStorage';
import { setupProfile } from '../../core/testing/profileFixture';
import { sessionConfig } from '../testing/sessionConfig';
import { addLitresToHour, type UsageHistory } from '../valveHistory';
import {
  hubValveToState,
  mergeServerState,
  valveStateDocId,
  type ServerValveState,
} from '../valveState';
import { defaultPorts } from './ports';
import { POLL_FAILED_TEXT, type ValveSessionConfig } from './types';
import { ValveSession } from './ValveSession';

const signedIn = vi.hoisted(() => ({ user: null as { uid: string } | null }));

const { shell } = setupProfile();
const HUB = 'http://127.0.0.1:8722';
const STATE_URL = `${HUB}/api/hub/linktap/state`;
const T0 = new Date(2025, 5, 1, 10, 20).getTime();

type HubReply = object | ReturnType<typeof failWith> | (() => Promise<unknown>);
let replies: HubReply[];
let history: UsageHistory;
let log: string[];
let targets: string[];
let sessions: ValveSession[];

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
const asked = () => statePolls().map((a) => String(a.url).slice(STATE_URL.length));

function config(patch: Partial<ValveSessionConfig> = {}): ValveSessionConfig {
  return sessionConfig({
    gatewayIp: '127.0.0.2',
    isCloudPollingActive: true,
    isLocalPollingActive: true,
    ...patch,
  });
}

/** A session built (not started) over the fake shell, its usage and targets recorded. */
function create(patch: Partial<ValveSessionConfig> = {}) {
  const session = new ValveSession(
    config(patch),
    defaultPorts({
      addLog: (_type, message) => void log.push(message),
      addLitres: (now, litres) => void (history = addLitresToHour(history, now, litres)),
      onTargets: (volume, duration) => void targets.push(`${volume}/${duration}`),
      signedIn: () => signedIn.user !== null,
    }),
  );
  sessions.push(session);
  return session;
}

function mount(patch: Partial<ValveSessionConfig> = {}) {
  const session = create(patch);
  session.start();
  return session;
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);

let visibility: DocumentVisibilityState;
function setVisibility(v: DocumentVisibilityState) {
  visibility = v;
  document.dispatchEvent(new Event('visibilitychange'));
}

beforeEach(() => {
  replies = [];
  history = {};
  log = [];
  targets = [];
  sessions = [];
  signedIn.user = null;
  visibility = 'visible';
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
  setItem('lt_active_vehicle_id', 'v_1');
  setItem('lt_hub_key_v_1', 'k-test');
  setItem('lt_devices', JSON.stringify([{ id: 'hub_a1', type: 'network_device', hubRole: true }]));
  shell.answer('lan_http_request', (args: FakeArgs) => {
    const url = String(args.url);
    if (url.startsWith(STATE_URL)) return hubAnswer();
    if (url === `${HUB}/api/hub/status`) {
      return { status: 200, body: '{"capabilities":["linktap"]}', headers: {} };
    }
    if (url === `${HUB}/api/hub/linktap/valve`)
      return { status: 200, body: '{"ok":true}', headers: {} };
    return failWith('connection refused');
  });
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(T0);
});

afterEach(() => {
  for (const s of sessions) s.dispose();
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
    const s = mount({ serverState: server, pollIntervalSecs: 5 });
    await flush();
    expect(asked()).toEqual(['?wait=60']);
    expect(s.getSnapshot().connectionStatus).toBe('connected');
    await advance(500);
    expect(asked()[1]).toBe('?since=41&wait=60');
    // A hub that does not list the valve is a hub failure: the server state is shown.
    expect(s.getSnapshot()).toMatchObject({
      connectionStatus: 'connected',
      lastUpdated: T0 - 5000,
      battery: 60,
    });
    await advance(4900);
    expect(statePolls()).toHaveLength(2);
    await advance(100);
    expect(asked()[2]).toBe('?since=41&wait=60');
  });

  it.each([
    ['with the cloud flag on', true],
    ['with the cloud flag unstored', false],
  ])('shows a fresh server state when the hub is down, %s', async (_name, cloud) => {
    signedIn.user = { uid: 'u1' };
    const server: ServerValveState = { event: 'flow', at: T0 - 3000, isWatering: true, flow: 4 };
    replies = [failWith('connection refused')];
    const s = mount({ serverState: server, isCloudPollingActive: cloud });
    await flush();
    expect(s.getSnapshot()).toMatchObject({
      connectionStatus: 'connected',
      isWatering: true,
      speed: 4,
      lastUpdated: T0 - 3000,
      errorMsg: '',
    });
  });

  it('with nothing on either road is disconnected with the composed error', async () => {
    replies = [failWith('connection refused')];
    const s = mount();
    await flush();
    expect(s.getSnapshot().connectionStatus).toBe('disconnected');
    expect(s.getSnapshot().errorMsg).toBe(
      `Failed to connect to gateway (Native Proxy): ${POLL_FAILED_TEXT}`,
    );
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

describe('how long the hub may hold a poll', () => {
  it.each([
    ['a closed valve', valve(), '&wait=60'],
    ['a watering valve', valve({ watering: '1', remain_s: 600 }), '&wait=5'],
    [
      'a valve 2 L short of its 10 L cap at 60 L/min',
      valve({ watering: '1', remain_s: 600, vol_l: 8, flow_lpm: 60, cap_l: 10 }),
      '&wait=2',
    ],
  ])('%s', async (_name, answer, wait) => {
    replies = [answer, answer];
    mount();
    await flush();
    await advance(500);
    expect(asked()).toEqual(['?wait=60', `?since=1${wait}`]);
  });
});

describe('a restart of the loop', () => {
  const held = (): [HubReply, (v: unknown) => void] => {
    let release: (v: unknown) => void = () => undefined;
    return [() => new Promise((r) => (release = r)), (v) => release(v)];
  };

  it.each<[string, (s: ValveSession) => void]>([
    ['a refresh', (s) => s.refresh()],
    ['a new interval', (s) => s.configure({ ...s.config, pollIntervalSecs: 31 })],
    ['a new gateway address', (s) => s.configure({ ...s.config, gatewayIp: '127.0.0.3' })],
  ])('by %s drops the held poll, asks again at once, and stays connected', async (_n, restart) => {
    const [second, release] = held();
    replies = [valve(), second, valve({ watering: '1' })];
    const s = mount();
    await flush();
    await advance(500);
    expect(statePolls()).toHaveLength(2);
    expect(s.getSnapshot().connectionStatus).toBe('connected');
    restart(s);
    await flush();
    expect(statePolls()).toHaveLength(3);
    expect(s.getSnapshot()).toMatchObject({ connectionStatus: 'connected', isWatering: true });
    // The dropped poll's late answer changes nothing.
    release({ status: 200, body: JSON.stringify(valve({ watering: '0' })), headers: {} });
    await flush();
    expect(s.getSnapshot().isWatering).toBe(true);
  });

  it('without a poll under way, a new interval waits that interval', async () => {
    replies = [failWith('refused'), valve()];
    const s = mount();
    await flush();
    await advance(1000);
    s.configure({ ...s.config, pollIntervalSecs: 31 });
    await advance(30_999);
    expect(statePolls()).toHaveLength(1);
    await advance(1);
    expect(statePolls()).toHaveLength(2);
  });

  it('is marked disconnected only by a failed poll, a disabled device or no road', async () => {
    replies = [valve(), valve(), valve()];
    const s = mount();
    await flush();
    expect(s.getSnapshot().connectionStatus).toBe('connected');
    s.configure({ ...s.config, enabled: false });
    await flush();
    expect(s.getSnapshot().connectionStatus).toBe('disconnected');
    s.configure({ ...s.config, enabled: true });
    await flush();
    expect(s.getSnapshot().connectionStatus).toBe('connected');
    s.configure({ ...s.config, isLocalPollingActive: false, isCloudPollingActive: false });
    await flush();
    expect(s.getSnapshot().connectionStatus).toBe('disconnected');
  });
});

describe('hidden pages and the end of the session', () => {
  it('make no request while hidden and poll at once when shown', async () => {
    replies = [valve() as object];
    mount({ isCloudPollingActive: false });
    await flush();
    expect(statePolls()).toHaveLength(1);
    setVisibility('hidden');
    await advance(10 * 60_000);
    expect(statePolls()).toHaveLength(1);
    replies = [valve() as object];
    setVisibility('visible');
    await flush();
    expect(statePolls()).toHaveLength(2);
  });

  it('ignore a poll still under way after the session ended', async () => {
    let release: (v: unknown) => void = () => undefined;
    replies = [() => new Promise((r) => (release = r))];
    const s = mount();
    await flush();
    const before = s.getSnapshot();
    s.dispose();
    release({ status: 200, body: JSON.stringify(valve({ watering: '1', vol_l: 3 })), headers: {} });
    await advance(10_000);
    expect(s.getSnapshot()).toBe(before);
    expect(before.connectionStatus).toBe('disconnected');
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
    // A run with a target of its own, which the rules leave alone.
    mount({ targetVolume: 1000 });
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
    const s = mount({ serverState: server, targetVolume: 1000 });
    await flush();
    expect(s.getSnapshot()).toMatchObject({ volumeSource: 'measured', volume: 3 });
    await advance(500);
    expect(s.getSnapshot()).toMatchObject({ volumeSource: 'estimated', volume: 4 });
    await advance(500 * 25);
    expect(s.getSnapshot().volumeSource).toBe('none');
    expect(s.getSnapshot().flowHistory).toHaveLength(20);
  });
});

describe('pending commands and the stored cycle', () => {
  /** A session with a start sent `agoMs` before T0, polling from T0. */
  async function afterStart(agoMs: number) {
    const s = create();
    vi.setSystemTime(T0 - agoMs);
    await s.startRun(10, 20);
    vi.setSystemTime(T0);
    log = [];
    s.start();
    return s;
  }

  it('holds a record that still differs, changing only link, signal and battery', async () => {
    replies = [valve({ watering: '0', signal: 40, battery: 33, leak: '1' })];
    const s = await afterStart(10_000);
    await flush();
    expect(s.getSnapshot()).toMatchObject({
      signal: 40,
      battery: 33,
      isLeak: false,
      connectionStatus: 'disconnected',
      isCommandLoading: 'start',
    });
    expect(s.expectedState).toBe(true);
  });

  it('asks without a hold after a matching record too young to count, until it acknowledges', async () => {
    replies = Array.from({ length: 5 }, () => valve({ watering: '1', remain_s: 600 }));
    const s = await afterStart(0);
    await flush();
    for (let i = 0; i < 4; i++) await advance(500);
    expect(asked()).toEqual(['?wait=5', '?since=1', '?since=1', '?since=1', '?since=1&wait=5']);
    expect(s.expectedState).toBeNull();
    expect(s.getSnapshot().isCommandLoading).toBe(false);
  });

  it('acknowledges a matching record 2 s after the command', async () => {
    replies = [valve({ watering: '1' })];
    const s = await afterStart(2000);
    await flush();
    expect(s.expectedState).toBeNull();
    expect(s.getSnapshot().isCommandLoading).toBe(false);
  });

  it('claims an open unclaimed run from its stored cycle and removes it once closed', async () => {
    setItem(
      'lt_cycle_D1',
      JSON.stringify({ startedAt: T0 - 60_000, targetVolumeL: 30, durationMins: 10 }),
    );
    replies = [valve({ watering: '1' }), valve({ watering: '0' })];
    const s = mount();
    await flush();
    expect(targets).toEqual(['30/600']);
    expect(s.getSnapshot()).toMatchObject({ targetVolume: 30, targetDuration: 600 });
    // A claimed run is this app's: no take-over.
    expect(log).toEqual([]);
    await advance(500);
    expect(getItem('lt_cycle_D1')).toBeNull();
  });
});

describe('the run rules', () => {
  it('act on hub answers only, not on the server road', async () => {
    signedIn.user = { uid: 'u1' };
    const server: ServerValveState = { event: '', at: T0, isWatering: true };
    replies = [failWith('connection refused'), valve({ watering: '1', remain_s: 900 })];
    const s = mount({ serverState: server });
    await flush();
    expect(s.getSnapshot()).toMatchObject({ connectionStatus: 'connected', isWatering: true });
    expect(log).toEqual([]);
    await advance(5_000);
    expect(log).toContain(
      'Manual valve open detected — overriding with Normal Run (1439m, 100 L limit).',
    );
  });
});
