// The valve's alarm side through the real alarm hook, watch-alarm registry, presence mode,
// alert flags and command hook: the flood shut-off on the gateway road and without a road,
// the notice and its acknowledgement, the start guard, offline episodes on a fake clock, low
// battery, opened and closed, and the two state readers. The hub road is in the cloud suite.
import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setPresenceMode } from '../alarms/presence';
import {
  clearWatchAlarms,
  listWatchAlarms,
  muteWatchAlarm,
  WATCH_ALARM_CHANGED_EVENT,
  type WatchAlarm,
} from '../alarms/watchAlarms';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { installFakeAudio } from '../test/fakeAudio';
import { answerNotifications, NOTIFY } from '../test/fakeNotifications';
import { FLOOD_NOTICE_SENTENCE } from './FloodNotice';
import { mountValveSide, type MountedSide } from './testing/valveSide';
import { NO_ROUTE_TEXT } from './session/types';
import {
  getValveAlarm,
  IDLE_EPISODE,
  OFFLINE_BANNER_TEXT,
  OFFLINE_ONSET_TEXT,
  stepOfflineEpisode,
  valveStatusLevel,
  type OfflineEpisode,
} from './valveAlerts';

const { shell } = setupProfile();
const audio = installFakeAudio();

const T0 = Date.UTC(2025, 5, 1, 12, 0, 0);
const FLOOD_LINE = 'log:danger:CRITICAL: Flood Sensor Triggered! Instantly closing the valve.';
const LIMIT_LINE = 'log:warning:⚠️ Valve turned off due to limit reached.';
const SIREN_RAMP = [
  { method: 'set', value: 400, at: 0 },
  { method: 'linear', value: 800, at: 0.5 },
  { method: 'linear', value: 400, at: 1 },
  { method: 'linear', value: 800, at: 1.5 },
  { method: 'linear', value: 400, at: 2 },
];

let sides: MountedSide[];

function mount(deviceId = 'D1', live: Parameters<typeof mountValveSide>[1] = {}): MountedSide {
  const side = mountValveSide(deviceId, live);
  sides.push(side);
  return side;
}

function alertFlags(categories: string[]): void {
  setItem('lt_data_owner_uid', 'u_owner');
  setItem(
    'sh_notify_endpoints',
    JSON.stringify([{ channel: 'push', address: 'u_owner', categories }]),
  );
}

const flush = () =>
  act(async () => {
    for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
  });

async function listening(): Promise<void> {
  await vi.waitFor(() => expect(shell.listenerCount('flood-alarm')).toBe(sides.length));
}

async function flood(): Promise<void> {
  await listening();
  await act(async () => shell.emit('flood-alarm', null));
  await flush();
}

const notifications = () => shell.callsOf(NOTIFY);
const alerts = (side: MountedSide) => side.timeline.filter((t) => t.startsWith('log:'));

beforeEach(() => {
  sides = [];
  clearWatchAlarms();
  setItem('lt_alarm_sound', 'siren');
  setItem('lt_alarm_repeat', 'once');
  setItem('lt_notif_enabled', 'true');
  answerNotifications(shell, 'granted');
  shell.answer('raw_linktap_post', '{"ret":0}');
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  vi.setSystemTime(T0);
});

afterEach(() => {
  for (const side of sides) side.unmount();
  for (const stop of stopRecording) stop();
  stopRecording = [];
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the flood shut-off', () => {
  it('on the gateway road: flag, siren, latched alert, then the close as cmd 7', async () => {
    setItem('lt_gateway_ip', '127.0.0.9');
    setItem('lt_gateway_id', 'GW1');
    const side = mount('7E3F1A2B004B1200');
    await flood();

    expect(side.timeline).toEqual([
      'play:siren:true',
      FLOOD_LINE,
      LIMIT_LINE,
      'log:success:Local API Stop command received by Gateway.',
    ]);
    expect(audio.played()[0]).toMatchObject({ oscillatorType: 'square', frequency: SIREN_RAMP });
    expect(shell.callsOf('raw_linktap_post')).toEqual([
      { ip: '127.0.0.9', payload: '{"cmd":7,"gw_id":"GW1","dev_id":"7E3F1A2B004B1200"}' },
    ]);
    expect(side.current.alarm.activeAlarmSound).toBe('siren');
    expect(side.current.alerts.isFloodAlarmActive).toBe(true);
    expect(side.current.alerts.floodStopError).toBeNull();
    expect(screen.getByRole('alertdialog')).toHaveTextContent(FLOOD_NOTICE_SENTENCE);
    expect(screen.getByText('Flood Detected!')).toBeInTheDocument();
    expect(screen.getByText('🌊 🚨 🌊')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(notifications()).toEqual([
      { title: 'CRITICAL', body: 'Flood Sensor Triggered! Instantly closing the valve.' },
    ]);
  });

  it('without any road still sounds and alerts, shows why the close failed, and a later good close clears it', async () => {
    const side = mount();
    await flood();

    expect(side.timeline).toEqual([
      'play:siren:true',
      FLOOD_LINE,
      LIMIT_LINE,
      `log:danger:API Stop command failed: ${NO_ROUTE_TEXT}`,
    ]);
    expect(audio.played()[0]?.oscillatorType).toBe('square');
    expect(notifications()).toHaveLength(1);
    const notice = screen.getByRole('alertdialog');
    expect(notice).toHaveTextContent(FLOOD_NOTICE_SENTENCE);
    // Under the sentence, and until acknowledged or a later close succeeds.
    const reason = screen.getByRole('alert');
    expect(reason).toHaveTextContent(NO_ROUTE_TEXT);
    expect(screen.getByText(FLOOD_NOTICE_SENTENCE).compareDocumentPosition(reason)).toBe(
      Node.DOCUMENT_POSITION_FOLLOWING,
    );
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(screen.getByRole('alert')).toHaveTextContent(NO_ROUTE_TEXT);

    setItem('lt_gateway_ip', '127.0.0.9');
    side.rerender({});
    await act(async () => shell.emit('flood-alarm', null));
    await flush();
    expect(shell.callsOf('raw_linktap_post')).toHaveLength(1);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('alertdialog')).toBeInTheDocument();
  });

  it('a repeated event repeats the whole sequence', async () => {
    setItem('lt_gateway_ip', '127.0.0.9');
    const side = mount();
    await flood();
    await act(async () => shell.emit('flood-alarm', null));
    await flush();
    expect(side.timeline.filter((t) => t === FLOOD_LINE)).toHaveLength(2);
    expect(side.timeline.filter((t) => t.startsWith('play:siren'))).toHaveLength(2);
    expect(shell.callsOf('raw_linktap_post')).toHaveLength(2);
  });

  it('two panels close their own valves on one event', async () => {
    setItem('lt_gateway_ip', '127.0.0.9');
    setItem('lt_gateway_id', 'GW1');
    mount('D1');
    mount('D2');
    await flood();
    const devices = shell
      .callsOf('raw_linktap_post')
      .map((a) => (JSON.parse(String(a.payload)) as { dev_id: string }).dev_id);
    expect(devices.sort()).toEqual(['D1', 'D2']);
  });

  it('"Acknowledge & Silence Alarm" clears the flag and the latch; a repeating siren stops', async () => {
    setItem('lt_gateway_ip', '127.0.0.9');
    setItem('lt_alarm_repeat', '5');
    const side = mount();
    await flood();
    const played = audio.played().length;
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(audio.played()).toHaveLength(played + 1);

    fireEvent.click(screen.getByRole('button', { name: 'Acknowledge & Silence Alarm' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(side.current.alerts.isFloodAlarmActive).toBe(false);
    expect(side.current.alarm.activeAlarmSound).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(audio.played()).toHaveLength(played + 1);
  });

  it('floodBlocksStart holds back starts scheduled before the last flood', async () => {
    setItem('lt_gateway_ip', '127.0.0.9');
    const side = mount();
    const blocks = () => side.current.alerts.floodBlocksStart;
    expect(blocks()(0)).toBe(false);
    expect(blocks()(T0 - 1)).toBe(false);

    await listening();
    vi.setSystemTime(T0 + 10_000);
    await act(async () => shell.emit('flood-alarm', null));
    await flush();
    const guard = blocks();
    // Standing flood: every start waits, whenever it was planned.
    expect([guard(T0), guard(T0 + 10_000), guard(T0 + 99_000)]).toEqual([true, true, true]);

    vi.setSystemTime(T0 + 20_000);
    fireEvent.click(screen.getByRole('button', { name: 'Acknowledge & Silence Alarm' }));
    // The guard a timer took before the acknowledgement reads the state now.
    expect([guard(T0 + 9_999), guard(T0 + 10_000), guard(T0 + 10_001)]).toEqual([
      true,
      true,
      false,
    ]);
    expect(blocks()).toBe(guard);
  });

  it('after unmount an event reaches nothing', async () => {
    setItem('lt_gateway_ip', '127.0.0.9');
    const side = mount();
    await listening();
    side.unmount();
    sides = [];
    await flush();
    expect(shell.listenerCount('flood-alarm')).toBe(0);
    shell.emit('flood-alarm', null);
    await flush();
    expect(side.timeline).toEqual([]);
    expect(shell.callsOf('raw_linktap_post')).toEqual([]);
  });

  it('a listener that cannot be set up only reaches the console', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    // The shell refuses the subscription.
    vi.spyOn(shell as unknown as { listen: () => Promise<never> }, 'listen').mockRejectedValue(
      'no events',
    );
    const side = mount();
    await flush();
    expect(consoleError).toHaveBeenCalledWith('Could not listen for flood alarms:', 'no events');
    expect(side.current.alerts.isFloodAlarmActive).toBe(false);
  });
});

// A fake-clock run: the link goes down at mount (T0) and comes back `backAt` ms later; every
// change of the `offline` watch alarm is recorded with its time.
interface Change {
  at: number;
  alarm: Omit<WatchAlarm, 'kind'> | null;
}

let stopRecording: (() => void)[] = [];

function recordWatchChanges(): Change[] {
  const changes: Change[] = [];
  const onChange = () => {
    const alarm = listWatchAlarms().find((a) => a.kind === 'offline');
    let entry: Change['alarm'] = null;
    if (alarm) {
      entry = { message: alarm.message, since: alarm.since - T0 };
      if (alarm.episodeId !== undefined) entry.episodeId = alarm.episodeId;
    }
    changes.push({ at: Date.now() - T0, alarm: entry });
  };
  window.addEventListener(WATCH_ALARM_CHANGED_EVENT, onChange);
  stopRecording.push(() => window.removeEventListener(WATCH_ALARM_CHANGED_EVENT, onChange));
  return changes;
}

/** Advances the fake clock to `at` ms after T0, firing every check due on the way. */
const advanceTo = (at: number) => act(() => vi.advanceTimersByTimeAsync(T0 + at - Date.now()));

async function outage(side: MountedSide, backAt: number, until: number): Promise<void> {
  // Just before the check at `backAt`, so that check sees the link back.
  await advanceTo(backAt - 1);
  side.rerender({ isRfLinked: true });
  await advanceTo(until);
}

const banner = (at: number): Change => ({
  at,
  alarm: { message: OFFLINE_BANNER_TEXT, since: 15_000 },
});
const onset: Change = {
  at: 120_000,
  alarm: { message: OFFLINE_ONSET_TEXT, since: 15_000, episodeId: T0 },
};
const OFFLINE_LINE = `log:danger:Device Offline: ${OFFLINE_ONSET_TEXT}`;
const ONLINE_LINE = 'log:info:Device Online: The LinkTap gateway is back online.';

describe('offline episodes, checked every 15 s', () => {
  it.each([
    { lost: '14 s', backAt: 14_000, until: 60_000, changes: [], lines: [] },
    {
      lost: '30 s',
      backAt: 30_000,
      until: 60_000,
      changes: [banner(15_000), { at: 30_000, alarm: null }],
      lines: [],
    },
    {
      lost: '3 min, back 45 s',
      backAt: 180_000,
      until: 225_000,
      changes: [banner(15_000), onset],
      lines: [OFFLINE_LINE],
    },
    {
      lost: '3 min, back 60 s',
      backAt: 180_000,
      until: 240_000,
      changes: [banner(15_000), onset, { at: 240_000, alarm: null }],
      lines: [OFFLINE_LINE, ONLINE_LINE],
    },
  ])('link lost for $lost', async ({ backAt, until, changes, lines }) => {
    const seen = recordWatchChanges();
    const side = mount('D1', { isRfLinked: false });
    await outage(side, backAt, until);
    await flush();
    expect(seen).toEqual(changes);
    expect(alerts(side)).toEqual(lines);
    // Only the onset sounds; the recovery is quiet but notified too.
    expect(audio.played()).toHaveLength(lines.includes(OFFLINE_LINE) ? 1 : 0);
    expect(notifications().map((n) => n.title)).toEqual(
      lines.map((l) => (l === OFFLINE_LINE ? 'Device Offline' : 'Device Online')),
    );
    if (until === 225_000) expect(listWatchAlarms()).toHaveLength(1);
  });

  it('a banner muted at 30 s, before any episode, makes the onset quiet', async () => {
    const side = mount('D1', { isRfLinked: false });
    await advanceTo(30_000);
    muteWatchAlarm('offline', Date.now());
    await advanceTo(120_000);
    await flush();
    expect(alerts(side)).toEqual([`log:info:Device Offline: ${OFFLINE_ONSET_TEXT}`]);
    expect(notifications()).toEqual([{ title: 'Device Offline', body: OFFLINE_ONSET_TEXT }]);
    expect(audio.contexts).toEqual([]);
  });

  it('offline alerts switched off at 30 s clear the banner at the next check, and nothing follows', async () => {
    const seen = recordWatchChanges();
    const side = mount('D1', { isRfLinked: false });
    await advanceTo(30_000);
    setItem('lt_alert_offline', 'false');
    await advanceTo(150_000);
    expect(seen).toEqual([banner(15_000), { at: 45_000, alarm: null }]);
    expect(alerts(side)).toEqual([]);
  });

  it('unmounting with the banner up clears it', async () => {
    const side = mount('D1', { isRfLinked: false });
    await advanceTo(30_000);
    expect(listWatchAlarms()).toHaveLength(1);
    side.unmount();
    sides = [];
    expect(listWatchAlarms()).toEqual([]);
  });
});

describe('stepOfflineEpisode', () => {
  const ep = (downSince: number | null, upSince: number | null, episodeId: number | null) => ({
    downSince,
    upSince,
    episodeId,
  });
  it.each<[string, OfflineEpisode, boolean, number, OfflineEpisode, string | null]>([
    ['idle and linked stays idle', IDLE_EPISODE, true, 5, IDLE_EPISODE, null],
    ['goes down', IDLE_EPISODE, false, 100, ep(100, null, null), null],
    [
      'down just short of the onset',
      ep(100, null, null),
      false,
      120_099,
      ep(100, null, null),
      null,
    ],
    ['onset at 120 s', ep(100, null, null), false, 120_100, ep(100, null, 100), 'onset'],
    ['back before the onset: idle', ep(100, null, null), true, 60_000, IDLE_EPISODE, null],
    ['back in an episode', ep(100, null, 100), true, 200_000, ep(null, 200_000, 100), null],
    [
      'recovering, 59.999 s up',
      ep(null, 200_000, 100),
      true,
      259_999,
      ep(null, 200_000, 100),
      null,
    ],
    ['recovered at 60 s up', ep(null, 200_000, 100), true, 260_000, IDLE_EPISODE, 'recovery'],
    [
      'down again while recovering',
      ep(null, 200_000, 100),
      false,
      230_000,
      ep(230_000, null, 100),
      null,
    ],
    [
      'an episode opens only once',
      ep(230_000, null, 100),
      false,
      999_999,
      ep(230_000, null, 100),
      null,
    ],
  ])('%s', (_name, state, linked, now, next, event) => {
    expect(stepOfflineEpisode(state, linked, now)).toEqual({ state: next, event });
  });
});

describe('low battery', () => {
  it.each([
    { flag: true, readings: [25, 18, 19, 22, 15], texts: ['18', '15'] },
    { flag: false, readings: [25, 18, 19, 22, 15], texts: [] },
    { flag: true, readings: [25, 0, 22], texts: [] },
  ])('flag $flag, readings $readings', ({ flag, readings, texts }) => {
    alertFlags(flag ? ['battery'] : ['water']);
    const side = mount('D1', { battery: 95 });
    for (const battery of readings) side.rerender({ battery });
    expect(alerts(side)).toEqual(
      texts.map((n) => `log:info:Low Battery: Gateway battery is low (${n}%).`),
    );
    expect(audio.contexts).toEqual([]);
  });
});

describe('valve opened and closed', () => {
  it('with the watering flag: the first poll is remembered, then each change is told', () => {
    alertFlags(['water']);
    const side = mount();
    // Before any poll, nothing is known.
    side.rerender({ isWatering: true });
    side.rerender({ isWatering: true, lastUpdated: T0 });
    expect(alerts(side)).toEqual([]);
    side.rerender({ isWatering: false, lastUpdated: T0 + 1 });
    side.rerender({ isWatering: true, lastUpdated: T0 + 2 });
    expect(audio.contexts).toEqual([]);
    setPresenceMode('unattended');
    side.rerender({ isWatering: false, lastUpdated: T0 + 3 });
    side.rerender({ isWatering: true, lastUpdated: T0 + 4 });
    expect(alerts(side)).toEqual([
      'log:info:Water Valve Closed: Water flow has stopped.',
      'log:info:Water Valve Opened: Water flow has started.',
      'log:info:Water Valve Closed: Water flow has stopped.',
      'log:danger:Water Valve Opened: Water flow has started — and the vehicle is marked unattended.',
    ]);
    expect(audio.played()).toHaveLength(1);
  });

  it('without the flag says nothing', () => {
    alertFlags(['battery']);
    const side = mount();
    side.rerender({ isWatering: false, lastUpdated: T0 });
    side.rerender({ isWatering: true, lastUpdated: T0 + 1 });
    side.rerender({ isWatering: false, lastUpdated: T0 + 2 });
    expect(alerts(side)).toEqual([]);
  });
});

describe('server-observed state readers', () => {
  it.each([
    [{ alarm: 'noError' }, null, 'ok'],
    [{ alarm: 'leak' }, 'leak', 'crit'],
    [{ alarm: 'leak', isWatering: true }, 'leak', 'crit'],
    [{ isWatering: true }, null, 'warn'],
    [null, null, 'none'],
    [{ alarm: '' }, null, 'ok'],
  ])('%j', (state, alarm, level) => {
    expect(getValveAlarm(state)).toBe(alarm);
    expect(valveStatusLevel(state)).toBe(level);
  });
});
