// The opener plug-in with the link recorder as the desktop's handler. Popups need a user
// gesture: a real click in the window for each of the page's three steps.
import { Refusal, sleep } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  links: true,
  steps: async (run) => {
    const suite = run.startSuite('opener', null, { timeout: 120 });
    for (const step of [1, 2, 3]) {
      const clicked = await run.clickAt(suite.out, `opener: click ${step}`).then(
        () => true,
        () => false,
      );
      if (!clicked) break;
    }
    await run.oneWindowAt('plugins-opener', suite.out, 'opener: count the windows');
    const rc = await suite.done;
    run.recordLines(suite.out, 'plugins-opener: ');
    await run.check('plugins-opener: the suite passed and ended with status 0', () => {
      if (rc !== 0) throw new Refusal(`status ${rc}`);
    });
    await sleep(500); // the handler runs on its own
    await run.check(
      'plugins-opener: the recorder got the allowed links unchanged, and nothing else',
      () =>
        run.sameLines(run.work('opened.txt'), [
          'https://example.test/a?b=c#d',
          'mailto:crew@example.test',
          'https://example.test/blank',
          'https://example.test/w',
        ]),
    );
  },
});
