// The Notifications tab's destination store: the active vehicle's list as stored, and the one
// write that every editor on the tab hands its new list to. The write is a local change, so the
// cloud sync pushes it to the vehicle document.
import { useEffect, useState } from 'react';
import { getItem, setItem } from '../core/profileStorage';
import { dispatchSettingsUpdated, onWindowEvent } from '../core/windowEvents';
import {
  NOTIFY_ENDPOINTS_KEY,
  parseEndpoints,
  serializeEndpoints,
  type NotifyEndpoint,
} from './notifyEndpoints';

export function readNotifyEndpoints(): NotifyEndpoint[] {
  return parseEndpoints(getItem(NOTIFY_ENDPOINTS_KEY));
}

export function storeNotifyEndpoints(list: readonly NotifyEndpoint[]): void {
  setItem(NOTIFY_ENDPOINTS_KEY, serializeEndpoints(list));
  dispatchSettingsUpdated();
}

/** The stored list, kept current, and its store. */
export function useNotifyEndpoints(): [
  NotifyEndpoint[],
  (list: readonly NotifyEndpoint[]) => void,
] {
  const [list, setList] = useState(readNotifyEndpoints);
  useEffect(() => {
    const refresh = () =>
      setList((was) => {
        const now = readNotifyEndpoints();
        return serializeEndpoints(now) === serializeEndpoints(was) ? was : now;
      });
    refresh();
    return onWindowEvent('settings_updated', refresh);
  }, []);
  return [list, storeNotifyEndpoints];
}
