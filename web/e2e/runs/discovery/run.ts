// Valve gateway discovery in the real program, in a harness pair: the program on the app side,
// the discovery fixture on the lan side (standins/discovery.ts). The app side has only loopback
// and the veth, and no route beyond the veth's /24, so the scan sweeps that /24 alone and the
// mDNS queries leave by the veth alone.
import { writeFileSync } from 'node:fs';
import { defineRun } from '../../runner/manifest.js';
import { DISCOVERY_ADDRESSES, discoveryLan } from '../../standins/discovery.js';

export default defineRun({
  shape: 'pair',
  addresses: DISCOVERY_ADDRESSES,
  // Discovery scans and browses every network the program sees: never outside the harness.
  guard: true,
  timeLimit: 900,
  standIns: discoveryLan('discovery'),
  steps: async (run) => {
    writeFileSync(run.work('gateway.log'), '', { flag: 'a' });
    writeFileSync(run.work('mdns.log'), '', { flag: 'a' });
    await run.pageSuite('discovery', null);
  },
  after: async (run) => {
    await run.checkCmd(
      'discovery: the stand-ins saw the probes, the exact {"cmd":16} and the browse, all from the app side',
      ['node', run.here('logs.mjs'), run.work('gateway.log'), run.work('mdns.log'), '10.213.0.1'],
    );
  },
});
