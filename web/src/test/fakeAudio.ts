// A stand-in for the web view's Web Audio in vitest. Each `new AudioContext()` is recorded:
// the oscillator's wave, every automation call on its frequency and on the gain (with its time
// relative to the context's clock at creation), start, stop and close. Like the platform it
// throws a RangeError on an exponential ramp to 0 and a TypeError on a non-finite value, and
// an oscillator of a running context fires `ended` when its stop time has passed (on the
// page's timers, so fake timers drive it). The `no-audio` variant's constructor throws.
//
//   const audio = installFakeAudio();            // before each test of the file
//   audio.contexts[0].gain                        // [{ method: 'set', value: 0.5, at: 0 }, ...]
import { afterEach, beforeEach } from 'vitest';

export type AutomationMethod = 'set' | 'linear' | 'exponential';

export interface AutomationEvent {
  method: AutomationMethod;
  value: number;
  /** Seconds after the context's clock at creation. */
  at: number;
}

export interface ContextRecord {
  oscillatorType: string | null;
  frequency: AutomationEvent[];
  gain: AutomationEvent[];
  /** Relative start and stop times, null until called. */
  started: number | null;
  stopped: number | null;
  closed: boolean;
  state: AudioContextState;
}

export type FakeAudioVariant = 'ok' | 'no-audio';

const CLOCK_AT_CREATION = 4.25;

function rel(time: number): number {
  return Math.round((time - CLOCK_AT_CREATION) * 1e6) / 1e6;
}

function finite(name: string, ...values: number[]): void {
  for (const v of values) {
    if (!Number.isFinite(v)) {
      throw new TypeError(
        `Failed to execute '${name}' on 'AudioParam': The provided float value is non-finite.`,
      );
    }
  }
}

class FakeParam {
  constructor(
    private readonly events: AutomationEvent[],
    public value: number,
  ) {}

  setValueAtTime(value: number, time: number): this {
    finite('setValueAtTime', value, time);
    this.events.push({ method: 'set', value, at: rel(time) });
    return this;
  }

  linearRampToValueAtTime(value: number, time: number): this {
    finite('linearRampToValueAtTime', value, time);
    this.events.push({ method: 'linear', value, at: rel(time) });
    return this;
  }

  exponentialRampToValueAtTime(value: number, time: number): this {
    finite('exponentialRampToValueAtTime', value, time);
    if (value === 0) {
      throw new RangeError(
        "Failed to execute 'exponentialRampToValueAtTime' on 'AudioParam': The float target value provided (0) should not be in the range (-1.40130e-45, 1.40130e-45).",
      );
    }
    this.events.push({ method: 'exponential', value, at: rel(time) });
    return this;
  }
}

class FakeNode extends EventTarget {
  connect<T>(destination: T): T {
    return destination;
  }
  disconnect(): void {}
}

// Timers of sounds still to end; cleared after each test so none fires into a torn-down page.
const pendingEnds = new Set<number>();

export class FakeAudioRecorder {
  readonly contexts: ContextRecord[] = [];
  variant: FakeAudioVariant = 'ok';
  /** The state a new context starts in. */
  initialState: AudioContextState = 'running';
  /** resume() is refused, as a platform that wants a user gesture does. */
  refuseResume = false;

  reset(): void {
    this.contexts.length = 0;
    this.variant = 'ok';
    this.initialState = 'running';
    this.refuseResume = false;
  }

  /** The contexts whose oscillator was started: the sounds that actually played. */
  played(): ContextRecord[] {
    return this.contexts.filter((c) => c.started !== null);
  }

  constructorFor(): typeof AudioContext {
    return fakeContextClass(this);
  }
}

function fakeContextClass(recorder: FakeAudioRecorder): typeof AudioContext {
  class FakeAudioContext extends EventTarget {
    readonly record: ContextRecord;
    readonly currentTime = CLOCK_AT_CREATION;
    readonly destination = new FakeNode();

    constructor() {
      super();
      if (recorder.variant === 'no-audio') {
        throw new DOMException('No audio output device is available.', 'NotSupportedError');
      }
      this.record = {
        oscillatorType: null,
        frequency: [],
        gain: [],
        started: null,
        stopped: null,
        closed: false,
        state: recorder.initialState,
      };
      recorder.contexts.push(this.record);
    }

    get state(): AudioContextState {
      return this.record.state;
    }

    createOscillator() {
      const record = this.record;
      const node = new FakeNode() as FakeNode & Record<string, unknown>;
      let type = 'sine';
      Object.defineProperty(node, 'type', {
        get: () => type,
        set: (v: string) => {
          type = v;
          record.oscillatorType = v;
        },
      });
      node.frequency = new FakeParam(record.frequency, 440);
      node.start = (when = CLOCK_AT_CREATION) => {
        finite('start', when);
        record.started = rel(when);
      };
      node.stop = (when = CLOCK_AT_CREATION) => {
        finite('stop', when);
        record.stopped = rel(when);
        // A running context's clock keeps pace with the page's: ended comes once the stop
        // time passed. A context that is not running never gets there.
        const timer = window.setTimeout(
          () => {
            pendingEnds.delete(timer);
            if (record.state === 'running') node.dispatchEvent(new Event('ended'));
          },
          rel(when) * 1000,
        );
        pendingEnds.add(timer);
      };
      return node;
    }

    createGain() {
      const node = new FakeNode() as FakeNode & Record<string, unknown>;
      node.gain = new FakeParam(this.record.gain, 1);
      return node;
    }

    async resume(): Promise<void> {
      if (recorder.refuseResume) throw new DOMException('Needs a user gesture.', 'NotAllowedError');
      if (this.record.state !== 'closed') this.record.state = 'running';
    }

    async close(): Promise<void> {
      if (this.record.closed) throw new DOMException('Already closed.', 'InvalidStateError');
      this.record.closed = true;
      this.record.state = 'closed';
    }
  }
  return FakeAudioContext as unknown as typeof AudioContext;
}

/** Installs the fake as window.AudioContext before each test of the calling file. */
export function installFakeAudio(): FakeAudioRecorder {
  const recorder = new FakeAudioRecorder();
  let saved: PropertyDescriptor | undefined;
  beforeEach(() => {
    recorder.reset();
    saved = Object.getOwnPropertyDescriptor(window, 'AudioContext');
    Object.defineProperty(window, 'AudioContext', {
      value: recorder.constructorFor(),
      configurable: true,
      writable: true,
    });
  });
  afterEach(() => {
    for (const timer of pendingEnds) window.clearTimeout(timer);
    pendingEnds.clear();
    if (saved) Object.defineProperty(window, 'AudioContext', saved);
    else Reflect.deleteProperty(window, 'AudioContext');
  });
  return recorder;
}
