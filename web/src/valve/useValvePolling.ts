// The valve panel's polling loop: the hub's long poll of its LinkTap state while the hub
// answers, else the server-observed document; one poll in flight at a time, paused while the
// page is hidden. The run rules (auto-restart, outside runs, the volume cut-off and the
// wash-down transition) are handed in, so they can see every hub answer.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type Dispatch,
  type SetStateAction,
} from 'react';
import { currentUser } from '../account/auth';
import { isNativeShell } from '../bridge/linktapHttp';
import { nativeErrorText } from '../bridge/nativeErrors';
import { pollHubLinkTapState } from '../hub/hubClient';
import type { ValveCommands } from './useValveCommands';
import { addLitresToHour, type UsageHistory } from './valveHistory';
import {
  ackWindowMs,
  clearValveCycle,
  pendingCommandRule,
  readValveCycle,
  type AddLog,
} from './valveExecutor';
import {
  findHubValve,
  hubValveToState,
  type HubValveState,
  type ServerValveState,
} from './valveState';

export const HUB_WAIT_SECS = 60;
export const HUB_REPOLL_MS = 500;
export const FLOW_HISTORY_LIMIT = 20;
export const POLL_FAILED_TEXT =
  'Polling failed: Ensure Local IP or Cloud Credentials are configured correctly and network is reachable.';

/** The poll interval: 5 s with local polling and a gateway address, else 31 s. */
export function pollIntervalSecsFor(isLocalPollingActive: boolean, gatewayIp: string): number {
  return isLocalPollingActive && gatewayIp.trim() !== '' ? 5 : 31;
}

export type ConnectionStatus = 'disconnected' | 'connected';
export type VolumeSource = 'measured' | 'estimated' | 'none';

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
  flowHistory: FlowSample[];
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

/** The Normal Run settings and the panel's current targets. */
export interface ValvePollProfile {
  /** The panel's target volume in litres (0 = none). */
  targetVolume: number;
  /** The panel's target duration in seconds (0 = none). */
  targetDuration: number;
  [setting: string]: unknown;
}

export type PollCommands = Pick<
  ValveCommands,
  | 'lastCommandTimeRef'
  | 'expectedWateringStateRef'
  | 'appStartedCycleRef'
  | 'commandTimeoutRef'
  | 'washDownTransitionTimeRef'
  | 'commandersRef'
  | 'setIsCommandLoading'
>;

/** What each run rule sees of one hub answer. */
export interface RunRuleContext {
  /** The previous hub answer's state; null for the first after mount. */
  previous: HubValveState | null;
  current: HubValveState;
  /** The panel's target volume, else the stored cycle's, else the run cap (0 = none). */
  effectiveTargetVolumeL: number;
  commands: PollCommands;
  profile: ValvePollProfile;
  autoRestartAvailable: boolean;
  addLog: AddLog;
  now: number;
}

/**
 * The run rules, called on hub answers only and in this order. The note that a valve does not
 * meter re-arms itself from what these calls show.
 */
export interface ValveRunRules {
  autoRestart(ctx: RunRuleContext): void;
  externalRun(ctx: RunRuleContext): void;
  volumeCutoff(ctx: RunRuleContext): void;
  /** While the wash-down transition runs, its remaining seconds; else null. */
  washDown(ctx: RunRuleContext): number | null;
}

export const INERT_RUN_RULES: ValveRunRules = Object.freeze({
  autoRestart: () => undefined,
  externalRun: () => undefined,
  volumeCutoff: () => undefined,
  washDown: () => null,
});

export interface ValvePollingOptions {
  device: { id: string; enabled?: boolean };
  gatewayIp: string;
  gatewayId: string;
  deviceId: string;
  isCloudPollingActive: boolean;
  isLocalPollingActive: boolean;
  effectiveIntervalSecs: number;
  pollIntervalSecs: number;
  /** Moved forward by the command hook to ask for a poll. */
  manualRefresh: number;
  serverState: ServerValveState | null;
  autoRestartAvailable: boolean;
  profile: ValvePollProfile;
  commands: PollCommands;
  setTargetVolume: (litres: number) => void;
  setTargetDuration: (seconds: number) => void;
  setVolume: (litres: number) => void;
  setVolumeOffset: (litres: number) => void;
  setDurationOffset: (seconds: number) => void;
  setUsageHistory: Dispatch<SetStateAction<UsageHistory>>;
  addLog: AddLog;
  setErrorMsg: (message: string) => void;
  runRules?: ValveRunRules;
}

export interface ValvePolling extends LiveValveState {
  setIsBroken: (v: boolean) => void;
  setIsLeak: (v: boolean) => void;
  setIsClog: (v: boolean) => void;
  setBattery: (v: number) => void;
}

function pageVisible(): boolean {
  return typeof document === 'undefined' || document.visibilityState !== 'hidden';
}

export function useValvePolling(options: ValvePollingOptions): ValvePolling {
  const [live, setLive] = useState<LiveValveState>(INITIAL_LIVE_STATE);
  const optsRef = useRef(options);
  useLayoutEffect(() => {
    optsRef.current = options;
  });

  // Loop state that outlives restarts: the revision, the last hub answer, the usage baseline.
  const revRef = useRef<number | string | null>(null);
  const previousHubRef = useRef<HubValveState | null>(null);
  const previousVolumeRef = useRef<number | null>(null);
  const cycleVolumeRef = useRef(0);
  // Set by a pass held on an answer that matches a command but is too young to count.
  const askAtOnceRef = useRef(false);
  const lastPollEndRef = useRef<number | null>(null);
  const inFlightRef = useRef(false);
  const timerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mountedRef = useRef(false);
  const restartAskedRef = useRef<{ manual: boolean } | null>(null);
  const loopRef = useRef<{ start: (manual: boolean) => void; pollNow: () => void } | null>(null);

  const {
    device,
    gatewayIp,
    gatewayId,
    deviceId,
    isCloudPollingActive,
    isLocalPollingActive,
    effectiveIntervalSecs,
    pollIntervalSecs,
    manualRefresh,
  } = options;
  const enabled = device.enabled !== false;

  // The loop's machinery, built once per instance.
  useEffect(() => {
    mountedRef.current = true;
    const patch = (p: Partial<LiveValveState>) => setLive((s) => ({ ...s, ...p }));
    const clearTimer = () => {
      if (timerRef.current !== null) clearTimeout(timerRef.current);
      timerRef.current = null;
    };
    const schedule = (ms: number) => {
      clearTimer();
      if (!mountedRef.current || !pageVisible()) return;
      timerRef.current = setTimeout(() => {
        timerRef.current = null;
        void run();
      }, ms);
    };
    const intervalMs = () => Math.max(0, optsRef.current.pollIntervalSecs) * 1000;

    /** One poll; true when the hub answered it. */
    const pollOnce = async (): Promise<boolean | null> => {
      const o = optsRef.current;
      if (o.device.enabled === false || (!o.isLocalPollingActive && !o.isCloudPollingActive)) {
        patch({ connectionStatus: 'disconnected' });
        return null;
      }
      o.setErrorMsg('');
      let record: HubValveState | null = null;
      if (o.isLocalPollingActive) {
        const atOnce = askAtOnceRef.current;
        askAtOnceRef.current = false;
        try {
          const answer = await pollHubLinkTapState({
            since: revRef.current,
            waitSecs: atOnce ? 0 : HUB_WAIT_SECS,
          });
          const rev = (answer as { rev?: unknown } | null)?.rev;
          revRef.current = typeof rev === 'number' || typeof rev === 'string' ? rev : null;
          const found = findHubValve((answer as { valves?: unknown } | null)?.valves, o.deviceId);
          if (found) record = hubValveToState(found);
        } catch {
          record = null;
        }
        if (!mountedRef.current || optsRef.current.deviceId !== o.deviceId) return false;
      }
      const now = Date.now();
      const p = optsRef.current;
      if (!record) {
        const server = p.serverState;
        if (p.isCloudPollingActive && currentUser() && server && server.at > 0) {
          showServerState(p, server, now);
          return false;
        }
        throw new Error(POLL_FAILED_TEXT);
      }
      applyHubRecord(p, record, now);
      return true;
    };

    const showServerState = (o: ValvePollingOptions, s: ServerValveState, now: number) => {
      const watering = s.isWatering === true;
      const estimated = watering && typeof s.cycleLitres === 'number';
      patch({
        isRfLinked: true,
        isBroken: false,
        isLeak: false,
        isClog: false,
        battery: s.battery ?? 0,
        signal: s.signal ?? 0,
        isWatering: watering,
        speed: watering ? (s.flow ?? 0) : 0,
        volumeSource: estimated ? 'estimated' : 'none',
        lastUpdated: s.at,
        connectionStatus: 'connected',
      });
      o.setVolume(estimated ? (s.cycleLitres ?? 0) : 0);
      const c = o.commands;
      const rule = pendingCommandRule({
        expected: c.expectedWateringStateRef.current,
        polled: watering,
        lastCommandTime: c.lastCommandTimeRef.current,
        now,
        windowMs: ackWindowMs(o.effectiveIntervalSecs),
        road: 'server',
      });
      if (rule === 'ack') acknowledge(c);
    };

    const acknowledge = (c: PollCommands) => {
      c.expectedWateringStateRef.current = null;
      c.setIsCommandLoading(false);
      if (c.commandTimeoutRef.current !== null) clearTimeout(c.commandTimeoutRef.current);
      c.commandTimeoutRef.current = null;
    };

    const applyHubRecord = (o: ValvePollingOptions, rec: HubValveState, now: number) => {
      const c = o.commands;
      const rules = o.runRules ?? INERT_RUN_RULES;
      const rule = pendingCommandRule({
        expected: c.expectedWateringStateRef.current,
        polled: rec.is_watering,
        lastCommandTime: c.lastCommandTimeRef.current,
        now,
        windowMs: ackWindowMs(o.effectiveIntervalSecs),
        road: 'hub',
      });
      if (rule === 'hold') {
        // A matching answer too young to count: the next poll must not be held, or the hub
        // would sit on it until something changed and the command would wait out its window.
        askAtOnceRef.current = rec.is_watering === c.expectedWateringStateRef.current;
        patch({ isRfLinked: rec.is_rf_linked, signal: rec.signal, battery: rec.battery });
        return;
      }
      if (rule === 'ack') acknowledge(c);
      if (rule === 'drop') {
        c.expectedWateringStateRef.current = null;
        c.setIsCommandLoading(false);
      }
      const previous = previousHubRef.current;
      const ctx = (effectiveTargetVolumeL: number): RunRuleContext => ({
        previous,
        current: rec,
        effectiveTargetVolumeL,
        commands: c,
        profile: o.profile,
        autoRestartAvailable: o.autoRestartAvailable,
        addLog: o.addLog,
        now,
      });

      rules.autoRestart(ctx(0));
      if (previous?.is_watering && !rec.is_watering) {
        o.setVolumeOffset(0);
        o.setDurationOffset(0);
      }
      patch({
        isRfLinked: rec.is_rf_linked,
        isBroken: rec.is_broken,
        isLeak: rec.is_leak,
        isClog: rec.is_clog,
        signal: rec.signal,
        battery: rec.battery,
      });

      let panelVolume = o.profile.targetVolume;
      if (!rec.is_watering) {
        c.appStartedCycleRef.current = false;
        clearValveCycle(o.deviceId);
        cycleVolumeRef.current = 0;
      } else if (!c.appStartedCycleRef.current) {
        const cycle = readValveCycle(o.deviceId, now);
        if (cycle) {
          c.appStartedCycleRef.current = true;
          if (!(panelVolume > 0) && cycle.targetVolumeL > 0) {
            o.setTargetVolume(cycle.targetVolumeL);
            panelVolume = cycle.targetVolumeL;
          }
          if (!(o.profile.targetDuration > 0) && cycle.durationMins > 0) {
            o.setTargetDuration(cycle.durationMins * 60);
          }
          cycleVolumeRef.current = cycle.targetVolumeL;
        }
      }

      patch({ isWatering: rec.is_watering, speed: rec.is_watering ? rec.flowLpm : 0 });

      if (rec.runCapLitres > 0 && !(panelVolume > 0)) {
        o.setTargetVolume(rec.runCapLitres);
      }
      const effectiveTarget =
        panelVolume > 0
          ? panelVolume
          : cycleVolumeRef.current > 0
            ? cycleVolumeRef.current
            : rec.runCapLitres;

      rules.externalRun(ctx(effectiveTarget));
      rules.volumeCutoff(ctx(effectiveTarget));

      // Usage: only what was measured while the app watched; the first answer sets the baseline.
      const before = previousVolumeRef.current;
      if (before !== null) {
        const litres = rec.volumeL < before ? rec.volumeL : rec.volumeL - before;
        if (litres > 0) o.setUsageHistory((h) => addLitresToHour(h, now, litres));
      }
      previousVolumeRef.current = rec.volumeL;

      const cycleLitres = o.serverState?.cycleLitres;
      let source: VolumeSource = 'none';
      if (rec.meters) {
        o.setVolume(rec.volumeL);
        source = 'measured';
      } else if (rec.is_watering && typeof cycleLitres === 'number') {
        o.setVolume(cycleLitres);
        source = 'estimated';
      } else {
        o.setVolume(0);
      }

      const washDownRemaining = rules.washDown(ctx(effectiveTarget));
      previousHubRef.current = rec;
      setLive((s) => ({
        ...s,
        volumeSource: source,
        remainDuration: washDownRemaining ?? rec.remain_duration,
        connectionStatus: 'connected',
        lastUpdated: now,
        flowHistory: [...s.flowHistory, { ts: now, speed: rec.flowLpm }].slice(-FLOW_HISTORY_LIMIT),
      }));
    };

    const run = async () => {
      if (!mountedRef.current || inFlightRef.current || !pageVisible()) return;
      inFlightRef.current = true;
      let hubAnswered: boolean | null = false;
      try {
        hubAnswered = await pollOnce();
      } catch (e) {
        if (mountedRef.current) {
          const where = isNativeShell() ? 'Native Proxy' : 'Browser';
          patch({ connectionStatus: 'disconnected' });
          optsRef.current.setErrorMsg(
            `Failed to connect to gateway (${where}): ${nativeErrorText(e)}`,
          );
        }
        hubAnswered = false;
      } finally {
        inFlightRef.current = false;
        lastPollEndRef.current = Date.now();
      }
      if (!mountedRef.current) return;
      const asked = restartAskedRef.current;
      if (asked) {
        restartAskedRef.current = null;
        start(asked.manual);
        return;
      }
      if (hubAnswered === null) return;
      schedule(hubAnswered ? HUB_REPOLL_MS : intervalMs());
    };

    const start = (manual: boolean) => {
      clearTimer();
      patch({ connectionStatus: 'disconnected' });
      if (inFlightRef.current) {
        // At most one poll in flight: the restart's rule applies when it ends.
        const previous = restartAskedRef.current;
        restartAskedRef.current = { manual: manual || (previous?.manual ?? false) };
        return;
      }
      if (!pageVisible()) return;
      const last = lastPollEndRef.current;
      const due = last === null || Date.now() - last >= intervalMs() - 1000 || manual;
      if (due) void run();
      else schedule(intervalMs());
    };

    loopRef.current = {
      start,
      pollNow: () => {
        clearTimer();
        void run();
      },
    };

    const onVisibility = () => {
      if (pageVisible()) {
        clearTimer();
        if (!inFlightRef.current) void run();
      } else {
        clearTimer();
      }
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      mountedRef.current = false;
      clearTimer();
      document.removeEventListener('visibilitychange', onVisibility);
      loopRef.current = null;
    };
  }, []);

  // (Re)start on every change of what the loop depends on.
  useEffect(() => {
    const manual = manualRefresh > 0 && Date.now() - manualRefresh < 1000;
    loopRef.current?.start(manual);
  }, [
    gatewayIp,
    gatewayId,
    deviceId,
    isCloudPollingActive,
    isLocalPollingActive,
    effectiveIntervalSecs,
    pollIntervalSecs,
    manualRefresh,
    enabled,
  ]);

  return {
    ...live,
    setIsBroken: (v) => setLive((s) => ({ ...s, isBroken: v })),
    setIsLeak: (v) => setLive((s) => ({ ...s, isLeak: v })),
    setIsClog: (v) => setLive((s) => ({ ...s, isClog: v })),
    setBattery: (v) => setLive((s) => ({ ...s, battery: v })),
  };
}
