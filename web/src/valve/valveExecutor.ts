// Which road a valve command takes. A run (open) goes only through a hub that owns the valve;
// the program never opens a valve straight through the gateway. A stop (close) tries the hub
// first and, when no hub takes it, the caller sends it to the gateway itself.
//
// Also here: the acknowledgement rule the polling loop applies to a pending command, and the
// stored cycle that lets the loop re-adopt a run this app started after a reload.
import type { DeviceEventType } from '../alarms/eventLog';
import { nativeErrorText } from '../bridge/nativeErrors';
import {
  hubStatusSafe,
  sendHubValveCommand,
  type HubStatus,
  type HubValveCommand,
} from '../hub/hubClient';
import { getItem, removeItem, setItem } from '../core/profileStorage';
import { getDevices, isHubDevice } from '../core/VehicleManager';

/** The gateway's longest run, one minute short of 24 hours. */
export const GATEWAY_MAX_RUN_MINS = 1439;
/** How long after its planned end a stored cycle still counts. */
export const CYCLE_GRACE_MS = 30 * 60 * 1000;
/** A volume at or above this means "no volume limit". */
export const NO_LIMIT_LITRES = 9999;
/** A polled state younger than this does not acknowledge a command (the valve may not have moved yet). */
export const ACK_MIN_AGE_MS = 1500;
/** A state refresh is asked for this long after a command went out. */
export const REFRESH_AFTER_COMMAND_MS = 2500;

const ACK_WINDOW_FLOOR_MS = 30_000;
const ACK_WINDOW_MARGIN_MS = 5_000;
const CYCLE_PREFIX = 'lt_cycle_';

export type ValveRoad = 'hub' | 'direct';

export interface ExecutorInput {
  hubRegistered: boolean;
  hubReachable: boolean;
  hubHasLinkTap: boolean;
}

export type AddLog = (type: DeviceEventType, message: string) => void;

/** The open-only fields of a valve command. */
export type ValveCommandExtra = Omit<HubValveCommand, 'devId' | 'action'>;

export function valveExecutor(input: ExecutorInput): ValveRoad {
  return input.hubRegistered && input.hubReachable && input.hubHasLinkTap ? 'hub' : 'direct';
}

export function executorReason(input: ExecutorInput): string {
  if (!input.hubRegistered) return 'No hub on this vehicle — sending the command directly.';
  if (!input.hubReachable)
    return 'The hub did not answer — sending the command directly this time.';
  if (!input.hubHasLinkTap)
    return 'This hub does not run valve control yet — sending the command directly.';
  return 'Sending through the hub, which owns this valve.';
}

/** True only when the hub reports "linktap" among its capabilities. */
export function hubHasLinkTap(status: Partial<HubStatus> | null | undefined): boolean {
  const capabilities: unknown = status?.capabilities;
  return Array.isArray(capabilities) && capabilities.includes('linktap');
}

/**
 * Hands the command to the hub when the hub owns the valve. True when the hub took it; false
 * otherwise, and the caller takes its own road. `proceed`, asked just before the command goes
 * out, may still hold it back (a start overtaken by a flood stop).
 */
export async function sendThroughHub(
  action: 'open' | 'close',
  devId: string,
  addLog: AddLog,
  extra: ValveCommandExtra = {},
  proceed: () => boolean = () => true,
): Promise<boolean> {
  try {
    const hubRegistered = getDevices().some(isHubDevice);
    if (!hubRegistered) return false;
    const answer = await hubStatusSafe();
    const input: ExecutorInput = {
      hubRegistered,
      hubReachable: answer.reachable,
      hubHasLinkTap: answer.reachable && hubHasLinkTap(answer.status),
    };
    if (valveExecutor(input) !== 'hub') {
      addLog('info', executorReason(input));
      return false;
    }
    if (!proceed()) return false;
    await sendHubValveCommand({ devId, action, ...extra });
    addLog(
      'success',
      action === 'open'
        ? 'Open command sent through the hub, which owns this valve.'
        : 'Close command sent through the hub, which owns this valve.',
    );
    return true;
  } catch (e) {
    addLog(
      'warning',
      `The hub could not run that command (${nativeErrorText(e)}) — sending it directly instead.`,
    );
    return false;
  }
}

// --- acknowledgement -----------------------------------------------------------------------

/** How long a command waits for the valve to answer, for a polling interval in seconds. */
export function ackWindowMs(intervalSecs: number): number {
  const interval = Number.isFinite(intervalSecs) ? intervalSecs : 0;
  return Math.max(ACK_WINDOW_FLOOR_MS, interval * 1000 + ACK_WINDOW_MARGIN_MS);
}

export type PollRoad = 'hub' | 'server';

export interface PendingCommandInput {
  /** The state the last command asked for; null when nothing is pending. */
  expected: boolean | null;
  /** The valve state this poll saw. */
  polled: boolean;
  lastCommandTime: number;
  now: number;
  windowMs: number;
  road: PollRoad;
}

/**
 * What a poll does with a pending command:
 * - `ack`: the valve did what was asked; clear the expectation, the loading state and the timer;
 * - `hold`: keep showing the panel's state (only link, signal and battery are updated);
 * - `drop`: the window has passed without it; clear the expectation and show the polled state;
 * - `none`: nothing is pending, or (server road) a differing state is shown while the window
 *   timer keeps the expectation.
 */
export type PendingCommandResult = 'ack' | 'hold' | 'drop' | 'none';

export function pendingCommandRule({
  expected,
  polled,
  lastCommandTime,
  now,
  windowMs,
  road,
}: PendingCommandInput): PendingCommandResult {
  if (expected === null) return 'none';
  const matches = polled === expected;
  // The server-observed state is written after the fact, so a match is already the answer.
  if (road === 'server') return matches ? 'ack' : 'none';
  const age = now - lastCommandTime;
  if (matches) return age >= ACK_MIN_AGE_MS ? 'ack' : 'hold';
  return age < windowMs ? 'hold' : 'drop';
}

// --- the stored cycle ----------------------------------------------------------------------

export interface ValveCycle {
  /** ms since the epoch. */
  startedAt: number;
  /** Litres; 0 means no volume target. */
  targetVolumeL: number;
  durationMins: number;
}

function isFiniteNumber(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

export function saveValveCycle(device: string, record: ValveCycle): void {
  try {
    setItem(CYCLE_PREFIX + device, JSON.stringify(record));
  } catch {
    // Without it the loop only loses the run's targets after a reload.
  }
}

/** The stored cycle while its run (plus the grace) has not ended; null otherwise. */
export function readValveCycle(device: string, now: number): ValveCycle | null {
  try {
    const text = getItem(CYCLE_PREFIX + device);
    if (text === null) return null;
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== 'object' || parsed === null) return null;
    const { startedAt, targetVolumeL, durationMins } = parsed as Record<string, unknown>;
    if (!isFiniteNumber(startedAt) || !isFiniteNumber(durationMins) || durationMins <= 0) {
      return null;
    }
    if (now > startedAt + durationMins * 60_000 + CYCLE_GRACE_MS) return null;
    return {
      startedAt,
      targetVolumeL: isFiniteNumber(targetVolumeL) ? targetVolumeL : 0,
      durationMins,
    };
  } catch {
    return null;
  }
}

export function clearValveCycle(device: string): void {
  try {
    removeItem(CYCLE_PREFIX + device);
  } catch {
    // A leftover entry expires by itself.
  }
}
