// The integrations road through the real program, driven as a user would, in a namespace of its
// own with the cloud stand-ins, the dev seed and the webhook receiver (steps.ts).
import { defineRun } from '../../runner/manifest.js';
import { startDriver } from '../../runner/program.js';

export default defineRun({
  shape: 'single',
  // The limit leaves a slow, shared machine room.
  timeLimit: 900,
  cloud: { seed: 'dev' },
  standIns: [
    {
      name: 'webhook-receiver',
      passes: 'integrations: the webhook receiver starts on the run’s loopback',
      command: (run) => [
        'node',
        '--import',
        'tsx',
        'webhook-receiver/server.ts',
        '--dir',
        run.work('receiver'),
      ],
    },
  ],
  steps: async (run) => {
    const driven = await startDriver(run);
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { integrations } = await import('./steps.js');
    await integrations(run, driven);
  },
});
