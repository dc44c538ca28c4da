// The dashboard in the real program, driven through WebKitWebDriver, in a harness pair: the
// program, the cloud stand-ins with the dev seed and the map services on the app side, the Shelly
// stand-in on the lan side with a High Power Sensor at 10.213.0.8 that the program reads over the
// LAN. Tiles from sensor-state documents and that sensor, the trend from the stored history, the
// chip, the map's anchor rings, the layout at two window widths, and a customised layout and
// range read back from the profile.
import { defineRun, shellyStandIn } from '../../runner/manifest.js';
import { startDriver } from '../../runner/program.js';

export default defineRun({
  shape: 'pair',
  addresses: ['10.213.0.8/24'],
  // The limit leaves a slow, shared machine room.
  timeLimit: 900,
  cloud: { seed: 'dev' },
  // An unlocked keyring: the page's secrets are read from it before the app starts, again at
  // each reload, and a locked one would wait for its unlock prompt.
  keyring: true,
  links: true,
  standIns: [shellyStandIn('dashboard: the Shelly stand-in starts on the lan side')],
  steps: async (run) => {
    const driven = await startDriver(run);
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { dashboard } = await import('./steps.js');
    await dashboard(run, driven);
  },
});
