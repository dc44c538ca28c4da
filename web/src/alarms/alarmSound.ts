// The synthesised alarm sounds: one oscillator through one gain stage, on a fresh audio
// context for every play. The context is closed once the sound is over, so a long repeating
// alarm does not use up the web view's audio contexts.
import type { AlarmSound } from './alarmSettings';

interface Envelope {
  wave: OscillatorType;
  seconds: number;
  shape(frequency: AudioParam, gain: AudioParam, t: number, v: number): void;
}

const ENVELOPES: Record<Exclude<AlarmSound, 'off'>, Envelope> = {
  // A rising and falling wail, fading over its two seconds.
  siren: {
    wave: 'square',
    seconds: 2,
    shape(frequency, gain, t, v) {
      frequency.setValueAtTime(400, t);
      frequency.linearRampToValueAtTime(800, t + 0.5);
      frequency.linearRampToValueAtTime(400, t + 1.0);
      frequency.linearRampToValueAtTime(800, t + 1.5);
      frequency.linearRampToValueAtTime(400, t + 2.0);
      gain.setValueAtTime(0.5 * v, t);
      gain.exponentialRampToValueAtTime(0.01 * v, t + 2);
    },
  },
  // Three short beeps, the last one fading.
  beep: {
    wave: 'sine',
    seconds: 0.5,
    shape(frequency, gain, t, v) {
      frequency.setValueAtTime(1000, t);
      gain.setValueAtTime(v, t);
      gain.setValueAtTime(0, t + 0.1);
      gain.setValueAtTime(v, t + 0.2);
      gain.setValueAtTime(0, t + 0.3);
      gain.setValueAtTime(v, t + 0.4);
      gain.exponentialRampToValueAtTime(0.01 * v, t + 0.5);
    },
  },
};

// Should the `ended` event never come (a context the platform keeps suspended never advances
// its clock), the context is closed this long after the sound's own end.
const CLOSE_GRACE_MS = 1000;

function closeOnce(ctx: AudioContext): () => void {
  let closed = false;
  return () => {
    if (closed) return;
    closed = true;
    try {
      void ctx.close().catch(() => undefined);
    } catch {
      // Already closed or never opened.
    }
  };
}

/**
 * Plays `sound` once at `volume` (0 to 1). `off` plays nothing. Any failure of the audio
 * system (no audio, a volume of 0 that the fading ramp refuses) goes to the console; nothing
 * is thrown and nothing sounds.
 */
export function playSynthesizedAlarm(sound: AlarmSound, volume: number): void {
  if (sound === 'off') return;
  const envelope = ENVELOPES[sound];
  let close: (() => void) | null = null;
  try {
    // Looked up at each play, so a platform that gains or loses audio is followed.
    const Context = window.AudioContext;
    if (typeof Context !== 'function') throw new Error('This web view has no audio.');
    const ctx = new Context();
    close = closeOnce(ctx);
    const oscillator = ctx.createOscillator();
    const gain = ctx.createGain();
    oscillator.type = envelope.wave;
    oscillator.connect(gain);
    gain.connect(ctx.destination);
    const t = ctx.currentTime;
    envelope.shape(oscillator.frequency, gain.gain, t, volume);
    const done = close;
    oscillator.addEventListener('ended', done);
    if (ctx.state === 'suspended') void ctx.resume().catch(() => undefined);
    oscillator.start(t);
    oscillator.stop(t + envelope.seconds);
    window.setTimeout(done, envelope.seconds * 1000 + CLOSE_GRACE_MS);
  } catch (e) {
    close?.();
    console.error(`The ${sound} alarm sound could not play:`, e);
  }
}
