// What the status hooks' cloud suites share: a scripted clock whose live timers can be
// counted, and a count of open sensor-state subscriptions (fed by the suite's module mock).
import type { SyncScheduler, TimerHandle } from '../../core/syncScheduler';
import { scriptedScheduler, type ScriptedScheduler } from '../../core/testing/scriptedScheduler';

export interface CountedClock extends ScriptedScheduler {
  /** Timers set and not yet cleared (one-shot timers that ran count as cleared). */
  liveTimers(): number;
}

export function countedClock(): CountedClock {
  const inner = scriptedScheduler();
  const live = new Set<TimerHandle>();
  const scheduler: SyncScheduler = {
    setTimeout: (fn, ms) => {
      const h: TimerHandle = inner.scheduler.setTimeout(() => {
        live.delete(h);
        fn();
      }, ms);
      live.add(h);
      return h;
    },
    clearTimeout: (h) => {
      live.delete(h);
      inner.scheduler.clearTimeout(h);
    },
    setInterval: (fn, ms) => {
      const h = inner.scheduler.setInterval(fn, ms);
      live.add(h);
      return h;
    },
    clearInterval: (h) => {
      live.delete(h);
      inner.scheduler.clearInterval(h);
    },
  };
  return { ...inner, scheduler, liveTimers: () => live.size };
}

/** Open subscriptions by document path, kept by the wrapped subscribeDocument. */
export const openSubscriptions = new Map<string, number>();

export function wrapSubscribe<A extends unknown[]>(
  real: (path: readonly string[], ...rest: A) => () => void,
): (path: readonly string[], ...rest: A) => () => void {
  return (path, ...rest) => {
    const key = path.join('/');
    const stop = real(path, ...rest);
    openSubscriptions.set(key, (openSubscriptions.get(key) ?? 0) + 1);
    let closed = false;
    return () => {
      if (!closed) {
        closed = true;
        openSubscriptions.set(key, (openSubscriptions.get(key) ?? 1) - 1);
      }
      stop();
    };
  };
}
