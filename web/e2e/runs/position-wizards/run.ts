// The GPS source wizard in the real program, driven through WebKitWebDriver, in a namespace of
// its own: the cloud stand-ins with the dev seed, and the NMEA stand-in's track on
// 127.0.0.1:10110 there, which the native NMEA read reaches on the run's loopback. Settings →
// Devices → the GPS tile → NMEA: a test read, the source added, and the device list showing it.
import { defineRun } from '../../runner/manifest.js';
import { startDriver } from '../../runner/program.js';
import { TRACK } from './track.js';

export default defineRun({
  shape: 'single',
  // The limit leaves a slow, shared machine room.
  timeLimit: 900,
  cloud: { seed: 'dev' },
  // The page reads its secrets at start; a locked keyring would wait on a prompt nobody sees.
  keyring: true,
  standIns: [
    {
      name: 'nmea',
      passes: 'position-wizards: the NMEA stand-in streams its track on 127.0.0.1:10110',
      command: (run) =>
        run.nmeaStandIn({
          tcp: [{ listen: '127.0.0.1:10110', modes: [{ mode: 'track', steps: TRACK }] }],
        }),
    },
  ],
  steps: async (run) => {
    const driven = await startDriver(run);
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { positionWizards } = await import('./steps.js');
    await positionWizards(run, driven);
  },
});
