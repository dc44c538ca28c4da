import { describe, expect, it } from 'vitest';
import { flushSecretWrites, loadSecrets, resetSecretStore } from '../bridge/secretStore';
import { legacySecretCopies, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import {
  getSourceCredentials,
  GPS_SOURCE_KINDS,
  gpsSourceKind,
  setSourceCredentials,
} from './gpsSources';

const { keyring } = setupProfile();

const ID = 'tqm_gps_x';
const KEY = `gps_cred_${ID}`;

describe('source kinds', () => {
  it('lists the five kinds in order with their ports', () => {
    expect(
      GPS_SOURCE_KINDS.map((k) => [k.kind, k.defaultPort, k.needsHost, k.needsCredentials]),
    ).toEqual([
      ['phone', null, false, false],
      ['peplink', 443, true, true],
      ['cradlepoint', 80, true, true],
      ['nmea', 10110, true, false],
      ['glinet', 80, true, true],
    ]);
  });

  it.each([['xyz'], [undefined], [''], ['GLINET']])('the kind %s reads as GL.iNet', (kind) => {
    expect(gpsSourceKind(kind).label).toBe('GL.iNet router GPS');
  });
});

describe('source credentials', () => {
  it('are kept in the secret store only, and blanks remove them', async () => {
    setSourceCredentials(ID, { username: 'ops', password: 'pässword' });
    await flushSecretWrites();
    expect(JSON.parse(keyring.get(KEY) ?? 'null')).toEqual({
      username: 'ops',
      password: 'pässword',
    });
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(await getSourceCredentials(ID)).toEqual({ username: 'ops', password: 'pässword' });

    setSourceCredentials(ID, { username: '', password: '' });
    await flushSecretWrites();
    expect(keyring.has(KEY)).toBe(false);
  });

  it.each<[string, string | null]>([
    ['without a record of its own', null],
    ['with an unreadable record', '{"username":'],
  ])('%s, the router credentials of the same id serve', async (_name, own) => {
    setItem(`net_cred_${ID}`, JSON.stringify({ username: 'root', password: 'router-pw' }));
    if (own !== null) setItem(KEY, own);
    expect(await getSourceCredentials(ID)).toEqual({ username: 'root', password: 'router-pw' });
  });

  it('a plain copy left by an older build moves to the secret store at load', async () => {
    localStorage.setItem(KEY, '{"password":"legacy"}');
    resetSecretStore();
    await loadSecrets(legacySecretCopies);
    await flushSecretWrites();
    expect(keyring.get(KEY)).toBe('{"password":"legacy"}');
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(await getSourceCredentials(ID)).toEqual({ password: 'legacy' });
  });
});
