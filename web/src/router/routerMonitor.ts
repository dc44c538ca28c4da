// The modem monitor's pure parts: which routers it watches and how often, when a reading is worth
// reporting, the data counter across modem counter resets, and the state notes of the event log.
import type { DeviceEventType } from '../alarms/eventLog';
import type { DeviceRecord } from '../core/VehicleManager';
import type { GpsHealth, ModemStatus, WanStatus } from './routerTypes';

export const FIRST_RUN_MS = 5_000;
const MIN_INTERVAL_SEC = 60;
const DEFAULT_INTERVAL_SEC = 300;
const SIGNIFICANT_AFTER_MS = 60_000;
// Runs come from one repeating timer, so the times between them are the interval to within a
// timer's jitter; without this grace one late tick would hold the next report a whole interval.
const TICK_GRACE_MS = 250;
const RSRP_STEP_DB = 6;
const DATA_STEP_MB = 100;
const MIB = 1_048_576;

export const RESTORED_TEXT = 'connection restored';
export const NO_PASSWORD_TEXT = 'needs the router password again';
export const UNREACHABLE_TEXT = 'could not be reached';

/** The vehicle's enabled routers that have a vendor. */
export function monitoredRouters(devices: readonly DeviceRecord[]): DeviceRecord[] {
  return devices.filter(
    (d) =>
      d.type === 'network_device' &&
      d.enabled !== false &&
      typeof d.netVendor === 'string' &&
      d.netVendor !== '',
  );
}

/** What a re-arm depends on: each router's identity, address, interval and data-use flag. */
export function monitorArmingKey(devices: readonly DeviceRecord[]): string {
  return JSON.stringify(
    monitoredRouters(devices).map((d) => [
      d.id,
      d.netVendor,
      d.netHost ?? null,
      d.netPort ?? null,
      d.netPollSec ?? null,
      d.netDataUsage ?? null,
    ]),
  );
}

/** Seconds between runs: the record's poll interval, at least 60, 300 when unset. */
export function monitorInterval(device: DeviceRecord): number {
  const sec = Number(device.netPollSec);
  return Math.max(MIN_INTERVAL_SEC, Number.isFinite(sec) && sec > 0 ? sec : DEFAULT_INTERVAL_SEC);
}

export interface MonitorSample {
  sim?: string;
  mode?: string;
  rsrp?: number;
  wan?: string;
  up?: boolean;
  dataMb?: number;
  sats?: number;
}

export function monitorSample(
  modem: ModemStatus,
  wan: WanStatus | null,
  gps: GpsHealth | null,
  dataMb: number | undefined,
): MonitorSample {
  const sample: MonitorSample = {};
  const put = <K extends keyof MonitorSample>(key: K, value: MonitorSample[K] | undefined) => {
    if (value !== undefined) sample[key] = value;
  };
  put('sim', modem.sim);
  put('mode', modem.mode);
  put('rsrp', modem.rsrp);
  put('wan', wan?.wan);
  put('up', wan ? wan.up : modem.connected);
  put('dataMb', dataMb);
  put('sats', gps?.sats);
  return sample;
}

export type MonitorFields = Record<string, string | number | undefined>;

/** The report's fields, in the order the cloud receives them. */
export function monitorReportFields(modem: ModemStatus, sample: MonitorSample): MonitorFields {
  return {
    rssi: modem.rssi,
    rsrp: modem.rsrp,
    rsrq: modem.rsrq,
    sinr: modem.sinr,
    mode: modem.mode,
    carrier: modem.carrier,
    sim: modem.sim,
    wan: sample.wan,
    up: sample.up === undefined ? undefined : sample.up ? 1 : 0,
    dataMb: sample.dataMb,
    sats: sample.sats,
  };
}

function changed(last: MonitorSample, next: MonitorSample): boolean {
  if (
    last.wan !== next.wan ||
    last.up !== next.up ||
    last.sim !== next.sim ||
    last.mode !== next.mode
  ) {
    return true;
  }
  if ((last.rsrp === undefined) !== (next.rsrp === undefined)) return true;
  if (last.rsrp !== undefined && next.rsrp !== undefined) {
    if (Math.abs(next.rsrp - last.rsrp) >= RSRP_STEP_DB) return true;
  }
  return (
    last.dataMb !== undefined &&
    next.dataMb !== undefined &&
    next.dataMb - last.dataMb >= DATA_STEP_MB
  );
}

export interface ReportDecider {
  (sample: MonitorSample, now: number): boolean;
  /**
   * The report of the sample passed at `at` did not reach the cloud: it was not reported, so the
   * base goes back to the one before it (a later report taken meanwhile stays).
   */
  refused(at: number): void;
}

/**
 * Whether a sample is reported: the first always, then once per interval, or after a minute when
 * it changed enough to matter. A reported sample is the next comparison base.
 */
export function createReportDecider(intervalSec: number): ReportDecider {
  type Base = { sample: MonitorSample; at: number } | null;
  let last: Base = null;
  let before: Base = null;
  const decide = (sample: MonitorSample, now: number) => {
    const since = last === null ? 0 : now - last.at + TICK_GRACE_MS;
    const send =
      last === null ||
      since >= intervalSec * 1000 ||
      (since >= SIGNIFICANT_AFTER_MS && changed(last.sample, sample));
    if (send) {
      before = last;
      last = { sample, at: now };
    }
    return send;
  };
  return Object.assign(decide, {
    refused(at: number) {
      if (last?.at !== at) return;
      last = before;
      before = null;
    },
  });
}

export type DataCounter = (txBytes: unknown, rxBytes: unknown) => number | undefined;

const byteCount = (v: unknown): number | undefined =>
  typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : undefined;

/**
 * Megabytes used since the first reading. A reading below the previous one means the modem's
 * counter was reset: what was counted is carried and the new reading counts in full.
 */
export function createDataCounter(): DataCounter {
  let start: number | null = null;
  let previous = 0;
  let carriedMb = 0;
  return (txBytes, rxBytes) => {
    const tx = byteCount(txBytes);
    const rx = byteCount(rxBytes);
    if (tx === undefined || rx === undefined) return undefined;
    const reading = tx + rx;
    if (start === null) {
      start = reading;
    } else if (reading < previous) {
      carriedMb += (previous - start) / MIB;
      start = 0;
    }
    previous = reading;
    return Math.round(carriedMb + (reading - start) / MIB);
  };
}

export interface StateNoteEntry {
  ts: number;
  type: DeviceEventType;
  message: string;
}

export type StateNoteWriter = (deviceId: string, entry: StateNoteEntry) => void;

/** Notes a router's state: `good` true for working, false for lost; `name` the router's name. */
export type StateNotes = (
  router: Pick<DeviceRecord, 'id' | 'name'>,
  good: boolean,
  text: string,
) => void;

/**
 * Logs each change of a router's state once. A first working state is only remembered (it is
 * not news); a first lost one is logged.
 */
export function createStateNotes(
  appendDeviceEvent: StateNoteWriter,
  now: () => number = Date.now,
): StateNotes {
  const last = new Map<string, string>();
  return (router, good, text) => {
    const state = `${good ? 'good' : 'lost'}:${text}`;
    const was = last.get(router.id);
    last.set(router.id, state);
    if (was === state || (was === undefined && good)) return;
    appendDeviceEvent(router.id, {
      ts: now(),
      type: good ? 'info' : 'warning',
      message: `${router.name || 'Router'}: ${text}`,
    });
  };
}
