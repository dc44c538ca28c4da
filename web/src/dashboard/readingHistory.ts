// The short history a dashboard tile draws its trend from: `lt_read_hist_<deviceId>`, a JSON list
// of {t, v} points, oldest first, at most 48 h old and at most the last 400.
import { profileStore, type ProfileStore } from '../alarms/storage';

export interface ReadingPoint {
  t: number;
  v: number;
}

export const READING_HISTORY_PREFIX = 'lt_read_hist_';
export const HISTORY_MAX_AGE_MS = 172_800_000;
export const HISTORY_LIMIT = 400;
/** A new value within this of the last point is noise. */
const MIN_GAP_MS = 15_000;
/** An unchanged value is stored again only after this. */
const SAME_VALUE_GAP_MS = 120_000;

export function readingHistoryKey(deviceId: string): string {
  return READING_HISTORY_PREFIX + deviceId;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function parsePoints(text: string | null): ReadingPoint[] {
  if (text === null) return [];
  let list: unknown;
  try {
    list = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  const out: ReadingPoint[] = [];
  for (const p of list) {
    if (typeof p !== 'object' || p === null) continue;
    const { t, v } = p as Record<string, unknown>;
    if (finite(t) && finite(v)) out.push({ t, v });
  }
  return out;
}

function prune(points: readonly ReadingPoint[], now: number): ReadingPoint[] {
  return points.filter((p) => now - p.t <= HISTORY_MAX_AGE_MS).slice(-HISTORY_LIMIT);
}

/** The kept points; an absent, unreadable or unreachable history is empty. */
export function readReadingHistory(
  deviceId: string,
  now: number = Date.now(),
  storage: ProfileStore = profileStore,
): ReadingPoint[] {
  try {
    return prune(parsePoints(storage.getItem(readingHistoryKey(deviceId))), now);
  } catch {
    return [];
  }
}

/**
 * Adds `value` at `now` unless it repeats the last point too soon; whether a point was stored.
 * A refused write (a full profile) reports false and leaves the stored list as it was.
 */
export function recordReading(
  deviceId: string,
  value: number,
  now: number = Date.now(),
  storage: ProfileStore = profileStore,
): boolean {
  if (!finite(value)) return false;
  const points = readReadingHistory(deviceId, now, storage);
  const last = points[points.length - 1];
  if (last) {
    const age = now - last.t;
    if (age < MIN_GAP_MS) return false;
    if (age < SAME_VALUE_GAP_MS && last.v === value) return false;
  }
  points.push({ t: now, v: value });
  try {
    storage.setItem(readingHistoryKey(deviceId), JSON.stringify(prune(points, now)));
    return true;
  } catch {
    return false;
  }
}

/** The points of the last `spanMs`. */
export function pointsInRange(
  points: readonly ReadingPoint[],
  spanMs: number,
  now: number,
): ReadingPoint[] {
  return points.filter((p) => now - p.t <= spanMs);
}
