// Google sign-in through the OAuth plug-in, against this run's own stand-in set. The desktop's
// link handler is a recorder (no browser starts); the runner then plays the browser's side of
// Google's redirect to 127.0.0.1:14205. Google is never contacted.
import { existsSync, statSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { readText, Refusal, tail } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  cloud: { seed: 'dev' },
  links: true,
  steps: async (run) => {
    const rec = run.work('opened.txt');
    const suite = run.startSuite('oauth', null, { timeout: 600 });
    try {
      await run.waitLine(suite.out, 'oauth: waiting for the redirect', 180);
    } catch {
      run.fail(
        'oauth-google: the form waits for the redirect',
        `${tail(readText(suite.out), 600)} ${tail(readText(suite.err), 300)}`,
      );
    }
    if (readText(suite.out).split('\n').includes('oauth: waiting for the redirect')) {
      await run.until(() => existsSync(rec) && statSync(rec).size > 0, 30);
      await run.checkCmd(
        "oauth-google: the recorder got Google's address, and the listener took the page visit and the redirect",
        [
          'node',
          run.here('redirect.mjs'),
          rec,
          `e2e-google-${randomBytes(3).toString('hex')}@berthlark.test`,
        ],
      );
    }
    const rc = await suite.done;
    run.recordLines(suite.out, 'oauth-google: ');
    await run.check('oauth-google: the suite passed and ended with status 0', () => {
      if (rc !== 0) throw new Refusal(`status ${rc}`);
    });
  },
});
