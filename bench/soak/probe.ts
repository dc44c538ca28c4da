// What the page holds, counted from inside it: timers still pending and event listeners still
// attached. Installed once (through WebDriver, as early as the page lets a script in), it wraps
// the timer functions and EventTarget's add/remove, so it sees what is made after that moment;
// growth between two readings is what the soak measures, and whatever was made before the
// install is counted in neither. Each live entry keeps the stack that made it, so that a reading
// names where a growing count comes from.

export interface ProbeReading {
  timers: number;
  listeners: number;
  /** Live entries by origin (kind, event type and the first frames of the stack that made it). */
  origins: Record<string, number>;
}

interface ProbeGlobal {
  setTimeout: (fn: unknown, ms?: number, ...args: unknown[]) => unknown;
  setInterval: (fn: unknown, ms?: number, ...args: unknown[]) => unknown;
  clearTimeout: (id?: unknown) => void;
  clearInterval: (id?: unknown) => void;
  EventTarget: { prototype: EventTarget };
  Node?: { prototype: object };
  __soakProbe?: () => ProbeReading;
}

/**
 * Wraps the timers and listeners of `g` (the page's window). A second call does nothing. Kept
 * free of outer names: the soak sends its source text into the page.
 */
export function installProbe(g: ProbeGlobal): string {
  if (g.__soakProbe) return 'already';
  const where = () => {
    const lines = String(new Error().stack ?? '').split('\n');
    // V8 heads the stack with the message, JavaScriptCore does not. Past this function's and
    // the wrapper's frames: two frames of the caller.
    if (/^Error/.test(lines[0] ?? '')) lines.shift();
    return lines
      .slice(2)
      .filter((l) => l.trim())
      .slice(0, 2)
      .map((l) =>
        l
          .trim()
          .replace(/^at /, '')
          .replace(/\?[^:)]*/, ''),
      )
      .join(' < ');
  };

  const timers = new Map<unknown, string>();
  const orig = {
    setTimeout: g.setTimeout,
    setInterval: g.setInterval,
    clearTimeout: g.clearTimeout,
    clearInterval: g.clearInterval,
  };
  g.setTimeout = function (fn: unknown, ms?: number, ...args: unknown[]) {
    if (typeof fn !== 'function') return orig.setTimeout.call(g, fn, ms, ...args);
    let id: unknown;
    const run = function (this: unknown, ...a: unknown[]) {
      timers.delete(id);
      return (fn as (...x: unknown[]) => unknown).apply(this, a);
    };
    id = orig.setTimeout.call(g, run, ms, ...args);
    timers.set(id, `timeout ${where()}`);
    return id;
  };
  g.setInterval = function (fn: unknown, ms?: number, ...args: unknown[]) {
    const id = orig.setInterval.call(g, fn, ms, ...args);
    timers.set(id, `interval ${where()}`);
    return id;
  };
  // Timeouts and intervals share one list of ids: either clear ends either.
  g.clearTimeout = function (id?: unknown) {
    timers.delete(id);
    orig.clearTimeout.call(g, id);
  };
  g.clearInterval = function (id?: unknown) {
    timers.delete(id);
    orig.clearInterval.call(g, id);
  };

  // target -> "type|capture" -> listener -> origin. Targets are held weakly, so a listener on
  // an element that was dropped goes with it; a detached node's listeners are not the page's.
  type Entries = Map<string, Map<unknown, string>>;
  const byTarget = new WeakMap<object, Entries>();
  const targets: WeakRef<object>[] = [];
  const proto = g.EventTarget.prototype as EventTarget & Record<string, unknown>;
  const add = proto.addEventListener;
  const remove = proto.removeEventListener;
  const captureOf = (o: unknown) =>
    typeof o === 'boolean' ? o : !!(o && (o as { capture?: boolean }).capture);
  const forget = (target: object, key: string, listener: unknown) => {
    byTarget.get(target)?.get(key)?.delete(listener);
  };
  proto.addEventListener = function (
    this: EventTarget,
    type: string,
    listener: unknown,
    options?: boolean | AddEventListenerOptions,
  ) {
    add.call(this, type, listener as EventListener, options);
    if (!listener) return;
    const opts = typeof options === 'object' && options ? options : {};
    if (opts.signal?.aborted) return;
    const key = `${type}|${captureOf(options)}`;
    let entries = byTarget.get(this);
    if (!entries) {
      entries = new Map();
      byTarget.set(this, entries);
      targets.push(new WeakRef(this));
    }
    let set = entries.get(key);
    if (!set) entries.set(key, (set = new Map()));
    if (set.has(listener)) return; // the same listener again is not a second one
    set.set(listener, `listener ${type} ${where()}`);
    const target = this;
    if (opts.once) {
      // Runs after the listener itself (same target, same phase, added later).
      add.call(target, type, () => forget(target, key, listener), {
        once: true,
        capture: captureOf(options),
      });
    }
    opts.signal?.addEventListener('abort', () => forget(target, key, listener), { once: true });
  } as typeof proto.addEventListener;
  proto.removeEventListener = function (
    this: EventTarget,
    type: string,
    listener: unknown,
    options?: boolean | EventListenerOptions,
  ) {
    remove.call(this, type, listener as EventListener, options);
    forget(this, `${type}|${captureOf(options)}`, listener);
  } as typeof proto.removeEventListener;

  const nodeProto = g.Node?.prototype;
  g.__soakProbe = () => {
    const origins: Record<string, number> = {};
    const count = (o: string) => (origins[o] = (origins[o] ?? 0) + 1);
    for (const o of timers.values()) count(o);
    let listeners = 0;
    for (let i = targets.length - 1; i >= 0; i--) {
      const t = targets[i]!.deref();
      if (!t) {
        targets.splice(i, 1);
        continue;
      }
      if (nodeProto && nodeProto.isPrototypeOf(t) && !(t as { isConnected?: boolean }).isConnected)
        continue;
      for (const set of byTarget.get(t)?.values() ?? []) {
        listeners += set.size;
        for (const o of set.values()) count(o);
      }
    }
    return { timers: timers.size, listeners, origins };
  };
  return 'installed';
}

/**
 * The page script that installs the probe (a WebDriver script body). The loader that compiles
 * this file names functions through a helper of its own (`__name`), which the page lacks.
 */
export const INSTALL_PROBE = `const __name = (f) => f; return (${installProbe.toString()})(window);`;
/** The page script that reads it: a ProbeReading, or null when it was never installed. */
export const READ_PROBE = 'return window.__soakProbe ? window.__soakProbe() : null;';

/** Origins whose count grew from `a` to `b`, largest growth first. */
export function grownOrigins(a: ProbeReading, b: ProbeReading, most = 8): string[] {
  return Object.entries(b.origins)
    .map(([o, n]) => [o, n - (a.origins[o] ?? 0)] as const)
    .filter(([, d]) => d > 0)
    .sort((x, y) => y[1] - x[1])
    .slice(0, most)
    .map(([o, d]) => `+${d} ${o}`);
}
