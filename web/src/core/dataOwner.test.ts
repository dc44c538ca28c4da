import { describe, expect, it } from 'vitest';
import { invokeNative } from '../bridge/linktapHttp';
import { flushSecretWrites, loadSecrets, resetSecretStore } from '../bridge/secretStore';
import { LOCAL_ONLY_KEYS } from './configSync';
import { buildUserProfile, wipeForDataOwner } from './dataOwner';
import { getItem, keys, legacySecretCopies, setItem } from './profileStorage';
import { setupProfile } from './testing/profileFixture';

const { keyring } = setupProfile();

const LOCAL_ONLY_VALUES = Object.fromEntries(LOCAL_ONLY_KEYS.map((k) => [k, `kept-${k}`]));

/** A profile as the previous user left it: vehicle data, secrets, router credentials. */
async function fillProfile(owner: string | null): Promise<void> {
  if (owner) setItem('lt_data_owner_uid', owner);
  for (const [k, v] of Object.entries(LOCAL_ONLY_VALUES)) setItem(k, v);
  setItem('lt_vehicles', '{"v_1":{"id":"v_1","config":{}}}');
  setItem('lt_active_vehicle_id', 'v_1');
  setItem('lt_vessel_name', 'Previous Boat');
  setItem('lt_event_log_tqm_sh_abc', '[]');
  setItem('sh_notify_endpoints', '[{"type":"email"}]');
  setItem('lt_thresholds_migrated_v2', 'true');
  // Secrets: in the protected store through the profile.
  setItem('sh_webhook_secret', 'whs-previous');
  setItem('sh_local_password', 'Pw2xYabc');
  setItem('lt_hub_key_v_1', 'hubkey');
  setItem('net_cred_tqm_net_aabbccddeeff', '{"user":"root","password":"router-pw"}');
  setItem('gps_cred_tqm_gps_a1b2c3d4e', '{"username":"admin","password":"gps-pw"}');
  // Keys of neither family stay: they are not part of the profile's data.
  localStorage.setItem('unrelated_key', 'x');
  await flushSecretWrites();
}

function plainStorage(): Record<string, string> {
  const out: Record<string, string> = {};
  for (let i = 0; i < localStorage.length; i++) {
    const k = localStorage.key(i) as string;
    out[k] = localStorage.getItem(k) as string;
  }
  return out;
}

describe('wipeForDataOwner', () => {
  it('with the same user nothing happens', async () => {
    await fillProfile('uid-a');
    const before = { plain: plainStorage(), secrets: Object.fromEntries(keyring) };
    expect(await wipeForDataOwner('uid-a')).toEqual({ wiped: false });
    expect(plainStorage()).toEqual(before.plain);
    expect(Object.fromEntries(keyring)).toEqual(before.secrets);
  });

  it.each<[string, string | null, string | null, boolean]>([
    ['another user signs in', 'uid-a', 'uid-b', true],
    ['signing out with an owner recorded', 'uid-a', null, true],
    ['a first sign-in over data from a signed-out session', null, 'uid-b', true],
  ])('%s: the previous data and every secret go', async (_name, previous, next, wiped) => {
    await fillProfile(previous);
    expect(await wipeForDataOwner(next)).toEqual({ wiped });

    const expected: Record<string, string> = { ...LOCAL_ONLY_VALUES, unrelated_key: 'x' };
    if (next) expected.lt_data_owner_uid = next;
    expect(plainStorage()).toEqual(expected);
    // The store is empty, as `get_all` answers it, and so is the cache in front of it.
    expect(await invokeNative('plugin:secrets|get_all')).toEqual({});
    expect(Object.fromEntries(keyring)).toEqual({});
    expect(keys().filter((k) => !(k in expected))).toEqual([]);
    expect(getItem('net_cred_tqm_net_aabbccddeeff')).toBeNull();
    expect(getItem('gps_cred_tqm_gps_a1b2c3d4e')).toBeNull();
    // A new page run does not bring anything back.
    resetSecretStore();
    await loadSecrets(legacySecretCopies);
    expect(getItem('sh_webhook_secret')).toBeNull();
  });

  it('removes router and position-source credentials that an older build left in plain storage', async () => {
    localStorage.setItem('net_cred_tqm_net_001122334455', '{"password":"old"}');
    localStorage.setItem('gps_cred_tqm_gps_a1b2c3d4e', '{"password":"old"}');
    setItem('lt_data_owner_uid', 'uid-a');
    expect(await wipeForDataOwner('uid-b')).toEqual({ wiped: true });
    expect(plainStorage()).toEqual({ lt_data_owner_uid: 'uid-b' });
    expect(Object.fromEntries(keyring)).toEqual({});
  });

  it('a first sign-in on an empty profile only records the owner', async () => {
    expect(await wipeForDataOwner('uid-a')).toEqual({ wiped: false });
    expect(plainStorage()).toEqual({ lt_data_owner_uid: 'uid-a' });
    expect(await wipeForDataOwner(null)).toEqual({ wiped: true });
    expect(plainStorage()).toEqual({});
    expect(await wipeForDataOwner(null)).toEqual({ wiped: false });
  });
});

describe('buildUserProfile', () => {
  it('lower-cases the address, defaults the name, and sets createdAt only for a new document', () => {
    const user = { email: 'Skipper@Example.ORG', displayName: null };
    expect(buildUserProfile(user, false, 1000)).toEqual({
      email: 'skipper@example.org',
      displayName: '',
      lastLoginAt: 1000,
      createdAt: 1000,
    });
    expect(buildUserProfile({ email: null, displayName: 'Ann' }, true, 2000)).toEqual({
      email: '',
      displayName: 'Ann',
      lastLoginAt: 2000,
    });
  });
});
