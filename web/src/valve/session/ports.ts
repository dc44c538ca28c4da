// The roads a valve session reaches the world by. The defaults are the program's own (the hub
// client, the gateway's local API, the profile, the alarm services, the page's visibility and
// the global clock); a test replaces the ones it plays.
import type { AlertFlags } from '../../alarms/alertFlags';
import { getMyAlertFlags } from '../../alarms/alertFlags';
import type { DeviceEventType } from '../../alarms/eventLog';
import { getPresenceMode, type PresenceMode } from '../../alarms/presence';
import { profileStore } from '../../alarms/storage';
import type { TriggerOptions } from '../../alarms/alarmCore';
import type { AlarmSound } from '../../alarms/alarmSettings';
import { isWatchAlarmMuted, setWatchAlarm, type WatchAlarmKind } from '../../alarms/watchAlarms';
import { currentUser } from '../../core/auth';
import { canReachLocalNetwork } from '../../bridge/buildTarget';
import { isNativeShell, listenNative, unifiedFetch } from '../../bridge/linktapHttp';
import { pollHubLinkTapState } from '../../hub/hubClient';
import {
  clearValveCycle,
  readValveCycle,
  saveValveCycle,
  sendThroughHub,
  type AddLog,
  type ValveCommandExtra,
  type ValveCycle,
} from '../valveExecutor';

export type Timer = ReturnType<typeof setTimeout>;

export interface ValveSessionPorts {
  /** The hub's LinkTap state (long poll). */
  pollHub(since: number | string | null, waitSecs: number): Promise<unknown>;
  /**
   * A command through the hub: true when the hub took it. `proceed` is asked just before the
   * command goes out; false gives false without sending.
   */
  hubCommand(
    action: 'open' | 'close',
    devId: string,
    addLog: AddLog,
    extra: ValveCommandExtra,
    proceed?: () => boolean,
  ): Promise<boolean>;
  /** A POST to the gateway's local API; the reply's status and text. */
  gatewayPost(ip: string, body: string): Promise<{ status: number; text: string }>;
  canReachLocalNetwork(): boolean;
  isNativeShell(): boolean;
  signedIn(): boolean;
  addLog: AddLog;
  /** Litres measured at `now`, for the usage history. */
  addLitres(now: number, litres: number): void;
  /** The panel keeps the targets (its per-valve keys). */
  onTargets(targetVolume: number, targetDuration: number): void;
  triggerAlert(
    title: string,
    body: string,
    informational?: boolean,
    options?: TriggerOptions,
  ): void;
  playSynthesizedAlarm(sound?: AlarmSound): void;
  alertFlags(): AlertFlags;
  presenceMode(): PresenceMode;
  alertOfflineStored(): boolean;
  setWatchAlarm(kind: WatchAlarmKind, text: string | null, now: number, episodeId?: number): void;
  isWatchAlarmMuted(kind: WatchAlarmKind, now: number, episodeId?: number): boolean;
  /** Listens to the native flood event; gives the way to stop. */
  listenFlood(onFlood: () => void): () => void;
  saveCycle(device: string, record: ValveCycle): void;
  readCycle(device: string, now: number): ValveCycle | null;
  clearCycle(device: string): void;
  now(): number;
  setTimeout(fn: () => void, ms: number): Timer;
  clearTimeout(timer: Timer): void;
  pageVisible(): boolean;
  /** Calls back on every change of the page's visibility; gives the way to stop. */
  onVisibility(fn: () => void): () => void;
}

const noLog: AddLog = () => undefined;

function listenFlood(onFlood: () => void): () => void {
  let gone = false;
  let unlisten: (() => void) | null = null;
  try {
    listenNative('flood-alarm', () => onFlood()).then(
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
}

export function defaultPorts(patch: Partial<ValveSessionPorts> = {}): ValveSessionPorts {
  return {
    pollHub: (since, waitSecs) => pollHubLinkTapState({ since, waitSecs }),
    hubCommand: (action, devId, addLog, extra, proceed) =>
      sendThroughHub(action, devId, addLog, extra, proceed),
    gatewayPost: async (ip, body) => {
      const res = await unifiedFetch(`http://${ip}/api.shtml`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body,
      });
      let text = '';
      try {
        text = await res.text();
      } catch {
        text = '';
      }
      return { status: res.status, text };
    },
    canReachLocalNetwork,
    isNativeShell,
    signedIn: () => currentUser() !== null,
    addLog: noLog,
    addLitres: () => undefined,
    onTargets: () => undefined,
    triggerAlert: () => undefined,
    playSynthesizedAlarm: () => undefined,
    alertFlags: () => getMyAlertFlags(),
    presenceMode: () => getPresenceMode(),
    alertOfflineStored: () => {
      try {
        return profileStore.getItem('lt_alert_offline') !== 'false';
      } catch {
        return true;
      }
    },
    setWatchAlarm: (kind, text, now, episodeId) => setWatchAlarm(kind, text, now, episodeId),
    isWatchAlarmMuted: (kind, now, episodeId) =>
      isWatchAlarmMuted(kind, now, profileStore, episodeId),
    listenFlood,
    saveCycle: saveValveCycle,
    readCycle: readValveCycle,
    clearCycle: clearValveCycle,
    now: () => Date.now(),
    // Looked up at each call, so a test's clock applies.
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (t) => clearTimeout(t),
    pageVisible: () => typeof document === 'undefined' || document.visibilityState !== 'hidden',
    onVisibility: (fn) => {
      if (typeof document === 'undefined') return () => undefined;
      document.addEventListener('visibilitychange', fn);
      return () => document.removeEventListener('visibilitychange', fn);
    },
    ...patch,
  };
}

export type { DeviceEventType };
