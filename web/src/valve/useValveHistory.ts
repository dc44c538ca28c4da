// One valve's usage history and event log as React state: loaded at mount, written back on
// every change, merged once from the cloud and pushed there 10 s after the last change.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type Dispatch,
  type SetStateAction,
} from 'react';
import { currentUser, onUser } from '../core/auth';
import type { DeviceEvent, DeviceEventType } from '../alarms/eventLog';
import { getItem } from '../core/profileStorage';
import { getActiveVehicleId } from '../core/VehicleManager';
import { onWindowClose } from '../core/windowClose';
import { onWindowEvent } from '../core/windowEvents';
import {
  HISTORY_PUSH_DELAY_MS,
  loadUsageHistory,
  loadValveLog,
  mergeEvents,
  mergeUsage,
  prependLog,
  pullValveHistory,
  pushValveHistory,
  saveUsageHistory,
  saveValveLog,
  usageHistoryKey,
  type UsageHistory,
} from './valveHistory';

export interface ValveHistory {
  usageHistory: UsageHistory;
  setUsageHistory: Dispatch<SetStateAction<UsageHistory>>;
  logs: DeviceEvent[];
  setLogs: Dispatch<SetStateAction<DeviceEvent[]>>;
  addLog: (type: DeviceEventType, message: string) => void;
}

interface Stores {
  id: string;
  usage: UsageHistory;
  logs: DeviceEvent[];
}

function load(id: string): Stores {
  return { id, usage: loadUsageHistory(id), logs: loadValveLog(id) };
}

export function useValveHistory(valveId: string, cloudFlag: boolean): ValveHistory {
  const [stores, setStores] = useState<Stores>(() => load(valveId));
  // A new valve id loads that valve's stores before anything is written under its keys.
  let current = stores;
  if (stores.id !== valveId) {
    current = load(valveId);
    setStores(current);
  }
  // What the stores held when last loaded or written: only values that differ are changes.
  const savedRef = useRef<{ id: string; usage: UsageHistory; logs: DeviceEvent[] } | null>(null);
  const pushTimerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latestRef = useRef(current);
  useLayoutEffect(() => {
    latestRef.current = stores;
  });

  const cancelPush = () => {
    if (pushTimerRef.current !== null) clearTimeout(pushTimerRef.current);
    pushTimerRef.current = null;
  };

  const setUsageHistory = useCallback<Dispatch<SetStateAction<UsageHistory>>>((next) => {
    setStores((s) => {
      const usage = typeof next === 'function' ? next(s.usage) : next;
      return usage === s.usage ? s : { ...s, usage };
    });
  }, []);

  const setLogs = useCallback<Dispatch<SetStateAction<DeviceEvent[]>>>((next) => {
    setStores((s) => {
      const logs = typeof next === 'function' ? next(s.logs) : next;
      return logs === s.logs ? s : { ...s, logs };
    });
  }, []);

  const addLog = useCallback(
    (type: DeviceEventType, message: string) => {
      setLogs((logs) => prependLog(logs, { ts: Date.now(), type, message }));
    },
    [setLogs],
  );

  // Write-back and the delayed push.
  useEffect(() => {
    const saved = savedRef.current;
    if (!saved || saved.id !== stores.id) {
      // Freshly loaded: nothing changed yet.
      savedRef.current = { id: stores.id, usage: stores.usage, logs: stores.logs };
      return;
    }
    const usageChanged = saved.usage !== stores.usage;
    const logsChanged = saved.logs !== stores.logs;
    if (!usageChanged && !logsChanged) return;
    if (usageChanged) saveUsageHistory(stores.id, stores.usage);
    if (logsChanged) saveValveLog(stores.id, stores.logs);
    savedRef.current = { id: stores.id, usage: stores.usage, logs: stores.logs };
    if (!cloudFlag || !currentUser()) return;
    cancelPush();
    pushTimerRef.current = setTimeout(() => {
      pushTimerRef.current = null;
      const vid = getActiveVehicleId();
      const { id, usage, logs } = latestRef.current;
      void pushValveHistory(vid, id, usage, logs);
    }, HISTORY_PUSH_DELAY_MS);
  }, [stores, cloudFlag]);

  // The pull, once per valve when a user is (or becomes) signed in.
  useEffect(() => {
    if (!cloudFlag) return;
    let done = false;
    let cancelled = false;
    const pull = () => {
      if (done || !currentUser()) return;
      done = true;
      const vid = getActiveVehicleId();
      if (!vid) return;
      void pullValveHistory(vid, valveId).then((pulled) => {
        if (cancelled) return;
        setStores((s) => {
          if (s.id !== valveId) return s;
          const usage = mergeUsage(s.usage, pulled.usage);
          const logs = mergeEvents(s.logs, pulled.events);
          return usage === s.usage && logs === s.logs ? s : { ...s, usage, logs };
        });
      });
    };
    pull();
    const stop = onUser(() => pull());
    return () => {
      cancelled = true;
      stop();
    };
  }, [valveId, cloudFlag]);

  // A clear elsewhere removed the stored history: empty this copy and drop any pending push of
  // the older hours, so the clear stays done.
  useEffect(() => {
    return onWindowEvent('settings_updated', () => {
      let gone: boolean;
      try {
        gone = getItem(usageHistoryKey(valveId)) === null;
      } catch {
        gone = false;
      }
      if (!gone || Object.keys(latestRef.current.usage).length === 0) return;
      cancelPush();
      const empty: UsageHistory = {};
      // Marked as already saved, so the write-back neither stores nor pushes it.
      if (savedRef.current?.id === valveId)
        savedRef.current = { ...savedRef.current, usage: empty };
      setStores((s) => (s.id === valveId ? { ...s, usage: empty } : s));
    });
  }, [valveId]);

  useEffect(() => cancelPush, []);

  // The window is closing: a waiting push goes now.
  useEffect(
    () =>
      onWindowClose(() => {
        if (pushTimerRef.current === null) return;
        clearTimeout(pushTimerRef.current);
        pushTimerRef.current = null;
        const { id, usage, logs } = latestRef.current;
        return pushValveHistory(getActiveVehicleId(), id, usage, logs);
      }),
    [],
  );

  return { usageHistory: current.usage, setUsageHistory, logs: current.logs, setLogs, addLog };
}
