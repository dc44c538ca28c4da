// The Trip Planner in the real program, driven through WebKitWebDriver as a user would: the
// cloud stand-ins with the dev seed, the map services stand-in and the place-search stand-in on
// the run's loopback, both chart stand-ins holding the bay (steps.ts).
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  // The limit leaves a slow, shared machine room.
  timeLimit: 420,
  keyring: true,
  cloud: { seed: 'dev' },
  steps: async (run) => {
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { tripPlanner } = await import('./steps.js');
    await tripPlanner(run);
  },
});
