// A fresh local profile for each test of the calling file: empty local storage, a secret cache
// backed by the fake shell's keyring, no token source, the platform's random bytes and a new
// page session of the vehicle store.
import { afterEach, beforeEach } from 'vitest';
import { flushSecretWrites, loadSecrets, resetSecretStore } from '../../bridge/secretStore';
import { setupFakeShell, type FakeShell } from '../../bridge/testing/fakeShell';
import { setIdTokenSource } from '../cloudAuth';
import { legacySecretCopies } from '../profileStorage';
import { setRandomByteSource } from '../secureRandom';
import { resetVehicleSession } from '../VehicleManager';

export interface ProfileFixture {
  shell: FakeShell;
  /** What the fake keyring holds. */
  keyring: Map<string, string>;
}

export function setupProfile(): ProfileFixture {
  const shell = setupFakeShell();
  const keyring = new Map<string, string>();
  beforeEach(async () => {
    // eslint-disable-next-line no-restricted-globals -- each test starts from an empty profile
    localStorage.clear();
    sessionStorage.clear();
    keyring.clear();
    shell.answers({
      'plugin:secrets|get_all': () => Object.fromEntries(keyring),
      'plugin:secrets|set': ({ key, value }) => {
        keyring.set(String(key), String(value));
        return null;
      },
      'plugin:secrets|remove': ({ key }) => {
        keyring.delete(String(key));
        return null;
      },
      'plugin:secrets|clear': () => {
        keyring.clear();
        return null;
      },
    });
    resetSecretStore();
    await loadSecrets(legacySecretCopies);
    resetVehicleSession();
    setIdTokenSource(null);
    setRandomByteSource(null);
  });
  afterEach(async () => {
    // Before the fake shell goes away with the test.
    await flushSecretWrites();
    setIdTokenSource(null);
    setRandomByteSource(null);
    resetVehicleSession();
  });
  return { shell, keyring };
}

/** A ByteSource that hands out `bytes` in order and fails once they run out. */
export function scriptedBytes(bytes: readonly number[]): (out: Uint8Array) => void {
  let next = 0;
  return (out) => {
    for (let i = 0; i < out.length; i++) {
      if (next >= bytes.length) throw new Error('scripted bytes ran out');
      out[i] = bytes[next++] as number;
    }
  };
}
