// A set-up plug-in that fails: it is checked only once the application exists, the window was
// shown first, and port 3030 was never bound.
import { appendFileSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { readText, Refusal, sleep } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  steps: async (run) => {
    await run.check(
      'plugins-startup: the process plug-in is checked only once the application exists',
      () =>
        run.startup(1, 'berthlark: cannot open the display', [run.app], {
          DISPLAY: undefined,
          BERTHLARK_TEST_FAULT: 'plugin:process',
        }),
    );
    const xev = run.start(['xev', '-root', '-event', 'substructure'], {
      stdout: run.work('xev.out'),
      stderr: run.work('xev.out'),
    });
    const bound = run.work('bound.txt');
    writeFileSync(bound, '');
    const probe = setInterval(() => {
      const s = connect(3030, '127.0.0.1');
      s.on('connect', () => {
        appendFileSync(bound, 'bound\n');
        s.destroy();
      });
      s.on('error', () => undefined);
    }, 5);
    await sleep(300);
    await run.check(
      'plugins-startup: BERTHLARK_TEST_FAULT=plugin:process ends with status 1 and its line',
      () =>
        run.startup(1, 'plug-in process failed: test fault', [run.app], {
          BERTHLARK_TEST_FAULT: 'plugin:process',
        }),
    );
    await sleep(200);
    clearInterval(probe);
    xev.kill();
    await xev.exited;
    await run.check('plugins-startup: the window was mapped before the program ended', () => {
      if (!/^MapNotify event/m.test(readText(run.work('xev.out'))))
        throw new Refusal('no MapNotify event');
    });
    await run.check('plugins-startup: port 3030 was never bound', () => {
      const log = readText(bound);
      if (log) throw new Refusal(`connections: ${log}`);
    });
  },
});
