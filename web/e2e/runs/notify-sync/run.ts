// Two copies of the real program side by side in one namespace, each in a profile of its own:
// the dev boat's owner and its deck member (the crew seed) set their own notifications at the
// same time, and neither overwrites the other's (steps.ts).
import { defineRun } from '../../runner/manifest.js';
import { startDriver } from '../../runner/program.js';

export default defineRun({
  shape: 'single',
  // Two programs and the cloud set on one busy machine.
  timeLimit: 1200,
  // An unlocked keyring on the run's bus, which both copies share: without one a secret write
  // waits on a prompt nobody sees.
  keyring: true,
  cloud: { seed: 'crew' },
  steps: async (run) => {
    const owner = await startDriver(run, 'owner');
    const deck = await startDriver(run, 'deck');
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { notifySync } = await import('./steps.js');
    await notifySync(run, owner, deck);
  },
});
