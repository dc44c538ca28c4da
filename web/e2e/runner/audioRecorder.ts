// The audio recorder: instrumentation only. Installed after load, it swaps window.AudioContext
// for a subclass that records each context's state changes and, for each oscillator it makes,
// its type, its frequency automation and its start. The sound itself plays as before.

export interface RecordedOscillator {
  type: string;
  frequency: { method: string; value: number; time: number }[];
  starts: number[];
}

export interface RecordedContext {
  states: string[];
  oscillators: RecordedOscillator[];
}

export const INSTALL_RECORDER = `
  const Base = window.__e2eAudioBase || window.AudioContext;
  if (typeof Base !== 'function') return 'this web view has no AudioContext';
  window.__e2eAudioBase = Base;
  const log = (window.__e2eAudio = []);
  const typeOf = Object.getOwnPropertyDescriptor(OscillatorNode.prototype, 'type');
  class RecordingAudioContext extends Base {
    constructor(...args) {
      super(...args);
      const rec = { states: [this.state], oscillators: [] };
      log.push(rec);
      this.addEventListener('statechange', () => rec.states.push(this.state));
      const create = this.createOscillator.bind(this);
      this.createOscillator = () => {
        const osc = create();
        const o = { type: osc.type, frequency: [], starts: [] };
        rec.oscillators.push(o);
        Object.defineProperty(osc, 'type', {
          configurable: true,
          get() { return typeOf.get.call(osc); },
          set(v) { typeOf.set.call(osc, v); o.type = typeOf.get.call(osc); },
        });
        const f = osc.frequency;
        for (const method of ['setValueAtTime', 'linearRampToValueAtTime', 'exponentialRampToValueAtTime']) {
          const real = f[method].bind(f);
          f[method] = (value, time) => { o.frequency.push({ method, value, time }); return real(value, time); };
        }
        const start = osc.start.bind(osc);
        osc.start = (when = 0, ...rest) => { o.starts.push(when); return start(when, ...rest); };
        return osc;
      };
    }
  }
  window.AudioContext = RecordingAudioContext;
  return 'installed';
`;

export const READ_RECORDER = 'return window.__e2eAudio || null;';

const near = (a: number, b: number) => Math.abs(a - b) < 1e-6;

/** The siren's start: a running context with a square oscillator at 400 Hz ramping to 800 Hz at +0.5 s. */
export function heardSiren(log: RecordedContext[] | null): boolean {
  return (log ?? []).some(
    (ctx) =>
      ctx.states.includes('running') &&
      ctx.oscillators.some((o) => {
        if (o.type !== 'square') return false;
        return o.starts.some((t0) => {
          const set = o.frequency.some(
            (f) => f.method === 'setValueAtTime' && f.value === 400 && near(f.time, t0),
          );
          const ramp = o.frequency.some(
            (f) =>
              f.method === 'linearRampToValueAtTime' && f.value === 800 && near(f.time, t0 + 0.5),
          );
          return set && ramp;
        });
      }),
  );
}
