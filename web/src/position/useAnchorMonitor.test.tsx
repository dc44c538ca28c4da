// The anchor monitor through the real alarm hook, watch-alarm registry, event log and the fake
// shell's notification plug-in, on a fake clock.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readDeviceLog } from '../alarms/eventLog';
import { clearWatchAlarms, listWatchAlarms, muteWatchAlarm } from '../alarms/watchAlarms';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import { installFakeAudio } from '../test/fakeAudio';
import { answerNotifications, NOTIFY } from '../test/fakeNotifications';
import { ANCHOR_WATCH_KEY, armAnchorWatch, disarmAnchorWatch } from './anchorWatch';
import {
  DISABLED_SOURCE,
  fixAt,
  NMEA_SOURCE,
  P0,
  seedDevices,
  ROUTER,
} from './testing/watchFixtures';
import {
  ANCHOR_FEED_LOST_TEXT,
  ANCHOR_FEED_LOST_TITLE,
  BACKGROUND_WARNING,
  useAnchorMonitor,
} from './useAnchorMonitor';

const { shell } = setupProfile();
const audio = installFakeAudio();

const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);
const DRAG_52 = 'Vessel is 52 m from the anchor point — outside the 50 m swing radius.';
const WARN_40 = 'Vessel is 40 m out — past the 30 m warning ring (alarm at 50 m).';

const flush = () =>
  act(async () => {
    for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
  });
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
/** The next fix, a second after the last, `m` metres from the anchor point. */
const fix = (m: number, acc?: number) =>
  act(() => {
    vi.setSystemTime(Date.now() + 1000);
    fixAt(m, acc);
  });
const arm = (fields: { radiusM: number; warnRadiusM?: number }) =>
  act(() => {
    armAnchorWatch({ ...P0, armedTs: Date.now(), src: 'nmea', ...fields });
  });
const mount = () => renderHook(() => useAnchorMonitor());
const sounds = () => audio.played().map((c) => (c.oscillatorType === 'square' ? 'siren' : 'beep'));
const notified = () => shell.callsOf(NOTIFY);
const log = (id = NMEA_SOURCE.id) =>
  (readDeviceLog(id) as { type: string; message: string }[]).map((e) => `${e.type} ${e.message}`);

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  vi.setSystemTime(T0);
  clearWatchAlarms();
  answerNotifications(shell, 'granted');
  // A latched sound repeats every 5 s, so the latch shows in what plays.
  setItem('lt_alarm_repeat', '5');
  // The disabled source comes first: the log must skip it.
  seedDevices(DISABLED_SOURCE, NMEA_SOURCE);
  fixAt(0, 5);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the alarm ring', () => {
  it('drags on the second fix outside: registry, siren then the alert sound, one notification, the danger line, the siren latched', async () => {
    const { unmount } = mount();
    await arm({ radiusM: 50 });
    await fix(58, 10);
    expect(listWatchAlarms()).toEqual([]);
    await fix(52);
    await flush();

    expect(listWatchAlarms()).toMatchObject([{ kind: 'anchor', message: DRAG_52 }]);
    expect(sounds()).toEqual(['siren', 'beep']);
    expect(notified()).toEqual([{ title: 'ANCHOR DRAGGING', body: DRAG_52 }]);
    expect(log()[0]).toBe(`danger ANCHOR DRAGGING: ${DRAG_52}`);
    expect(log(DISABLED_SOURCE.id)).toEqual([]);
    await wait(5000);
    expect(sounds()).toEqual(['siren', 'beep', 'siren']);

    // Holding again: cleared and the latch released.
    await fix(45, 3);
    expect(listWatchAlarms()).toEqual([]);
    await wait(20_000);
    expect(sounds()).toEqual(['siren', 'beep', 'siren']);
    expect(notified()).toHaveLength(1);
    unmount();
  });

  it('muted beforehand: the registry entry and the silenced line only', async () => {
    mount();
    await arm({ radiusM: 50 });
    muteWatchAlarm('anchor', Date.now());
    await fix(80, 5);
    await flush();
    expect(listWatchAlarms()).toMatchObject([{ kind: 'anchor' }]);
    expect(sounds()).toEqual([]);
    expect(notified()).toEqual([]);
    expect(log()[0]).toBe(
      'danger ANCHOR DRAGGING (silenced): Vessel is 80 m from the anchor point — outside the 50 m swing radius.',
    );
  });

  it('a mute through the registry releases the latch at once', async () => {
    mount();
    await arm({ radiusM: 50 });
    await fix(80, 5);
    expect(sounds()).toEqual(['siren', 'beep']);
    await act(() => muteWatchAlarm('anchor', Date.now()));
    await wait(20_000);
    expect(sounds()).toEqual(['siren', 'beep']);
    expect(listWatchAlarms()).toMatchObject([{ kind: 'anchor' }]);
  });

  it('disarming clears both alarms, releases the latch and starts over', async () => {
    mount();
    await arm({ radiusM: 50, warnRadiusM: 30 });
    await fix(40, 5);
    await fix(90, 5);
    expect(listWatchAlarms().map((a) => a.kind)).toEqual(['anchor']);
    await act(() => disarmAnchorWatch());
    expect(listWatchAlarms()).toEqual([]);
    const before = sounds().length;
    await wait(20_000);
    expect(sounds()).toHaveLength(before);

    // Armed again from the same point: a fresh state, so the next drag alarms anew.
    await arm({ radiusM: 50 });
    await fix(90, 5);
    expect(listWatchAlarms()).toMatchObject([{ kind: 'anchor' }]);
    expect(sounds().slice(before)).toEqual(['siren', 'beep']);
  });
});

describe('the warning ring', () => {
  it('past it: anchor-warn, one beep and the warning line; the drag then clears it', async () => {
    mount();
    await arm({ radiusM: 50, warnRadiusM: 30 });
    await fix(40, 5);
    await flush();
    expect(listWatchAlarms()).toMatchObject([{ kind: 'anchor-warn', message: WARN_40 }]);
    expect(sounds()).toEqual(['beep']);
    expect(log()[0]).toBe(`warning ANCHOR WARNING: ${WARN_40}`);
    expect(notified()).toEqual([]);
    // Not latched.
    await wait(20_000);
    expect(sounds()).toEqual(['beep']);

    await fix(70, 5);
    expect(listWatchAlarms().map((a) => a.kind)).toEqual(['anchor']);

    // Back between the rings: the warning is raised again.
    await fix(40, 5);
    await fix(41, 5);
    expect(listWatchAlarms().map((a) => a.kind)).toEqual(['anchor-warn']);
    await fix(10, 5);
    expect(listWatchAlarms()).toEqual([]);
  });
});

describe('arming and feed loss', () => {
  it('warns about the background once per arming seen while mounted, also one by sync', async () => {
    const { unmount } = mount();
    await arm({ radiusM: 50 });
    await act(() => dispatchSettingsUpdated());
    const warnings = () => log().filter((l) => l === `warning ${BACKGROUND_WARNING}`);
    expect(warnings()).toHaveLength(1);
    await act(() => disarmAnchorWatch());
    await act(() => {
      setItem(ANCHOR_WATCH_KEY, JSON.stringify({ ...P0, radiusM: 40, armedTs: Date.now() }));
      dispatchSettingsUpdated({ syncingCloud: true });
    });
    expect(warnings()).toHaveLength(2);
    unmount();

    // The app starting with a watch armed is no arming.
    mount();
    await act(() => dispatchSettingsUpdated());
    expect(warnings()).toHaveLength(2);
  });

  it('alerts once when no new fix came for over 5 minutes, not again on re-reads, and again after a fix and a second loss', async () => {
    mount();
    await arm({ radiusM: 50 });
    const lost = () => notified().filter((n) => n.title === ANCHOR_FEED_LOST_TITLE);
    await wait(300_000);
    await flush();
    expect(lost()).toEqual([]);
    await wait(60_000);
    await flush();
    expect(lost()).toEqual([{ title: ANCHOR_FEED_LOST_TITLE, body: ANCHOR_FEED_LOST_TEXT }]);
    expect(log()[0]).toBe(`danger ${ANCHOR_FEED_LOST_TITLE}: ${ANCHOR_FEED_LOST_TEXT}`);

    // Unrelated settings re-read the same stale position: no new fix, no new alert.
    for (let i = 0; i < 18; i++) {
      await wait(10_000);
      await act(() => dispatchSettingsUpdated());
    }
    await flush();
    expect(lost()).toHaveLength(1);

    await fix(3, 5);
    await wait(360_000);
    await flush();
    expect(lost()).toHaveLength(2);
  });
});

it('a vehicle positioned by its router logs to the router', async () => {
  seedDevices(ROUTER);
  mount();
  await arm({ radiusM: 50 });
  await act(() => {
    vi.setSystemTime(Date.now() + 1000);
    fixAt(90, 5, 'glinet');
  });
  expect(log(ROUTER.id)[0]).toBe(
    'danger ANCHOR DRAGGING: Vessel is 90 m from the anchor point — outside the 50 m swing radius.',
  );
});
