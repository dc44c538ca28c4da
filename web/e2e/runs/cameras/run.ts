// The Cameras page in the real program, signed in as the dev account at this run's own stand-in
// set; the suite plays the camera against the run's cloud stand-in.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 600,
  keyring: true,
  cloud: { seed: 'dev' },
  args: (run) => run.cloudArgs(),
});
