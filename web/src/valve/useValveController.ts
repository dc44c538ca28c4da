// One valve's wiring: the history store, the alarm, the commands, the server-observed state,
// the run rules, the polling loop and the alerts, over the state they share (the shown volume,
// its offsets, the refresh stamp and the error). The panel draws what it returns; tests drive
// the same wiring, replacing a wire where they play that side by hand.
//
//   const valve = useValveController({ device, gatewayIp, canControl, normalRun, ... });
//   void valve.commands.executeStopCommand('manual');
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import type { AlarmSound } from '../alarms/alarmSettings';
import { useAlarm, type UseAlarm } from '../alarms/useAlarm';
import type { NormalRunProfile, UnitSystem } from './normalRun';
import { useRunRules } from './runRules';
import { useValveCommands, type ValveCommands } from './useValveCommands';
import { useValveHistory, type ValveHistory } from './useValveHistory';
import { pollIntervalSecsFor, useValvePolling, type ValvePolling } from './useValvePolling';
import { useValveServerState } from './useValveServerState';
import { useValveAlerts, type ValveAlerts, type ValveAlertsOptions } from './valveAlerts';
import type { AddLog } from './valveExecutor';
import { valveHistoryId } from './valveHistory';
import type { ServerValveState } from './valveState';

/** The panel's effective interval, which sizes the acknowledgement window and the rules. */
export const EFFECTIVE_INTERVAL_SECS = 5;

/** The polled state the alerts watch. */
export type AlertInputs = Pick<
  ValveAlertsOptions,
  'isWatering' | 'isRfLinked' | 'lastUpdated' | 'battery'
>;

export interface ValveControllerOptions {
  device: { id: string; linktapDeviceId?: unknown; enabled?: boolean };
  /** The stored gateway address where that road counts (the desktop shell); empty elsewhere. */
  gatewayIp: string;
  gatewayId: string;
  isLocalPollingActive: boolean;
  isCloudPollingActive: boolean;
  /** Offline alerts on; when omitted, the profile's flag is read at each check. */
  alertOffline?: boolean;
  /** The account's control right on this vehicle; auto-restart is available with it. */
  canControl: boolean;
  /** The history follows the cloud too (a signed-in user). */
  cloudHistory: boolean;
  normalRun: NormalRunProfile;
  autoRestart: boolean;
  unit: UnitSystem;
  /** The panel's target volume in litres (0 = none), kept by the caller. */
  targetVolume: number;
  /** The panel's target duration in seconds (0 = none), kept by the caller. */
  targetDuration: number;
  setTargetVolume: (litres: number) => void;
  setTargetDuration: (seconds: number) => void;

  // Each of these replaces one wire, for a test that plays that side itself.
  /** Takes the log lines in place of the valve's history. */
  addLog?: AddLog;
  /** Answers the flood check of the rules and of delayed starts in place of the alerts hook. */
  floodBlocksStart?: (scheduledAt: number) => boolean;
  /** What the alerts see in place of the polled state. */
  alertInputs?: AlertInputs;
  /** Told of each sound the alerts play, just before it plays. */
  onAlarmPlay?: (sound?: AlarmSound) => void;
}

export interface ValveController {
  /** The id the valve's history, commands and server state go by. */
  valveId: string;
  history: ValveHistory;
  /** Where the valve's log lines go. */
  addLog: AddLog;
  alarm: UseAlarm;
  commands: ValveCommands;
  serverState: ServerValveState | null;
  live: ValvePolling;
  alerts: ValveAlerts;
  /**
   * The flood check every start without a click asks (the rules, a delayed start): stable, and
   * answered by the alerts hook's current state.
   */
  floodBlocksStart: (scheduledAt: number) => boolean;
  /** The flood notice's acknowledgement: the flag goes, and with it the alarm's latch. */
  acknowledgeFlood: () => void;
  /** The litres shown for the run under way. */
  volume: number;
  volumeOffset: number;
  durationOffset: number;
  /** Moved forward to ask the loop for a poll now. */
  manualRefresh: number;
  requestRefresh: () => void;
  errorMsg: string;
  setErrorMsg: (message: string) => void;
}

export function useValveController(o: ValveControllerOptions): ValveController {
  const valveId = valveHistoryId(o.device);
  const history = useValveHistory(valveId, o.cloudHistory);
  const addLog = o.addLog ?? history.addLog;
  const alarm = useAlarm(addLog);

  const [errorMsg, setErrorMsg] = useState('');
  const [volume, setVolume] = useState(0);
  const [volumeOffset, setVolumeOffset] = useState(0);
  const [durationOffset, setDurationOffset] = useState(0);
  const [manualRefresh, setManualRefresh] = useState(0);
  const requestRefresh = useCallback(() => setManualRefresh(Date.now()), []);

  // What the command hook and the loop both take.
  const common = {
    gatewayIp: o.gatewayIp,
    gatewayId: o.gatewayId,
    deviceId: valveId,
    effectiveIntervalSecs: EFFECTIVE_INTERVAL_SECS,
    addLog,
    setErrorMsg,
    setTargetVolume: o.setTargetVolume,
    setTargetDuration: o.setTargetDuration,
    setVolume,
    setVolumeOffset,
    setDurationOffset,
  };
  const commands = useValveCommands({ ...common, canControl: o.canControl, requestRefresh });
  const serverState = useValveServerState(valveId);

  // The alerts hook needs the polled state, and the rules ask it about floods: a stable
  // forwarder breaks the circle.
  const floodBlocksRef = useRef<(scheduledAt: number) => boolean>(() => false);
  const floodBlocksStart = useCallback((t: number) => floodBlocksRef.current(t), []);
  const runRules = useRunRules({
    normalRun: o.normalRun,
    autoRestart: o.autoRestart,
    unit: o.unit,
    effectiveIntervalSecs: EFFECTIVE_INTERVAL_SECS,
    floodBlocksStart,
  });

  const live = useValvePolling({
    ...common,
    device: o.device,
    isCloudPollingActive: o.isCloudPollingActive,
    isLocalPollingActive: o.isLocalPollingActive,
    pollIntervalSecs: pollIntervalSecsFor(o.isLocalPollingActive, o.gatewayIp),
    manualRefresh,
    serverState,
    autoRestartAvailable: o.canControl,
    profile: { targetVolume: o.targetVolume, targetDuration: o.targetDuration },
    commands,
    setUsageHistory: history.setUsageHistory,
    runRules,
  });

  const { onAlarmPlay } = o;
  const seen = o.alertInputs ?? live;
  const alerts = useValveAlerts({
    isWatering: seen.isWatering,
    isRfLinked: seen.isRfLinked,
    lastUpdated: seen.lastUpdated,
    battery: seen.battery,
    alertOffline: o.alertOffline,
    triggerAlert: alarm.triggerAlert,
    playSynthesizedAlarm: onAlarmPlay
      ? (sound) => {
          onAlarmPlay(sound);
          alarm.playSynthesizedAlarm(sound);
        }
      : alarm.playSynthesizedAlarm,
    commandersRef: commands.commandersRef,
  });
  const floodCheck = o.floodBlocksStart ?? alerts.floodBlocksStart;
  useLayoutEffect(() => {
    floodBlocksRef.current = floodCheck;
  });

  const { setIsFloodAlarmActive } = alerts;
  const { setActiveAlarmSound } = alarm;
  const acknowledgeFlood = useCallback(() => {
    setIsFloodAlarmActive(false);
    setActiveAlarmSound(null);
  }, [setIsFloodAlarmActive, setActiveAlarmSound]);

  return {
    valveId,
    history,
    addLog,
    alarm,
    commands,
    serverState,
    live,
    alerts,
    floodBlocksStart,
    acknowledgeFlood,
    volume,
    volumeOffset,
    durationOffset,
    manualRefresh,
    requestRefresh,
    errorMsg,
    setErrorMsg,
  };
}
