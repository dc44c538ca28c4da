// The secret cache: the profile's secret keys, held in memory for synchronous reads and written
// through to the platform's protected store. Loaded once before the app mounts.
//
// - Reads never wait: everything the store held is in memory after `loadSecrets`.
// - Writes change memory at once and go to the store in order per key; a failed write keeps
//   the value in memory (warning with the key name, never the value) and is retried by the
//   next write of that key.
// - Without a reachable store (no shell, no keyring, refused) the cache is memory-only for the
//   run: nothing is ever written in the clear in its place.
// - Values an older build left in plain local storage are moved into the store at load; the
//   plain copy goes only once the store has confirmed the write.
import { nativeErrorText } from './nativeErrors';
import { shellIpc } from './shell/ipc';
import * as store from './shell/secrets';

/** Plain copies of secret keys that an older build wrote into local storage. */
export interface LegacySecretCopies {
  list(): [key: string, value: string][];
  remove(key: string): void;
}

export type SecretStoreState = { status: 'ready' } | { status: 'unavailable'; reason: string };

const NOT_LOADED = 'The secret store has not been loaded yet.';
const NOT_IN_SHELL = 'This build has no protected secret store; secrets are kept in memory only.';
const UNAVAILABLE_PREFIX = 'Secret store unavailable: ';

let memory = new Map<string, string>();
let state: SecretStoreState = { status: 'unavailable', reason: NOT_LOADED };
let legacy: LegacySecretCopies | null = null;
// The tail of each key's write queue; a key without one starts after the latest clear.
let chains = new Map<string, Promise<void>>();
let barrier: Promise<void> = Promise.resolve();
// Keys whose latest write did not reach the store.
let unsaved = new Set<string>();

function reasonOf(e: unknown): string {
  const text = nativeErrorText(e);
  return text.startsWith(UNAVAILABLE_PREFIX) ? text.slice(UNAVAILABLE_PREFIX.length) : text;
}

function isTextMap(v: unknown): v is Record<string, string> {
  return (
    typeof v === 'object' &&
    v !== null &&
    !Array.isArray(v) &&
    Object.values(v).every((x) => typeof x === 'string')
  );
}

function legacyEntries(from: LegacySecretCopies | null): [string, string][] {
  try {
    return from ? from.list() : [];
  } catch {
    return [];
  }
}

function removeLegacy(key: string): void {
  try {
    legacy?.remove(key);
  } catch {
    // Plain storage refused; the copy is moved again at the next load.
  }
}

function enqueue(key: string, write: () => Promise<void>): Promise<void> {
  const next = (chains.get(key) ?? barrier).then(write).then(
    () => {
      unsaved.delete(key);
      // The store now holds a value at least as new as any plain copy.
      removeLegacy(key);
    },
    (e: unknown) => {
      unsaved.add(key);
      console.warn(`Secret store write failed for ${key}: ${nativeErrorText(e)}`);
    },
  );
  chains.set(key, next);
  void next.then(() => {
    if (chains.get(key) === next) chains.delete(key);
  });
  return next;
}

/**
 * Loads every stored secret (one `get_all`), then moves the plain copies in `copies` into the
 * store. Resolves once both are done; never rejects. It replaces what the cache held, so it
 * runs before anything reads or writes the profile (the main module awaits it before mount).
 */
export async function loadSecrets(copies: LegacySecretCopies | null = null): Promise<void> {
  legacy = copies;
  const plain = legacyEntries(copies);
  if (!shellIpc()) {
    memory = new Map(plain);
    state = { status: 'unavailable', reason: NOT_IN_SHELL };
    return;
  }
  let stored: unknown;
  try {
    stored = await store.getAll();
    if (!isTextMap(stored))
      throw new Error('the shell answered something other than a map of texts');
  } catch (e) {
    const reason = reasonOf(e);
    // Plain copies stay where they are and are served, until a later run can move them.
    memory = new Map(plain);
    state = { status: 'unavailable', reason };
    console.warn(`${UNAVAILABLE_PREFIX}${reason}. Secrets are kept for this session only.`);
    return;
  }
  memory = new Map(Object.entries(stored));
  state = { status: 'ready' };
  // A plain copy overrides the stored value: only an older build can have written it.
  const moves = plain.map(([key, value]) => {
    memory.set(key, value);
    return enqueue(key, () => store.set(key, value));
  });
  await Promise.all(moves);
}

/** The secret under `key`, or null. */
export function getSecret(key: string): string | null {
  return memory.get(key) ?? null;
}

/** Every key the cache holds. */
export function secretKeys(): string[] {
  return [...memory.keys()];
}

export function setSecret(key: string, value: string): void {
  const previous = memory.get(key);
  memory.set(key, value);
  if (state.status !== 'ready') {
    // The plain copy is stale now; keeping it would bring the old secret back next run.
    if (previous !== value) removeLegacy(key);
    return;
  }
  if (previous === value && !unsaved.has(key)) return;
  void enqueue(key, () => store.set(key, value));
}

export function removeSecret(key: string): void {
  const had = memory.delete(key);
  if (state.status !== 'ready') {
    removeLegacy(key);
    return;
  }
  if (!had && !unsaved.has(key)) return;
  void enqueue(key, () => store.remove(key));
}

/** Forgets every secret, in memory, in the store and in plain storage (the data-owner wipe). */
export function clearSecrets(): Promise<void> {
  memory.clear();
  for (const [key] of legacyEntries(legacy)) removeLegacy(key);
  if (state.status !== 'ready') return Promise.resolve();
  const pending = [barrier, ...chains.values()];
  chains = new Map();
  unsaved = new Set();
  barrier = Promise.all(pending)
    .then(() => store.clear())
    .catch((e: unknown) => {
      console.warn(`Secret store clear failed: ${nativeErrorText(e)}`);
    });
  return barrier;
}

/** Resolves once every write queued so far has been answered. */
export async function flushSecretWrites(): Promise<void> {
  await Promise.all([barrier, ...chains.values()]);
}

/** "ready", or "unavailable" with the reason, for diagnostics. */
export function secretStoreState(): SecretStoreState {
  return state;
}

/** Back to the state before `loadSecrets`, for tests that simulate a new page run. */
export function resetSecretStore(): void {
  memory = new Map();
  state = { status: 'unavailable', reason: NOT_LOADED };
  legacy = null;
  chains = new Map();
  barrier = Promise.resolve();
  unsaved = new Set();
}
