// The camera's last event, from `vehicles/<active>/sensorState/<camera id>`, followed while the
// caller is mounted and signed in, and again after a sign-in or a vehicle switch.
import { useEffect, useState } from 'react';
import { currentUser, onUser } from '../core/auth';
import { subscribeDocument } from '../core/docs';
import { getActiveVehicleId, onActiveVehicleChange } from '../core/VehicleManager';
import { cameraEventOf, type CameraEvent } from './cameraBadge';

export interface CameraEventState {
  /** The vehicle whose document is followed ("" for none). */
  vid: string;
  last: CameraEvent | null;
}

export function useCameraEvent(cameraId: string): CameraEventState {
  const [uid, setUid] = useState(() => currentUser()?.uid ?? null);
  const [vid, setVid] = useState(() => getActiveVehicleId());
  const [held, setHeld] = useState<{ key: string; last: CameraEvent | null } | null>(null);

  useEffect(() => {
    const stopUser = onUser((u) => setUid(u?.uid ?? null));
    const stopVehicle = onActiveVehicleChange((_out, incoming) => setVid(incoming ?? ''));
    return () => {
      stopUser();
      stopVehicle();
    };
  }, []);

  const key = `${uid ?? ''}\u0000${vid}\u0000${cameraId}`;
  useEffect(() => {
    if (!uid || !vid || !cameraId) return;
    let open = true;
    let stop: () => void = () => undefined;
    try {
      stop = subscribeDocument(
        ['vehicles', vid, 'sensorState', cameraId],
        (data, info) => {
          // Only what the server sent: a cached copy may be stale or no longer readable.
          if (!open || info.fromCache) return;
          setHeld({ key, last: cameraEventOf(data) });
        },
        // A refused or broken listen leaves the card as it was.
        () => undefined,
      );
    } catch {
      // An id that cannot name a document: nothing to follow.
    }
    return () => {
      open = false;
      stop();
    };
  }, [key, uid, vid, cameraId]);

  return { vid, last: held?.key === key ? held.last : null };
}
