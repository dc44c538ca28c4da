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
  // Its devices: the position source that reads the NMEA stand-in, the hub stand-in's record
  // and the valve behind it, as the wizards write them, and the valve's gateway keys.
  const devices = JSON.parse(typeof d.lt_devices === 'string' ? d.lt_devices : 'null') as unknown;
  const list = (Array.isArray(devices) ? devices : []) as Record<string, unknown>[];
  const has = (want: Record<string, unknown>) =>
    list.filter((x) => Object.entries(want).every(([k, v]) => x[k] === v)).length === 1;
  const expected: Record<string, unknown>[] = [
    {
      type: 'gps_source',
      name: 'Boat NMEA',
      gpsSource: 'nmea',
      gpsMode: 'listen',
      gpsHost: '127.0.0.1',
      gpsPort: 10110,
      gpsProtocol: 'tcp',
      gpsPollSec: 120,
    },
    // The hub stand-in's own id (testbed/hub/hub.ts).
    { id: 'hub_standin01', type: 'network_device', role: 'Hub', hubRole: true, enabled: true },
    // The valve of testbed/hub/start and of the gateway fixture seed/dev-lan.json.
    {
      type: 'linktap_valve',
      role: 'Fresh Water',
      enabled: true,
      linktapGatewayId: 'GW-STANDIN',
      linktapGatewayIp: '10.213.0.7',
      linktapDeviceId: '7E3F1A2B004B1200',
    },
  ];
  check(
    list.length === expected.length && expected.every(has),
    `Dev Boat's devices are ${String(d.lt_devices)}, not the NMEA source, the hub and its valve`,
  );
  check(
    d.lt_gateway_id === 'GW-STANDIN' && d.lt_gateway_ip === '10.213.0.7',
    "Dev Boat's gateway keys are not the gateway stand-in's",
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
    'check-dev-seed: ok (signed in, profile, Dev Boat with its NMEA source, hub and valve, demo vehicle, vehicle list, webhook secret)',
  );
}

main().catch((e: unknown) => {
  console.error(`check-dev-seed: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});
