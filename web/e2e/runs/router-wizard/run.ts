// The Add Router wizard in the real program, driven through WebKitWebDriver, in a harness pair
// whose app side (192.168.8.23/24) has its default route to 192.168.8.1 on the lan side, where an
// uninitialised GL.iNet stand-in listens on port 80 (control 10.213.0.7:8793). No SSH server
// listens there, so the agent step fails on its own. The cloud stand-ins (dev seed) hold the
// vehicle's Device Password and its Wi-Fi "BoatNet".
import { readText, Refusal } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';
import { startDriver } from '../../runner/program.js';
import { DEVICE_PASSWORD, WIFI_PASSWORD } from './secrets.js';

export default defineRun({
  shape: 'pair',
  addresses: ['192.168.8.1/24'],
  appAddresses: ['192.168.8.23/24'],
  appDefaultVia: '192.168.8.1',
  // Discovery asks every network the program sees: the harness's own only.
  guard: true,
  timeLimit: 900,
  keyring: true,
  cloud: { seed: 'dev' },
  standIns: [
    {
      name: 'lan-router',
      side: 'lan',
      passes: 'router-wizard: the uninitialised GL.iNet stand-in listens at 192.168.8.1:80',
      command: (run) => [
        'node',
        '--import',
        'tsx',
        'routers/main.ts',
        '--fixture',
        run.here('lan-router.json'),
        '--control',
        '10.213.0.7:8793',
        '--log',
        run.work('lan-router.log'),
        '--ready',
        run.work('lan-router.ready'),
      ],
      ready: (run) => run.work('lan-router.ready'),
    },
  ],
  steps: async (run) => {
    const driven = await startDriver(run);
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { routerWizard } = await import('./steps.js');
    await routerWizard(run, driven);
  },
  after: async (run) => {
    await run.check('router-wizard: no password of the run is in any log or output', () => {
      const texts = [
        'lan-router.log',
        'lan-router.out',
        'router-wizard.stdout',
        'router-wizard.stderr',
        'testbed.log',
      ].map((f) => readText(run.work(f)));
      if (texts.some((t) => t.includes(DEVICE_PASSWORD) || t.includes(WIFI_PASSWORD)))
        throw new Refusal('a log holds a password');
    });
  },
});
