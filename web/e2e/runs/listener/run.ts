// The LAN listener in the real program, with its reports sent from the lan side of a harness
// pair over the veth. The webhook secret is seeded in the keyring before launch, so the only
// hand-over is the one the page's own app root makes through its Shelly local-event hook.
import { randomBytes } from 'node:crypto';
import { defineRun } from '../../runner/manifest.js';

const key = `e2e-listener-${randomBytes(9).toString('hex')}`;

export default defineRun({
  shape: 'pair',
  timeLimit: 900,
  keyring: true,
  secrets: () => [
    {
      key: 'sh_webhook_secret',
      value: key,
      passes: 'listener: the webhook secret is seeded in the keyring',
    },
  ],
  standIns: [
    {
      name: 'sender',
      side: 'lan',
      passes: 'listener: the sender starts on the lan side',
      command: (run) => [
        'node',
        `${run.root}/web/e2e/standins/lan-sender.mjs`,
        '--listen',
        `${run.lanAddr}:8090`,
        '--target',
        `${run.appAddr}:3030`,
      ],
      env: () => ({ BL_LISTENER_KEY: key }),
    },
  ],
  args: (run) => ({ sender: `http://${run.lanAddr}:8090`, lan: run.lanAddr }),
});
