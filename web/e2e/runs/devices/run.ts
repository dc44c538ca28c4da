// The device list in the real program, driven through WebKitWebDriver, in a harness pair: on the
// lan side the Shelly stand-in (a sleeping flood sensor at 10.213.0.9, a Plus Uni at 10.213.0.10,
// its control API on 10.213.0.7:8796), the valves' gateway stand-in at 10.213.0.8 and the hub
// stand-in at 10.213.0.7:8722; on the app side the cloud stand-ins with the dev account signed
// in. The health scans of a valve and a Uni, the Uni's voltmeter fix, and the flood sensor's
// alert set-up as it wakes.
import { defineRun } from '../../runner/manifest.js';
import { startDriver } from '../../runner/program.js';

export default defineRun({
  shape: 'pair',
  addresses: ['10.213.0.8/24', '10.213.0.9/24', '10.213.0.10/24'],
  // The wake sweep asks absent neighbours first; the limit leaves a slow, shared machine room.
  timeLimit: 900,
  cloud: { seed: 'dev' },
  keyring: true,
  standIns: [
    {
      name: 'shelly',
      side: 'lan',
      passes: 'devices: the Shelly stand-in starts on the lan side',
      command: (run) => [
        'node',
        '--import',
        'tsx',
        'shelly/main.ts',
        '--fixture',
        run.here('devices.json'),
        '--control',
        '10.213.0.7:8796',
        '--log',
        run.work('shelly.log'),
        '--ready',
        run.work('shelly.ready'),
      ],
      ready: (run) => run.work('shelly.ready'),
    },
    {
      name: 'gateway',
      side: 'lan',
      passes: 'devices: the gateway stand-in starts on the lan side',
      command: (run) => [
        'node',
        '--import',
        'tsx',
        'linktap/gateway.ts',
        '--fixture',
        run.here('gateway.json'),
        '--log',
        run.work('gateway.log'),
        '--ready',
        run.work('gateway.ready'),
      ],
      ready: (run) => run.work('gateway.ready'),
    },
    {
      name: 'hub',
      side: 'lan',
      passes: 'devices: the hub stand-in starts on the lan side',
      command: (run) => [
        'node',
        '--import',
        'tsx',
        'hub/main.ts',
        '--host',
        '10.213.0.7',
        '--ready',
        run.work('hub.ready'),
      ],
      ready: (run) => run.work('hub.ready'),
    },
  ],
  steps: async (run) => {
    const driven = await startDriver(run);
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { devices } = await import('./steps.js');
    await devices(run, driven);
  },
});
