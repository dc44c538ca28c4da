// How the program starts and refuses to: no display, the test faults of a debug build, a
// failing and a broken suite, an unknown option, and a release build's refusals.
import { writeFileSync } from 'node:fs';
import type { Run } from '../../runner/context.js';
import { readText, Refusal, sleep } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

const noDisplay = { DISPLAY: undefined };

/** The fixture suite ends with STATUS and prints each LINE. */
async function suiteEnds(run: Run, want: number, fixture: string, lines: string[]): Promise<void> {
  const out = run.work(`${fixture}.out`);
  writeFileSync(out, '');
  const rc = await run.exec([run.app, '--e2e', run.script(`fixtures/${fixture}.ts`)], {
    stdout: out,
  });
  const text = readText(out);
  if (rc !== want) throw new Refusal(`exit status ${rc} (wanted ${want}): ${text}`);
  for (const line of lines) {
    if (!text.split('\n').includes(line)) throw new Refusal(`no line "${line}" in: ${text}`);
  }
}

/** Starts CMD and waits for its window; then ends it. */
async function windowAppears(run: Run, cmd: string[], env: Record<string, string>): Promise<void> {
  const child = run.start(cmd, { env });
  let ended: number | undefined;
  void child.exited.then((e) => (ended = e.status ?? 128));
  for (let i = 0; i < 900; i++) {
    // A window that goes while xwininfo walks the tree makes it fail: its output still counts.
    const tree = run.work('tree.out');
    writeFileSync(tree, '');
    await run.exec(['xwininfo', '-root', '-tree'], { stdout: tree });
    if (readText(tree).includes('"Berthlark"')) {
      child.kill();
      await child.exited;
      return;
    }
    if (ended !== undefined)
      throw new Refusal(`ended with status ${ended} before its window appeared`);
    await sleep(100);
  }
  child.kill();
  throw new Refusal('no window within 90 s');
}

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  bundle: ['fixtures/failing.ts', 'fixtures/broken.ts'],
  steps: async (run) => {
    const ctx = 'the generated application context failed during creation: .*';
    const cases: [string, number, string, Record<string, string | undefined>, string?][] = [
      [
        'without a display the program ends with status 1 and a message',
        1,
        'berthlark: cannot open the display',
        noDisplay,
      ],
      [
        'BERTHLARK_TEST_FAULT=context ends with 101 and one line, no display needed',
        101,
        ctx,
        { ...noDisplay, BERTHLARK_TEST_FAULT: 'context' },
      ],
      [
        'BERTHLARK_TEST_FAULT=context with a display ends with 101 and one line',
        101,
        ctx,
        { BERTHLARK_TEST_FAULT: 'context' },
      ],
      [
        'BERTHLARK_TEST_FAULT=thread ends with 101 and the thread text',
        101,
        'unable to create thread with 8MiB stack',
        { BERTHLARK_TEST_FAULT: 'thread' },
      ],
      // Without a display: the plug-in's line, not the display's, shows start-up ended first.
      [
        'a plug-in that fails its check ends start-up before any window',
        1,
        'plug-in os failed: test fault',
        { ...noDisplay, BERTHLARK_TEST_FAULT: 'plugin:os' },
      ],
      [
        'a set-up plug-in that fails ends start-up with its line and status 1',
        1,
        'plug-in process failed: test fault',
        { BERTHLARK_TEST_FAULT: 'plugin:process' },
      ],
    ];
    for (const [name, status, pattern, env] of cases) {
      await run.check(`startup: ${name}`, () => run.startup(status, pattern, [run.app], env));
    }
    await run.check('startup: a suite with a failing case prints it and ends with status 1', () =>
      suiteEnds(run, 1, 'failing', [
        'ok - passes',
        'not ok - fails on purpose: on purpose',
        '1 passed, 1 failed',
      ]),
    );
    await run.check('startup: a suite script that throws ends with status 1', () =>
      suiteEnds(run, 1, 'broken', ['not ok - the suite script failed: Error: broken on purpose']),
    );
    await run.check('startup: an unknown option is refused', () =>
      run.startup(2, 'berthlark: unknown option --bogus', [run.app, '--bogus']),
    );
    for (const opt of ['--e2e', '--automation', '--dev-server', '--e2e-args']) {
      await run.check(`startup: a release build refuses ${opt}`, () =>
        run.startup(2, `berthlark: ${opt} is only available in debug builds`, [
          run.release,
          opt,
          'x',
        ]),
      );
    }
    await run.check('startup: a release build ignores BERTHLARK_TEST_FAULT=context', () =>
      run.startup(1, 'berthlark: cannot open the display', [run.release], {
        ...noDisplay,
        BERTHLARK_TEST_FAULT: 'context',
      }),
    );
    await run.check(
      'startup: a release build ignores BERTHLARK_TEST_FAULT=thread and opens its window',
      () => windowAppears(run, [run.release], { BERTHLARK_TEST_FAULT: 'thread' }),
    );
  },
});
