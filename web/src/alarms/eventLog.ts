// The device event log: per device, `lt_event_log_<deviceId>` holds its latest entries, newest
// first. Here too are the readers that group one log by day and merge every device's log into
// the activity list and the issues that need attention.
import { formatDateInZone, formatIsoDateInZone, formatTimeInZone } from '../core/vehicleLocation';
import { profileStore, type ProfileStore } from './storage';

export type DeviceEventType = 'info' | 'warning' | 'danger' | 'success';

export interface DeviceEvent {
  ts: number;
  type: DeviceEventType;
  message: string;
}

/** An entry of some device's log, tagged with the device. */
export interface MergedEvent extends DeviceEvent {
  deviceId: string;
  deviceName: string;
}

export interface IssueRow {
  deviceId: string;
  deviceName: string;
  message: string;
  type: DeviceEventType;
  /** null for a live row. */
  ts: number | null;
  live: boolean;
}

/** A problem a feature sees right now (not from a log). */
export interface LiveIssue {
  deviceId: string;
  deviceName: string;
  message: string;
}

export const EVENT_LOG_PREFIX = 'lt_event_log_';
export const EVENT_LOG_LIMIT = 50;
export const MERGED_EVENTS_LIMIT = 200;
export const ISSUE_WINDOW_MS = 24 * 60 * 60 * 1000;

export function eventLogKey(deviceId: string): string {
  return EVENT_LOG_PREFIX + deviceId;
}

/**
 * The id a device's log is stored under: a valve keeps its log (with its usage history and
 * month documents) under its LinkTap id, every other device under its record id.
 */
export function deviceLogId(device: { id: string; linktapDeviceId?: unknown }): string {
  const lt = device.linktapDeviceId;
  return typeof lt === 'string' && lt.trim() !== '' ? lt : device.id;
}

/** The stored list as it is; an absent or unreadable one is empty. */
export function readDeviceLog(deviceId: string, storage: ProfileStore = profileStore): unknown[] {
  try {
    const text = storage.getItem(eventLogKey(deviceId));
    if (text === null) return [];
    const list: unknown = JSON.parse(text);
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

/** Puts `entry` first in the device's log, keeping the newest 50. */
export function appendDeviceEvent(
  deviceId: string,
  entry: DeviceEvent,
  storage: ProfileStore = profileStore,
): void {
  const list = [entry, ...readDeviceLog(deviceId, storage)].slice(0, EVENT_LOG_LIMIT);
  storage.setItem(eventLogKey(deviceId), JSON.stringify(list));
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null;
}

function hasTime(ts: unknown): ts is number {
  return typeof ts === 'number' && Number.isFinite(ts);
}

export interface LogEntryLike {
  ts?: unknown;
  type?: unknown;
  message?: unknown;
}

export type TimedEntry<E> = E & { time: string };

export interface LogDayGroup<E> {
  /** YYYY-MM-DD in the display zone, or `unknown`. */
  key: string;
  label: string;
  entries: TimedEntry<E>[];
}

const DAY_MS = 24 * 60 * 60 * 1000;
const UNKNOWN_KEY = 'unknown';
const NO_TIME = '--:--:--';

/**
 * Splits a log, in its own order, into runs of the same day of the display zone; each entry
 * gets its time of day.
 */
export function groupLogByDay<E extends LogEntryLike>(
  entries: readonly E[],
  now: number = Date.now(),
): LogDayGroup<E>[] {
  const todayKey = formatIsoDateInZone(now);
  // Noon UTC keeps the day's step clear of any zone's offset and of daylight-saving changes.
  const noon = Date.parse(`${todayKey}T12:00:00Z`);
  const yesterdayKey = Number.isFinite(noon)
    ? new Date(noon - DAY_MS).toISOString().slice(0, 10)
    : '';
  const todayYear = todayKey.slice(0, 4);

  const label = (key: string, ts: number): string => {
    if (key === UNKNOWN_KEY) return 'Date unknown';
    if (key === todayKey) return 'Today';
    if (key === yesterdayKey) return 'Yesterday';
    return formatDateInZone(ts, {
      weekday: 'short',
      month: 'short',
      day: 'numeric',
      ...(key.slice(0, 4) !== todayYear ? { year: 'numeric' } : {}),
    });
  };

  const groups: LogDayGroup<E>[] = [];
  for (const entry of entries) {
    const ts = entry.ts;
    const day = hasTime(ts) ? formatIsoDateInZone(ts) : '';
    const key = day === '' ? UNKNOWN_KEY : day;
    const time = hasTime(ts) && day !== '' ? formatTimeInZone(ts) : NO_TIME;
    let group = groups[groups.length - 1];
    if (!group || group.key !== key) {
      group = { key, label: label(key, ts as number), entries: [] };
      groups.push(group);
    }
    group.entries.push({ ...entry, time });
  }
  return groups;
}

export interface DeviceRef {
  id: string;
  name?: string | null;
  linktapDeviceId?: unknown;
}

/**
 * Every timed entry of every device's log, tagged with the device (its id when it has no
 * name), newest first, at most 200.
 */
export function collectDeviceEvents(
  devices: readonly DeviceRef[],
  readLog: (deviceId: string) => unknown = readDeviceLog,
): MergedEvent[] {
  const out: MergedEvent[] = [];
  for (const device of devices) {
    const name = typeof device.name === 'string' && device.name.trim() !== '' ? device.name : '';
    const deviceName = name || device.id;
    let list: unknown;
    try {
      list = readLog(deviceLogId(device));
    } catch {
      continue;
    }
    if (!Array.isArray(list)) continue;
    for (const entry of list) {
      if (!isRecord(entry) || !hasTime(entry.ts)) continue;
      out.push({
        ts: entry.ts,
        type: entry.type as DeviceEventType,
        message: typeof entry.message === 'string' ? entry.message : String(entry.message ?? ''),
        deviceId: device.id,
        deviceName,
      });
    }
  }
  out.sort((a, b) => b.ts - a.ts);
  return out.slice(0, MERGED_EVENTS_LIMIT);
}

/**
 * Per device only its newest event within the window counts; of those, the `danger` and
 * `warning` ones, newest first.
 */
export function activeIssues(
  events: readonly MergedEvent[],
  now: number = Date.now(),
  window: number = ISSUE_WINDOW_MS,
): MergedEvent[] {
  const newest = new Map<string, MergedEvent>();
  for (const e of events) {
    if (now - e.ts > window) continue;
    const seen = newest.get(e.deviceId);
    if (!seen || e.ts > seen.ts) newest.set(e.deviceId, e);
  }
  return [...newest.values()]
    .filter((e) => e.type === 'danger' || e.type === 'warning')
    .sort((a, b) => b.ts - a.ts);
}

/** The live rows first, then the logged issues of devices that have no live row. */
export function mergeLiveIssues(
  liveRows: readonly LiveIssue[],
  loggedIssues: readonly MergedEvent[],
): IssueRow[] {
  const live = new Set(liveRows.map((r) => r.deviceId));
  return [
    ...liveRows.map((r): IssueRow => ({
      deviceId: r.deviceId,
      deviceName: r.deviceName,
      message: r.message,
      type: 'danger',
      ts: null,
      live: true,
    })),
    ...loggedIssues
      .filter((e) => !live.has(e.deviceId))
      .map((e): IssueRow => ({
        deviceId: e.deviceId,
        deviceName: e.deviceName,
        message: e.message,
        type: e.type,
        ts: e.ts,
        live: false,
      })),
  ];
}
