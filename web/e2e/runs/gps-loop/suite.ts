// The GPS source loop from the page, on the position modules and the bridge (not the app): the
// dev account signed in, the Dev Boat active with its webhook secret, and two sources, the lan
// side's NMEA feed (listened to) and its Cradlepoint (polled). The loop must save the feed's
// first position, report both sources (the run then reads what the cloud stand-in kept), and
// read the router only over the program's LAN road.
//
// --e2e-args: the cloud suites' {email, password, uid, vid, ...} and {lan}.
import { getIdToken } from '../../../src/core/auth';
import { setIdTokenSource } from '../../../src/core/cloudAuth';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { saveDevices, saveVehiclesMap, switchVehicle } from '../../../src/core/VehicleManager';
import { getWebhookSecret } from '../../../src/core/webhookSecret';
import { onWindowEvent } from '../../../src/core/windowEvents';
import { readVehicleLocation, type VehicleLocation } from '../../../src/position/gpsSmart';
import { setSourceCredentials } from '../../../src/position/gpsSources';
import { startGpsSourceLoop } from '../../../src/position/useGpsSourceLoop';
import type { CloudArgs } from '../../cloudPage';
import { args, equal, ok, rejection, takeOverPage, test, until } from '../../harness';
import { CRADLEPOINT_PASSWORD, SOURCE_IDS, TRACK } from './track';

const a = args<CloudArgs & { lan: string }>();
const NMEA = {
  id: SOURCE_IDS.nmea,
  type: 'gps_source',
  role: 'GPS',
  name: 'Boat NMEA',
  enabled: true,
  gpsSource: 'nmea',
  gpsHost: a.lan,
  gpsPort: 10110,
  gpsProtocol: 'tcp',
  gpsPollSec: 120,
  gpsMode: 'listen' as const,
};
const ROUTER = {
  id: SOURCE_IDS.router,
  type: 'gps_source',
  role: 'GPS',
  name: 'Mast',
  enabled: true,
  gpsSource: 'cradlepoint',
  gpsHost: a.lan,
  gpsPort: 80,
  gpsPollSec: 30,
  gpsMode: 'poll' as const,
};

// The loop's reports and the cloud's answers to them, seen from the page's fetch.
const answered: { device: string; status: number }[] = [];
const pageFetch = window.fetch.bind(window);
window.fetch = async (input, init) => {
  const response = await pageFetch(input, init);
  const url = new URL(input instanceof Request ? input.url : String(input));
  if (url.pathname === '/api/shelly') {
    answered.push({ device: url.searchParams.get('device') ?? '', status: response.status });
  }
  return response;
};

// Every position the loop wrote, in order.
const written: VehicleLocation[] = [];
let stop: (() => void) | null = null;

test(
  'the dev account signed in, the Dev Boat active with its webhook secret, two sources',
  async () => {
    await takeOverPage();
    localStorage.clear();
    sessionStorage.clear();
    equal(await signInWithPassword(a.email, a.password), a.uid, 'signed-in uid');
    setIdTokenSource(() => getIdToken());
    saveVehiclesMap({ [a.vid]: { id: a.vid, config: {} } });
    switchVehicle(a.vid);
    ok((await getWebhookSecret()) !== '', 'the webhook secret');
    setSourceCredentials(ROUTER.id, { password: CRADLEPOINT_PASSWORD });
    saveDevices([NMEA, ROUTER]);
  },
  { timeoutMs: 90_000 },
);

test(
  // The feed's first fix is saved as it comes; the wait is only a backstop for a busy machine.
  "the position store holds the track's first position from the NMEA source",
  async () => {
    onWindowEvent('settings_updated', () => {
      const at = readVehicleLocation();
      if (at) written.push(at);
    });
    stop = startGpsSourceLoop();
    const first = TRACK[0] as (typeof TRACK)[number];
    const fromFeed = () =>
      written.find(
        (l) =>
          l.src === 'nmea' &&
          Math.abs(l.lat - first.lat) < 1e-4 &&
          Math.abs(l.lon - first.lon) < 1e-4,
      );
    await until(
      () => fromFeed() !== undefined,
      `the feed's position in ${JSON.stringify(written)}`,
      60_000,
    );
  },
  { timeoutMs: 90_000 },
);

test(
  'the cloud takes a gps.measurement of each source',
  async () => {
    const taken = (id: string) => answered.some((r) => r.device === id && r.status === 200);
    await until(
      () => taken(NMEA.id) && taken(ROUTER.id),
      `both reports answered 200: ${JSON.stringify(answered)}`,
      30_000,
    );
    ok(
      written.some((l) => l.src === 'cradlepoint'),
      `the router's fix saved: ${JSON.stringify(written)}`,
    );
  },
  { timeoutMs: 60_000 },
);

test("the page's own fetch cannot reach the router, so its GETs came over the LAN road", async () => {
  await rejection(fetch(`http://${a.lan}/api/status/gps`), "the page's fetch");
  stop?.();
  stop = null;
});
