// The voyage recorder in the real program, driven through WebKitWebDriver as a user would, in a
// namespace of its own: the cloud stand-ins with the dev seed, the map services stand-in, and
// the NMEA stand-in's moving track on 127.0.0.1:10110, where the dev boat's "Boat NMEA" source
// listens. A voyage is started, survives a restart, ends, opens on the map and is deleted.
import { defineRun } from '../../runner/manifest.js';
import { startDriver } from '../../runner/program.js';
import { TRACK } from './track.js';

export default defineRun({
  shape: 'single',
  // The limit leaves a slow, shared machine room.
  timeLimit: 1200,
  // The page reads its secrets at start; a locked keyring would wait on a prompt nobody sees.
  keyring: true,
  cloud: { seed: 'dev' },
  standIns: [
    {
      name: 'nmea',
      passes: 'voyages: the NMEA stand-in streams its track on 127.0.0.1:10110',
      command: (run) =>
        run.nmeaStandIn({
          tcp: [{ listen: '127.0.0.1:10110', modes: [{ mode: 'track', steps: TRACK }] }],
        }),
    },
  ],
  steps: async (run) => {
    if (!(await run.startChartServices('voyages'))) return;
    const driven = await startDriver(run);
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { voyages } = await import('./steps.js');
    await voyages(run, driven);
  },
});
