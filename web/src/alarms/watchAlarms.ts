// The watch-alarm registry: which watch alarms are active on this computer right now (held in
// memory for the page's life) and their mutes (kept in the profile, so they outlive a reload).
// Every change is announced with `watch_alarm_changed`.
import { emitWindowEvent } from '../core/windowEvents';
import { profileStore, type ProfileStore } from './storage';

export const WATCH_ALARM_KINDS = Object.freeze([
  'anchor',
  'anchor-warn',
  'zone',
  'offline',
] as const);
export type WatchAlarmKind = (typeof WATCH_ALARM_KINDS)[number];

export interface WatchAlarm {
  kind: WatchAlarmKind;
  message: string;
  /** When the alarm became active (ms). */
  since: number;
  episodeId?: number;
}

export const WATCH_MUTE_MS = 900_000;
export const WATCH_ALARM_CHANGED_EVENT = 'watch_alarm_changed' as const;

const alarms = new Map<WatchAlarmKind, WatchAlarm>();

function changed(): void {
  emitWindowEvent(WATCH_ALARM_CHANGED_EVENT);
}

export function muteUntilKey(kind: WatchAlarmKind): string {
  return `lt_watch_mute_${kind}`;
}

export function muteEpisodeKey(kind: WatchAlarmKind): string {
  return `lt_watch_mute_${kind}_ep`;
}

/**
 * Raises, updates or (with a null message) clears the alarm of `kind`. An unchanged alarm
 * announces nothing; an updated one keeps the time it first became active.
 */
export function setWatchAlarm(
  kind: WatchAlarmKind,
  message: string | null,
  now: number,
  episodeId?: number,
): void {
  const current = alarms.get(kind);
  if (message === null) {
    if (!current) return;
    alarms.delete(kind);
    changed();
    return;
  }
  if (current && current.message === message && current.episodeId === episodeId) return;
  const alarm: WatchAlarm = { kind, message, since: current ? current.since : now };
  if (episodeId !== undefined) alarm.episodeId = episodeId;
  alarms.set(kind, alarm);
  changed();
}

/** The active alarms in display order. */
export function listWatchAlarms(): WatchAlarm[] {
  const out: WatchAlarm[] = [];
  for (const kind of WATCH_ALARM_KINDS) {
    const alarm = alarms.get(kind);
    if (alarm) out.push({ ...alarm });
  }
  return out;
}

/** Clears every active alarm (a page that starts over); mutes stay. */
export function clearWatchAlarms(): void {
  if (alarms.size === 0) return;
  alarms.clear();
  changed();
}

/**
 * Silences `kind`: an alarm with an episode id for as long as that episode lasts, any other
 * for 15 minutes. A mute the profile cannot store is simply not remembered.
 */
export function muteWatchAlarm(
  kind: WatchAlarmKind,
  now: number,
  storage: ProfileStore = profileStore,
): void {
  const episodeId = alarms.get(kind)?.episodeId;
  try {
    if (episodeId !== undefined) storage.setItem(muteEpisodeKey(kind), String(episodeId));
    else storage.setItem(muteUntilKey(kind), String(now + WATCH_MUTE_MS));
  } catch {
    // Not remembered; the alarm sounds again.
  }
  changed();
}

function storedNumber(storage: ProfileStore, key: string): number | null {
  const text = storage.getItem(key);
  if (text === null || text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

export function isWatchAlarmMuted(
  kind: WatchAlarmKind,
  now: number,
  storage: ProfileStore = profileStore,
  episodeId?: number,
): boolean {
  try {
    if (episodeId !== undefined && storedNumber(storage, muteEpisodeKey(kind)) === episodeId) {
      return true;
    }
    const until = storedNumber(storage, muteUntilKey(kind));
    return until !== null && now < until;
  } catch {
    return false;
  }
}
