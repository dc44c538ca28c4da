// Stands in for the program under `make run`: signs the dev account in over REST and reads what
// the dev seed promises, with the rules on. Exit 0 when everything is there.
import { readFile } from 'node:fs/promises';
import { signIn } from '../lib/authEmulator.js';
import { cloud } from '../lib/client.js';
import { getDoc, runQuery } from '../lib/firestoreRest.js';

interface DevSeed {
  accounts: { uid: string; email: string; password: string }[];
}

function check(ok: boolean, what: string): asserts ok {
  if (!ok) throw new Error(what);
}

async function main(): Promise<void> {
  const seed = JSON.parse(
    await readFile(new URL('../seed/dev.json', import.meta.url), 'utf8'),
  ) as DevSeed;
  const account = seed.accounts[0];
  check(account !== undefined, 'the dev seed has no account');
  const s = await signIn(account.email, account.password);

  const user = await getDoc(`users/${s.uid}`, s.idToken);
  check(
    user.status === 200 && user.data?.email === account.email,
    `users/${s.uid}: HTTP ${user.status}`,
  );

  const boat = await getDoc('vehicles/v_devboat01', s.idToken);
  const d = boat.data ?? {};
  check(boat.status === 200, `vehicles/v_devboat01: HTTP ${boat.status}`);
  check(
    d.lt_vessel_name === 'Dev Boat' && d.lt_vehicle_type === 'boat',
    'Dev Boat has the wrong values',
  );
  // Its one device: the position source that reads the NMEA stand-in `make run` starts.
  const devices = JSON.parse(typeof d.lt_devices === 'string' ? d.lt_devices : 'null') as unknown;
  const nmea = Array.isArray(devices) && devices.length === 1 ? devices[0] : undefined;
  check(
    typeof nmea === 'object' &&
      nmea !== null &&
      Object.entries({
        type: 'gps_source',
        name: 'Boat NMEA',
        gpsSource: 'nmea',
        gpsMode: 'listen',
        gpsHost: '127.0.0.1',
        gpsPort: 10110,
        gpsProtocol: 'tcp',
        gpsPollSec: 120,
      }).every(([k, v]) => (nmea as Record<string, unknown>)[k] === v),
    `Dev Boat's devices are ${String(d.lt_devices)}, not the one NMEA source`,
  );
  check(
    JSON.stringify(d.allowedUsers) === JSON.stringify([s.uid]) && d.owner === s.uid,
    'Dev Boat does not belong to the dev account',
  );
  check(
    (d.members as Record<string, { role?: string }> | undefined)?.[s.uid]?.role === 'coowner',
    'the dev account is not a co-owner',
  );

  const demo = await getDoc('vehicles/demo-vehicle', s.idToken);
  check(
    demo.status === 200 &&
      demo.data?.lt_vessel_name === 'Demo Vehicle' &&
      !('members' in (demo.data ?? {})),
    'demo-vehicle is missing or has members',
  );

  const mine = await runQuery(
    'vehicles',
    [{ field: 'allowedUsers', op: 'ARRAY_CONTAINS', value: s.uid }],
    s.idToken,
  );
  check(
    mine.status === 200 && mine.docs.map((x) => x.id).join() === 'v_devboat01',
    `the vehicle list is ${mine.docs.map((x) => x.id).join() || 'empty'}`,
  );

  const secret = await cloud('/api/webhooksecret?vid=v_devboat01', { token: s.idToken });
  check(
    secret.status === 200 &&
      typeof secret.body?.secret === 'string' &&
      secret.body.secret.length === 43,
    `webhook secret: HTTP ${secret.status}`,
  );

  console.log(
    'check-dev-seed: ok (signed in, profile, Dev Boat and its NMEA source, demo vehicle, vehicle list, webhook secret)',
  );
}

main().catch((e: unknown) => {
  console.error(`check-dev-seed: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});
