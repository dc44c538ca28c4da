import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { keepSubscribed } from './useCloudConfig';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A subscription whose attempts fail or answer as the test says; records when each opened. */
function scripted() {
  const opened: number[] = [];
  const closed: number[] = [];
  let answer: () => void = () => undefined;
  let fail: (e: unknown) => void = () => undefined;
  const open = (answered: () => void, failed: (e: unknown) => void) => {
    const n = opened.push(Date.now());
    answer = answered;
    fail = failed;
    return () => closed.push(n);
  };
  return { open, opened, closed, answer: () => answer(), fail: (e: unknown) => fail(e) };
}

describe('keepSubscribed', () => {
  it('opens again 2 s after a failure, the wait doubling to 60 s, and starts over after an answer', () => {
    const sub = scripted();
    const reasons: (string | null)[] = [];
    const failedAt: number[] = [];
    const stop = keepSubscribed(sub.open, (r) => reasons.push(r));
    for (let i = 0; i < 8; i++) {
      failedAt.push(Date.now());
      sub.fail(new Error('Missing or insufficient permissions.'));
      vi.advanceTimersByTime(60_000);
    }
    const gaps = sub.opened.slice(1).map((t, i) => t - (failedAt[i] ?? 0));
    expect(gaps).toEqual([2000, 4000, 8000, 16_000, 32_000, 60_000, 60_000, 60_000]);
    expect(sub.closed).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    // The trailing period goes: the banner adds its own sentence end.
    expect(reasons.at(-1)).toBe('Missing or insufficient permissions');

    sub.answer();
    expect(reasons.at(-1)).toBeNull();
    sub.answer();
    expect(reasons.filter((r) => r === null)).toHaveLength(1);
    sub.fail(new Error('unavailable'));
    const before = sub.opened.length;
    vi.advanceTimersByTime(1999);
    expect(sub.opened).toHaveLength(before);
    vi.advanceTimersByTime(1);
    expect(sub.opened).toHaveLength(before + 1);
    stop();
  });

  it('a failure reported while opening is closed at once; stop ends the retries', () => {
    const opened: number[] = [];
    let closed = 0;
    const stop = keepSubscribed(
      (_answered, failed) => {
        opened.push(Date.now());
        failed('offline');
        return () => (closed += 1);
      },
      () => undefined,
    );
    expect([opened.length, closed]).toEqual([1, 1]);
    vi.advanceTimersByTime(2000);
    expect([opened.length, closed]).toEqual([2, 2]);
    stop();
    vi.advanceTimersByTime(600_000);
    expect(opened).toHaveLength(2);
  });
});
