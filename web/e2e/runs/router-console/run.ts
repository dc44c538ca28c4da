// The router console in the real program, driven through WebKitWebDriver, in a harness pair: the
// GL.iNet stand-in at 10.213.0.7:80 and the Peplink stand-in at 10.213.0.8:443 (a leaf of the
// run's CA, which the program trusts) on the lan side; the cloud and Firebase stand-ins on the
// app side with the crew seed, whose deck member starts as an `admin` of the dev boat and is
// then made a co-owner. Nothing leaves the pair.
import { readText, Refusal } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';
import { startDriver } from '../../runner/program.js';
import { PASSWORDS } from './routers.js';

export default defineRun({
  shape: 'pair',
  addresses: ['10.213.0.8/24'],
  timeLimit: 600,
  cloud: { seed: 'crew' },
  keyring: true,
  standIns: [
    {
      name: 'routers',
      side: 'lan',
      passes: 'router-console: the router stand-ins start on the lan side',
      command: (run) => run.routersStandIn(),
      ready: (run) => run.work('routers.ready'),
    },
  ],
  steps: async (run) => {
    const driven = await startDriver(run, undefined, {
      BERTHLARK_TEST_CA_FILE: run.work('certs/routers-ca.pem'),
    });
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { routerConsole } = await import('./steps.js');
    await routerConsole(run, driven);
  },
  after: async (run) => {
    await run.check('router-console: no router password is in any log or output', () => {
      const texts = [
        'routers.log',
        'routers.stdout',
        'routers.stderr',
        'routers.out',
        'program.stderr',
        'testbed.log',
      ].map((f) => readText(run.work(f)));
      if (texts.some((t) => PASSWORDS.some((p) => t.includes(p))))
        throw new Refusal('a log holds a router password');
    });
  },
});
