// Real sign-ins for the *.cloud.test suites: the front end's own Auth client signed in as a new
// account (so its ID token is what cloud calls carry), other clients of the same project that
// watch a document from the server's side, and the owner's changes over REST past the rules.
import { cleanup } from '@testing-library/react';
import { deleteApp, initializeApp } from 'firebase/app';
import { connectAuthEmulator, getAuth, signInWithEmailAndPassword, signOut } from 'firebase/auth';
import { connectFirestoreEmulator, doc, initializeFirestore, onSnapshot } from 'firebase/firestore';
import { afterEach, beforeEach } from 'vitest';
import { patchDoc } from 'testbed/lib/firestoreRest';
import { getIdToken } from '../auth';
import { firebaseEmulators, firebaseWebConfig } from '../../bridge/deployment';
import { setIdTokenSource } from '../cloudAuth';
import { authClient } from '../cloudClients';
import { resetVehicleSyncSession } from '../vehicleSync';
import { testbed } from './cloudStandIn';

/**
 * Per test (after setupProfile and setupCloudStandIn): the signed-in user's token source as the
 * app registers it, and afterwards everything unmounted and signed out.
 */
export function setupFirebaseSession(): void {
  beforeEach(() => {
    setIdTokenSource(() => getIdToken());
    resetVehicleSyncSession();
  });
  afterEach(async () => {
    cleanup();
    await signOut(authClient);
  });
}

/** A new account (its address confirmed with `verified`), signed in on the front end's Auth client. */
export async function signInNewUser(
  opts: { email?: string; verified?: boolean } = {},
): Promise<testbed.TestUser> {
  const user = await testbed.createUser(opts);
  await signInAs(user);
  return user;
}

/** Signs `user` in on the front end's Auth client, in place of whoever was signed in. */
export async function signInAs(user: testbed.TestUser): Promise<void> {
  await signInWithEmailAndPassword(authClient, user.email, user.password);
}

/** A merge write as the emulator's owner, past the rules (the owner's own changes). */
export async function ownerMerge(path: string, data: Record<string, unknown>): Promise<void> {
  const r = await patchDoc(path, data, 'owner');
  if (r.status !== 200)
    throw new Error(`owner merge of ${path}: HTTP ${r.status} ${r.error ?? ''}`);
}

/** A merge write with `token`, under the rules; the HTTP status. */
export async function memberMerge(
  path: string,
  data: Record<string, unknown>,
  token: string,
): Promise<number> {
  return (await patchDoc(path, data, token)).status;
}

export interface DocWatcher {
  /** Each version the server sent, in order (null while missing). */
  versions: (Record<string, unknown> | null)[];
  close(): Promise<void>;
}

let watchers = 0;

/** Watches `path` from another client signed in as `user`: what the server holds, version by version. */
export async function watchFromServer(user: testbed.TestUser, path: string): Promise<DocWatcher> {
  if (!firebaseEmulators) throw new Error('the suites need the local deployment');
  const app = initializeApp(firebaseWebConfig, `watcher-${++watchers}`);
  const auth = getAuth(app);
  connectAuthEmulator(auth, firebaseEmulators.auth, { disableWarnings: true });
  const db = initializeFirestore(app, {});
  connectFirestoreEmulator(db, firebaseEmulators.firestore.host, firebaseEmulators.firestore.port);
  await signInWithEmailAndPassword(auth, user.email, user.password);
  const versions: (Record<string, unknown> | null)[] = [];
  let first = true;
  const stop = await new Promise<() => void>((resolve, reject) => {
    const unsubscribe = onSnapshot(
      doc(db, path),
      (snap) => {
        if (snap.metadata.fromCache) return;
        versions.push(snap.exists() ? snap.data() : null);
        if (first) {
          first = false;
          resolve(unsubscribe);
        }
      },
      reject,
    );
  });
  return {
    versions,
    async close() {
      stop();
      await deleteApp(app);
    },
  };
}

// The waits' default limit: a first sign-in and write at the emulators can take tens of seconds
// on a loaded machine; the case's own limit (120 s) stays the backstop.
const WAIT_MS = 90_000;

/** Polls `condition` until it holds; fails with `what` after `ms`. */
export async function until(condition: () => boolean, what: string, ms = WAIT_MS): Promise<void> {
  const end = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

/** `until` for a condition that needs a request to check. */
export async function untilAsync(
  condition: () => Promise<boolean>,
  what: string,
  ms = WAIT_MS,
): Promise<void> {
  const end = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 40));
  }
}

/** Waits `ms` of real time (to show that something does not happen). */
export function settle(ms = 400): Promise<void> {
  return new Promise((r) => setTimeout(r, ms));
}
