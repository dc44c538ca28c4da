// The alarm sounds in the real web view: a sound started by a timer (no user gesture) must
// run, not sit in a suspended context, and the web process must live on after it. A context
// left suspended means a silent alarm, so the running state is the check.
//
// --e2e-args {notify: true}: the run's bus has the notification recorder, and the runner
// expects it to hold exactly the one notification of the last case.
import { createAlarm } from '../../../src/alarms/alarmCore';
import { playSynthesizedAlarm } from '../../../src/alarms/alarmSound';
import { invokeNative, isNativeShell } from '../../../src/bridge/linktapHttp';
import { args, equal, ok, same, sleep, test, until } from '../../harness';

// Every context the alarm code makes, seen through a subclass of the platform's own.
const Platform = window.AudioContext;
const made: AudioContext[] = [];
class SeenAudioContext extends Platform {
  constructor(options?: AudioContextOptions) {
    super(options);
    made.push(this);
  }
}
Object.defineProperty(window, 'AudioContext', {
  value: SeenAudioContext,
  configurable: true,
  writable: true,
});

const errors: unknown[][] = [];
const consoleError = console.error.bind(console);
console.error = (...parts: unknown[]) => {
  errors.push(parts);
  consoleError(...parts);
};

function afterTimer(fn: () => void): void {
  window.setTimeout(fn, 0);
}

test(
  'a siren started from a timer runs without a gesture and its context is closed',
  async () => {
    ok(isNativeShell(), 'expected to run in the shell');
    const before = made.length;
    afterTimer(() => playSynthesizedAlarm('siren', 0.2));
    await until(() => made.length === before + 1, 'the siren context', 20_000);
    const ctx = made[before] as AudioContext;
    await until(() => ctx.state !== 'suspended', 'the context to leave suspended', 20_000);
    equal(ctx.state, 'running', 'state of the siren context');
    // Two seconds of siren, then the context is closed.
    await until(() => ctx.state === 'closed', 'the context to close', 30_000);
    same(errors, [], 'console errors');
  },
  { timeoutMs: 60_000 },
);

test('the web process survives: an IPC call after the sound still answers', async () => {
  const v = await invokeNative<string[]>('local_ipv4s');
  ok(Array.isArray(v), `expected a list, got ${JSON.stringify(v)}`);
});

test('triggerAlert from a timer sounds a beep and logs its line', async () => {
  localStorage.setItem('lt_notif_enabled', 'false');
  localStorage.setItem('lt_alarm_sound', 'beep');
  const lines: string[] = [];
  const alarm = createAlarm((type, text) => lines.push(`${type} ${text}`));
  const before = made.length;
  afterTimer(() =>
    alarm.triggerAlert('CRITICAL', 'Flood Sensor Triggered! Instantly closing the valve.'),
  );
  await until(() => made.length === before + 1, 'the beep context', 20_000);
  const ctx = made[before] as AudioContext;
  await until(() => ctx.state !== 'suspended', 'the context to leave suspended', 20_000);
  equal(ctx.state, 'running', 'state of the beep context');
  same(lines, ['danger CRITICAL: Flood Sensor Triggered! Instantly closing the valve.'], 'log');
  await until(() => ctx.state === 'closed', 'the context to close', 30_000);
  alarm.dispose();
  same(errors, [], 'console errors');
  equal(Array.isArray(await invokeNative('local_ipv4s')), true, 'IPC after the beep');
});

if (args<{ notify?: boolean } | null>()?.notify) {
  test('triggerAlert with notifications on sends its title and body once', async () => {
    localStorage.setItem('lt_notif_enabled', 'true');
    localStorage.setItem('lt_alarm_sound', 'off');
    const lines: string[] = [];
    const alarm = createAlarm((type, text) => lines.push(`${type} ${text}`));
    const before = made.length;
    alarm.triggerAlert('CRITICAL', 'Flood Sensor Triggered! Instantly closing the valve.');
    same(lines, ['danger CRITICAL: Flood Sensor Triggered! Instantly closing the valve.'], 'log');
    // The notification goes out on its own; errors would reach the console.
    await sleep(1500);
    equal(made.length, before, 'audio contexts with the sound off');
    alarm.dispose();
    same(errors, [], 'console errors');
  });
}
