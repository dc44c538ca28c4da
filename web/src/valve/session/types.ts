// What a valve session shows and what it is given: the live state of the valve, the command
// state, the panel's run figures, the flood and the texts its commands fail with.
import type { NormalRunProfile, UnitSystem } from '../normalRun';
import type { ServerValveState } from '../valveState';

export const HUB_WAIT_SECS = 60;
export const HUB_REPOLL_MS = 500;
export const FLOW_HISTORY_LIMIT = 20;
/** The panel's effective interval, which sizes the acknowledgement window and the rules. */
export const EFFECTIVE_INTERVAL_SECS = 5;

export const POLL_FAILED_TEXT =
  'Polling failed: Ensure Local IP or Cloud Credentials are configured correctly and network is reachable.';
export const MONITOR_ONLY_TEXT = '🔒 Monitor-only access — controls are disabled for your account.';
export const NO_HUB_TOOK_IT_TEXT =
  'No hub took that command, and the app no longer opens the valve directly. Check the hub is powered and on this network.';
export const NO_ROUTE_TEXT =
  'No route to the valve: no hub is answering and no gateway address is set. Set the gateway address, or install a hub on the vessel.';
export const MIN_RUN_TEXT = 'Set a run time of at least 1 minute.';
export const START_CANCELLED_BY_FLOOD_TEXT = 'The flood shut-off cancelled this start.';
export const gatewayRefusedText = (why: string) => `The gateway refused the stop command (${why}).`;

/** The poll interval: 5 s with local polling and a gateway address, else 31 s. */
export function pollIntervalSecsFor(isLocalPollingActive: boolean, gatewayIp: string): number {
  return isLocalPollingActive && gatewayIp.trim() !== '' ? 5 : 31;
}

export type ConnectionStatus = 'disconnected' | 'connected';
export type VolumeSource = 'measured' | 'estimated' | 'none';
export type CommandLoading = false | 'start' | 'stop';
/** `limit`: the software cut-off and the flood alarm; never refused. */
export type StopReason = 'manual' | 'limit';
/** How a stop ended; `error` is the text the panel shows as its error. */
export type StopResult = { ok: true } | { ok: false; error: string };

export interface FlowSample {
  ts: number;
  speed: number;
}

export interface LiveValveState {
  isRfLinked: boolean;
  isBroken: boolean;
  isLeak: boolean;
  isClog: boolean;
  signal: number;
  battery: number;
  isWatering: boolean;
  speed: number;
  remainDuration: number;
  connectionStatus: ConnectionStatus;
  lastUpdated: number | null;
  volumeSource: VolumeSource;
  flowHistory: readonly FlowSample[];
}

export const INITIAL_LIVE_STATE: Readonly<LiveValveState> = Object.freeze({
  isRfLinked: true,
  isBroken: false,
  isLeak: false,
  isClog: false,
  signal: 85,
  battery: 95,
  isWatering: false,
  speed: 0,
  remainDuration: 0,
  connectionStatus: 'disconnected',
  lastUpdated: null,
  volumeSource: 'none',
  flowHistory: [],
});

/** One immutable picture of the session; a new object after every change. */
export interface ValveSnapshot extends LiveValveState {
  isCommandLoading: CommandLoading;
  /** The litres shown for the run under way. */
  volume: number;
  volumeOffset: number;
  durationOffset: number;
  /** The run's target volume in litres (0 = none). */
  targetVolume: number;
  /** The run's target duration in seconds (0 = none). */
  targetDuration: number;
  errorMsg: string;
  isFloodAlarmActive: boolean;
  /** Why the last flood's stop failed, until acknowledged or a later flood stop succeeds. */
  floodStopError: string | null;
  /** End of a wash-down the session itself turns into Normal Run; null when none. */
  washDownTransition: number | null;
}

/** What the alerts watch; by default the session's own live state. */
export interface AlertInputs {
  isWatering: boolean;
  isRfLinked: boolean;
  lastUpdated: number | null;
  battery: number;
}

/** The panel's settings, handed over on every render; the session reacts to what changed. */
export interface ValveSessionConfig {
  /** The valve's LinkTap id (history, cycle and commands go by it). */
  deviceId: string;
  enabled: boolean;
  /** The gateway address the poll interval counts (the desktop shell's stored one; else ''). */
  gatewayIp: string;
  gatewayId: string;
  /** Where a stop that no hub takes goes: the valve's own gateway, else the shared one. */
  stopGatewayIp: string;
  stopGatewayId: string;
  isLocalPollingActive: boolean;
  isCloudPollingActive: boolean;
  pollIntervalSecs: number;
  effectiveIntervalSecs: number;
  canControl: boolean;
  normalRun: NormalRunProfile;
  /** The run's litres as stored; when given, a Normal Run starts with exactly these. */
  normalRunLitres?: number;
  autoRestart: boolean;
  unit: UnitSystem;
  /** Offline alerts on; when omitted, the profile's flag is read at each check. */
  alertOffline?: boolean;
  notifyLowBattery?: boolean;
  notifyWatering?: boolean;
  /** The panel's targets; a change from the panel's side replaces the session's. */
  targetVolume: number;
  targetDuration: number;
  serverState: ServerValveState | null;
  /** What the alerts see in place of the live state (a test playing that side). */
  alertInputs?: AlertInputs;
}
