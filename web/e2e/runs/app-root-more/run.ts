// More of the app root at this run's own stand-in set (seeded with the dev account): the page
// shell as served, the demo link, the welcome request and users/{uid}, the social-member exit and
// a pending federated sign-in.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  cloud: { seed: 'dev' },
  args: (run) => run.cloudArgs(),
  after: async (run) => {
    await run.checkCmd(
      'app-root-more: one signed-in welcome request from the confirmed account, none from the held one',
      ['node', run.here('welcome-log.mjs'), run.work('app-root-more.stdout')],
    );
  },
});
