// The one way into the local profile. Secret keys (see secretKeys) live in the secret cache,
// which is backed by the platform's protected store; every other key is a plain local-storage
// value. Nothing else in the front end touches local storage (a lint rule holds that line).
import {
  clearSecrets,
  getSecret,
  removeSecret,
  secretKeys,
  setSecret,
  type LegacySecretCopies,
} from '../bridge/secretStore';
import { isSecretKey } from './secretKeys';

export function getItem(key: string): string | null {
  return isSecretKey(key) ? getSecret(key) : localStorage.getItem(key);
}

export function setItem(key: string, value: string): void {
  if (isSecretKey(key)) setSecret(key, value);
  else localStorage.setItem(key, value);
}

export function removeItem(key: string): void {
  if (isSecretKey(key)) removeSecret(key);
  else localStorage.removeItem(key);
}

/** Every key of the profile: the plain ones and the secret ones. */
export function keys(): string[] {
  const out = new Set<string>();
  for (let i = 0; i < localStorage.length; i++) {
    const key = localStorage.key(i);
    // A secret key's plain copy is a leftover the secret cache serves or moves; list it once.
    if (key !== null) out.add(key);
  }
  for (const key of secretKeys()) out.add(key);
  return [...out];
}

/**
 * Empties the whole profile: the web view's local storage and the protected secrets. Failures
 * are ignored: what a refusing store keeps is overwritten by the next profile.
 */
export async function clearProfile(): Promise<void> {
  try {
    localStorage.clear();
  } catch {
    // Left as it is.
  }
  try {
    await clearSecrets();
  } catch {
    // Left as it is.
  }
}

/** Plain copies of secret keys left by older builds: what the secret cache moves at load. */
export const legacySecretCopies: LegacySecretCopies = {
  list() {
    const found: [string, string][] = [];
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (key === null || !isSecretKey(key)) continue;
      const value = localStorage.getItem(key);
      if (value !== null) found.push([key, value]);
    }
    return found;
  },
  remove(key) {
    if (isSecretKey(key)) localStorage.removeItem(key);
  },
};
