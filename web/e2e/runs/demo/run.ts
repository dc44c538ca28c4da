// Demo mode in the real program, driven through WebKitWebDriver in a namespace of its own with
// the cloud stand-ins and the dev seed: the dev account on the demo vehicle with its seeded
// devices and their readings, the event simulator bar switched on from the control the demo
// vehicle offers, "⚡ Fire all" on the dashboard, and the collapsed bar kept across a reload
// (steps.ts).
import { defineRun } from '../../runner/manifest.js';
import { startDriver } from '../../runner/program.js';

export default defineRun({
  shape: 'single',
  // The limit leaves a slow, shared machine room.
  timeLimit: 900,
  cloud: { seed: 'dev' },
  // The page's secrets are read again at each reload; a locked keyring would wait on its prompt.
  keyring: true,
  steps: async (run) => {
    const driven = await startDriver(run);
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { demo } = await import('./steps.js');
    await demo(run, driven);
  },
});
