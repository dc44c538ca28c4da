// Shelly webhook provisioning in the real program, in a harness pair: the Shelly stand-in on
// the lan side at 10.213.0.8 and the hub stand-in on the app side at 10.213.0.1:8722. The page
// writes the hooks through routedFetch and the program's own lan_http_request; the stand-in
// then fires them over the veth at the program's real LAN listener and at the hub. The
// webhook secret is seeded in the keyring before launch, so the page's app root hands it to
// the listener itself.
import { randomBytes } from 'node:crypto';
import { readText, Refusal } from '../../runner/context.js';
import { defineRun, shellyStandIn } from '../../runner/manifest.js';

const key = `e2e-hooks-${randomBytes(9).toString('hex')}`;

export default defineRun({
  shape: 'pair',
  addresses: ['10.213.0.8/24'],
  timeLimit: 300,
  keyring: true,
  secrets: () => [
    {
      key: 'sh_webhook_secret',
      value: key,
      passes: 'shelly-hooks: the webhook secret is seeded in the keyring',
    },
  ],
  standIns: [
    shellyStandIn('shelly-hooks: the Shelly stand-in starts on the lan side'),
    {
      name: 'hub',
      side: 'app',
      passes: 'shelly-hooks: the hub stand-in starts on the app side',
      command: (run) => [
        'node',
        '--import',
        'tsx',
        'hub/main.ts',
        '--host',
        '10.213.0.1',
        '--ready',
        run.work('hub.ready'),
      ],
      ready: (run) => run.work('hub.ready'),
    },
  ],
  args: () => ({
    shelly: '10.213.0.8',
    shellyControl: 'http://10.213.0.7:8081',
    hub: 'http://10.213.0.1:8722',
    hubControl: 'http://10.213.0.1:8723',
  }),
  after: async (run) => {
    await run.check(
      'shelly-hooks: the Shelly stand-in’s log never holds the webhook secret',
      () => {
        const log = readText(run.work('shelly.log'));
        if (!log.includes('/api/hub/shelly'))
          throw new Refusal('the log shows no fired hub report');
        if (log.includes(key)) throw new Refusal('the log holds the secret');
      },
    );
  },
});
