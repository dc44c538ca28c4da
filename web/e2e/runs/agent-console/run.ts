// The router agent's console in the real program, in a harness pair: the router's panel (its
// Cloud reporting card and WAN usage view) and the vehicle tab's Cloud Update Schedule, against
// the cloud stand-ins on the app side's loopback and two Shelly sensors of the stand-in on the
// lan side at 10.213.0.8 and 10.213.0.9 (control on 10.213.0.8:8933). The router's record names
// 10.213.0.7, where no hub-lite listener answers. The dev account (the vehicle's owner) is signed in.
import { readText, Refusal } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'pair',
  addresses: ['10.213.0.8/24', '10.213.0.9/24'],
  timeLimit: 480,
  keyring: true,
  cloud: { seed: 'dev' },
  standIns: [
    {
      name: 'shelly',
      side: 'lan',
      passes: 'agent-console: the Shelly stand-in starts on the lan side',
      command: (run) => [
        'node',
        '--import',
        'tsx',
        'shelly/main.ts',
        '--fixture',
        run.here('devices.json'),
        '--control',
        '10.213.0.8:8933',
        '--log',
        run.work('shelly.log'),
        '--ready',
        run.work('shelly.ready'),
      ],
      ready: (run) => run.work('shelly.ready'),
    },
  ],
  steps: async (run) => {
    await run.pageSuite('agent-console', await run.cloudArgs(), { bin: run.app });
  },
  after: async (run) => {
    await run.check(
      'agent-console: no device token or configuration is in any log or output',
      () => {
        const texts = ['shelly.log', 'agent-console.stdout', 'agent-console.stderr'].map((f) =>
          readText(run.work(f)),
        );
        if (texts.some((t) => t.includes('DEVICE_TOKEN') || t.includes('MGMT_KEY')))
          throw new Refusal('a log holds the agent configuration');
      },
    );
  },
});
