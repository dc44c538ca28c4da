// The run rules inside the valve session, mounted as the panel mounts it, under fake timers.
// The hub is scripted at the fake shell's `lan_http_request` and holds its polls as a real hub
// may: a new record (`setValve`) answers a held poll at once, while `quietly` moves the run's
// figures without a new revision, so the rules see them only when the session asks again.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { DEFAULT_NORMAL_RUN } from './normalRun';
import {
  CUT_OFF_TEXT,
  NOT_METERING_TEXT,
  RESTART_CANCELLED_TEXT,
  RESTART_SCHEDULED_TEXT,
  RESTART_SKIPPED_TEXT,
  WASH_DOWN_DONE_TEXT,
} from './runRules';
import { scriptHub, type ScriptedHub } from './testing/scriptedHub';
import { useRunRulesValve, type RunRulesValveProps } from './testing/runRulesValve';
import { MONITOR_ONLY_TEXT } from './session/types';

const { shell } = setupProfile();
const HUB = 'http://127.0.0.1:8722';
const T0 = new Date(2025, 5, 1, 10, 0).getTime();
const TAKE_OVER_TEXT =
  'Manual valve open detected — overriding with Normal Run (1439m, 100 gal limit).';

let hub: ScriptedHub;
let log: [string, string][];

const closedValve = { devId: 'D1', watering: '0', remain_s: 0, vol_l: 0 };
const setValve = (patch: Record<string, unknown>) => {
  hub.valve = { ...closedValve, ...patch };
};
const quietly = (patch: Record<string, unknown>) => hub.quietly(patch);

const valveCommands = () =>
  shell
    .callsOf('lan_http_request')
    .filter((a) => a.url === `${HUB}/api/hub/linktap/valve`)
    .map((a) => JSON.parse(String(a.body)) as Record<string, unknown>);
const opens = () => valveCommands().filter((c) => c.action === 'open');
const closes = () => valveCommands().filter((c) => c.action === 'close');
const messages = () => log.map(([, m]) => m);
const count = (text: string) => messages().filter((m) => m === text).length;

type Props = Omit<RunRulesValveProps, 'addLog'>;

const addLog = (type: string, message: string) => void log.push([type, message]);
const mount = (props: Props = {}) =>
  renderHook((p: Props) => useRunRulesValve({ addLog, ...p }), {
    initialProps: props,
  });
/** The flood latch as a flood sets it, without the stop the event also sends. */
const floodStands = (v: {
  result: { current: { session: { setFloodAlarmActive(a: boolean): void } } };
}) => act(() => v.result.current.session.setFloodAlarmActive(true));

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

beforeEach(() => {
  log = [];
  setItem('lt_active_vehicle_id', 'v_1');
  setItem('lt_hub_key_v_1', 'k-test');
  setItem('lt_devices', JSON.stringify([{ id: 'hub_a1', type: 'network_device', hubRole: true }]));
  hub = scriptHub(shell, { ...closedValve });
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(T0);
});

afterEach(() => {
  vi.useRealTimers();
});

/**
 * The panel's own run (a 379 L target), seen with 30 s left; the hub's count moves to 12 s
 * without a new revision, and the run then closes by its timer (a new revision). Ends 100 ms
 * after the close was answered.
 */
async function runEndsByTimer(props: Props) {
  setValve({ watering: '1', remain_s: 30, vol_l: 5 });
  const view = mount({ target: 379, ...props });
  await advance(0);
  quietly({ remain_s: 12, vol_l: 6 });
  // The re-poll after the first answer is held one sample interval: it brings the 12 s.
  await advance(6_000);
  setValve({});
  await advance(100);
  return view;
}

describe('auto-restart', () => {
  it('restarts 5 s after a timer end, with the profile as changed during the wait', async () => {
    const view = await runEndsByTimer({ autoRestart: true });
    expect(messages()).toContain(RESTART_SCHEDULED_TEXT);
    view.rerender({
      target: 379,
      autoRestart: true,
      profile: { ...DEFAULT_NORMAL_RUN, hours: 2, volume: 50 },
    });
    await advance(4_700);
    expect(opens()).toEqual([]);
    await advance(400);
    expect(opens()).toEqual([
      { devId: 'D1', action: 'open', durationSecs: 7200, volumeCapL: 189, mode: 'normal' },
    ]);
    expect(count(RESTART_CANCELLED_TEXT)).toBe(0);
  });

  it.each([
    [
      'a stop',
      (v: Awaited<ReturnType<typeof runEndsByTimer>>) =>
        act(async () => void (await v.result.current.commands.executeStopCommand())),
      1,
    ],
    ['a flood', floodStands, 1],
    ['unmounting', (v: Awaited<ReturnType<typeof runEndsByTimer>>) => v.unmount(), 0],
  ])('%s during the wait cancels the restart', async (_name, during, cancelLines) => {
    const view = await runEndsByTimer({ autoRestart: true });
    await advance(2_000);
    await during(view);
    await advance(10_000);
    expect(opens()).toEqual([]);
    expect(count(RESTART_CANCELLED_TEXT)).toBe(cancelLines);
  });

  it('skips the restart after a manual stop with 12 s left', async () => {
    setValve({ watering: '1', remain_s: 12, vol_l: 5 });
    const view = mount({ autoRestart: true, target: 379 });
    await advance(0);
    await act(async () => void (await view.result.current.commands.executeStopCommand()));
    setValve({});
    await advance(3_000);
    expect(messages()).toContain(RESTART_SKIPPED_TEXT);
    await advance(10_000);
    expect(opens()).toEqual([]);
    expect(count(RESTART_SCHEDULED_TEXT)).toBe(0);
  });
});

describe('the software cut-off at a 100 L target', () => {
  it('stops once at the target, and not again while the stop is pending', async () => {
    setValve({ watering: '1', remain_s: 600, vol_l: 99.9 });
    const view = mount({ target: 100 });
    await advance(0);
    await advance(500);
    expect(closes()).toEqual([]);

    // The count reaches the target without a new revision: the next sample, not a minute on.
    quietly({ remain_s: 590, vol_l: 100.0 });
    await advance(5_600);
    expect(closes()).toHaveLength(1);
    const cut = messages().indexOf(CUT_OFF_TEXT);
    expect(log[cut]?.[0]).toBe('success');
    expect(messages()[cut + 1]).toBe('⚠️ Valve turned off due to limit reached.');
    expect(view.result.current.session.expectedState).toBe(false);
    expect(view.result.current.commands.isCommandLoading).toBe('stop');

    quietly({ remain_s: 585, vol_l: 100.6 });
    await advance(11_000);
    expect(closes()).toHaveLength(1);
    expect(count(CUT_OFF_TEXT)).toBe(1);
  });

  it('notes a valve that does not meter once per run, again after it reopens', async () => {
    setValve({ watering: '1', remain_s: 600, meters: '0' });
    mount({ target: 100 });
    await advance(1_500);
    expect(count(NOT_METERING_TEXT)).toBe(1);
    setValve({});
    await advance(500);
    setValve({ watering: '1', remain_s: 600, meters: '0' });
    await advance(1_500);
    expect(count(NOT_METERING_TEXT)).toBe(2);
    expect(closes()).toEqual([]);
  });

  it('says nothing about metering without a target', async () => {
    // A run this app started with no volume target, re-adopted from its stored cycle.
    setItem('lt_cycle_D1', JSON.stringify({ startedAt: T0, targetVolumeL: 0, durationMins: 30 }));
    setValve({ watering: '1', remain_s: 600, meters: '0' });
    mount();
    await advance(1_500);
    expect(count(NOT_METERING_TEXT)).toBe(0);
    expect(opens()).toEqual([]);
  });
});

describe('runs started elsewhere', () => {
  it('takes over an open run with no cap once, with the Normal Run', async () => {
    setValve({ watering: '1', remain_s: 3_000, vol_l: 2 });
    mount();
    await advance(3_000);
    expect(messages()).toContain(TAKE_OVER_TEXT);
    expect(opens()).toEqual([
      { devId: 'D1', action: 'open', durationSecs: 86_340, volumeCapL: 379, mode: 'normal' },
    ]);
  });

  it('tries once per run for a monitor-only user', async () => {
    setValve({ watering: '1', remain_s: 3_000 });
    mount({ canControl: false });
    await advance(5_000);
    expect(count(TAKE_OVER_TEXT)).toBe(1);
    expect(count(MONITOR_ONLY_TEXT)).toBe(1);
    expect(opens()).toEqual([]);
  });

  it.each([
    ['a run with a reported cap', { cap_l: 200 }, () => undefined],
    [
      'a run this panel started',
      {},
      (v: ReturnType<typeof mount>) =>
        act(() => v.result.current.commands.executeStartCommand(30, 0, true)),
    ],
    ['any run during a flood', {}, floodStands],
  ])('leaves alone %s', async (_name, record, before) => {
    setValve({});
    const view = mount();
    await advance(0);
    await before(view);
    const sent = opens().length;
    setValve({ watering: '1', remain_s: 1_800, ...record });
    await advance(5_000);
    expect(opens()).toHaveLength(sent);
    expect(count(TAKE_OVER_TEXT)).toBe(0);
  });
});

describe('a wash-down that goes on into Normal Run', () => {
  it('shows its own countdown, then resumes Normal Run once', async () => {
    setValve({ watering: '1', remain_s: 7_000 });
    const view = mount({ target: 99_999 });
    act(() => view.result.current.session.setWashDownTransition(T0 + 120_000));
    // The hub's count never moves its revision; the countdown is the session's, one sample old
    // at most.
    const shownLag = () =>
      view.result.current.polling.remainDuration - (120 - (Date.now() - T0) / 1000);
    for (const at of [10_000, 31_000, 100_000]) {
      await advance(T0 + at - Date.now());
      expect(shownLag()).toBeGreaterThanOrEqual(-1);
      expect(shownLag()).toBeLessThanOrEqual(6.5);
    }
    expect(opens()).toEqual([]);

    // The first answer after 120 s finds it ended.
    await advance(27_000);
    expect(messages()).toContain(WASH_DOWN_DONE_TEXT);
    expect(view.result.current.polling.washDownTransition).toBeNull();
    expect(opens()).toEqual([
      { devId: 'D1', action: 'open', durationSecs: 86_340, volumeCapL: 379, mode: 'normal' },
    ]);
    await advance(20_000);
    expect(opens()).toHaveLength(1);
    expect(count(WASH_DOWN_DONE_TEXT)).toBe(1);
  });
});
