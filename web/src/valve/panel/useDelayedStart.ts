// A start that waits: the delayed tank fill. It is dropped when a flood came in before it
// fires (asked at firing time), when the panel cancels it (its stop), or when the panel
// unmounts; a second schedule replaces the first.
import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';
import type { AddLog } from '../valveExecutor';
import { DELAYED_FILL_CANCELLED_TEXT } from './statusTexts';

export interface DelayedStart {
  schedule: (delayMs: number, fire: () => void) => void;
  /** Drops a waiting start with its log line; false when none was waiting. */
  cancel: () => boolean;
  /** Drops a waiting start without a word (an immediate start replaces it). */
  drop: () => void;
}

export function useDelayedStart(
  addLog: AddLog,
  floodBlocksStart: (scheduledAt: number) => boolean,
): DelayedStart {
  const latest = useRef({ addLog, floodBlocksStart });
  useLayoutEffect(() => {
    latest.current = { addLog, floodBlocksStart };
  });
  const timerRef = useRef<ReturnType<typeof setTimeout> | null>(null);

  const clear = () => {
    if (timerRef.current === null) return false;
    clearTimeout(timerRef.current);
    timerRef.current = null;
    return true;
  };

  const schedule = useCallback((delayMs: number, fire: () => void) => {
    clear();
    const scheduledAt = Date.now();
    timerRef.current = setTimeout(() => {
      timerRef.current = null;
      if (latest.current.floodBlocksStart(scheduledAt)) {
        latest.current.addLog('info', DELAYED_FILL_CANCELLED_TEXT);
        return;
      }
      fire();
    }, delayMs);
  }, []);

  const cancel = useCallback(() => {
    const dropped = clear();
    if (dropped) latest.current.addLog('info', DELAYED_FILL_CANCELLED_TEXT);
    return dropped;
  }, []);

  const drop = useCallback(() => void clear(), []);

  // Unmounting drops a waiting start without a word.
  useEffect(() => () => void clear(), []);

  return { schedule, cancel, drop };
}
