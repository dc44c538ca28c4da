// The valve settings' "Local Gateway IP" field in the real program, in a harness pair with the
// discovery fixture on the lan side (standins/discovery.ts): a valve on the second gateway, which
// has moved, gets that gateway's new address from its settings' scan, and the valve panel's
// next stop reaches it there with cmd 7 (no hub answers on this app side).
import { writeFileSync } from 'node:fs';
import { readText, Refusal } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';
import { DISCOVERY_ADDRESSES, discoveryLan } from '../../standins/discovery.js';

interface GatewayEntry {
  gateway: string;
  remote: string;
  raw: string;
  command?: { cmd?: number };
}

export default defineRun({
  shape: 'pair',
  addresses: DISCOVERY_ADDRESSES,
  // The scan sweeps every network the program sees: never outside the harness.
  guard: true,
  timeLimit: 900,
  standIns: discoveryLan('gateway-field'),
  steps: async (run) => {
    writeFileSync(run.work('gateway.log'), '', { flag: 'a' });
    await run.pageSuite('gateway-field', null);
  },
  after: async (run) => {
    await run.check(
      "gateway-field: gateway B got the panel's stop as cmd 7 from the app side",
      () => {
        const lines = readText(run.work('gateway.log'))
          .split('\n')
          .filter(Boolean)
          .map((l) => JSON.parse(l) as GatewayEntry);
        const stops = lines.filter((e) => e.command?.cmd === 7);
        const want = JSON.stringify({ cmd: 7, gw_id: 'B', dev_id: 'B200' });
        const good = stops.filter(
          (e) =>
            e.gateway === '10.213.0.9' &&
            e.remote.replace(/^::ffff:/, '').startsWith('10.213.0.1:') &&
            e.raw.endsWith(want),
        );
        if (stops.length !== 1 || good.length !== 1) {
          throw new Refusal(
            `cmd 7 requests: ${JSON.stringify(stops.map((e) => [e.gateway, e.remote, e.raw.slice(-60)]))}`,
          );
        }
      },
    );
  },
});
