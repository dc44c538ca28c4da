// Closing the window as a window manager does (a WM_DELETE_WINDOW request; Xvfb runs none): the
// page's pending push reaches this run's Firestore stand-in before the program ends, so the next
// start on the same data folders keeps the edit; a flush that never ends holds the close for at
// most 3 s, and a second close ends the program at once.
import { randomBytes } from 'node:crypto';
import type { Run } from '../../runner/context.js';
import { readText, Refusal, sleep, tail } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

/**
 * Runs the suite with ARGS, waits for LINE, sends TIMES close requests at once and gives how
 * many ms passed until the program ended; the suite's cases are recorded under LABEL.
 */
async function closePhase(
  run: Run,
  label: string,
  json: unknown,
  line: string,
  times: number,
): Promise<number> {
  const s = run.startSuite(label, json, { timeout: 200 });
  let ended = false;
  void s.done.then(() => (ended = true));
  try {
    await run.waitLine(s.out, line, 90);
  } catch {
    throw new Refusal(
      `no line "${line}": ${tail(readText(s.out), 600)} ${tail(readText(s.err), 300)}`,
    );
  }
  const start = Date.now();
  await run.output([
    `${run.build}/tests/e2e/berthlark-close-window`,
    '--times',
    String(times),
    'Berthlark',
  ]);
  // A backstop only: a program that ignores the close never ends at all.
  for (let i = 0; i < 1200 && !ended; i++) await sleep(50);
  const took = Date.now() - start;
  if (!ended) throw new Refusal('still running 60 s after the close');
  await s.done;
  run.recordLines(s.out, `${label}: `);
  return took;
}

function between(low: number, high: number, ms: number): void {
  if (!(low <= ms && ms <= high)) throw new Refusal(`took ${ms} ms (wanted ${low} to ${high} ms)`);
}

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  cloud: { seed: 'dev' },
  steps: async (run) => {
    const base = await run.cloudArgs();
    const name = `Renamed ${randomBytes(4).toString('hex')}`;
    // How long this machine takes, now, to end the program on a close whose flush finishes: what
    // a held flush may take beyond its 3 s scales with it.
    let ending: number | undefined;
    // The rename's push would go 2 s later; the close comes at once.
    try {
      const took = await closePhase(
        run,
        'close-edit',
        { ...base, phase: 'edit', name },
        'close-flush: renamed',
        1,
      );
      run.pass(`close-flush: a close right after a rename ends the program (in ${took} ms)`);
      ending = took;
      await run.pageSuite('close-check', { ...base, phase: 'check', name });
    } catch (e) {
      run.fail('close-flush: a close right after a rename ends the program', (e as Error).message);
    }
    // A flush that never ends: one close waits its 3 s (a timer cannot fire early); two close at
    // once. The program's own ending takes a while on a busy machine, so the second close is
    // measured against the first: it must save most of the 3 s, which waiting again would not.
    let one: number | undefined;
    try {
      const ms = await closePhase(
        run,
        'close-hold-one',
        { phase: 'hold' },
        'close-flush: holding',
        1,
      );
      await run.check(
        'close-flush: one close waits for a flush that never ends for 3 s, then quits',
        () => between(2900, 3000 + 3000 + 2 * (ending ?? 6000), ms),
      );
      one = ms;
    } catch (e) {
      run.fail(
        'close-flush: one close waits for a flush that never ends for 3 s, then quits',
        (e as Error).message,
      );
    }
    try {
      const two = await closePhase(
        run,
        'close-hold-two',
        { phase: 'hold' },
        'close-flush: holding',
        2,
      );
      if (one === undefined) throw new Refusal('the one-close run failed');
      const first = one;
      await run.check(
        `close-flush: a second close quits at once (${two} ms, against ${first} ms for one close)`,
        () => between(0, first - 1500, two),
      );
    } catch (e) {
      run.fail('close-flush: a second close quits at once', (e as Error).message);
    }
  },
});
