// The profile's secrets in the real program: they go to the platform keyring (gnome-keyring
// on the run's private bus), survive a restart, and never land in the web view's storage. The
// runner launches the program twice (phase "write", then "read") and afterwards searches the
// website-data folder for the secret's bytes.
//
// --e2e-args: {phase: "write" | "read", value: the secret text, legacy: another secret text}
// The runner searches for `value` only: `legacy` passes through plain local storage on purpose,
// and its deleted row may linger in the storage database's free pages.
import {
  flushSecretWrites,
  getSecret,
  loadSecrets,
  resetSecretStore,
  secretStoreState,
} from '../../../src/bridge/secretStore';
import { getAll } from '../../../src/bridge/shell/secrets';
import { getItem, keys, legacySecretCopies, setItem } from '../../../src/core/profileStorage';
import { args, equal, ok, same, test } from '../../harness';

interface Args {
  phase: 'write' | 'read';
  value: string;
  legacy: string;
}

const a = args<Args>();
const KEY = 'sh_webhook_secret';
const LEGACY = 'net_cred_tqm_net_aabbccddeeff';
const legacyValue = () => `{"user":"root","password":"${a.legacy}"}`;

// A fresh load, as the main module makes before the app mounts.
async function load(): Promise<void> {
  resetSecretStore();
  await loadSecrets(legacySecretCopies);
  same(secretStoreState(), { status: 'ready' }, 'secret store state');
}

if (a.phase === 'write') {
  test('a secret written through the profile reaches the keyring, not local storage', async () => {
    await load();
    equal(getItem(KEY), null, 'the secret before the first run');
    setItem(KEY, a.value);
    await flushSecretWrites();
    equal(localStorage.getItem(KEY), null, 'plain local storage');
    equal((await getAll())[KEY], a.value, 'the value in the keyring');
  });

  test('a plain copy left by an older build is moved into the keyring', async () => {
    localStorage.setItem(LEGACY, legacyValue());
    await load();
    equal(getSecret(LEGACY), legacyValue(), 'the moved value');
    equal(localStorage.getItem(LEGACY), null, 'the plain copy after the move');
  });
} else {
  test('the secret written by the previous launch is served before anything reads it', async () => {
    await load();
    equal(getItem(KEY), a.value, 'the secret from the previous launch');
    equal(getItem(LEGACY), legacyValue(), 'the moved secret from the previous launch');
    ok(keys().includes(KEY), 'the profile lists the secret key');
    equal(localStorage.getItem(KEY), null, 'plain local storage');
  });
}
