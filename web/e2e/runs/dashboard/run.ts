// The dashboard in the real program, driven through WebKitWebDriver over the cloud stand-ins and
// the dev seed: tiles from sensor-state documents, the trend from the stored history, the chip,
// the layout at two window widths, and a customised layout and range read back from the profile.
import { defineRun } from '../../runner/manifest.js';
import { startDriver } from '../../runner/program.js';

export default defineRun({
  shape: 'single',
  // The limit leaves a slow, shared machine room.
  timeLimit: 900,
  cloud: { seed: 'dev' },
  // An unlocked keyring: the page's secrets are read from it before the app starts, again at
  // each reload, and a locked one would wait for its unlock prompt.
  keyring: true,
  steps: async (run) => {
    const driven = await startDriver(run);
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { dashboard } = await import('./steps.js');
    await dashboard(run, driven);
  },
});
