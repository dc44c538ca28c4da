// Hub discovery, the locator and the sensor report target in the real program, through the real
// routedFetch, lan_http_request, local_ipv4s and get_local_ip, against the hubs of hubs.ts and
// the versionless device on .11. Phase "one subnet": the full set of cases; phase "two subnets"
// (a second subnet added on both sides): the order of the sweep. The hub key is made here,
// seeded through the profile and handed to the hubs that must admit it; it is never printed.
import { routedFetch, type RoutedFetchInit } from '../../../src/bridge/nativeFetch';
import { invokeNative } from '../../../src/bridge/linktapHttp';
import { getItem, setItem } from '../../../src/core/profileStorage';
import { setHubHost } from '../../../src/hub/hubClient';
import {
  discoverHubs,
  locateRegisteredHub,
  resetHubLocator,
  type HubPing,
} from '../../../src/hub/hubDiscovery';
import {
  REPORT_REASONS,
  resetReportTarget,
  resolveSensorReportTarget,
} from '../../../src/hub/reportTarget';
import { args, equal, note, ok, same, test } from '../../harness';

const { phase } = args<{ phase: 'one subnet' | 'two subnets' }>();

const VID = 'v_1';
const APP_SIDE = '10.213.0.1';
const SECOND_APP_SIDE = '172.31.0.2';
const ROGUE = '10.213.0.10';
const OWN_HUB = '10.213.0.9';
const LAN_HUBS = ['10.213.0.7', '10.213.0.8', OWN_HUB, ROGUE];
const HERE = '127.0.0.1';
const FOUND = ['10.213.0.7', '10.213.0.8', HERE, ROGUE, OWN_HUB];
const CLOUD = 'https://cloud.berthlark.invalid';
const SCAN_MS = 90_000;

interface Logged {
  road: string;
  method: string;
  path: string;
  key: 'none' | 'known' | 'unknown';
  headers: Record<string, string>;
}

async function control(host: string, method: string, path: string, body?: unknown) {
  const init: RoutedFetchInit = { method, timeoutMs: 5_000 };
  if (body !== undefined) {
    init.headers = { 'Content-Type': 'application/json' };
    init.body = JSON.stringify(body);
  }
  const res = await routedFetch(`http://${host}:8723/__testbed/${path}`, init);
  // Only the status is shown: a control answer is never printed.
  equal(res.status, 200, `control ${method} ${path} at ${host}`);
  return res.json<Record<string, unknown>>();
}

const requestsOf = async (host: string) =>
  (await control(host, 'GET', 'requests')).requests as Logged[];

function randomText(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(24));
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

let inside = false;
function requireInside(): void {
  ok(inside, 'not run: this page is not on the harness app side');
}

const hubKey = randomText();
const secret = randomText();

test('the page runs on the harness app side alone', async () => {
  const own = await invokeNative<string[]>('local_ipv4s');
  same(
    own.filter((ip) => !ip.startsWith('127.')),
    phase === 'one subnet' ? [APP_SIDE] : [APP_SIDE, SECOND_APP_SIDE],
    'addresses outside loopback',
  );
  inside = true;
});

if (phase === 'one subnet') {
  test('the vehicle, its hub record and its hub key are seeded; the hubs that admit it know it', async () => {
    requireInside();
    setItem('lt_active_vehicle_id', VID);
    setItem(
      'lt_devices',
      JSON.stringify([
        {
          id: 'hub_abc',
          type: 'network_device',
          role: 'Hub',
          hubRole: true,
          netAgentEnrolled: true,
        },
      ]),
    );
    setItem(`lt_hub_key_${VID}`, hubKey);
    ok(getItem(`lt_hub_key_${VID}`) === hubKey, 'the key reads back');
    for (const host of [OWN_HUB, HERE])
      await control(host, 'POST', 'keys', { add: { tester: hubKey } });
    for (const host of [...LAN_HUBS, HERE]) {
      const logged = await requestsOf(host);
      equal(logged.length, 0, `requests logged at ${host} before the cases`);
    }
  });

  test(
    'discoverHubs lists each hub once, sorted; not the versionless device, nor this computer twice',
    async () => {
      requireInside();
      const started = Date.now();
      const found = await discoverHubs();
      note(`discoverHubs over one /24 took ${Date.now() - started} ms`);
      same(
        found.map((r) => r.host),
        FOUND,
        'hosts',
      );
      const byHost = new Map(found.map((r) => [r.host, r]));
      const flags = (r: HubPing | undefined) => [r?.adoptable, r?.configDamaged, r?.registered];
      same(flags(byHost.get('10.213.0.7')), [true, false, false], '.7');
      same(flags(byHost.get('10.213.0.8')), [false, true, true], '.8');
      same(flags(byHost.get(HERE)), [false, false, false], HERE);
      // The hub beside the program was asked at both of its addresses.
      const pings = (await requestsOf(HERE)).filter((r) => r.path === '/api/hub/ping');
      equal(pings.length, 2, 'pings at the hub on 127.0.0.1 and 10.213.0.1');
    },
    { timeoutMs: SCAN_MS },
  );

  test(
    'locateRegisteredHub finds the vehicle’s own hub, and the rogue never gets the key',
    async () => {
      requireInside();
      setHubHost(null);
      resetHubLocator();
      equal(await locateRegisteredHub(), OWN_HUB, 'located');
      equal(getItem('lt_hub_host'), OWN_HUB, 'lt_hub_host');
      const rogue = await requestsOf(ROGUE);
      same([...new Set(rogue.map((r) => r.key))], ['none'], 'keys the rogue saw');
      same(
        rogue.filter((r) => r.path !== '/api/hub/ping').map((r) => r.path),
        ['/api/hub/identity'],
        'what the rogue was asked besides the pings',
      );
      const own = (await requestsOf(OWN_HUB)).filter((r) => r.path === '/api/hub/status');
      same(
        own.map((r) => r.key),
        ['known'],
        'the keyed status at the own hub',
      );
      // The damaged hub is no candidate: it was pinged and nothing more.
      same(
        [...new Set((await requestsOf('10.213.0.8')).map((r) => r.path))],
        ['/api/hub/ping'],
        'what the damaged hub was asked',
      );
    },
    { timeoutMs: SCAN_MS },
  );

  test(
    'the report target is the hub beside the program at the app side’s address, armed once',
    async () => {
      requireInside();
      await control(HERE, 'POST', 'state', { vid: VID, registered: true });
      setHubHost(HERE);
      resetReportTarget();
      const before = (await requestsOf(HERE)).length;
      const target = await resolveSensorReportTarget(CLOUD, secret);
      same(
        target,
        { kind: 'hub', base: `http://${APP_SIDE}:8722`, reason: REPORT_REASONS.hub },
        'target',
      );
      const asked = (await requestsOf(HERE)).slice(before);
      same(
        asked.map((r) => [r.method, r.path, r.key]),
        [
          ['GET', '/api/hub/status', 'known'],
          ['POST', '/api/hub/config', 'known'],
        ],
        'requests at the hub',
      );
      equal((await control(HERE, 'GET', 'state')).shellyIngestArmed, true, 'armed');
      ok(getItem(`lt_hub_shelly_armed_${VID}`) === secret, 'the armed secret is kept');
      ok(localStorage.getItem(`lt_hub_shelly_armed_${VID}`) === null, 'not in plain storage');

      const count = (await requestsOf(HERE)).length;
      same(await resolveSensorReportTarget(CLOUD, secret), target, 'the second answer');
      equal((await requestsOf(HERE)).length, count, 'requests after the second ask');
    },
    { timeoutMs: SCAN_MS },
  );

  test('no hub’s log or state holds the key or the secret', async () => {
    requireInside();
    for (const host of [...LAN_HUBS, HERE]) {
      const text =
        JSON.stringify(await control(host, 'GET', 'requests')) +
        JSON.stringify(await control(host, 'GET', 'state'));
      ok(!text.includes(hubKey), `the key is in the log of ${host}`);
      ok(!text.includes(secret), `the secret is in the log of ${host}`);
    }
  });
} else {
  test(
    'with a second subnet, its hosts are pinged after every host of the first',
    async () => {
      requireInside();
      // The first phase set the hub beside the program up for the vehicle; free it again.
      await control(HERE, 'POST', 'state', { vid: '', registered: false });
      const pinged: string[] = [];
      const found = await discoverHubs({
        fetchFn: (url, init) => {
          pinged.push(new URL(url).hostname);
          return routedFetch(url, init);
        },
      });
      same(
        found.map((r) => r.host),
        FOUND,
        'hosts',
      );
      const first = pinged.filter((h) => h.startsWith('10.213.0.'));
      const second = pinged.filter((h) => h.startsWith('172.31.0.'));
      same([pinged[0], first.length, second.length], [HERE, 254, 254], 'pings');
      ok(
        pinged.lastIndexOf(first[first.length - 1] ?? '') < pinged.indexOf(second[0] ?? ''),
        'a 172.31.0 host was pinged before the last 10.213.0 host',
      );
    },
    { timeoutMs: SCAN_MS },
  );
}
