// Hub discovery, the locator and the report target in the real program, in a harness pair. The
// lan side holds four hubs (.7 to .10, hubs.ts) and a device that answers the hub ping with no
// version (.11); the app side one hub on 127.0.0.1 and 10.213.0.1. The suite runs twice: over
// the harness's /24 alone, then with a second subnet on both sides, to see the order in which
// the networks are swept. The app side has no route beyond its own subnets, so every ping stays
// in the harness.
import { writeFileSync } from 'node:fs';
import { defineRun, type StandIn } from '../../runner/manifest.js';
import { deviceStandIn } from '../../standins/device.js';

const hubs = (side: 'lan' | 'app'): StandIn => ({
  name: `hubs-${side}`,
  side,
  fails: `hub-discovery: the ${side}-side hubs start`,
  command: (run) => ['node', '--import', 'tsx', run.here('hubs.ts'), side],
});

export default defineRun({
  shape: 'pair',
  addresses: ['10.213.0.8/24', '10.213.0.9/24', '10.213.0.10/24', '10.213.0.11/24'],
  // Discovery pings every host of every network the program sees: never outside the harness.
  guard: true,
  timeLimit: 900,
  // The hub key the suite seeds lives in the protected secret store.
  keyring: true,
  standIns: [
    hubs('lan'),
    hubs('app'),
    deviceStandIn(
      { fails: 'hub-discovery: the device answering the hub ping starts on the lan side' },
      '10.213.0.11:8722',
    ),
  ],
  steps: async (run) => {
    writeFileSync(run.work('device.log'), '', { flag: 'a' });
    await run.pageSuite('hub-discovery', { phase: 'one subnet' });
    await run.output([run.netnsScript, 'addr', 'lan', '172.31.0.1/24']);
    await run.output([run.netnsScript, 'addr', 'app', '172.31.0.2/24']);
    await run.pageSuite('hub-discovery two subnets', { phase: 'two subnets' });
  },
  after: async (run) => {
    await run.checkCmd(
      'hub-discovery: the versionless device was only pinged, and never sent a key',
      ['node', run.here('logs.mjs'), run.work('device.log')],
    );
  },
});
