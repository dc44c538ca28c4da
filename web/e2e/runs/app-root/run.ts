// The app root signed in as the dev account at this run's own stand-in set: view links,
// navigate_view, the hidden systems view and the sign-out wipe.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  cloud: { seed: 'dev' },
  args: (run) => run.cloudArgs(),
});
