// Router credentials and a configuration backup in the real program: written through the front
// end's own functions into the platform keyring (gnome-keyring on the run's private bus) and to
// the cloud stand-in, then read back by a second launch before anything mounts. The runner
// launches it twice (phase "write", then "read") and afterwards searches the program's folders
// for the two secrets' bytes.
//
// --e2e-args: the cloud suites' {email, password, uid, vid, ...} with {phase, routerPassword,
// wifiKey, router}. Secrets are compared, never printed.
import {
  flushSecretWrites,
  loadSecrets,
  resetSecretStore,
  secretStoreState,
} from '../../../src/bridge/secretStore';
import { getAll } from '../../../src/bridge/shell/secrets';
import { getIdToken } from '../../../src/core/auth';
import { cloudCall } from '../../../src/core/cloudApi';
import { setIdTokenSource } from '../../../src/core/cloudAuth';
import { legacySecretCopies, setItem } from '../../../src/core/profileStorage';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import {
  getRouterCredentials,
  saveRouterCredentials,
} from '../../../src/core/vehicleSecretsClient';
import { captureRouterBackup, readRouterBackup } from '../../../src/router/routerBackup';
import { args, equal, ok, same, sleep, takeOverPage, test } from '../../harness';

interface Args {
  phase: 'write' | 'read';
  email: string;
  password: string;
  uid: string;
  vid: string;
  routerPassword: string;
  wifiKey: string;
  router: string;
}

const a = args<Args>();
const CRED_KEY = `net_cred_${a.router}`;
const BACKUPS_KEY = 'lt_router_backups';
const ROUTER = {
  id: a.router,
  type: 'network_device',
  netVendor: 'glinet',
  netModel: 'GL-X3000',
  netFirmware: '4.3.7',
};
const WIFI = [
  { device: 'radio0', networks: [{ iface: 'wlan0', ssid: 'BoatNet', key: a.wifiKey }] },
];

// A fresh load, as the main module makes before the app mounts.
async function load(): Promise<void> {
  resetSecretStore();
  await loadSecrets(legacySecretCopies);
  same(secretStoreState(), { status: 'ready' }, 'secret store state');
}

function plainHolds(): string[] {
  return Object.keys(localStorage).filter((k) => k === BACKUPS_KEY || k.startsWith('net_cred_'));
}

function networkKey(): unknown {
  return readRouterBackup(a.router)?.wifi?.[0]?.networks?.[0]?.key;
}

if (a.phase === 'write') {
  test('the credentials reach the keyring and the cloud, not plain local storage', async () => {
    // The page's own app would wipe the profile and reload on the sign-in; this suite stands in.
    await takeOverPage();
    await load();
    localStorage.clear();
    equal(await signInWithPassword(a.email, a.password), a.uid, 'signed-in uid');
    setItem('lt_data_owner_uid', a.uid);
    setIdTokenSource(() => getIdToken());
    setItem('lt_active_vehicle_id', a.vid);
    equal(
      await saveRouterCredentials(a.router, { username: 'root', password: a.routerPassword }),
      true,
      'saved in the cloud',
    );
    await flushSecretWrites();
    ok(
      ((await getAll())[CRED_KEY] ?? '').includes(a.routerPassword),
      'the keyring holds the password',
    );
    same(plainHolds(), [], 'router keys in plain local storage');
  });

  test('a capture reaches the keyring and, in the background, the cloud', async () => {
    const record = captureRouterBackup(ROUTER, { wifi: WIFI, lan: { ip: '192.168.8.1' } });
    ok(record !== null, 'the capture was saved');
    await flushSecretWrites();
    ok(
      ((await getAll())[BACKUPS_KEY] ?? '').includes(a.wifiKey),
      'the keyring holds the Wi-Fi key',
    );
    same(plainHolds(), [], 'router keys in plain local storage');
    // Polled through the same road the sync takes.
    const until = Date.now() + 30_000;
    for (;;) {
      const r = await cloudCall<{ backups?: Record<string, string> }>({
        path: '/api/routerbackup',
        query: { vid: a.vid },
      });
      const text = r?.json?.backups?.[a.router];
      if (text !== undefined && JSON.stringify(JSON.parse(text)) === JSON.stringify(record)) break;
      ok(Date.now() < until, 'the cloud holds the captured backup within 30 s');
      await sleep(250);
    }
  });
} else {
  test('a second launch has both before anything mounts, from the keyring alone', async () => {
    await takeOverPage();
    // This suite's own modules: a load of the secret cache as the main module makes before it
    // renders.
    await load();
    same(plainHolds(), [], 'router keys in plain local storage');
    const creds = await getRouterCredentials(a.router);
    ok(creds.password === a.routerPassword, 'the stored password');
    equal(creds.username, 'root', 'the stored user name');
    ok(networkKey() === a.wifiKey, 'the stored Wi-Fi key');
    equal(readRouterBackup(a.router)?.lan?.ip, '192.168.8.1', 'the stored LAN address');
  });
}
