// The signed-in user's cloud documents as React state: their `users/{uid}` profile, the
// vehicles they may see, and one vehicle's document; plus the writes that go with them.
import { useEffect, useState } from 'react';
import { currentUser, onUser, type User } from '../account/auth';
import {
  arrayRemove,
  arrayUnion,
  deleteDocument,
  mergeDocument,
  NOT_SIGNED_IN,
  subscribeArrayContains,
  subscribeDocument,
  type AnswerInfo,
  type DocData,
} from './docs';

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

/** Takes the user out of the vehicle's `allowedUsers`; nothing when signed out. */
export async function deleteVehicleConfig(vid: string): Promise<void> {
  const user = currentUser();
  if (!user) return;
  await mergeDocument(['vehicles', vid], { allowedUsers: arrayRemove(user.uid) });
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

export function useCloudConfig(vid: string | null): CloudConfig {
  const [user, setUser] = useState<User | null>(() => currentUser());
  // Each answer is kept with what it answers, so a change of user or vehicle hides it at once.
  const [userDoc, setUserDoc] = useState<UserDocState | null>(null);
  const [list, setList] = useState<ListState | null>(null);
  const [vehicleDoc, setVehicleDoc] = useState<VehicleDocState | null>(null);
  const uid = user?.uid ?? null;

  useEffect(() => onUser(setUser), []);

  useEffect(() => {
    if (!uid) return;
    let live = true;
    const stopUser = subscribeDocument(
      ['users', uid],
      serverFirst((data) => {
        if (live) setUserDoc({ uid, data: data ?? NO_USER_DOC });
      }),
      () => {
        if (live) setUserDoc({ uid, data: NO_USER_DOC });
      },
    );
    const stopList = subscribeArrayContains(
      ['vehicles'],
      'allowedUsers',
      uid,
      serverFirst((rows) => {
        if (live) setList({ uid, rows: rows.map((r) => ({ ...r.data, id: r.id })) });
      }),
      // A failed list is not an empty one: nothing may be pruned on it.
      () => undefined,
    );
    return () => {
      live = false;
      stopUser();
      stopList();
      setUserDoc(null);
      setList(null);
    };
  }, [uid]);

  useEffect(() => {
    if (!uid || !vid) return;
    let live = true;
    const answer = (data: DocData, pending: boolean) => {
      if (live) setVehicleDoc({ uid, vid, data, pending });
    };
    // A failed subscription (or an id that names no vehicle document) reads as an empty
    // document, so nothing is applied from it.
    let stop = () => {};
    try {
      stop = subscribeDocument(
        ['vehicles', vid],
        serverFirst((data, info) => answer(data ?? {}, info.hasPendingWrites)),
        () => answer({}, false),
      );
    } catch {
      queueMicrotask(() => answer({}, false));
    }
    return () => {
      live = false;
      stop();
      // A later return to this vehicle must wait for a fresh answer, not show this one.
      setVehicleDoc(null);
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
    loading: !!uid && !!vid && doc === null,
    updateUserConfig,
    updateVehicleConfig,
    deleteVehicleConfig,
    hardDeleteVehicleConfig,
  };
}
