// The lan side of the discovery fixture (testbed/linktap/fixtures/discovery.json): the gateway
// stand-in as "A" on .7 and "B" on .9, nothing on .8, and the mDNS responder announcing
// "LinkTap-GW-B" (.9), "Office Printer" (.7's address) and "gw-1x" (AAAA only). Their logs go to
// work/gateway.log and work/mdns.log.
import type { Run } from '../runner/context.js';
import type { StandIn } from '../runner/manifest.js';

/** The addresses the fixture's lan side takes beside its own .7. */
export const DISCOVERY_ADDRESSES = ['10.213.0.8/24', '10.213.0.9/24'];

const fixture = (run: Run) => `${run.root}/testbed/linktap/fixtures/discovery.json`;

export function discoveryLan(runName: string): StandIn[] {
  return [
    {
      name: 'gateway',
      side: 'lan',
      fails: `${runName}: the gateway stand-in starts on the lan side`,
      command: (run) => [
        'node',
        '--import',
        'tsx',
        'linktap/gateway.ts',
        '--fixture',
        fixture(run),
        '--log',
        run.work('gateway.log'),
        '--ready',
        run.work('gateway.ready'),
      ],
      ready: (run) => run.work('gateway.ready'),
    },
    {
      name: 'mdns',
      side: 'lan',
      fails: `${runName}: the mdns stand-in starts on the lan side`,
      command: (run) => [
        'node',
        '--import',
        'tsx',
        'mdns/responder.ts',
        '--fixture',
        fixture(run),
        '--interface',
        '10.213.0.7',
        '--log',
        run.work('mdns.log'),
        '--ready',
        run.work('mdns.ready'),
      ],
      ready: (run) => run.work('mdns.ready'),
    },
  ];
}
