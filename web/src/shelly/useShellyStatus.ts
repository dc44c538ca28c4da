// The current reading of one Shelly device for the dashboard tile and the Alerts page, from
// three roads: the device over the LAN (source `local`), the cloud's sensor-state document and
// the vendor's cloud (both `cloud`). A LAN read holds the document off for a while: the document
// lags the device, and would otherwise put an older value over a fresh one.
import { useEffect, useRef, useState } from 'react';
import { canReachLocalNetwork } from '../bridge/buildTarget';
import { currentUser, onUser } from '../core/auth';
import { subscribeDocument } from '../core/docs';
import { windowScheduler, type SyncScheduler } from '../core/syncScheduler';
import { readCachedDevicePassword } from '../core/vehicleSecretsClient';
import {
  getActiveVehicleId,
  onActiveVehicleChange,
  type DeviceRecord,
} from '../core/VehicleManager';
import { sensorStateToStatus } from './sensorState';
import { fetchShellyCloudStatus, hasShellyCloudKeys, readShellyCloudKeys } from './shellyCloud';
import { shellyRpc } from './shellyRpc';
import type { ShellyStatus } from './shellyValues';

export type ShellySource = 'local' | 'cloud';

export interface ShellyStatusReading {
  data: ShellyStatus | null;
  source: ShellySource | null;
}

/** How long after a LAN read the sensor-state document is not shown. */
export const LAN_HOLD_OFF_MS = 20_000;

export interface ShellyClock {
  scheduler?: SyncScheduler;
  now?: () => number;
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** The record's Shelly id: the device's own, which names its document and its cloud entry. */
export function shellyIdOf(record: Readonly<Partial<DeviceRecord>> | null | undefined): string {
  return text(record?.shellyDeviceId);
}

/** The device's "Shelly.GetStatus" at `host` with the Device Password; null on any failure. */
export async function readLanStatus(
  host: string,
  password: string | null,
): Promise<ShellyStatus | null> {
  try {
    const result = await shellyRpc(host, 'Shelly.GetStatus', {}, password);
    if (typeof result !== 'object' || result === null || Array.isArray(result)) return null;
    return 'error' in result ? null : (result as ShellyStatus);
  } catch {
    return null;
  }
}

/** The active vehicle's cached Device Password; never a network call. */
export function cachedPassword(): string | null {
  return readCachedDevicePassword(getActiveVehicleId());
}

/**
 * Follows `vehicles/<active>/sensorState/<shellyId>` while signed in, re-subscribing on sign-in
 * and vehicle switches. Only answers the server sent reach `onData`: a cached copy may be stale
 * or one this user may no longer read.
 */
export function useSensorStateDocument(
  shellyId: string,
  active: boolean,
  onData: (data: Record<string, unknown>) => void,
): void {
  const [uid, setUid] = useState(() => currentUser()?.uid ?? null);
  const [vid, setVid] = useState(() => getActiveVehicleId());
  const handler = useRef(onData);
  useEffect(() => {
    handler.current = onData;
  });

  useEffect(() => {
    const stopUser = onUser((u) => setUid(u?.uid ?? null));
    const stopVehicle = onActiveVehicleChange((_out, incoming) => setVid(incoming ?? ''));
    return () => {
      stopUser();
      stopVehicle();
    };
  }, []);

  useEffect(() => {
    if (!active || !shellyId || !uid || !vid) return;
    let open = true;
    let stop: () => void = () => undefined;
    try {
      stop = subscribeDocument(
        ['vehicles', vid, 'sensorState', shellyId],
        (data, info) => {
          if (!open || info.fromCache || !data) return;
          handler.current(data);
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
  }, [active, shellyId, uid, vid]);
}

/** The device's reading and where it came from; {null, null} until one arrives. */
export function useShellyStatus(
  record: Readonly<DeviceRecord>,
  pollMs = 12_000,
  clock: ShellyClock = {},
): ShellyStatusReading {
  const [reading, setReading] = useState<ShellyStatusReading>({ data: null, source: null });
  const lanReadAt = useRef<number | null>(null);
  // The clock is fixed for a consumer's life.
  const [{ scheduler, now }] = useState(() => ({
    scheduler: clock.scheduler ?? windowScheduler,
    now: clock.now ?? Date.now,
  }));

  const shellyId = shellyIdOf(record);
  const role = record.role;
  useSensorStateDocument(shellyId, record.enabled !== false, (data) => {
    const at = lanReadAt.current;
    if (at !== null && now() - at < LAN_HOLD_OFF_MS) return;
    const status = sensorStateToStatus(role, data);
    if (Object.keys(status).length > 0) setReading({ data: status, source: 'cloud' });
  });

  const localIp = text(record.localIp);
  const sleepy = record.batteryPowered === true;
  useEffect(() => {
    let live = true;
    let busy = false;
    const keys = readShellyCloudKeys();
    const target = { shellyDeviceId: shellyId };
    const readOnce = async () => {
      if (busy) return;
      busy = true;
      try {
        if (canReachLocalNetwork() && localIp) {
          const status = await readLanStatus(localIp, cachedPassword());
          if (!live) return;
          if (status) {
            lanReadAt.current = now();
            setReading({ data: status, source: 'local' });
            return;
          }
        }
        if (!hasShellyCloudKeys(keys)) return;
        const status = await fetchShellyCloudStatus(target, keys);
        if (live && status) setReading({ data: status, source: 'cloud' });
      } finally {
        busy = false;
      }
    };
    void readOnce();
    const timer = sleepy ? null : scheduler.setInterval(() => void readOnce(), pollMs);
    return () => {
      live = false;
      if (timer !== null) scheduler.clearInterval(timer);
    };
  }, [record.id, shellyId, localIp, sleepy, pollMs, scheduler, now]);

  return reading;
}
