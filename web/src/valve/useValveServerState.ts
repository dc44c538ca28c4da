// The server-observed document of one valve in the active vehicle, as merged state.
import { useEffect, useState } from 'react';
import { currentUser, onUser } from '../core/auth';
import { subscribeDocument } from '../core/docs';
import { getActiveVehicleId, onActiveVehicleChange } from '../core/VehicleManager';
import {
  INITIAL_SERVER_STATE,
  mergeServerState,
  valveStateDocId,
  type ServerValveState,
} from './valveState';

/** Null until the first snapshot; listener errors are ignored (the state stays as it was). */
export function useValveServerState(deviceId: string): ServerValveState | null {
  const [uid, setUid] = useState(() => currentUser()?.uid ?? null);
  const [vid, setVid] = useState(() => getActiveVehicleId());
  const [held, setHeld] = useState<{ key: string; state: ServerValveState } | null>(null);

  useEffect(() => {
    const stopUser = onUser((u) => setUid(u?.uid ?? null));
    const stopVehicle = onActiveVehicleChange((_out, incoming) => setVid(incoming ?? ''));
    return () => {
      stopUser();
      stopVehicle();
    };
  }, []);

  const key = `${uid ?? ''}\u0000${vid}\u0000${deviceId}`;
  useEffect(() => {
    if (!uid || !vid) return;
    // Each subscription merges from the start state, so one valve's fields never reach another's.
    let last: ServerValveState = { ...INITIAL_SERVER_STATE };
    let stop: () => void = () => undefined;
    try {
      stop = subscribeDocument(
        ['vehicles', vid, 'sensorState', valveStateDocId(deviceId)],
        (data, info) => {
          // Only what the server sent: a cached copy may be stale (a document since removed)
          // or one this user may no longer read, and the refusal that follows is not shown.
          if (info.fromCache) return;
          last = mergeServerState(last, data);
          setHeld({ key, state: last });
        },
        () => undefined,
      );
    } catch {
      // An id that cannot name a document: nothing to follow.
    }
    return stop;
  }, [key, uid, vid, deviceId]);

  return held?.key === key ? held.state : null;
}
