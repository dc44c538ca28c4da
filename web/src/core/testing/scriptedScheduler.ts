// A SyncScheduler on a virtual clock that only moves when the test says so.
import type { SyncScheduler, TimerHandle } from '../syncScheduler';

interface Timer {
  at: number;
  fn: () => void;
  every: number | null;
}

export interface ScriptedScheduler {
  scheduler: SyncScheduler;
  /** The virtual time in ms. */
  now(): number;
  /** Moves the clock on by `ms`, running every timer that falls due, in time order. */
  advance(ms: number): void;
  /** Delays (from now) of the one-shot timers waiting, soonest first. */
  pendingTimeouts(): number[];
}

export function scriptedScheduler(): ScriptedScheduler {
  let now = 0;
  let nextId = 1;
  const timers = new Map<number, Timer>();
  const add = (fn: () => void, ms: number, every: number | null): TimerHandle => {
    const id = nextId++;
    timers.set(id, { at: now + Math.max(0, ms), fn, every });
    return id;
  };
  const remove = (handle: TimerHandle) => {
    timers.delete(handle as number);
  };
  return {
    scheduler: {
      setTimeout: (fn, ms) => add(fn, ms, null),
      clearTimeout: remove,
      setInterval: (fn, ms) => add(fn, ms, Math.max(1, ms)),
      clearInterval: remove,
    },
    now: () => now,
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let due: [number, Timer] | null = null;
        for (const entry of timers) {
          if (entry[1].at <= end && (due === null || entry[1].at < due[1].at)) due = entry;
        }
        if (due === null) break;
        const [id, timer] = due;
        now = timer.at;
        if (timer.every === null) timers.delete(id);
        else timer.at += timer.every;
        timer.fn();
      }
      now = end;
    },
    pendingTimeouts: () =>
      [...timers.values()]
        .filter((t) => t.every === null)
        .map((t) => t.at - now)
        .sort((a, b) => a - b),
  };
}
