// The Shelly local-event hook. For now it keeps the desktop's LAN listener supplied with its
// key: the active vehicle's webhook secret, which the listener compares with each report's
// `k`. The key lives only in the native side's memory, so it is handed over again on every
// mount and whenever the stored secret changes.
import { useEffect } from 'react';
import { invokeNative, isNativeShell } from '../bridge/linktapHttp';
import { getItem } from '../core/profileStorage';
import { onWindowEvent } from '../core/windowEvents';

const WEBHOOK_SECRET_KEY = 'sh_webhook_secret';

/**
 * Starts the key upkeep and returns its stop function. Outside the desktop shell it does
 * nothing. A secret counts as handed over only once the call succeeded, so a failed hand-over
 * is tried again at the next settings_updated.
 */
export function startListenerKeyUpkeep(): () => void {
  if (!isNativeShell()) return () => {};
  let handedOver: string | null = null;
  let inFlight: string | null = null;
  let stopped = false;

  const handOver = () => {
    const key = getItem(WEBHOOK_SECRET_KEY) ?? '';
    if (key === handedOver || key === inFlight) return;
    inFlight = key;
    invokeNative('set_listener_key', { key }).then(
      () => {
        if (inFlight === key) inFlight = null;
        if (!stopped) handedOver = key;
      },
      () => {
        if (inFlight === key) inFlight = null;
      },
    );
  };

  handOver();
  const unsubscribe = onWindowEvent('settings_updated', handOver);
  return () => {
    stopped = true;
    unsubscribe();
  };
}

/** Mounted by the app root among its global loops. */
export function useShellyLocalEvents(): void {
  useEffect(() => startListenerKeyUpkeep(), []);
}
