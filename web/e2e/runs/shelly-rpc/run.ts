// The Shelly RPC client in the page of the real program, in a harness pair: the device
// stand-in on the lan side with a protected switch at 10.213.0.7 and a silent device at
// 10.213.0.8. Calls go through routedFetch and the program's own lan_http_request.
import { readText, Refusal } from '../../runner/context.js';
import { defineRun, shellyStandIn } from '../../runner/manifest.js';

interface Entry {
  device: string;
  address: string;
  path: string;
  id: unknown;
  method: string | null;
  outcome: string;
}

export default defineRun({
  shape: 'pair',
  addresses: ['10.213.0.8/24'],
  timeLimit: 300,
  standIns: [shellyStandIn('shelly-rpc: the Shelly stand-in starts on the lan side')],
  args: () => ({ protectedHost: '10.213.0.7', silentHost: '10.213.0.8' }),
  after: async (run) => {
    await run.check(
      'shelly-rpc: the stand-in saw two requests per protected call, one held by the silent device, and nothing else',
      () => {
        const log = readText(run.work('shelly.log'))
          .trim()
          .split('\n')
          .filter(Boolean)
          .map((l) => JSON.parse(l) as Entry);
        const got = log.map(
          (e) => `${e.address} ${e.path} ${String(e.id)} ${e.method} ${e.outcome}`,
        );
        const want = [
          '10.213.0.7 /rpc 1 Shelly.GetDeviceInfo challenged',
          '10.213.0.7 /rpc 2 Shelly.GetDeviceInfo answered',
          '10.213.0.7 /rpc 1 Shelly.GetStatus challenged',
          '10.213.0.7 /rpc 2 Shelly.GetStatus refused',
          '10.213.0.8 /rpc 1 Shelly.GetStatus silent',
        ];
        if (JSON.stringify(got) !== JSON.stringify(want)) throw new Refusal(JSON.stringify(got));
        if (readText(run.work('shelly.log')).includes('Pair-Run Harbour'))
          throw new Refusal('the log holds the password');
      },
    );
  },
});
