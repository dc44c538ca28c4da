// The Shelly local-event hook. Each report that reaches the desktop's LAN listener is answered
// by reading the device at the address it came from, caching and announcing that status, and
// pointing the device's local webhooks at this computer again (so an address change on either
// side is repaired at the next report). It also keeps the listener supplied with its key: the
// active vehicle's webhook secret, which the listener compares with each report's `k`. The key
// lives only in the native side's memory, so it is handed over again on every mount and
// whenever the stored secret changes.
import { useEffect } from 'react';
import { invokeNative, isNativeShell, listenNative } from '../bridge/linktapHttp';
import { getItem, setItem } from '../core/profileStorage';
import { getDevices, updateDevice, type DeviceRecord } from '../core/VehicleManager';
import { onWebhookSecretStored } from '../core/webhookSecret';
import { emitWindowEvent, onWindowEvent } from '../core/windowEvents';
import { shellyLanCall } from './shellyRpc';
import { LAST_STATUS_PREFIX } from './useShellyCardReading';
import { cachedPassword, readLanStatus } from './useShellyStatus';
import { provisionLocalHooks } from './webhookUpkeep';

const WEBHOOK_SECRET_KEY = 'sh_webhook_secret';

/**
 * Starts the key upkeep and returns its stop function. Outside the desktop shell it does
 * nothing. The key is looked at on start, at every settings_updated and whenever a secret
 * fetched from the cloud is stored. A secret counts as handed over only once the call
 * succeeded, so a failed hand-over is tried again at the next of these.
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
  const unsubscribeStored = onWebhookSecretStored(handOver);
  return () => {
    stopped = true;
    unsubscribe();
    unsubscribeStored();
  };
}

export const LOCAL_EVENT = 'shelly-local-event';

/** What the listener sends for each accepted report. */
export interface ShellyLocalEvent {
  device?: unknown;
  event?: unknown;
  ip?: unknown;
  vid?: unknown;
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

function enabledShelly(shellyId: string): DeviceRecord | null {
  return (
    getDevices().find(
      (d) =>
        d.type === 'shelly_sensor' && d.enabled !== false && text(d.shellyDeviceId) === shellyId,
    ) ?? null
  );
}

/**
 * Answers one local event. Each step fails on its own and quietly: a report whose device went
 * back to sleep still moves the record's address. Two events for one device run side by side.
 */
export async function handleLocalEvent(
  payload: ShellyLocalEvent | null | undefined,
): Promise<void> {
  const shellyId = text(payload?.device);
  const ip = text(payload?.ip);
  if (!shellyId || !ip) return;
  const record = enabledShelly(shellyId);
  if (!record) return;
  const password = cachedPassword();
  const call = shellyLanCall(ip, password);

  const status = await readLanStatus(ip, password);
  if (status) {
    try {
      setItem(LAST_STATUS_PREFIX + shellyId, JSON.stringify({ at: Date.now(), status }));
    } catch {
      // A full profile: the announcement still reaches the open cards.
    }
    emitWindowEvent('shelly_status', { deviceId: shellyId, status });
  }

  if (ip !== text(record.localIp)) updateDevice(record.id, { localIp: ip });

  try {
    // The record as it was: its `webhookAppIp` names the hooks to replace.
    await provisionLocalHooks(record, call, { vid: text(payload?.vid) || null });
  } catch {
    // Tried again at the device's next report.
  }
}

/** Listens for local events until the stop function is called; nothing outside the shell. */
export function startLocalEvents(): () => void {
  if (!isNativeShell()) return () => {};
  let stopped = false;
  let unlisten: (() => void) | null = null;
  listenNative<ShellyLocalEvent>(LOCAL_EVENT, (event) => {
    if (!stopped) void handleLocalEvent(event.payload).catch(() => undefined);
  }).then(
    (stop) => {
      if (stopped) stop();
      else unlisten = stop;
    },
    () => undefined,
  );
  return () => {
    stopped = true;
    unlisten?.();
  };
}

/** Mounted by the app root among its global loops. */
export function useShellyLocalEvents(): void {
  useEffect(() => startListenerKeyUpkeep(), []);
  useEffect(() => startLocalEvents(), []);
}
