import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeAudio } from '../test/fakeAudio';
import { playSynthesizedAlarm } from './alarmSound';

const audio = installFakeAudio();
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const set = (value: number, at: number) => ({ method: 'set', value, at });
const linear = (value: number, at: number) => ({ method: 'linear', value, at });
const exponential = (value: number, at: number) => ({ method: 'exponential', value, at });

describe('playSynthesizedAlarm', () => {
  it.each([
    {
      sound: 'siren' as const,
      wave: 'square',
      frequency: [set(400, 0), linear(800, 0.5), linear(400, 1), linear(800, 1.5), linear(400, 2)],
      gain: [set(0.25, 0), exponential(0.005, 2)],
      seconds: 2,
    },
    {
      sound: 'beep' as const,
      wave: 'sine',
      frequency: [set(1000, 0)],
      gain: [
        set(0.5, 0),
        set(0, 0.1),
        set(0.5, 0.2),
        set(0, 0.3),
        set(0.5, 0.4),
        exponential(0.005, 0.5),
      ],
      seconds: 0.5,
    },
  ])('plays the $sound envelope at volume 0.5 on a fresh context', (c) => {
    playSynthesizedAlarm(c.sound, 0.5);
    playSynthesizedAlarm(c.sound, 0.5);
    expect(audio.contexts).toHaveLength(2);
    const [ctx] = audio.contexts;
    expect(ctx).toMatchObject({
      oscillatorType: c.wave,
      frequency: c.frequency,
      gain: c.gain,
      started: 0,
      stopped: c.seconds,
      closed: false,
    });
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('closes each context once its sound has ended', async () => {
    playSynthesizedAlarm('siren', 1);
    playSynthesizedAlarm('beep', 1);
    await vi.advanceTimersByTimeAsync(499);
    expect(audio.contexts.map((c) => c.closed)).toEqual([false, false]);
    await vi.advanceTimersByTimeAsync(1);
    expect(audio.contexts.map((c) => c.closed)).toEqual([false, true]);
    await vi.advanceTimersByTimeAsync(1500);
    expect(audio.contexts.map((c) => c.closed)).toEqual([true, true]);
    // The grace timer finds them closed and closes nothing twice.
    await vi.advanceTimersByTimeAsync(5000);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('resumes a context that starts suspended, so an alarm without a gesture sounds', async () => {
    audio.initialState = 'suspended';
    playSynthesizedAlarm('beep', 1);
    await vi.advanceTimersByTimeAsync(0);
    expect(audio.contexts[0]?.state).toBe('running');
    await vi.advanceTimersByTimeAsync(500);
    expect(audio.contexts[0]?.closed).toBe(true);
  });

  it('closes a context that stays suspended shortly after its sound would have ended', async () => {
    audio.initialState = 'suspended';
    audio.refuseResume = true;
    playSynthesizedAlarm('beep', 1);
    await vi.advanceTimersByTimeAsync(1499);
    expect(audio.contexts[0]).toMatchObject({ state: 'suspended', closed: false });
    await vi.advanceTimersByTimeAsync(1);
    expect(audio.contexts[0]?.closed).toBe(true);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('at volume 0 plays nothing, closes its context and writes one console error', () => {
    playSynthesizedAlarm('beep', 0);
    playSynthesizedAlarm('siren', 0);
    expect(audio.played()).toEqual([]);
    expect(audio.contexts.every((c) => c.closed)).toBe(true);
    expect(consoleError).toHaveBeenCalledTimes(2);
    expect(String(consoleError.mock.calls[0]?.[1])).toContain('RangeError');
  });

  it.each([
    ['without audio', () => (audio.variant = 'no-audio')],
    ['without the Web Audio API', () => Reflect.deleteProperty(window, 'AudioContext')],
  ])('%s writes one console error and throws nothing', (_name, arrange) => {
    arrange();
    expect(() => playSynthesizedAlarm('siren', 1)).not.toThrow();
    expect(audio.played()).toEqual([]);
    expect(consoleError).toHaveBeenCalledTimes(1);
  });

  it('refuses a volume that is not a number without sounding', () => {
    playSynthesizedAlarm('siren', Number.NaN);
    expect(audio.played()).toEqual([]);
    expect(String(consoleError.mock.calls[0]?.[1])).toContain('TypeError');
  });

  it('plays nothing for off and creates no context', () => {
    playSynthesizedAlarm('off', 1);
    expect(audio.contexts).toEqual([]);
    expect(consoleError).not.toHaveBeenCalled();
  });
});
