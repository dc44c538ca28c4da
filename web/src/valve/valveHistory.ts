// A valve's hourly water-usage history and its event log: the local stores, and the cloud copy
// kept per calendar month in the vehicle's `history` collection so the account's other
// computers see the same record.
import { currentUser } from '../core/auth';
import { deviceLogId, EVENT_LOG_LIMIT, eventLogKey, type DeviceEvent } from '../alarms/eventLog';
import {
  arrayUnion,
  deleteDocument,
  getDocument,
  mergeDocument,
  queryWhere,
  type DocData,
} from '../core/docs';
import { getItem, removeItem, setItem } from '../core/profileStorage';
import type { DeviceRecord } from '../core/VehicleManager';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import { nativeErrorText } from '../bridge/nativeErrors';

/** Hour key (UTC ISO text of the local hour's start) → litres used in that hour. */
export type UsageHistory = Record<string, number>;

export const USAGE_HISTORY_PREFIX = 'lt_usage_history_';
export const USAGE_SCALE_PREFIX = 'lt_usage_scale_l_';
export const LOG_START_MESSAGE = 'Zorvant dashboard initialized.';
/** How long after the last change the cloud copy is written. */
export const HISTORY_PUSH_DELAY_MS = 10_000;

const HISTORY_COLLECTION = 'history';
const DEVICE_EVENT_TYPES = new Set(['info', 'warning', 'danger', 'success']);

/** The id a valve's history, log and month documents go by: its LinkTap id, else its record id. */
export function valveHistoryId(device: Pick<DeviceRecord, 'id'> & { linktapDeviceId?: unknown }) {
  return deviceLogId(device);
}

export function usageHistoryKey(id: string): string {
  return USAGE_HISTORY_PREFIX + id;
}

export function usageScaleKey(id: string): string {
  return USAGE_SCALE_PREFIX + id;
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** Only finite numbers survive; everything else in a stored or cloud map is dropped. */
function finiteEntries(raw: unknown, divisor = 1): UsageHistory {
  const out: UsageHistory = {};
  if (!isRecord(raw)) return out;
  for (const [hour, value] of Object.entries(raw)) {
    if (typeof value === 'number' && Number.isFinite(value)) out[hour] = value / divisor;
  }
  return out;
}

/**
 * The stored history in litres. Histories written before the scale marker existed were kept in
 * millilitres: they are converted once, stored back, and the marker set.
 */
export function loadUsageHistory(id: string): UsageHistory {
  try {
    const text = getItem(usageHistoryKey(id));
    let raw: unknown = {};
    if (text !== null) {
      try {
        raw = JSON.parse(text);
      } catch {
        raw = {};
      }
    }
    if (getItem(usageScaleKey(id)) === '1') return finiteEntries(raw);
    const converted = finiteEntries(raw, 1000);
    if (Object.keys(converted).length > 0) {
      setItem(usageHistoryKey(id), JSON.stringify(converted));
    }
    setItem(usageScaleKey(id), '1');
    return converted;
  } catch {
    return {};
  }
}

export function saveUsageHistory(id: string, history: UsageHistory): void {
  try {
    setItem(usageHistoryKey(id), JSON.stringify(history));
    setItem(usageScaleKey(id), '1');
  } catch {
    // The in-memory history goes on; the next change tries again.
  }
}

function asEvent(v: unknown): DeviceEvent | null {
  if (!isRecord(v)) return null;
  const { ts, type, message } = v;
  if (typeof ts !== 'number' || !Number.isFinite(ts)) return null;
  if (typeof type !== 'string' || !DEVICE_EVENT_TYPES.has(type)) return null;
  return { ts, type: type as DeviceEvent['type'], message: String(message ?? '') };
}

/** The valve's event log; a log that does not exist yet starts with its one entry. */
export function loadValveLog(id: string, now: number = Date.now()): DeviceEvent[] {
  let text: string | null = null;
  try {
    text = getItem(eventLogKey(id));
  } catch {
    text = null;
  }
  if (text !== null) {
    try {
      const list: unknown = JSON.parse(text);
      if (Array.isArray(list)) {
        return list.map(asEvent).filter((e): e is DeviceEvent => e !== null);
      }
    } catch {
      // An unreadable log starts anew.
    }
  }
  return [{ ts: now, type: 'info', message: LOG_START_MESSAGE }];
}

export function saveValveLog(id: string, logs: readonly DeviceEvent[]): void {
  try {
    setItem(eventLogKey(id), JSON.stringify(logs.slice(0, EVENT_LOG_LIMIT)));
  } catch {
    // As for the history.
  }
}

/**
 * The entry first, 50 kept. An entry no later than the newest one takes the millisecond after
 * it: the month document keys events by their time, so two entries of one millisecond (the
 * flood alert and the stop it starts) would otherwise keep only one.
 */
export function prependLog(logs: readonly DeviceEvent[], entry: DeviceEvent): DeviceEvent[] {
  const newest = logs[0]?.ts;
  const ts =
    newest !== undefined && Number.isFinite(newest) && entry.ts <= newest ? newest + 1 : entry.ts;
  return [{ ...entry, ts }, ...logs].slice(0, EVENT_LOG_LIMIT);
}

/** The UTC ISO text of the start of the local hour that holds `ts`. */
export function hourKey(ts: number): string {
  const d = new Date(ts);
  d.setMinutes(0, 0, 0);
  return d.toISOString();
}

/** The history with `litres` added to the hour of `ts`; the same object when nothing is added. */
export function addLitresToHour(history: UsageHistory, ts: number, litres: number): UsageHistory {
  if (!(litres > 0) || !Number.isFinite(litres)) return history;
  const key = hourKey(ts);
  return { ...history, [key]: (history[key] ?? 0) + litres };
}

// --- the cloud copy -------------------------------------------------------------------------

/** "YYYY-MM" of `ts` in UTC. */
export function utcMonth(ts: number): string {
  return new Date(ts).toISOString().slice(0, 7);
}

/** The cloud window: the current UTC month and the one before it. */
export function historyWindow(now: number): [string, string] {
  const d = new Date(now);
  const previous = Date.UTC(d.getUTCFullYear(), d.getUTCMonth() - 1, 1);
  return [utcMonth(now), utcMonth(previous)];
}

export function historyDocId(id: string, month: string): string {
  return `${id.replace(/\//g, '_')}_${month}`;
}

interface MonthBatch {
  usageL: UsageHistory;
  events: Record<string, { type: string; message: string }>;
}

/** The entries of the window grouped by month: an hour key's first seven characters, an entry's UTC month. */
export function groupByMonth(
  usage: UsageHistory,
  events: readonly DeviceEvent[],
  now: number,
): Map<string, MonthBatch> {
  const window = new Set(historyWindow(now));
  const out = new Map<string, MonthBatch>();
  const batch = (month: string) => {
    let b = out.get(month);
    if (!b) {
      b = { usageL: {}, events: {} };
      out.set(month, b);
    }
    return b;
  };
  for (const [hour, litres] of Object.entries(usage)) {
    const month = hour.slice(0, 7);
    if (window.has(month) && Number.isFinite(litres)) batch(month).usageL[hour] = litres;
  }
  for (const e of events) {
    if (!Number.isFinite(e.ts)) continue;
    const month = utcMonth(e.ts);
    if (window.has(month)) batch(month).events[String(e.ts)] = { type: e.type, message: e.message };
  }
  return out;
}

/** Merges the window's entries into one document per month; failures are ignored. */
export async function pushValveHistory(
  vid: string,
  id: string,
  usage: UsageHistory,
  events: readonly DeviceEvent[],
  now: number = Date.now(),
): Promise<void> {
  const user = currentUser();
  if (!user || !vid || !id) return;
  for (const [month, batch] of groupByMonth(usage, events, now)) {
    try {
      const data: DocData = { deviceId: id, month };
      // A merge writes an empty map as a replacement, which would wipe what others pushed.
      if (Object.keys(batch.usageL).length > 0) data.usageL = batch.usageL;
      if (Object.keys(batch.events).length > 0) data.events = batch.events;
      data.allowedUsers = arrayUnion(user.uid);
      data.updatedAt = Date.now();
      await mergeDocument(['vehicles', vid, HISTORY_COLLECTION, historyDocId(id, month)], data);
    } catch {
      // The next change pushes again.
    }
  }
}

export interface PulledHistory {
  usage: UsageHistory;
  events: DeviceEvent[];
}

/** What the window's month documents hold; a missing or failing document is skipped. */
export async function pullValveHistory(
  vid: string,
  id: string,
  now: number = Date.now(),
): Promise<PulledHistory> {
  const pulled: PulledHistory = { usage: {}, events: [] };
  if (!vid || !id) return pulled;
  for (const month of historyWindow(now)) {
    let data: DocData | null;
    try {
      data = await getDocument(['vehicles', vid, HISTORY_COLLECTION, historyDocId(id, month)]);
    } catch {
      continue;
    }
    if (!data) continue;
    // The older form kept millilitres under `usage`.
    const usage = isRecord(data.usageL)
      ? finiteEntries(data.usageL)
      : finiteEntries(data.usage, 1000);
    pulled.usage = mergeUsage(pulled.usage, usage);
    if (isRecord(data.events)) {
      for (const [ts, entry] of Object.entries(data.events)) {
        const event = asEvent(isRecord(entry) ? { ...entry, ts: Number(ts) } : null);
        if (event) pulled.events.push(event);
      }
    }
  }
  return pulled;
}

/**
 * The larger value per hour, so several computers' pushes of one month keep the union. The
 * local object itself when the cloud adds nothing, so a pull that brings nothing is no change.
 */
export function mergeUsage(local: UsageHistory, cloud: UsageHistory): UsageHistory {
  let out: UsageHistory | null = null;
  for (const [hour, litres] of Object.entries(cloud)) {
    const mine = local[hour];
    if (mine === undefined || litres > mine) (out ??= { ...local })[hour] = litres;
  }
  return out ?? local;
}

/** The cloud events not yet in the log (by time and message), newest first, 50 kept. */
export function mergeEvents(
  local: readonly DeviceEvent[],
  cloud: readonly DeviceEvent[],
): DeviceEvent[] {
  const seen = new Set(local.map((e) => `${e.ts}\u0000${e.message}`));
  const out = [...local];
  for (const e of cloud) {
    const key = `${e.ts}\u0000${e.message}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(e);
  }
  // As for the hours: nothing new keeps the log as it is.
  if (out.length === local.length) return local as DeviceEvent[];
  return out.sort((a, b) => b.ts - a.ts).slice(0, EVENT_LOG_LIMIT);
}

export type ClearResult =
  { ok: true; cloudDocsDeleted: number } | { ok: false; cloudDocsDeleted: 0; error: string };

/**
 * Clears the valve's usage history here and every month document of it in the vehicle; the
 * event log is kept. A mounted history hook empties itself on the settings_updated.
 */
export async function clearValveHistory(vid: string, id: string): Promise<ClearResult> {
  try {
    removeItem(usageHistoryKey(id));
  } catch {
    // Nothing stored to remove.
  }
  dispatchSettingsUpdated();
  if (!currentUser() || !vid) return { ok: true, cloudDocsDeleted: 0 };
  try {
    const rows = await queryWhere(['vehicles', vid, HISTORY_COLLECTION], { deviceId: id });
    let deleted = 0;
    for (const row of rows) {
      await deleteDocument(['vehicles', vid, HISTORY_COLLECTION, row.id]);
      deleted += 1;
    }
    return { ok: true, cloudDocsDeleted: deleted };
  } catch (e) {
    return { ok: false, cloudDocsDeleted: 0, error: nativeErrorText(e) };
  }
}

/** The line the "Usage history" block shows after a clear. */
export function clearResultText(result: ClearResult): string {
  if (!result.ok) {
    return `Local history cleared, but the cloud copy could not be removed: ${result.error}. Try again with a connection.`;
  }
  const n = result.cloudDocsDeleted;
  const months = n > 0 ? ` (${n} cloud ${n === 1 ? 'month' : 'months'} removed)` : '';
  return `Usage history cleared${months}. The chart restarts with the next watering cycle.`;
}
