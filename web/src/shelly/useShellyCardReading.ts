// The sensor card's reader: its live read over the LAN candidates and the vendor's cloud, the
// sensor-state document (last report, address repair, readings), the cached last local status
// and the local-event announcements, all applied to one card state.
import { useCallback, useEffect, useRef, useState } from 'react';
import { canReachLocalNetwork } from '../bridge/buildTarget';
import { isNativeShell } from '../bridge/linktapHttp';
import { getItem } from '../core/profileStorage';
import { windowScheduler } from '../core/syncScheduler';
import { updateDevice, type DeviceRecord } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { readingNumber } from './readingNumber';
import { readRssi } from './rssi';
import { appendTrend, trendValue, wetChange, type WetChange } from './sensorCard';
import { isSleepyShelly, sensorStateToStatus } from './sensorState';
import {
  fetchShellyCloudStatus,
  hasShellyCloudKeys,
  readShellyCloudKeys,
  type ShellyCloudKeys,
} from './shellyCloud';
import { shellyMdnsHost } from './shellyDevice';
import { shellyLanCall } from './shellyRpc';
import type { ShellyStatus } from './shellyValues';
import {
  cachedPassword,
  LAN_HOLD_OFF_MS,
  readLanStatus,
  shellyIdOf,
  useSensorStateDocument,
  type ShellyClock,
  type ShellySource,
} from './useShellyStatus';
import { provisionLocalHooks, upkeepCloudOrHubHooks } from './webhookUpkeep';

export const OFFLINE_TEXT = 'Offline or Invalid';
export const UNREACHABLE_TEXT = 'Unreachable on local network';

export const LAST_STATUS_PREFIX = 'sh_last_status_';

/** Poll intervals of a mains device: with a LAN candidate, and with only the cloud keys. */
export const LAN_POLL_MS = 8_000;
export const CLOUD_POLL_MS = 15_000;

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/**
 * Where the device may answer on the LAN, in order: its last address, then (in the desktop
 * shell, which resolves names) its mDNS host, else the name its Shelly id implies.
 */
export function shellyLanCandidates(record: Readonly<Partial<DeviceRecord>>): string[] {
  if (!canReachLocalNetwork()) return [];
  const out = [text(record.localIp)];
  if (isNativeShell()) {
    out.push(text(record.mdnsHost) || shellyMdnsHost(shellyIdOf(record)));
  }
  return [...new Set(out.filter((c) => c !== ''))];
}

export interface LiveReadTarget {
  /** Applies a reading (the card's step of recording it). */
  apply(status: ShellyStatus, source: ShellySource): void;
  /** Shows one of the error texts. */
  fail(text: string): void;
  /** The source of the reading shown now, if any. */
  shownSource(): ShellySource | null;
  /** False once the card is gone: nothing more is applied, no upkeep starts. */
  live?(): boolean;
  keys?: ShellyCloudKeys;
  password?: string | null;
}

/**
 * One read of the device for its card: each LAN candidate, then the vendor's cloud. After a
 * LAN answer the device's webhooks are kept pointed at us. True when a reading was applied.
 */
export async function readShellyLive(
  record: Readonly<DeviceRecord>,
  target: LiveReadTarget,
): Promise<boolean> {
  const live = target.live ?? (() => true);
  const keys = target.keys ?? readShellyCloudKeys();
  const password = target.password !== undefined ? target.password : cachedPassword();
  const sleepy = isSleepyShelly(record);
  const candidates = shellyLanCandidates(record);
  for (const host of candidates) {
    const status = await readLanStatus(host, password);
    if (!live()) return false;
    if (!status) continue;
    target.apply(status, 'local');
    const call = shellyLanCall(host, password);
    // One mode after the other: each lists the device's hooks and writes them back, so two at
    // once could each undo the other's write. Each fails quietly and is tried after the next read.
    if (sleepy) await provisionLocalHooks(record, call).catch(() => null);
    await upkeepCloudOrHubHooks(record, call).catch(() => null);
    return true;
  }
  const withKeys = hasShellyCloudKeys(keys);
  if (withKeys) {
    const status = await fetchShellyCloudStatus(record, keys);
    if (!live()) return false;
    if (status) {
      target.apply(status, 'cloud');
      return true;
    }
  }
  if (sleepy || target.shownSource() === 'cloud') return false;
  if (withKeys) target.fail(OFFLINE_TEXT);
  else if (candidates.length > 0) target.fail(UNREACHABLE_TEXT);
  return false;
}

export interface CardReading {
  status: ShellyStatus | null;
  source: ShellySource | null;
  rssi: { dbm: number; at: number } | null;
  /** When the last `local` reading was taken. */
  lanReadAt: number | null;
  error: string | null;
  updatedAt: number | null;
  /** The last report the sensor-state document named. */
  lastReport: { event: string; at: number | null } | null;
  /** The primary values of the last applied readings, oldest first. */
  trend: readonly number[];
  /** A flood sensor's last wet/dry change among the readings applied. */
  wetChange: WetChange | null;
}

export interface CardReader extends CardReading {
  /** The last read ended without a reading. */
  lastReadFailed: boolean;
  /**
   * Reads the device, or joins the read in flight. `fresh` wants a read that starts after the
   * call (after a switch was set, say): it waits out the one in flight and reads again.
   */
  readNow(fresh?: boolean): Promise<void>;
}

const EMPTY: CardReading = {
  status: null,
  source: null,
  rssi: null,
  lanReadAt: null,
  error: null,
  updatedAt: null,
  lastReport: null,
  trend: [],
  wetChange: null,
};

const IPV4 = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/;

function cachedLastStatus(shellyId: string): { at: number; status: ShellyStatus } | null {
  if (!shellyId) return null;
  try {
    const parsed: unknown = JSON.parse(getItem(LAST_STATUS_PREFIX + shellyId) ?? 'null');
    const entry = parsed as { at?: unknown; status?: unknown } | null;
    const at = readingNumber(entry?.at);
    const status = entry?.status;
    if (at === null || typeof status !== 'object' || status === null) return null;
    return { at, status: status as ShellyStatus };
  } catch {
    return null;
  }
}

/** The card's reading state, its read schedule and a read on demand. */
export function useShellyCardReading(
  record: Readonly<DeviceRecord>,
  clock: ShellyClock = {},
): CardReader {
  // The clock is fixed for a card's life.
  const [{ scheduler, now }] = useState(() => ({
    scheduler: clock.scheduler ?? windowScheduler,
    now: clock.now ?? Date.now,
  }));
  const [state, setState] = useState<CardReading>(EMPTY);
  const [lastReadFailed, setLastReadFailed] = useState(false);
  // What the asynchronous steps see: the state as last applied, the record as last rendered.
  const stateRef = useRef(state);
  const recordRef = useRef(record);
  useEffect(() => {
    recordRef.current = record;
  });
  const mounted = useRef(true);
  const appliedIp = useRef<string | null>(null);
  const inFlight = useRef<Promise<void> | null>(null);

  const shellyId = shellyIdOf(record);
  const enabled = record.enabled !== false;

  const apply = useCallback(
    (status: ShellyStatus, source: ShellySource, at?: number) => {
      if (!mounted.current) return;
      const when = at ?? now();
      const dbm = readRssi(status);
      const record = recordRef.current;
      const value = trendValue(record, status);
      setState((s) => {
        const next: CardReading = {
          ...s,
          status,
          source,
          rssi: dbm !== null ? { dbm, at: when } : s.rssi,
          lanReadAt: source === 'local' ? when : s.lanReadAt,
          error: null,
          updatedAt: when,
          trend: appendTrend(s.trend, value),
          wetChange: wetChange(record, s.status, status, when) ?? s.wetChange,
        };
        stateRef.current = next;
        return next;
      });
    },
    [now],
  );

  const startRead = useCallback((): Promise<void> => {
    const run = (async () => {
      let got = false;
      try {
        got = await readShellyLive(recordRef.current, {
          apply: (status, source) => apply(status, source),
          fail: (error) => {
            if (!mounted.current) return;
            setState((s) => {
              const next = { ...s, error };
              stateRef.current = next;
              return next;
            });
          },
          shownSource: () => stateRef.current.source,
          live: () => mounted.current,
        });
      } catch {
        got = false;
      }
      if (mounted.current) setLastReadFailed(!got);
    })().finally(() => {
      inFlight.current = null;
    });
    inFlight.current = run;
    return run;
  }, [apply]);

  const readNow = useCallback(
    (fresh = false): Promise<void> => {
      const running = inFlight.current;
      if (!running) return startRead();
      if (!fresh) return running;
      // A read some other caller started once this one ended began after the call too.
      return running.then(() => inFlight.current ?? startRead());
    },
    [startRead],
  );

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // The cached last local status, then each announcement of a fresh one.
  useEffect(() => {
    if (!enabled || !shellyId) return;
    const cached = cachedLastStatus(shellyId);
    if (cached) apply(cached.status, 'local', cached.at);
    return onWindowEvent('shelly_status', (detail) => {
      const status = detail?.status;
      if (detail?.deviceId !== shellyId || typeof status !== 'object' || status === null) return;
      apply(status as ShellyStatus, 'local');
    });
  }, [enabled, shellyId, apply]);

  useSensorStateDocument(shellyId, enabled, (data) => {
    const event = text(data.event);
    if (event) {
      setState((s) => {
        const next = { ...s, lastReport: { event, at: readingNumber(data.at) } };
        stateRef.current = next;
        return next;
      });
    }
    const ip = text(data.ip);
    const current = recordRef.current;
    if (IPV4.test(ip) && ip !== text(current.localIp) && ip !== appliedIp.current) {
      appliedIp.current = ip;
      updateDevice(current.id, { localIp: ip });
    }
    const lanAt = stateRef.current.lanReadAt;
    if (lanAt !== null && now() - lanAt < LAN_HOLD_OFF_MS) return;
    const status = sensorStateToStatus(current.role, data);
    if (Object.keys(status).length > 0) apply(status, 'cloud');
  });

  // The read schedule: a sleepy device once (it answers only while awake), others by interval.
  const candidateKey = shellyLanCandidates(record).join(' ');
  const sleepy = isSleepyShelly(record);
  useEffect(() => {
    if (!enabled) return;
    const hasCandidate = candidateKey !== '';
    const withKeys = hasShellyCloudKeys(readShellyCloudKeys());
    if (!hasCandidate && !withKeys) return;
    void readNow();
    if (sleepy) return;
    const timer = scheduler.setInterval(
      () => void readNow(),
      hasCandidate ? LAN_POLL_MS : CLOUD_POLL_MS,
    );
    return () => scheduler.clearInterval(timer);
  }, [enabled, record.id, candidateKey, sleepy, readNow, scheduler]);

  return { ...state, lastReadFailed, readNow };
}
