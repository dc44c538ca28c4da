// The social road through the real program, driven through WebKitWebDriver as a user would, in
// a namespace of its own with the cloud stand-ins and the dev seed (steps.ts).
import { defineRun } from '../../runner/manifest.js';
import { startDriver } from '../../runner/program.js';

export default defineRun({
  shape: 'single',
  // The limit leaves a slow, shared machine room.
  timeLimit: 1200,
  // The desktop's unlocked login keyring: without one, a secret write waits on a keyring prompt
  // nobody sees, and so does the sign-out's wipe.
  keyring: true,
  cloud: { seed: 'dev' },
  steps: async (run) => {
    // The map services stand-in, for the map of a position shared with the mate.
    if (!(await run.startChartServices('social'))) return;
    const driven = await startDriver(run);
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { social } = await import('./steps.js');
    await social(run, driven);
  },
});
