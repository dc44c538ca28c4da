// One valve for a component: its history store, its alarm, its server-observed state and the
// valve session that holds its state and rules, read through useSyncExternalStore. The panel
// draws `state` and calls the session.
//
//   const valve = useValveController({ device, gatewayIp, canControl, normalRun, ... });
//   void valve.session.stop('manual');
import { useCallback, useEffect, useLayoutEffect, useState, useSyncExternalStore } from 'react';
import type { AlarmSound } from '../alarms/alarmSettings';
import { useAlarm, type UseAlarm } from '../alarms/useAlarm';
import type { NormalRunProfile, UnitSystem } from './normalRun';
import { defaultPorts, type ValveSessionPorts } from './session/ports';
import {
  EFFECTIVE_INTERVAL_SECS,
  pollIntervalSecsFor,
  type AlertInputs,
  type ValveSessionConfig,
  type ValveSnapshot,
} from './session/types';
import { ValveSession } from './session/ValveSession';
import { liveValveSummary, publishLiveValve } from './liveValveState';
import { useValveHistory, type ValveHistory } from './useValveHistory';
import { useValveServerState } from './useValveServerState';
import type { AddLog } from './valveExecutor';
import { addLitresToHour, valveHistoryId } from './valveHistory';
import type { ServerValveState } from './valveState';

export { EFFECTIVE_INTERVAL_SECS };

export interface ValveControllerOptions {
  device: {
    id: string;
    linktapDeviceId?: unknown;
    linktapGatewayId?: unknown;
    linktapGatewayIp?: unknown;
    enabled?: boolean;
  };
  /** The stored gateway address where that road counts (the desktop shell); empty elsewhere. */
  gatewayIp: string;
  gatewayId: string;
  /** Where a stop that no hub takes goes; the shared gateway unless given. */
  stopGateway?: { ip: string; id: string };
  isLocalPollingActive: boolean;
  isCloudPollingActive: boolean;
  /** Offline alerts on; when omitted, the profile's flag is read at each check. */
  alertOffline?: boolean;
  /** The account's control right on this vehicle; auto-restart is available with it. */
  canControl: boolean;
  /** The history follows the cloud too (a signed-in user). */
  cloudHistory: boolean;
  normalRun: NormalRunProfile;
  /** The Normal Run's stored litres, when the record holds them. */
  normalRunLitres?: number;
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
  /** What the alerts see in place of the live state. */
  alertInputs?: AlertInputs;
  /** Told of each sound the alerts play, just before it plays. */
  onAlarmPlay?: (sound?: AlarmSound) => void;
  /** Ports in place of the program's own. */
  ports?: Partial<ValveSessionPorts>;
}

export interface ValveController {
  /** The id the valve's history, commands and server state go by. */
  valveId: string;
  session: ValveSession;
  state: ValveSnapshot;
  history: ValveHistory;
  /** Where the valve's log lines go. */
  addLog: AddLog;
  alarm: UseAlarm;
  serverState: ServerValveState | null;
  /** The flood notice's acknowledgement: the flag goes, and with it the alarm's latch. */
  acknowledgeFlood: () => void;
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/**
 * Where a stop that no hub takes goes: the valve's own gateway when the wizard kept it and it is
 * not the vehicle's shared gateway, else the shared keys (which the settings can correct); the
 * record's gateway id stands in only while no shared id is stored.
 */
export function stopGatewayOf(
  device: ValveControllerOptions['device'],
  sharedIp: string,
  sharedId: string,
): { ip: string; id: string } {
  const ip = text(device.linktapGatewayIp);
  const id = text(device.linktapGatewayId);
  const shared = id !== '' && id === sharedId.trim() && sharedIp !== '';
  if (ip !== '' && !shared) return { ip, id: id || sharedId };
  return { ip: sharedIp, id: sharedId.trim() || id };
}

function configOf(
  o: ValveControllerOptions,
  valveId: string,
  serverState: ServerValveState | null,
): ValveSessionConfig {
  const stop = o.stopGateway ?? { ip: o.gatewayIp, id: o.gatewayId };
  return {
    deviceId: valveId,
    enabled: o.device.enabled !== false,
    gatewayIp: o.gatewayIp,
    gatewayId: o.gatewayId,
    stopGatewayIp: stop.ip,
    stopGatewayId: stop.id,
    isLocalPollingActive: o.isLocalPollingActive,
    isCloudPollingActive: o.isCloudPollingActive,
    pollIntervalSecs: pollIntervalSecsFor(o.isLocalPollingActive, o.gatewayIp),
    effectiveIntervalSecs: EFFECTIVE_INTERVAL_SECS,
    canControl: o.canControl,
    normalRun: o.normalRun,
    normalRunLitres: o.normalRunLitres,
    autoRestart: o.autoRestart,
    unit: o.unit,
    alertOffline: o.alertOffline,
    targetVolume: o.targetVolume,
    targetDuration: o.targetDuration,
    serverState,
    alertInputs: o.alertInputs,
  };
}

export function useValveController(o: ValveControllerOptions): ValveController {
  const valveId = valveHistoryId(o.device);
  const history = useValveHistory(valveId, o.cloudHistory);
  const addLog = o.addLog ?? history.addLog;
  const alarm = useAlarm(addLog);
  const serverState = useValveServerState(valveId);
  const config = configOf(o, valveId, serverState);

  const [session] = useState(() => new ValveSession(config, defaultPorts(o.ports)));
  // This render's sinks: the log, the usage history, the targets and the alarm.
  useLayoutEffect(() => {
    const { setTargetVolume, setTargetDuration, onAlarmPlay } = o;
    session.connect({
      addLog,
      addLitres: (now, litres) => history.setUsageHistory((h) => addLitresToHour(h, now, litres)),
      onTargets: (volume, duration) => {
        setTargetVolume(volume);
        setTargetDuration(duration);
      },
      triggerAlert: alarm.triggerAlert,
      playSynthesizedAlarm: (sound) => {
        onAlarmPlay?.(sound);
        alarm.playSynthesizedAlarm(sound);
      },
      ...o.ports,
    });
  });
  useLayoutEffect(() => session.configure(config));
  useLayoutEffect(() => {
    session.start();
    return () => session.dispose();
  }, [session]);
  const state = useSyncExternalStore(session.subscribe, session.getSnapshot);
  // The dashboard's tile shows what this panel shows.
  const recordId = o.device.id;
  const summary = liveValveSummary(state);
  useEffect(() => publishLiveValve(recordId, summary));
  useEffect(() => () => publishLiveValve(recordId, null), [recordId]);

  const { setActiveAlarmSound } = alarm;
  const acknowledgeFlood = useCallback(() => {
    session.setFloodAlarmActive(false);
    setActiveAlarmSound(null);
  }, [session, setActiveAlarmSound]);

  return { valveId, session, state, history, addLog, alarm, serverState, acknowledgeFlood };
}
