// A vessel photo made by the real web view's canvas and sent to this run's own stand-in set,
// seeded with the dev account (vesselPhoto.ts).
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 600,
  cloud: { seed: 'dev' },
  bundle: ['vesselPhoto.ts'],
  steps: async (run) => {
    await run.pageSuite('vessel-photo', await run.cloudArgs(), {
      script: run.script('vesselPhoto.ts'),
    });
  },
});
