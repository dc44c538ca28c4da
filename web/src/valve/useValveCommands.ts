// The valve panel's start and stop commands, and the bookkeeping that lets the polling loop
// recognise the valve's answer: the expected state, the time of the command and the
// acknowledgement window. A start goes only through a hub that owns the valve; a stop that no
// hub takes goes to the gateway's local API (cmd 7).
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { canReachLocalNetwork, COMMAND_FALLBACK_BROWSER_TEXT } from '../bridge/buildTarget';
import { unifiedFetch } from '../bridge/linktapHttp';
import { nativeErrorText } from '../bridge/nativeErrors';
import {
  ackWindowMs,
  GATEWAY_MAX_RUN_MINS,
  NO_LIMIT_LITRES,
  REFRESH_AFTER_COMMAND_MS,
  saveValveCycle,
  sendThroughHub,
  type AddLog,
  type ValveCommandExtra,
} from './valveExecutor';

export const MONITOR_ONLY_TEXT = '🔒 Monitor-only access — controls are disabled for your account.';
export const NO_HUB_TOOK_IT_TEXT =
  'No hub took that command, and the app no longer opens the valve directly. Check the hub is powered and on this network.';
export const NO_ROUTE_TEXT =
  'No route to the valve: no hub is answering and no gateway address is set. Set the gateway address, or install a hub on the vessel.';

export type CommandLoading = false | 'start' | 'stop';
/** `limit`: the software cut-off and the flood alarm; never refused. */
export type StopReason = 'manual' | 'limit';

export type StartCommand = (
  minutes: number,
  litres: number,
  resumeNormal?: boolean,
) => Promise<void>;
/** How a stop ended; `error` is the text the panel shows as its error. */
export type StopResult = { ok: true } | { ok: false; error: string };
export type StopCommand = (reason?: StopReason) => Promise<StopResult>;

export interface ValveCommanders {
  start: StartCommand;
  stop: StopCommand;
}

export interface ValveCommandOptions {
  /** The stored gateway address in the desktop shell; empty elsewhere. */
  gatewayIp: string;
  gatewayId: string;
  /** The valve's LinkTap id. */
  deviceId: string;
  /** The valve's effective polling interval, in seconds. */
  effectiveIntervalSecs: number;
  /** The account's control right on this vehicle. */
  canControl: boolean;
  /** Writes the valve's event log. */
  addLog: AddLog;
  setErrorMsg: (message: string) => void;
  setTargetDuration: (seconds: number) => void;
  setTargetVolume: (litres: number) => void;
  setVolume: (litres: number) => void;
  setVolumeOffset: (litres: number) => void;
  setDurationOffset: (seconds: number) => void;
  requestRefresh: () => void;
}

export interface ValveCommands {
  executeStartCommand: StartCommand;
  executeStopCommand: StopCommand;
  /** The start without the rights check, for callers that checked the right themselves. */
  executeStartCommandRaw: StartCommand;
  isCommandLoading: CommandLoading;
  /** For the polling loop, which ends the loading state when it acknowledges a command. */
  setIsCommandLoading: (value: CommandLoading) => void;
  lastCommandTimeRef: RefObject<number>;
  expectedWateringStateRef: RefObject<boolean | null>;
  appStartedCycleRef: RefObject<boolean>;
  commandTimeoutRef: RefObject<ReturnType<typeof setTimeout> | null>;
  washDownTransitionTimeRef: RefObject<number | null>;
  /** The current start (rights-checked) and stop, for callers that hold them across renders. */
  commandersRef: RefObject<ValveCommanders>;
}

function stopBody(gatewayId: string, deviceId: string): string {
  // cmd first, then gw_id and dev_id: the order the gateway's local API lists them in.
  return JSON.stringify({ cmd: 7, gw_id: gatewayId, dev_id: deviceId });
}

const unset: ValveCommanders = {
  start: () => Promise.resolve(),
  stop: () => Promise.resolve({ ok: false, error: 'The valve panel is not ready yet.' }),
};

export function useValveCommands(options: ValveCommandOptions): ValveCommands {
  const {
    gatewayIp,
    gatewayId,
    deviceId,
    effectiveIntervalSecs,
    canControl,
    addLog,
    setErrorMsg,
    setTargetDuration,
    setTargetVolume,
    setVolume,
    setVolumeOffset,
    setDurationOffset,
    requestRefresh,
  } = options;

  const [isCommandLoading, setIsCommandLoading] = useState<CommandLoading>(false);
  const lastCommandTimeRef = useRef(0);
  const expectedWateringStateRef = useRef<boolean | null>(null);
  const appStartedCycleRef = useRef(false);
  const commandTimeoutRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  const washDownTransitionTimeRef = useRef<number | null>(null);
  const commandersRef = useRef<ValveCommanders>(unset);
  const refreshTimersRef = useRef(new Set<ReturnType<typeof setTimeout>>());
  // Only the latest command may settle the shared pending state; an earlier one that ends
  // later (a start overtaken by a flood stop) still logs, but leaves the newer one's state.
  const commandSeqRef = useRef(0);
  const mountedRef = useRef(false);

  const clearWindowTimer = () => {
    if (commandTimeoutRef.current !== null) clearTimeout(commandTimeoutRef.current);
    commandTimeoutRef.current = null;
  };

  const succeeded = (seq: number) => {
    if (!mountedRef.current || seq !== commandSeqRef.current) return;
    clearWindowTimer();
    commandTimeoutRef.current = setTimeout(() => {
      commandTimeoutRef.current = null;
      if (expectedWateringStateRef.current !== null) {
        expectedWateringStateRef.current = null;
        setIsCommandLoading(false);
      }
    }, ackWindowMs(effectiveIntervalSecs));
    const timers = refreshTimersRef.current;
    const refresh = setTimeout(() => {
      timers.delete(refresh);
      requestRefresh();
    }, REFRESH_AFTER_COMMAND_MS);
    timers.add(refresh);
  };

  const failed = (seq: number, label: 'Start' | 'Stop', e: unknown): string => {
    const message = nativeErrorText(e);
    addLog('danger', `API ${label} command failed: ${message}`);
    setErrorMsg(message);
    if (!mountedRef.current || seq !== commandSeqRef.current) return message;
    expectedWateringStateRef.current = null;
    setIsCommandLoading(false);
    return message;
  };

  const executeStartCommandRaw: StartCommand = async (minutes, litres, resumeNormal = false) => {
    const seq = ++commandSeqRef.current;
    try {
      let mins = minutes;
      if (mins > GATEWAY_MAX_RUN_MINS) {
        addLog(
          'info',
          `Requested ${minutes} min exceeds the gateway's ${GATEWAY_MAX_RUN_MINS}-minute maximum — running for ${GATEWAY_MAX_RUN_MINS} minutes.`,
        );
        mins = GATEWAY_MAX_RUN_MINS;
      }
      const now = Date.now();
      setTargetDuration(mins * 60);
      setTargetVolume(litres);
      setVolume(0);
      setVolumeOffset(0);
      setDurationOffset(0);
      lastCommandTimeRef.current = now;
      expectedWateringStateRef.current = true;
      appStartedCycleRef.current = true;
      saveValveCycle(deviceId, { startedAt: now, targetVolumeL: litres, durationMins: mins });
      clearWindowTimer();
      setIsCommandLoading('start');
      addLog('info', `Sending API command: START watering. Duration: ${mins}m, Limit: ${litres}L`);

      setErrorMsg('');
      const cap = litres >= NO_LIMIT_LITRES ? 0 : Math.max(0, Math.round(litres));
      const mode = cap === 0 ? 'washdown' : 'normal';
      const extra: ValveCommandExtra = { durationSecs: Math.round(mins * 60) };
      if (cap > 0) extra.volumeCapL = cap;
      extra.mode = mode;
      if (resumeNormal && mode === 'washdown') extra.resumeNormal = true;
      const taken = await sendThroughHub('open', deviceId, addLog, extra);
      if (!taken) throw new Error(NO_HUB_TOOK_IT_TEXT);
      // The hub turns this wash-down into Normal Run itself.
      if (extra.resumeNormal) washDownTransitionTimeRef.current = null;
      succeeded(seq);
    } catch (e) {
      failed(seq, 'Start', e);
    }
  };

  const executeStartCommand: StartCommand = async (minutes, litres, resumeNormal = false) => {
    if (!canControl) {
      addLog('warning', MONITOR_ONLY_TEXT);
      return;
    }
    await executeStartCommandRaw(minutes, litres, resumeNormal);
  };

  const executeStopCommand: StopCommand = async (reason = 'manual') => {
    if (reason === 'manual' && !canControl) {
      addLog('warning', MONITOR_ONLY_TEXT);
      return { ok: false, error: MONITOR_ONLY_TEXT };
    }
    const seq = ++commandSeqRef.current;
    try {
      addLog(
        'warning',
        reason === 'limit'
          ? '⚠️ Valve turned off due to limit reached.'
          : '⚠️ Manual valve turn off initiated.',
      );
      lastCommandTimeRef.current = Date.now();
      expectedWateringStateRef.current = false;
      washDownTransitionTimeRef.current = null;
      clearWindowTimer();
      setIsCommandLoading('stop');

      setErrorMsg('');
      const taken = await sendThroughHub('close', deviceId, addLog);
      if (!taken) {
        if (!canReachLocalNetwork()) throw new Error(COMMAND_FALLBACK_BROWSER_TEXT);
        if (!gatewayIp) throw new Error(NO_ROUTE_TEXT);
        const res = await unifiedFetch(`http://${gatewayIp}/api.shtml`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: stopBody(gatewayId, deviceId),
        });
        if (res.status < 200 || res.status >= 300) {
          throw new Error(`Local HTTP Error ${res.status}`);
        }
        addLog('success', 'Local API Stop command received by Gateway.');
      }
      succeeded(seq);
      return { ok: true };
    } catch (e) {
      return { ok: false, error: failed(seq, 'Stop', e) };
    }
  };

  // Renewed after every render, before any effect of the panel runs, so holders of the ref
  // always reach the latest render's commands.
  useLayoutEffect(() => {
    commandersRef.current = { start: executeStartCommand, stop: executeStopCommand };
  });

  useEffect(() => {
    mountedRef.current = true;
    const timers = refreshTimersRef.current;
    return () => {
      mountedRef.current = false;
      clearWindowTimerOf(commandTimeoutRef);
      for (const t of timers) clearTimeout(t);
      timers.clear();
    };
  }, []);

  return {
    executeStartCommand,
    executeStopCommand,
    executeStartCommandRaw,
    isCommandLoading,
    setIsCommandLoading,
    lastCommandTimeRef,
    expectedWateringStateRef,
    appStartedCycleRef,
    commandTimeoutRef,
    washDownTransitionTimeRef,
    commandersRef,
  };
}

// The window timer is replaced by every command, so the cleanup must read the ref as it is then.
function clearWindowTimerOf(ref: RefObject<ReturnType<typeof setTimeout> | null>): void {
  if (ref.current !== null) clearTimeout(ref.current);
  ref.current = null;
}
