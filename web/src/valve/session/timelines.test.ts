// Timelines of one valve session against a hub that holds its polls as a real hub may: a held
// poll is answered only when the hub's revision moves or its wait runs out, and the run's
// remaining time and volume move without the revision. Scripted clock (fake timers), the
// program's own ports over the fake shell.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../../core/profileStorage';
import { setupProfile } from '../../core/testing/profileFixture';
import { CUT_OFF_TEXT, RESTART_SCHEDULED_TEXT, RESTART_SKIPPED_TEXT } from '../runRules';
import { scriptHub, type ScriptedHub } from '../testing/scriptedHub';
import { sessionConfig } from '../testing/sessionConfig';
import { defaultPorts } from './ports';
import { POLL_FAILED_TEXT, type ValveSessionConfig } from './types';
import { ValveSession } from './ValveSession';

const { shell } = setupProfile();
const T0 = new Date(2025, 5, 1, 9, 0).getTime();

let hub: ScriptedHub;
let log: string[];
let sessions: ValveSession[];
// The hub's own run: what it reports as time passes (60 L/min unless the run says otherwise).
let run: { startedAt: number; durationSecs: number; lpm: number } | null;

const closed = {
  devId: 'D1',
  watering: '0',
  rf: '1',
  signal: 80,
  vol_l: 0,
  remain_s: 0,
  flow_lpm: 0,
};

function figures(now: number) {
  if (!run) return {};
  const secs = (now - run.startedAt) / 1000;
  return {
    remain_s: Math.max(0, Math.ceil(run.durationSecs - secs)),
    vol_l: Math.round(((secs * run.lpm) / 60) * 100) / 100,
    flow_lpm: run.lpm,
  };
}

/** The hub's valve follows its commands; its figures move every second without a revision. */
function valveFollowsCommands(lpm = 60) {
  let seen = 0;
  const tick = () => {
    const now = Date.now();
    const sent = hub.commands.slice(seen);
    seen = hub.commands.length;
    for (const c of sent) {
      if (c.action === 'open') {
        run = { startedAt: now, durationSecs: Number(c.durationSecs), lpm };
        hub.valve = { ...closed, watering: '1', ...figures(now) };
      } else if (c.action === 'close') {
        run = null;
        hub.valve = { ...closed };
      }
    }
    if (run && (now - run.startedAt) / 1000 >= run.durationSecs) {
      // The run ends by its timer: a change the hub answers at once.
      run = null;
      hub.valve = { ...closed };
    } else if (run) {
      hub.quietly(figures(now));
    }
    setTimeout(tick, 100);
  };
  setTimeout(tick, 100);
}

function mount(patch: Partial<ValveSessionConfig> = {}) {
  const session = new ValveSession(
    sessionConfig({ gatewayIp: '127.0.0.2', isLocalPollingActive: true, ...patch }),
    defaultPorts({ addLog: (_t, message) => void log.push(message) }),
  );
  sessions.push(session);
  session.start();
  return session;
}

const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);
const closes = () => hub.commands.filter((c) => c.action === 'close');

beforeEach(() => {
  log = [];
  sessions = [];
  run = null;
  setItem('lt_active_vehicle_id', 'v_1');
  setItem('lt_hub_key_v_1', 'k-test');
  setItem('lt_devices', JSON.stringify([{ id: 'hub_a1', type: 'network_device', hubRole: true }]));
  hub = scriptHub(shell, { ...closed });
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(T0);
});

afterEach(() => {
  for (const s of sessions) s.dispose();
  vi.useRealTimers();
});

// A timeline: what happens at each second after the session starts, and what the session has
// done by then. `commands` lists every valve command the hub was sent so far, `logged` lines
// the session has written so far (`unlogged`: lines it must not have written).
interface Expect {
  commands?: string[];
  logged?: string[];
  unlogged?: string[];
  status?: 'connected' | 'disconnected';
  watering?: boolean;
  /** The hub's valve is open. */
  open?: boolean;
  /** Stops the gateway was sent. */
  gatewayStops?: number;
  /** Litres the hub had counted when the session sent its close; below this. */
  closedBelow?: number;
}
type Action = (s: ValveSession) => unknown;
type Step = [atSecs: number, action: Action | null, expect: Expect];

const GATEWAY_OK = 'Local API Stop command received by Gateway.';
const failedPoll = `Failed to connect to gateway (Native Proxy): ${POLL_FAILED_TEXT}`;
const start =
  (minutes: number, litres: number): Action =>
  (s) =>
    s.startRun(minutes, litres);
const close: Action = (s) => s.stop('manual');
const flood: Action = () => shell.emit('flood-alarm', null);
const hubDown: Action = () => {
  hub.valve = null;
};
/** The hub answers again, with the run as it went on meanwhile. */
const hubBack: Action = () => {
  hub.valve = { ...closed, ...(run ? { watering: '1', ...figures(Date.now()) } : {}) };
};

const timelines: [string, Partial<ValveSessionConfig>, Step[]][] = [
  [
    'a 1-minute Normal Run ended by its timer restarts 5 s after the end',
    { autoRestart: true, normalRun: { daily: false, hours: 0, minutes: 1, volume: 500 } },
    [
      [1, start(1, 500), { commands: ['open'], status: 'connected' }],
      // The remaining time moves without a revision: the session asks every 5 s meanwhile.
      [30, null, { watering: true, status: 'connected' }],
      // The run ends 60 s after its open; the hub answers the held poll at once.
      [62, null, { logged: [RESTART_SCHEDULED_TEXT], unlogged: [RESTART_SKIPPED_TEXT] }],
      [65.5, null, { commands: ['open'] }],
      [67.5, null, { commands: ['open', 'open'], open: true }],
    ],
  ],
  [
    'a run closed before its timer is not restarted',
    { autoRestart: true, normalRun: { daily: false, hours: 0, minutes: 1, volume: 500 } },
    [
      [1, start(1, 500), { commands: ['open'] }],
      [20, close, { commands: ['open', 'close'] }],
      [25, null, { watering: false, logged: [RESTART_SKIPPED_TEXT], status: 'connected' }],
      [90, null, { commands: ['open', 'close'], unlogged: [RESTART_SCHEDULED_TEXT] }],
    ],
  ],
  [
    'a 10 L cut-off at 60 L/min closes before 16 L are counted',
    {},
    [
      [1, start(30, 10), { commands: ['open'] }],
      [18, null, { commands: ['open', 'close'], logged: [CUT_OFF_TEXT], closedBelow: 16 }],
      [20, null, { watering: false, open: false, status: 'connected' }],
    ],
  ],
  [
    'a flood during a run closes it on both roads and nothing reopens it',
    { autoRestart: true, normalRun: { daily: false, hours: 0, minutes: 1, volume: 500 } },
    [
      [1, start(30, 500), { commands: ['open'] }],
      [10, flood, { commands: ['open', 'close'], gatewayStops: 1, logged: [GATEWAY_OK] }],
      [15, null, { watering: false, open: false, status: 'connected' }],
      [90, null, { commands: ['open', 'close'], unlogged: [RESTART_SCHEDULED_TEXT] }],
    ],
  ],
  [
    'a hub that drops out mid-run and comes back: disconnected meanwhile, the run kept',
    {},
    [
      [1, start(30, 500), { commands: ['open'] }],
      [10, hubDown, {}],
      [16, null, { status: 'disconnected' }],
      [30, hubBack, {}],
      [36, null, { status: 'connected', watering: true, commands: ['open'] }],
      // Back with the run it started: no take-over, no cut-off, no restart.
      [60, null, { commands: ['open'], unlogged: [CUT_OFF_TEXT, RESTART_SKIPPED_TEXT] }],
    ],
  ],
];

describe('a run against a hub that holds its polls', () => {
  it.each(timelines)('%s', async (_name, patch, steps) => {
    valveFollowsCommands();
    shell.answer('raw_linktap_post', '{"ret":0}');
    const session = mount(patch);
    let closedAt: number | null = null;
    session.subscribe(() => {
      if (closedAt === null && closes().length > 0) closedAt = Number(hub.valve?.vol_l ?? 0);
    });
    const errors = new Set<string>();
    session.subscribe(() => errors.add(session.getSnapshot().errorMsg));
    for (const [at, action, want] of steps) {
      await advance(T0 + at * 1000 - Date.now());
      if (action) await action(session);
      await advance(0);
      const where = `at ${at} s`;
      const snap = session.getSnapshot();
      if (want.commands) {
        expect(
          hub.commands.map((c) => c.action),
          where,
        ).toEqual(want.commands);
      }
      for (const line of want.logged ?? []) expect(log, where).toContain(line);
      for (const line of want.unlogged ?? []) expect(log, where).not.toContain(line);
      if (want.status) {
        expect(snap.connectionStatus, where).toBe(want.status);
        if (want.status === 'disconnected') expect([...errors], where).toContain(failedPoll);
      }
      if (want.watering !== undefined) expect(snap.isWatering, where).toBe(want.watering);
      if (want.open !== undefined) expect(hub.valve?.watering === '1', where).toBe(want.open);
      if (want.gatewayStops !== undefined) {
        expect(shell.callsOf('raw_linktap_post'), where).toHaveLength(want.gatewayStops);
      }
      if (want.closedBelow !== undefined) {
        expect(closedAt, where).not.toBeNull();
        expect(closedAt, where).toBeLessThan(want.closedBelow);
      }
    }
  });

  it('asks with a short wait only while the run matters', async () => {
    valveFollowsCommands();
    const session = mount();
    await advance(1_000);
    await session.startRun(1, 500);
    await advance(90_000);
    const waits = hub.waits();
    // Idle before the start (the held poll the open answers) and after the run: the full wait;
    // in between, never more than the effective interval.
    expect(waits.slice(0, 2)).toEqual([60, 60]);
    expect(waits.at(-1)).toBe(60);
    const during = waits.slice(2, -1);
    expect(during.filter((w) => w > 0).length).toBeGreaterThanOrEqual(10);
    expect(Math.max(...during)).toBeLessThanOrEqual(5);
  });
});

describe('the shown status across commands', () => {
  it.each([
    ['a start', (s: ValveSession) => s.startRun(10, 500)],
    ['a stop', (s: ValveSession) => s.stop('manual')],
  ])('after %s stays connected, sampled every second for two minutes', async (_n, command) => {
    valveFollowsCommands();
    const session = mount();
    await advance(1_000);
    expect(session.getSnapshot().connectionStatus).toBe('connected');
    await command(session);
    const seen = new Set<string>();
    for (let i = 0; i < 120; i++) {
      await advance(1_000);
      seen.add(session.getSnapshot().connectionStatus);
    }
    expect([...seen]).toEqual(['connected']);
  });
});
