// The valve's alarm side that holds no state: the thresholds and texts of the flood shut-off,
// the offline episodes, the low-battery warning, the step of an offline episode, and two small
// readers of a server-observed valve state that the dashboard and the Alerts page share. The
// valve session (session/ValveSession.ts) applies them.

/** The banner shows once the link has been down this long. */
export const OFFLINE_BANNER_MS = 15_000;
/** An episode opens (and alerts) once the link has been down this long. */
export const OFFLINE_ONSET_MS = 120_000;
/** An open episode ends once the link has been back this long. */
export const OFFLINE_RECOVERY_MS = 60_000;
/** How often the episode check runs. */
export const OFFLINE_CHECK_MS = 15_000;
/** A battery above 0 and at most this percentage is low. */
export const LOW_BATTERY_PERCENT = 20;

export const FLOOD_EVENT = 'flood-alarm';
export const FLOOD_ALERT_TITLE = 'CRITICAL';
export const FLOOD_ALERT_TEXT = 'Flood Sensor Triggered! Instantly closing the valve.';
export const OFFLINE_BANNER_TEXT = 'The LinkTap gateway is offline. Check its power and Wi-Fi.';
export const OFFLINE_ONSET_TEXT =
  'The LinkTap gateway has been offline for over 2 minutes. Check its power and Wi-Fi.';
export const ONLINE_TEXT = 'The LinkTap gateway is back online.';
export const ALERT_OFFLINE_KEY = 'lt_alert_offline';

/** The link's state between checks; idle when all three are null. */
export interface OfflineEpisode {
  downSince: number | null;
  upSince: number | null;
  /** The time the link went down, once the episode has had its onset. */
  episodeId: number | null;
}

export const IDLE_EPISODE: Readonly<OfflineEpisode> = Object.freeze({
  downSince: null,
  upSince: null,
  episodeId: null,
});

/** What one step changed: the episode opened (`onset`), ended (`recovery`), or neither. */
export type EpisodeEvent = 'onset' | 'recovery' | null;

export interface EpisodeStep {
  state: OfflineEpisode;
  event: EpisodeEvent;
}

export function isIdleEpisode(state: OfflineEpisode): boolean {
  return state.downSince === null && state.upSince === null && state.episodeId === null;
}

/** Advances the episode by one check with the link's current state. */
export function stepOfflineEpisode(
  state: OfflineEpisode,
  linked: boolean,
  now: number,
): EpisodeStep {
  if (linked) {
    if (state.episodeId === null) {
      return { state: { downSince: null, upSince: null, episodeId: null }, event: null };
    }
    const upSince = state.upSince ?? now;
    if (now - upSince >= OFFLINE_RECOVERY_MS)
      return { state: { ...IDLE_EPISODE }, event: 'recovery' };
    return { state: { downSince: null, upSince, episodeId: state.episodeId }, event: null };
  }
  const downSince = state.downSince ?? now;
  if (state.episodeId === null && now - downSince >= OFFLINE_ONSET_MS) {
    return { state: { downSince, upSince: null, episodeId: downSince }, event: 'onset' };
  }
  return { state: { downSince, upSince: null, episodeId: state.episodeId }, event: null };
}

/** The part of a server-observed valve state the two readers look at. */
export interface ValveAlarmSource {
  alarm?: unknown;
  isWatering?: unknown;
}

/** The valve's alarm text when one is set and is not `noError`; else null. */
export function getValveAlarm(state: ValveAlarmSource | null | undefined): string | null {
  const alarm = state?.alarm;
  if (typeof alarm !== 'string' || alarm.trim() === '' || alarm === 'noError') return null;
  return alarm;
}

export type ValveStatusLevel = 'crit' | 'warn' | 'ok' | 'none';

export function valveStatusLevel(state: ValveAlarmSource | null | undefined): ValveStatusLevel {
  if (!state) return 'none';
  if (getValveAlarm(state) !== null) return 'crit';
  return state.isWatering === true ? 'warn' : 'ok';
}
