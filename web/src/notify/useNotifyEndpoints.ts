// The destination list as the settings page holds it: the active vehicle's stored list, with
// the signed-in user's own push destination made sure of, and the one write the editors use.
import { useCallback, useEffect, useState } from 'react';
import { isFullAdmin } from '../core/configSync';
import { setItem } from '../core/profileStorage';
import { useMyRole } from '../core/useMyRole';
import { getActiveVehicleId } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { readNotifyEndpoints, storeNotifyEndpoints } from './endpointStore';
import {
  ALERT_CATEGORY_KEYS,
  ensurePushEndpoint,
  NOTIFY_ENDPOINTS_KEY,
  serializeEndpoints,
  type NotifyEndpoint,
} from './notifyEndpoints';

export interface NotifyEndpointsState {
  endpoints: NotifyEndpoint[];
  /** Holds, stores and announces a new list. */
  persist: (list: readonly NotifyEndpoint[]) => void;
}

export function useNotifyEndpoints(uid: string | null | undefined): NotifyEndpointsState {
  const [endpoints, setEndpoints] = useState(readNotifyEndpoints);
  const [vid, setVid] = useState(getActiveVehicleId);
  const fullAdmin = isFullAdmin(useMyRole());

  // The held list stays the same object while the stored text is unchanged, so an unrelated
  // announcement does not re-render every row.
  const refresh = useCallback(
    () =>
      setEndpoints((held) => {
        const stored = readNotifyEndpoints();
        return serializeEndpoints(stored) === serializeEndpoints(held) ? held : stored;
      }),
    [],
  );

  useEffect(
    () =>
      onWindowEvent('settings_updated', () => {
        setVid(getActiveVehicleId());
        refresh();
      }),
    [refresh],
  );

  useEffect(() => {
    if (!uid) return;
    const stored = readNotifyEndpoints();
    const ensured = ensurePushEndpoint(
      stored,
      uid,
      'This account',
      fullAdmin ? ALERT_CATEGORY_KEYS : [],
    );
    if (ensured.length === stored.length) return;
    // Stored without an announcement: it goes to the vehicle document with the next push.
    setItem(NOTIFY_ENDPOINTS_KEY, serializeEndpoints(ensured));
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the held list follows the write
    refresh();
  }, [uid, fullAdmin, vid, refresh]);

  const persist = useCallback((list: readonly NotifyEndpoint[]) => {
    setEndpoints([...list]);
    storeNotifyEndpoints(list);
  }, []);

  return { endpoints, persist };
}
