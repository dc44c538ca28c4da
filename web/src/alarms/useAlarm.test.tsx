import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import { installFakeAudio } from '../test/fakeAudio';
import { answerNotifications, NOTIFY, notificationCalls } from '../test/fakeNotifications';
import { throwingStorage } from '../test/storage';
import { createAlarm, type AlarmLog } from './alarmCore';
import { useAlarm } from './useAlarm';

const shell = setupFakeShell();
const audio = installFakeAudio();

const TITLE = 'CRITICAL';
const BODY = 'Flood Sensor Triggered! Instantly closing the valve.';

let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  localStorage.clear();
  answerNotifications(shell, 'granted');
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function profile(keys: Record<string, string>): void {
  for (const [k, v] of Object.entries(keys)) localStorage.setItem(k, v);
}

function mount(log: AlarmLog = vi.fn()) {
  return renderHook(({ sink }) => useAlarm(sink), { initialProps: { sink: log } });
}

async function settle(): Promise<void> {
  await vi.waitFor(() => expect(shell.calls.length).toBeGreaterThan(0));
  await new Promise((resolve) => setTimeout(resolve, 0));
}

describe('triggerAlert', () => {
  it('logs the danger line, plays the sound and sends the notification', async () => {
    const log = vi.fn();
    const { result } = mount(log);
    result.current.triggerAlert(TITLE, BODY);
    expect(log).toHaveBeenCalledExactlyOnceWith('danger', `${TITLE}: ${BODY}`);
    expect(audio.played()).toHaveLength(1);
    expect(audio.played()[0]?.oscillatorType).toBe('sine');
    await settle();
    expect(shell.callsOf(NOTIFY)).toEqual([{ title: TITLE, body: BODY }]);
  });

  it('when informational logs info, plays nothing and still notifies', async () => {
    const log = vi.fn();
    const { result } = mount(log);
    result.current.triggerAlert('Valve', 'Normal Run finished.', true, { latch: true });
    expect(log).toHaveBeenCalledExactlyOnceWith('info', 'Valve: Normal Run finished.');
    expect(audio.contexts).toEqual([]);
    expect(result.current.activeAlarmSound).toBeNull();
    await settle();
    expect(shell.callsOf(NOTIFY)).toHaveLength(1);
  });

  it('with the sound off logs and notifies, but plays and latches nothing', async () => {
    profile({ lt_alarm_sound: 'off' });
    const log = vi.fn();
    const { result } = mount(log);
    act(() => result.current.triggerAlert(TITLE, BODY, false, { latch: true }));
    expect(log).toHaveBeenCalledExactlyOnceWith('danger', `${TITLE}: ${BODY}`);
    expect(audio.contexts).toEqual([]);
    expect(result.current.activeAlarmSound).toBeNull();
    await settle();
    expect(shell.callsOf(NOTIFY)).toHaveLength(1);
  });

  it('with notifications off makes no plug-in call', async () => {
    profile({ lt_notif_enabled: 'false' });
    const log = vi.fn();
    const { result } = mount(log);
    result.current.triggerAlert(TITLE, BODY);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(log).toHaveBeenCalledOnce();
    expect(audio.played()).toHaveLength(1);
    expect(notificationCalls(shell)).toEqual([]);
  });

  it('at volume 0 sounds nothing, writes one console error, and still logs and notifies', async () => {
    profile({ lt_alarm_vol: '0' });
    const log = vi.fn();
    const { result } = mount(log);
    result.current.triggerAlert(TITLE, BODY);
    expect(audio.played()).toEqual([]);
    expect(consoleError).toHaveBeenCalledOnce();
    expect(log).toHaveBeenCalledExactlyOnceWith('danger', `${TITLE}: ${BODY}`);
    await settle();
    expect(shell.callsOf(NOTIFY)).toHaveLength(1);
    expect(consoleError).toHaveBeenCalledOnce();
  });

  it('a volume of "abc" sounds at full volume', () => {
    profile({ lt_alarm_vol: 'abc', lt_alarm_sound: 'siren' });
    const { result } = mount();
    result.current.triggerAlert(TITLE, BODY);
    expect(audio.played()[0]?.gain[0]).toEqual({ method: 'set', value: 0.5, at: 0 });
  });

  it('a refused notification and a failing sink reach only the console', async () => {
    answerNotifications(shell, 'rejecting');
    const { result } = mount(() => {
      throw new Error('log full');
    });
    expect(() => result.current.triggerAlert(TITLE, BODY)).not.toThrow();
    await settle();
    await vi.waitFor(() => expect(consoleError).toHaveBeenCalledTimes(2));
    expect(audio.played()).toHaveLength(1);
  });

  it('uses the sink of the latest render', () => {
    const first = vi.fn();
    const second = vi.fn();
    const { result, rerender } = mount(first);
    rerender({ sink: second });
    result.current.triggerAlert(TITLE, BODY);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledOnce();
  });

  it('playSynthesizedAlarm plays the current sound, or the one given', () => {
    profile({ lt_alarm_sound: 'siren' });
    const { result } = mount();
    result.current.playSynthesizedAlarm();
    result.current.playSynthesizedAlarm('beep');
    result.current.playSynthesizedAlarm('off');
    expect(audio.played().map((c) => c.oscillatorType)).toEqual(['square', 'sine']);
  });
});

describe('repeat while latched', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    profile({ lt_alarm_sound: 'siren', lt_notif_enabled: 'false' });
  });

  const plays = () => audio.played().length;

  it('a latched siren with "5" plays at 0, 5 and 10 s until released', () => {
    profile({ lt_alarm_repeat: '5' });
    const { result } = mount();
    expect(result.current.alarmRepeatInterval).toBe(5);
    act(() => result.current.triggerAlert(TITLE, BODY, false, { latch: true }));
    expect(result.current.activeAlarmSound).toBe('siren');
    expect(plays()).toBe(1);
    act(() => vi.advanceTimersByTime(4999));
    expect(plays()).toBe(1);
    act(() => vi.advanceTimersByTime(1));
    expect(plays()).toBe(2);
    act(() => vi.advanceTimersByTime(5000));
    expect(plays()).toBe(3);
    expect(audio.played().every((c) => c.oscillatorType === 'square')).toBe(true);
    act(() => result.current.setActiveAlarmSound(null));
    expect(result.current.activeAlarmSound).toBeNull();
    act(() => vi.advanceTimersByTime(60_000));
    expect(plays()).toBe(3);
  });

  it.each(['once', '0', 'abc', '-5'])('with %j a latched sound plays once', (repeat) => {
    profile({ lt_alarm_repeat: repeat });
    const { result } = mount();
    expect(result.current.alarmRepeatInterval).toBe('once');
    act(() => result.current.triggerAlert(TITLE, BODY, false, { latch: true }));
    act(() => vi.advanceTimersByTime(120_000));
    expect(plays()).toBe(1);
    expect(result.current.activeAlarmSound).toBe('siren');
  });

  it('a settings_updated that changes "5" to "15" moves the next play to 15 s', () => {
    profile({ lt_alarm_repeat: '5' });
    const { result } = mount();
    act(() => result.current.triggerAlert(TITLE, BODY, false, { latch: true }));
    act(() => {
      localStorage.setItem('lt_alarm_repeat', '15');
      dispatchSettingsUpdated();
    });
    expect(result.current.alarmRepeatInterval).toBe(15);
    act(() => vi.advanceTimersByTime(14_999));
    expect(plays()).toBe(1);
    act(() => vi.advanceTimersByTime(1));
    expect(plays()).toBe(2);
    // Back to once: the timer stops, the latch stays.
    act(() => {
      localStorage.setItem('lt_alarm_repeat', 'once');
      dispatchSettingsUpdated();
    });
    act(() => vi.advanceTimersByTime(60_000));
    expect(plays()).toBe(2);
    expect(result.current.activeAlarmSound).toBe('siren');
  });

  it('a settings_updated that leaves the repeat alone keeps the schedule', () => {
    profile({ lt_alarm_repeat: '5' });
    const { result } = mount();
    act(() => result.current.triggerAlert(TITLE, BODY, false, { latch: true }));
    act(() => vi.advanceTimersByTime(4000));
    act(() => dispatchSettingsUpdated());
    act(() => vi.advanceTimersByTime(1000));
    expect(plays()).toBe(2);
  });

  it('repeats at the volume of the moment', () => {
    profile({ lt_alarm_repeat: '5' });
    const { result } = mount();
    act(() => result.current.triggerAlert(TITLE, BODY, false, { latch: true }));
    act(() => {
      localStorage.setItem('lt_alarm_vol', '0.2');
      dispatchSettingsUpdated();
    });
    act(() => vi.advanceTimersByTime(5000));
    expect(audio.played().map((c) => c.gain[0]?.value)).toEqual([0.5, 0.1]);
  });

  it('unmounting releases the latch and stops the timer', () => {
    profile({ lt_alarm_repeat: '5' });
    const { result, unmount } = mount();
    act(() => result.current.triggerAlert(TITLE, BODY, false, { latch: true }));
    unmount();
    act(() => vi.advanceTimersByTime(60_000));
    expect(plays()).toBe(1);
    // And it no longer follows the settings.
    localStorage.setItem('lt_alarm_repeat', '1');
    dispatchSettingsUpdated();
    act(() => vi.advanceTimersByTime(10_000));
    expect(plays()).toBe(1);
  });

  it('latching the same sound again keeps one timer', () => {
    profile({ lt_alarm_repeat: '5' });
    const { result } = mount();
    act(() => result.current.triggerAlert(TITLE, BODY, false, { latch: true }));
    act(() => vi.advanceTimersByTime(2000));
    act(() => result.current.triggerAlert(TITLE, BODY, false, { latch: true }));
    // The first latch's timer runs on: no restart at 2 s, no second timer.
    act(() => vi.advanceTimersByTime(3000));
    expect(plays()).toBe(3);
    act(() => vi.advanceTimersByTime(2500));
    expect(plays()).toBe(3);
    act(() => vi.advanceTimersByTime(2500));
    expect(plays()).toBe(4);
  });
});

describe('createAlarm', () => {
  it('works without React and with an unreadable profile, on the fallbacks', () => {
    const log = vi.fn();
    const alarm = createAlarm(log, { storage: throwingStorage });
    alarm.triggerAlert(TITLE, BODY, false, { latch: true });
    expect(audio.played().map((c) => c.oscillatorType)).toEqual(['sine']);
    expect(alarm.getState()).toEqual({ activeAlarmSound: 'beep', alarmRepeatInterval: 'once' });
    alarm.dispose();
    expect(alarm.getState().activeAlarmSound).toBeNull();
  });

  it('tells subscribers about each change, once', () => {
    const alarm = createAlarm(vi.fn());
    const listener = vi.fn();
    const off = alarm.subscribe(listener);
    alarm.setActiveAlarmSound('siren');
    alarm.setActiveAlarmSound('siren');
    alarm.refreshSettings();
    expect(listener).toHaveBeenCalledOnce();
    off();
    alarm.setActiveAlarmSound(null);
    expect(listener).toHaveBeenCalledOnce();
  });
});
