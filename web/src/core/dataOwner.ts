// Whose data the profile holds, and the account's own document. The profile is bound to the
// user who was signed in when it was filled (`lt_data_owner_uid`); when another user (or
// nobody) signs in, the previous user's data goes before anything can read it.
import { currentUser, type User } from './auth';
import { clearSecrets } from '../bridge/secretStore';
import { LOCAL_ONLY_KEYS } from './configSync';
import { DocError, getDocument, mergeDocument } from './docs';
import * as profileStorage from './profileStorage';
import { emitWindowEvent } from './windowEvents';

const OWNER_KEY = 'lt_data_owner_uid';

/** The part of the profile the wipe works on; the profile itself by default. */
export interface ProfileStore {
  keys(): string[];
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

function wipedKey(key: string): boolean {
  if (key === OWNER_KEY || LOCAL_ONLY_KEYS.includes(key)) return false;
  // Router and position-source credentials carry neither prefix but are no less the previous
  // user's.
  return (
    key.startsWith('lt_') ||
    key.startsWith('sh_') ||
    key.startsWith('net_cred_') ||
    key.startsWith('gps_cred_')
  );
}

/** The user the profile's data belongs to; null when none is recorded. */
export function dataOwnerUid(storage: ProfileStore = profileStorage): string | null {
  return storage.getItem(OWNER_KEY) || null;
}

/**
 * When `uid` (null: signed out) is not the recorded data owner, removes the previous user's
 * profile keys (all but the computer's own settings) and every secret, then records `uid`.
 * `wiped` is true when an owner was recorded or anything was removed; the caller then reloads
 * the page. Resolves once the secret store has been emptied.
 */
export async function wipeForDataOwner(
  uid: string | null,
  storage: ProfileStore = profileStorage,
): Promise<{ wiped: boolean }> {
  const previous = storage.getItem(OWNER_KEY) ?? '';
  const current = uid ?? '';
  if (previous === current) return { wiped: false };
  let removed = 0;
  for (const key of storage.keys()) {
    if (!wipedKey(key)) continue;
    storage.removeItem(key);
    removed += 1;
  }
  // Everything in the protected store belongs to the previous user, whatever its name.
  await clearSecrets();
  if (current) storage.setItem(OWNER_KEY, current);
  else storage.removeItem(OWNER_KEY);
  return { wiped: previous !== '' || removed > 0 };
}

export interface UserProfileFields {
  email: string;
  displayName: string;
  lastLoginAt: number;
  createdAt?: number;
}

/** What a sign-in merges into `users/{uid}`; `createdAt` only for a new document. */
export function buildUserProfile(
  user: Pick<User, 'email' | 'displayName'>,
  existed: boolean,
  now: number = Date.now(),
): UserProfileFields {
  const fields: UserProfileFields = {
    email: (user.email ?? '').toLowerCase(),
    displayName: user.displayName ?? '',
    lastLoginAt: now,
  };
  if (!existed) fields.createdAt = now;
  return fields;
}

// Store failures that a moment later may not recur: the connection coming up after a sign-in,
// or the store still switching to the new user's credentials.
const PASSING_CODES = new Set([
  'unavailable',
  'deadline-exceeded',
  'aborted',
  'internal',
  'unknown',
]);
const PROFILE_RETRY_MS = [1000, 3000];

/**
 * Writes the signed-in user's `users/{uid}` profile. A passing store failure is tried again
 * (twice, while the same user stays signed in); the last failure is announced on the banner
 * ("Account sync failed: ...") and never thrown.
 */
export async function syncUserProfile(
  user: Pick<User, 'uid' | 'email' | 'displayName'>,
  retryMs: readonly number[] = PROFILE_RETRY_MS,
): Promise<void> {
  for (let attempt = 0; ; attempt += 1) {
    try {
      const existing = await getDocument(['users', user.uid]);
      await mergeDocument(['users', user.uid], { ...buildUserProfile(user, existing !== null) });
      return;
    } catch (e) {
      const delay = retryMs[attempt];
      if (delay !== undefined && e instanceof DocError && PASSING_CODES.has(e.code)) {
        await new Promise((resolve) => setTimeout(resolve, delay));
        if (currentUser()?.uid === user.uid) continue;
        return;
      }
      emitWindowEvent(
        'cloud_sync_error',
        `Account sync failed: ${e instanceof Error ? e.message : String(e)}`,
      );
      return;
    }
  }
}
