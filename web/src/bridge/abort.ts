// Time-outs that never replace the caller's own signal: a view that unmounts must still be
// able to stop its request.

export interface TimedSignal {
  readonly signal: AbortSignal;
  /** Stops the timer; the caller's signal keeps working. */
  clear(): void;
}

/** A signal that aborts when any of `signals` does. */
export function anySignal(signals: AbortSignal[]): AbortSignal {
  if (typeof AbortSignal.any === 'function') return AbortSignal.any(signals);
  const controller = new AbortController();
  for (const s of signals) {
    if (s.aborted) {
      controller.abort(s.reason);
      break;
    }
    s.addEventListener('abort', () => controller.abort(s.reason), { once: true });
  }
  return controller.signal;
}

/** Aborts with a TimeoutError after `ms`, or when `caller` aborts. */
export function timedSignal(ms: number, caller?: AbortSignal | null): TimedSignal {
  const timer = new AbortController();
  const id = setTimeout(() => {
    timer.abort(new DOMException('The operation timed out.', 'TimeoutError'));
  }, ms);
  return {
    signal: caller ? anySignal([caller, timer.signal]) : timer.signal,
    clear: () => clearTimeout(id),
  };
}
