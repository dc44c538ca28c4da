// A sensor-state document of the active vehicle (`vehicles/<vid>/sensorState/<docId>`), followed
// while the caller is mounted and signed in, and again after a sign-in or a vehicle switch.
import { useEffect, useRef, useState } from 'react';
import { currentUser, onUser } from './auth';
import { subscribeDocument, type DocData } from './docs';
import { getActiveVehicleId, onActiveVehicleChange } from './VehicleManager';

export interface SensorStateDoc<T> {
  /** The vehicle whose document is followed ("" for none). */
  vid: string;
  /** Null until the first answer of the server for this user, vehicle and document. */
  value: T | null;
}

/**
 * Each answer is folded into the value of its own subscription (null at its start), so one
 * document's fields never reach another's. Only what the server sent counts: a cached copy may be
 * stale (a document since removed) or one this user may no longer read. A refused or broken
 * listen leaves the value as it was.
 */
export function useSensorStateDoc<T>(
  docId: string,
  fold: (previous: T | null, data: DocData | null) => T,
): SensorStateDoc<T> {
  const [uid, setUid] = useState(() => currentUser()?.uid ?? null);
  const [vid, setVid] = useState(() => getActiveVehicleId());
  const [held, setHeld] = useState<{ key: string; value: T } | null>(null);
  const latestFold = useRef(fold);
  useEffect(() => {
    latestFold.current = fold;
  });

  useEffect(() => {
    const stopUser = onUser((u) => setUid(u?.uid ?? null));
    const stopVehicle = onActiveVehicleChange((_out, incoming) => setVid(incoming ?? ''));
    return () => {
      stopUser();
      stopVehicle();
    };
  }, []);

  const key = `${uid ?? ''}\u0000${vid}\u0000${docId}`;
  useEffect(() => {
    if (!uid || !vid || !docId) return;
    let open = true;
    let last: T | null = null;
    let stop: () => void = () => undefined;
    try {
      stop = subscribeDocument(
        ['vehicles', vid, 'sensorState', docId],
        (data, info) => {
          if (!open || info.fromCache) return;
          last = latestFold.current(last, data);
          setHeld({ key, value: last });
        },
        () => undefined,
      );
    } catch {
      // An id that cannot name a document: nothing to follow.
    }
    return () => {
      open = false;
      stop();
    };
  }, [key, uid, vid, docId]);

  return { vid, value: held?.key === key ? held.value : null };
}
