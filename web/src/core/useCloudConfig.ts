// The signed-in user's cloud documents as React state: their `users/{uid}` profile, the
// vehicles they may see, and one vehicle's document; plus the writes that go with them.
import { useEffect, useState } from 'react';
import { currentUser, onUser, type User } from './auth';
import {
  arrayUnion,
  deleteDocument,
  mergeDocument,
  NOT_SIGNED_IN,
  subscribeArrayContains,
  subscribeDocument,
  updateDocument,
  type AnswerInfo,
  type DocData,
} from './docs';
import { departureFields } from './sharing';

/** A vehicle document the user may see: its id and its fields. */
export interface CloudVehicle {
  id: string;
  [field: string]: unknown;
}

export interface CloudConfig {
  /** The signed-in user the state below belongs to. */
  user: User | null;
  userConfig: DocData | null;
  activeVehicleConfig: DocData | null;
  configVid: string | null;
  /** The vehicle document shown includes writes of this computer the server has not confirmed. */
  activeVehicleConfigPending: boolean;
  cloudVehicles: CloudVehicle[];
  cloudVehiclesLoaded: boolean;
  /**
   * Why the profile, the vehicle list or the active vehicle's document cannot be read just now
   * (null while all answer): the subscription is tried again after a growing wait, and the
   * sync waits for it.
   */
  syncPaused: string | null;
  loading: boolean;
  updateUserConfig: typeof updateUserConfig;
  updateVehicleConfig: typeof updateVehicleConfig;
  deleteVehicleConfig: typeof deleteVehicleConfig;
  hardDeleteVehicleConfig: typeof hardDeleteVehicleConfig;
}

function requireUid(): string {
  const user = currentUser();
  if (!user) throw new Error(NOT_SIGNED_IN);
  return user.uid;
}

/** Merges `fields` into the signed-in user's `users/{uid}`. */
export async function updateUserConfig(fields: DocData): Promise<void> {
  const uid = requireUid();
  await mergeDocument(['users', uid], fields);
}

/** Merges `values` into `vehicles/{vid}`, with the user added to `allowedUsers`. */
export async function updateVehicleConfig(vid: string, values: DocData): Promise<void> {
  const uid = requireUid();
  await mergeDocument(['vehicles', vid], { ...values, allowedUsers: arrayUnion(uid) });
}

/** Takes the user off the vehicle (their place and their entry); nothing when signed out. */
export async function deleteVehicleConfig(vid: string): Promise<void> {
  const user = currentUser();
  if (!user) return;
  await updateDocument(['vehicles', vid], departureFields(user.uid));
}

export async function hardDeleteVehicleConfig(vid: string): Promise<void> {
  await deleteDocument(['vehicles', vid]);
}

// How a missing `users/{uid}` reads.
const NO_USER_DOC: DocData = Object.freeze({ accessibleVehicles: [], activeVehicleId: '' });
const NO_VEHICLES: CloudVehicle[] = [];

/**
 * Wraps a subscription's answer handler so that answers served from this computer's cache count
 * only after the server has answered once: an offline start must not read as "the account has
 * no vehicles" (which would prune the local list) or "the vehicle has no document".
 */
function serverFirst<T>(onAnswer: (value: T, info: AnswerInfo) => void) {
  let answered = false;
  return (value: T, info: AnswerInfo) => {
    if (!answered && info.fromCache) return;
    answered = true;
    onAnswer(value, info);
  };
}

export const RETRY_FIRST_MS = 2000;
export const RETRY_MAX_MS = 60_000;

export interface UseCloudConfigOptions {
  /**
   * The user whose documents to follow, as the app root has taken them over (null while signed
   * out or while a sign-in is held). Without it, the signed-in user of the auth client.
   */
  user?: User | null;
}

function reasonOf(e: unknown): string {
  const text = (e instanceof Error ? e.message : String(e)).trim();
  return text.replace(/[.\s]+$/, '') || 'the cloud did not answer';
}

/**
 * Keeps a subscription open: after a failure it is opened again 2 s later, the wait doubling
 * up to 60 s and starting over once an answer has come. `open` gets a fresh answer handler per
 * attempt; `failing` reports the failure's reason, and null at the first answer after one.
 */
export function keepSubscribed(
  open: (answered: () => void, failed: (e: unknown) => void) => () => void,
  failing: (reason: string | null) => void,
): () => void {
  let stop: (() => void) | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let wait = RETRY_FIRST_MS;
  let down = false;
  let live = true;
  const attempt = () => {
    timer = null;
    let done = false;
    let current: (() => void) | null = null;
    current = open(
      () => {
        if (!live || done) return;
        wait = RETRY_FIRST_MS;
        if (down) {
          down = false;
          failing(null);
        }
      },
      (e) => {
        if (!live || done) return;
        done = true;
        current?.();
        down = true;
        failing(reasonOf(e));
        timer = setTimeout(attempt, wait);
        wait = Math.min(wait * 2, RETRY_MAX_MS);
      },
    );
    stop = current;
    // A failure reported before open returned: close it now.
    if (done) current();
  };
  attempt();
  return () => {
    live = false;
    if (timer !== null) clearTimeout(timer);
    stop?.();
  };
}

interface UserDocState {
  uid: string;
  data: DocData;
}

interface ListState {
  uid: string;
  rows: CloudVehicle[];
}

interface VehicleDocState {
  uid: string;
  vid: string;
  data: DocData;
  pending: boolean;
}

interface PausedState {
  uid: string;
  profile: string | null;
  list: string | null;
}

interface VehiclePause {
  uid: string;
  vid: string;
  reason: string;
}

export function useCloudConfig(
  vid: string | null,
  options: UseCloudConfigOptions = {},
): CloudConfig {
  const given = 'user' in options;
  const [authUser, setAuthUser] = useState<User | null>(() => currentUser());
  const user = given ? (options.user ?? null) : authUser;
  // Each answer is kept with what it answers, so a change of user or vehicle hides it at once.
  const [userDoc, setUserDoc] = useState<UserDocState | null>(null);
  const [list, setList] = useState<ListState | null>(null);
  const [vehicleDoc, setVehicleDoc] = useState<VehicleDocState | null>(null);
  const [paused, setPaused] = useState<PausedState | null>(null);
  const [vehiclePause, setVehiclePause] = useState<VehiclePause | null>(null);
  const uid = user?.uid ?? null;

  useEffect(() => (given ? undefined : onUser(setAuthUser)), [given]);

  useEffect(() => {
    if (!uid) return;
    let live = true;
    const pause = (which: 'profile' | 'list') => (reason: string | null) => {
      if (!live) return;
      setPaused((prev) => {
        const base = prev?.uid === uid ? prev : { uid, profile: null, list: null };
        return { ...base, [which]: reason };
      });
    };
    // A failed profile or list is not an empty one: it is not answered until it works again,
    // so nothing is chosen, pruned or overwritten on it.
    const stopUser = keepSubscribed(
      (answered, failed) =>
        subscribeDocument(
          ['users', uid],
          serverFirst((data) => {
            answered();
            if (live) setUserDoc({ uid, data: data ?? NO_USER_DOC });
          }),
          failed,
        ),
      pause('profile'),
    );
    const stopList = keepSubscribed(
      (answered, failed) =>
        subscribeArrayContains(
          ['vehicles'],
          'allowedUsers',
          uid,
          serverFirst((rows) => {
            answered();
            if (live) setList({ uid, rows: rows.map((r) => ({ ...r.data, id: r.id })) });
          }),
          failed,
        ),
      pause('list'),
    );
    return () => {
      live = false;
      stopUser();
      stopList();
      setUserDoc(null);
      setList(null);
      setPaused(null);
    };
  }, [uid]);

  useEffect(() => {
    if (!uid || !vid) return;
    let live = true;
    const answer = (data: DocData, pending: boolean) => {
      if (live) setVehicleDoc({ uid, vid, data, pending });
    };
    // A refused or failed read is not an empty document: answering one would let the initial
    // sync pass and later pushes overwrite values never read. It is retried, and pauses the sync
    // like a failed profile or list once the first retry fails too (a member just added can be
    // refused once, before the rules see the membership); an id that names no document reads
    // as empty.
    let failures = 0;
    let stop = () => {};
    try {
      stop = keepSubscribed(
        (answered, failed) =>
          subscribeDocument(
            ['vehicles', vid],
            serverFirst((data, info) => {
              answered();
              answer(data ?? {}, info.hasPendingWrites);
            }),
            failed,
          ),
        (reason) => {
          failures = reason === null ? 0 : failures + 1;
          if (!live || failures === 1) return;
          setVehiclePause(reason === null ? null : { uid, vid, reason });
        },
      );
    } catch {
      // No cloud to subscribe to: nothing to apply.
      queueMicrotask(() => answer({}, false));
    }
    return () => {
      live = false;
      stop();
      // A later return to this vehicle must wait for a fresh answer, not show this one.
      setVehicleDoc(null);
      setVehiclePause(null);
    };
  }, [uid, vid]);

  const userConfig = uid && userDoc?.uid === uid ? userDoc.data : null;
  const listRows = uid && list?.uid === uid ? list.rows : null;
  const doc = uid && vid && vehicleDoc?.uid === uid && vehicleDoc.vid === vid ? vehicleDoc : null;
  return {
    user,
    userConfig,
    activeVehicleConfig: doc ? doc.data : null,
    configVid: doc ? doc.vid : null,
    activeVehicleConfigPending: doc ? doc.pending : false,
    cloudVehicles: listRows ?? NO_VEHICLES,
    cloudVehiclesLoaded: listRows !== null,
    syncPaused:
      (uid && paused?.uid === uid && (paused.list ?? paused.profile)) ||
      (uid && vid && vehiclePause?.uid === uid && vehiclePause.vid === vid
        ? vehiclePause.reason
        : null),
    loading: !!uid && !!vid && doc === null,
    updateUserConfig,
    updateVehicleConfig,
    deleteVehicleConfig,
    hardDeleteVehicleConfig,
  };
}
