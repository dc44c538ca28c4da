// The Fresh Water page in the real program, in a harness pair: the program, the cloud stand-ins
// (seeded with the dev account) and the hub stand-in on the app side's loopback, the gateway
// stand-in on the lan side (10.213.0.7:80, control on :8081). When the suite asks, a flood
// report goes from the lan side to the program's listener on the app side's veth address.
import { writeFileSync } from 'node:fs';
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'pair',
  timeLimit: 900,
  long: true,
  cloud: { seed: 'dev', hub: true },
  standIns: [
    {
      name: 'gateway',
      side: 'lan',
      passes: 'fresh-water: the gateway stand-in starts on the lan side',
      command: (run) => {
        // The hub stand-in's valve, behind the gateway stand-in's one gateway.
        writeFileSync(
          run.work('gateway.json'),
          JSON.stringify({
            gateways: [
              {
                address: run.lanAddr,
                port: 80,
                gwId: 'GW-STANDIN',
                volUnit: 'L',
                valves: [{ id: '7E3F1A2B004B1200', name: 'Fresh water', speed: 6 }],
              },
            ],
          }),
        );
        return [
          'node',
          '--import',
          'tsx',
          'linktap/gateway.ts',
          '--fixture',
          run.work('gateway.json'),
          '--control',
          `${run.lanAddr}:8081`,
          '--ready',
          run.work('gateway.ready'),
        ];
      },
      ready: (run) => run.work('gateway.ready'),
    },
  ],
  steps: async (run) => {
    const json = {
      ...(await run.cloudArgs()),
      gateway: run.lanAddr,
      gatewayControl: `http://${run.lanAddr}:8081`,
      gatewayId: 'GW-STANDIN',
      hubControl: 'http://127.0.0.1:8723',
      valveId: '7E3F1A2B004B1200',
    };
    // The suite runs while the flood report goes out when it asks for it.
    const suite = run.startSuite('fresh-water', json);
    try {
      await run.waitLine(suite.out, 'fresh-water: send the flood report', 150);
      await run.checkCmd(
        "fresh-water: the listener answers the lan side's flood report with 200",
        ['node', run.here('flood.mjs'), run.netnsScript, `${run.appAddr}:3030`],
        { input: JSON.stringify(json) },
      );
    } catch (e) {
      run.fail(
        'fresh-water: the suite asks for the flood report',
        e instanceof Error ? e.message : String(e),
      );
    }
    await run.suiteEnded('fresh-water', suite);
  },
});
