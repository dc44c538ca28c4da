// The valve panel's alarm side: the flood shut-off on the native `flood-alarm` event, the
// gateway's offline episodes with their banner, alert and recovery notice, the low-battery
// warning, the opened and closed notices, and two small readers of a server-observed valve
// state that the dashboard and the Alerts page share.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { getMyAlertFlags, type AlertFlags } from '../alarms/alertFlags';
import { getPresenceMode } from '../alarms/presence';
import { profileStore } from '../alarms/storage';
import type { UseAlarm } from '../alarms/useAlarm';
import { isWatchAlarmMuted, setWatchAlarm } from '../alarms/watchAlarms';
import { listenNative, type Unlisten } from '../bridge/linktapHttp';
import { nativeErrorText } from '../bridge/nativeErrors';
import type { StopResult, ValveCommanders } from './useValveCommands';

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

export interface ValveAlertsOptions {
  /** The polled valve state. */
  isWatering: boolean;
  isRfLinked: boolean;
  /** Time of the last successful poll; null before the first. */
  lastUpdated: number | null;
  battery: number;
  /**
   * Offline alerts on. When omitted, `lt_alert_offline` is read at each check (on unless
   * "false").
   */
  alertOffline?: boolean;
  /** The owner's low-battery flag. When omitted, read with getMyAlertFlags at each change. */
  notifyLowBattery?: boolean;
  /** The owner's watering flag. When omitted, read with getMyAlertFlags at each change. */
  notifyWatering?: boolean;
  triggerAlert: UseAlarm['triggerAlert'];
  playSynthesizedAlarm: UseAlarm['playSynthesizedAlarm'];
  /** The command hook's current commands; a flood calls `stop('limit')`. */
  commandersRef: RefObject<ValveCommanders>;
}

export interface ValveAlerts {
  isFloodAlarmActive: boolean;
  /** Setting false (the acknowledgement) also clears `floodStopError`. */
  setIsFloodAlarmActive: (active: boolean) => void;
  /**
   * True while a flood stands, or when a flood came at or after `scheduledAt`: every start the
   * panel makes without a click (auto-restart, take-over, a delayed tank fill) asks first.
   * Stable across renders and reads the current state, so a timer may hold it.
   */
  floodBlocksStart: (scheduledAt: number) => boolean;
  /** Why the last flood's stop failed, until acknowledged or a later flood stop succeeds. */
  floodStopError: string | null;
}

function alertOfflineOn(): boolean {
  try {
    return profileStore.getItem(ALERT_OFFLINE_KEY) !== 'false';
  } catch {
    return true;
  }
}

function currentFlags(o: ValveAlertsOptions): AlertFlags {
  if (o.notifyLowBattery !== undefined && o.notifyWatering !== undefined) {
    return { lowBattery: o.notifyLowBattery, watering: o.notifyWatering };
  }
  const stored = getMyAlertFlags();
  return {
    lowBattery: o.notifyLowBattery ?? stored.lowBattery,
    watering: o.notifyWatering ?? stored.watering,
  };
}

// A stop that resolves to anything but a failure record counts as taken.
function stopErrorOf(result: StopResult | undefined): string | null {
  if (result && result.ok === false) return result.error;
  return null;
}

export function useValveAlerts(options: ValveAlertsOptions): ValveAlerts {
  const optsRef = useRef(options);
  useLayoutEffect(() => {
    optsRef.current = options;
  });

  const [isFloodAlarmActive, setFloodActiveState] = useState(false);
  const [floodStopError, setFloodStopError] = useState<string | null>(null);
  // Read by timers that fire later, so they see the value now rather than at their render.
  const floodActiveRef = useRef(false);
  const lastFloodAtRef = useRef<number | null>(null);
  // Only the newest flood's stop, if not yet acknowledged, may set or clear the error.
  const floodSeqRef = useRef(0);

  const setIsFloodAlarmActive = useCallback((active: boolean) => {
    floodActiveRef.current = active;
    setFloodActiveState(active);
    if (!active) {
      floodSeqRef.current += 1;
      setFloodStopError(null);
    }
  }, []);

  const floodBlocksStart = useCallback((scheduledAt: number) => {
    if (floodActiveRef.current) return true;
    const last = lastFloodAtRef.current;
    return last !== null && last >= scheduledAt;
  }, []);

  // Flood shut-off: one listener per mount.
  useEffect(() => {
    let gone = false;
    let unlisten: Unlisten | null = null;

    const onFlood = async () => {
      if (gone) return;
      const seq = ++floodSeqRef.current;
      lastFloodAtRef.current = Date.now();
      floodActiveRef.current = true;
      setFloodActiveState(true);
      const o = optsRef.current;
      // Neither sound nor alert may keep the valve from closing.
      try {
        o.playSynthesizedAlarm('siren');
      } catch (e) {
        console.error('The flood siren could not play:', e);
      }
      try {
        o.triggerAlert(FLOOD_ALERT_TITLE, FLOOD_ALERT_TEXT, false, { latch: true });
      } catch (e) {
        console.error('The flood alert could not be raised:', e);
      }
      let error: string | null;
      try {
        error = stopErrorOf(await o.commandersRef.current.stop('limit'));
      } catch (e) {
        error = nativeErrorText(e);
      }
      if (gone || seq !== floodSeqRef.current) return;
      setFloodStopError(error);
    };

    try {
      listenNative(FLOOD_EVENT, () => void onFlood()).then(
        (off) => {
          if (gone) off();
          else unlisten = off;
        },
        (e: unknown) => console.error('Could not listen for flood alarms:', e),
      );
    } catch (e) {
      console.error('Could not listen for flood alarms:', e);
    }
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  // Offline episodes: one check at mount, then one every 15 s.
  const episodeRef = useRef<OfflineEpisode>({ ...IDLE_EPISODE });
  useEffect(() => {
    const check = () => {
      const o = optsRef.current;
      const now = Date.now();
      const on = o.alertOffline ?? alertOfflineOn();
      if (!on) {
        // Whatever this hook put up goes too, banner or episode.
        if (!isIdleEpisode(episodeRef.current)) setWatchAlarm('offline', null, now);
        episodeRef.current = { ...IDLE_EPISODE };
        return;
      }
      const { state, event } = stepOfflineEpisode(episodeRef.current, o.isRfLinked, now);
      episodeRef.current = state;
      const episodeId = state.episodeId ?? undefined;
      if (state.downSince !== null && now - state.downSince >= OFFLINE_BANNER_MS) {
        // An open episode keeps its onset text rather than falling back to the banner's.
        const text = state.episodeId === null ? OFFLINE_BANNER_TEXT : OFFLINE_ONSET_TEXT;
        setWatchAlarm('offline', text, now, episodeId);
      } else if (state.downSince === null && state.episodeId === null) {
        setWatchAlarm('offline', null, now);
      }
      if (event === 'onset') {
        setWatchAlarm('offline', OFFLINE_ONSET_TEXT, now, episodeId);
        const quiet = isWatchAlarmMuted('offline', now, profileStore, episodeId);
        o.triggerAlert('Device Offline', OFFLINE_ONSET_TEXT, quiet);
      } else if (event === 'recovery') {
        setWatchAlarm('offline', null, now);
        o.triggerAlert('Device Online', ONLINE_TEXT, true);
      }
    };
    check();
    const timer = setInterval(check, OFFLINE_CHECK_MS);
    return () => {
      clearInterval(timer);
      if (!isIdleEpisode(episodeRef.current)) setWatchAlarm('offline', null, Date.now());
      episodeRef.current = { ...IDLE_EPISODE };
    };
  }, []);

  // Low battery: once per dip to 20 % or below, armed again above 20 %.
  const { battery, isWatering, lastUpdated } = options;
  const lowBatteryLatchRef = useRef(false);
  useEffect(() => {
    if (battery > LOW_BATTERY_PERCENT) {
      lowBatteryLatchRef.current = false;
      return;
    }
    if (battery <= 0 || lowBatteryLatchRef.current) return;
    const o = optsRef.current;
    if (!currentFlags(o).lowBattery) return;
    lowBatteryLatchRef.current = true;
    o.triggerAlert('Low Battery', `Gateway battery is low (${battery}%).`, true);
  }, [battery]);

  // Opened and closed: the first polled state is only remembered.
  const lastWateringRef = useRef<boolean | null>(null);
  useEffect(() => {
    if (lastUpdated === null) return;
    const previous = lastWateringRef.current;
    lastWateringRef.current = isWatering;
    if (previous === null || previous === isWatering) return;
    const o = optsRef.current;
    if (!currentFlags(o).watering) return;
    if (!isWatering) {
      o.triggerAlert('Water Valve Closed', 'Water flow has stopped.', true);
    } else if (getPresenceMode() === 'unattended') {
      o.triggerAlert(
        'Water Valve Opened',
        'Water flow has started — and the vehicle is marked unattended.',
        false,
      );
    } else {
      o.triggerAlert('Water Valve Opened', 'Water flow has started.', true);
    }
  }, [isWatering, lastUpdated]);

  return { isFloodAlarmActive, setIsFloodAlarmActive, floodBlocksStart, floodStopError };
}
