// The cloud sync against this run's own stand-in set (Auth, Firestore, the cloud API on
// loopback), seeded with the dev account.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  cloud: { seed: 'dev' },
  args: (run) => run.cloudArgs(),
});
