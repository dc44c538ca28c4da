// Shelly status roads in the real program, in a harness pair: the Shelly stand-in on the lan
// side at 10.213.0.8 (a flood sensor whose local hook reaches the program's listener) and
// 10.213.0.9 (named only by its mDNS host, which the app side's hosts file resolves), and the
// vendor's cloud stand-in on the app side's loopback, trusted through the test CA. The webhook
// secret and the cloud key are seeded in the keyring; neither is on a command line.
import { randomBytes } from 'node:crypto';
import { readText, Refusal } from '../../runner/context.js';
import { defineRun, shellyStandIn } from '../../runner/manifest.js';

const hookKey = `e2e-status-${randomBytes(9).toString('hex')}`;
const cloudKey = `e2e-cloud-${randomBytes(9).toString('hex')}`;

export default defineRun({
  shape: 'pair',
  addresses: ['10.213.0.8/24', '10.213.0.9/24'],
  timeLimit: 600,
  keyring: true,
  cloud: { seed: 'dev' },
  secrets: () => [
    {
      key: 'sh_webhook_secret',
      value: hookKey,
      passes: 'shelly-status: the webhook secret is seeded in the keyring',
    },
    {
      key: 'sh_auth_key',
      value: cloudKey,
      passes: 'shelly-status: the Shelly cloud key is seeded in the keyring',
    },
  ],
  standIns: [
    shellyStandIn('shelly-status: the Shelly stand-in starts on the lan side'),
    {
      name: 'shellycloud',
      side: 'app',
      passes: 'shelly-status: the Shelly cloud stand-in starts on the app side’s loopback',
      command: (run) => [
        'node',
        '--import',
        'tsx',
        'shellycloud/main.ts',
        '--fixture',
        run.here('cloud.json'),
        '--dir',
        run.work('shellycloud'),
        '--log',
        run.work('shellycloud.log'),
        '--ready',
        run.work('shellycloud.ready'),
      ],
      env: () => ({ BL_SHELLYCLOUD_KEY: cloudKey }),
      ready: (run) => run.work('shellycloud.ready'),
    },
  ],
  steps: async (run) => {
    await run.output([run.netnsScript, 'hosts'], {
      input: '10.213.0.9 shellyplus1pm-aa.local\n',
    });
    const cloud = JSON.parse(readText(run.work('shellycloud.ready'))) as { port: number };
    await run.pageSuite(
      'shelly-status',
      {
        flood: '10.213.0.8',
        named: 'shellyplus1pm-aa.local',
        namedAddress: '10.213.0.9',
        shellyControl: 'http://10.213.0.7:8081',
        // A closed port on the lan side: the LAN road fails at once.
        deadLan: '10.213.0.7:9',
        cloudServer: `127.0.0.1:${cloud.port}`,
        cloudDevice: 'shellypmmini-cloud1',
      },
      { env: { BERTHLARK_TEST_CA_FILE: run.work('shellycloud/shellycloud-ca.pem') } },
    );
  },
  after: async (run) => {
    await run.check('shelly-status: the stand-ins’ logs never hold the secrets', () => {
      const shelly = readText(run.work('shelly.log'));
      const cloud = readText(run.work('shellycloud.log'));
      if (!cloud.includes('/device/status')) throw new Refusal('the cloud stand-in saw no request');
      if (shelly.includes(hookKey) || cloud.includes(hookKey))
        throw new Refusal('a log holds the webhook secret');
      if (shelly.includes(cloudKey) || cloud.includes(cloudKey))
        throw new Refusal('a log holds the cloud key');
    });
  },
});
