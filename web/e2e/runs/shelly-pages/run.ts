// The Shelly pages in the real program, in a harness pair: the program and the run's own cloud
// stand-ins (the dev account signed in) on the app side, the Shelly stand-in on the lan side
// with a flood sensor at 10.213.0.8 and a switch at 10.213.0.9. The webhook secret is seeded in
// the keyring, so the listener admits the sensor's reports once the app root hands it over.
import { randomBytes } from 'node:crypto';
import { readText, Refusal } from '../../runner/context.js';
import { defineRun, shellyStandIn } from '../../runner/manifest.js';

const hookKey = `e2e-pages-${randomBytes(9).toString('hex')}`;

export default defineRun({
  shape: 'pair',
  addresses: ['10.213.0.8/24', '10.213.0.9/24'],
  timeLimit: 900,
  keyring: true,
  cloud: { seed: 'dev' },
  secrets: () => [
    {
      key: 'sh_webhook_secret',
      value: hookKey,
      passes: 'shelly-pages: the webhook secret is seeded in the keyring',
    },
  ],
  standIns: [shellyStandIn('shelly-pages: the Shelly stand-in starts on the lan side')],
  steps: async (run) => {
    await run.pageSuite('shelly-pages', {
      ...(await run.cloudArgs()),
      shellyControl: 'http://10.213.0.7:8081',
      appIp: run.appAddr,
      floodId: 'shellyflood-e2epages',
      flood: '10.213.0.8',
      switchId: 'shellyplus1pm-e2epages',
      switch: '10.213.0.9',
    });
  },
  after: async (run) => {
    await run.check('shelly-pages: the stand-in’s log never holds the webhook secret', () => {
      const log = readText(run.work('shelly.log'));
      if (!log.includes('flood.alarm')) throw new Refusal('the stand-in logged no alarm');
      if (log.includes(hookKey)) throw new Refusal('the log holds the webhook secret');
    });
  },
});
