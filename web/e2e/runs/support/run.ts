// Support through the real program, driven as a user would, in a namespace of its own with the
// cloud stand-ins and the dev seed (steps.ts): a ticket filed with diagnostics, the stand-in
// desk's answer, and the diagnostics copied to the clipboard.
import { defineRun } from '../../runner/manifest.js';
import { startDriver } from '../../runner/program.js';

export default defineRun({
  shape: 'single',
  // The limit leaves a slow, shared machine room.
  timeLimit: 900,
  cloud: { seed: 'dev' },
  steps: async (run) => {
    const driven = await startDriver(run);
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { support } = await import('./steps.js');
    await support(run, driven);
  },
});
