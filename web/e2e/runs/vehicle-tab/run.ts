// The Settings page's Vehicle tab in the real program, signed in as the dev account at this
// run's own stand-in set.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  cloud: { seed: 'dev' },
  args: (run) => run.cloudArgs(),
});
