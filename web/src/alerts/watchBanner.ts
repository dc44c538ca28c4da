// What the watch-alarm banner shows: one row per active alarm that is not silenced, a silenced
// one for 5 s from the moment the banner first saw it silenced, and the background of the first
// row. Pure, so the banner's tick only reads the registry and the clock.
import type { WatchAlarm, WatchAlarmKind } from '../alarms/watchAlarms';
import { SILENCED_COLOR, WATCH_KIND_STYLES } from './alertStyles';

/** How long a silenced alarm stays on the banner, saying so. */
export const SILENCED_SHOWN_MS = 5_000;

export type SeenMuted = ReadonlyMap<WatchAlarmKind, number>;

export interface BannerRow {
  alarm: WatchAlarm;
  muted: boolean;
  color: string;
}

export interface BannerView {
  rows: BannerRow[];
  /** The first row's colour; null when nothing shows (no banner at all). */
  background: string | null;
  /** When each silenced alarm was first seen silenced, for the next call. */
  seenMuted: SeenMuted;
}

export function watchBannerView(
  alarms: readonly WatchAlarm[],
  now: number,
  seenMuted: SeenMuted,
  isMuted: (alarm: WatchAlarm) => boolean,
): BannerView {
  const rows: BannerRow[] = [];
  // Only alarms that are active and silenced now are remembered: a kind that is cleared or
  // sounds again (a new episode) starts over.
  const seen = new Map<WatchAlarmKind, number>();
  for (const alarm of alarms) {
    const style = WATCH_KIND_STYLES[alarm.kind];
    if (!isMuted(alarm)) {
      rows.push({ alarm, muted: false, color: style.color });
      continue;
    }
    const since = seenMuted.get(alarm.kind) ?? now;
    seen.set(alarm.kind, since);
    if (now - since < SILENCED_SHOWN_MS) rows.push({ alarm, muted: true, color: SILENCED_COLOR });
  }
  return { rows, background: rows[0]?.color ?? null, seenMuted: seen };
}

/** The row's bold part: the label, " (silenced)" when muted, and ":". */
export function bannerRowLabel(row: Pick<BannerRow, 'alarm' | 'muted'>): string {
  return `${WATCH_KIND_STYLES[row.alarm.kind].label}${row.muted ? ' (silenced)' : ''}:`;
}

export function silenceButtonText(alarm: WatchAlarm): string {
  return alarm.episodeId !== undefined ? '🔕 Silence until restored' : '🔕 Silence 15 min';
}
