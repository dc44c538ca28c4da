// "Add a Hub" by a typed address in the real program, in a harness pair: the hub stand-in on the
// lan side at 10.213.0.7:8722 (control 8723), the cloud stand-ins on the app side's loopback, the
// dev account signed in. The wizard's first scan sweeps the harness's /24, so the run is guarded:
// nothing it sends leaves the harness.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'pair',
  guard: true,
  timeLimit: 600,
  keyring: true,
  cloud: { seed: 'dev' },
  standIns: [
    {
      name: 'hub',
      side: 'lan',
      passes: 'hub-setup-lan: the hub stand-in starts on the lan side',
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
    await run.pageSuite('hub-setup-lan', await run.cloudArgs(), { bin: run.app });
  },
});
