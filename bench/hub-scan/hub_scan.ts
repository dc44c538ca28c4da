// Hub discovery in the real shell, run by bench/hub-scan/run on the app side of a harness pair
// with one hub on the lan side (10.213.0.7): the time of one ping of an absent host (the
// baseline, its 1.2 s limit) against discoverHubs over the pair's /24, with the peak number of
// pings in flight during the sweep. Prints "ping:", "scan:" and "ratio:" lines.
import { routedFetch } from '../../web/src/bridge/nativeFetch';
import { discoverHubs, pingHub } from '../../web/src/hub/hubDiscovery';
import { equal, note, same, test } from '../../web/e2e/harness';

const ABSENT = '10.213.0.200';
const HUB = '10.213.0.7';

test(
  'one ping of an absent host against a sweep of one /24',
  async () => {
    let started = performance.now();
    equal(await pingHub(ABSENT), null, 'the absent host');
    const pingMs = performance.now() - started;
    note(`ping: ${pingMs.toFixed(0)} ms for ${ABSENT}`);

    let inFlight = 0;
    let peak = 0;
    let pings = 0;
    started = performance.now();
    const found = await discoverHubs({
      fetchFn: async (url, init) => {
        pings++;
        peak = Math.max(peak, ++inFlight);
        try {
          return await routedFetch(url, init);
        } finally {
          inFlight--;
        }
      },
    });
    const scanMs = performance.now() - started;
    same(
      found.map((r) => r.host),
      [HUB],
      'hubs found',
    );
    note(`scan: ${scanMs.toFixed(0)} ms, ${pings} pings, peak ${peak} in flight`);
    note(`ratio: ${(scanMs / pingMs).toFixed(1)} ping limits per /24`);
  },
  { timeoutMs: 120_000 },
);
