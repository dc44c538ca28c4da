// The social road with the invitee's side after the crew's: the mate accepts on the Account page,
// verifies a number, mutes and leaves the boat, then the friends steps. Kept out of `make test`
// until the mate's sync pause after joining is understood (web/e2e/README.md).
import { defineRun } from '../../runner/manifest.js';
import { startDriver } from '../../runner/program.js';

export default defineRun({
  shape: 'single',
  // The limit leaves a slow, shared machine room.
  timeLimit: 1200,
  cloud: { seed: 'dev' },
  steps: async (run) => {
    const driven = await startDriver(run);
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { social } = await import('../../runs/social/steps.js');
    await social(run, driven, { members: true });
  },
});
