// The valve panel's wiring of its four hooks, for tests: the history store, the commands, the
// server-observed state and the polling loop, over the panel's own state (targets, shown volume,
// offsets, the refresh stamp and the error). The panel itself adds only what it draws.
//
//   const { result } = renderHook(() => useComposedValve({ device, gatewayIp: '127.0.0.2', ... }));
//   await act(() => result.current.commands.executeStopCommand());
import { useCallback, useState } from 'react';
import { useValveCommands, type ValveCommands } from '../useValveCommands';
import { useValveHistory, type ValveHistory } from '../useValveHistory';
import {
  pollIntervalSecsFor,
  useValvePolling,
  type ValvePolling,
  type ValveRunRules,
} from '../useValvePolling';
import { useValveServerState } from '../useValveServerState';
import { valveHistoryId } from '../valveHistory';
import type { ServerValveState } from '../valveState';

/** The panel's effective interval. */
const EFFECTIVE_INTERVAL_SECS = 5;

export interface ComposedValveOptions {
  device: { id: string; linktapDeviceId?: string; enabled?: boolean };
  gatewayIp: string;
  gatewayId: string;
  isLocalPollingActive: boolean;
  isCloudPollingActive: boolean;
  canControl?: boolean;
  /** Cloud history (on for every signed-in user in the panel). */
  cloudHistory?: boolean;
  runRules?: ValveRunRules;
}

export interface PanelState {
  targetVolume: number;
  targetDuration: number;
  volume: number;
  volumeOffset: number;
  durationOffset: number;
  manualRefresh: number;
  errorMsg: string;
}

export interface ComposedValve {
  history: ValveHistory;
  commands: ValveCommands;
  serverState: ServerValveState | null;
  polling: ValvePolling;
  panel: PanelState;
  /** What the command hook calls to ask for a poll. */
  requestRefresh: () => void;
}

export function useComposedValve(o: ComposedValveOptions): ComposedValve {
  const deviceId = o.device.linktapDeviceId ?? o.device.id;
  const history = useValveHistory(valveHistoryId(o.device), o.cloudHistory ?? true);
  const [targetVolume, setTargetVolume] = useState(0);
  const [targetDuration, setTargetDuration] = useState(0);
  const [volume, setVolume] = useState(0);
  const [volumeOffset, setVolumeOffset] = useState(0);
  const [durationOffset, setDurationOffset] = useState(0);
  const [manualRefresh, setManualRefresh] = useState(0);
  const [errorMsg, setErrorMsg] = useState('');
  const requestRefresh = useCallback(() => setManualRefresh(Date.now()), []);

  const commands = useValveCommands({
    gatewayIp: o.gatewayIp,
    gatewayId: o.gatewayId,
    deviceId,
    effectiveIntervalSecs: EFFECTIVE_INTERVAL_SECS,
    canControl: o.canControl ?? true,
    addLog: history.addLog,
    setErrorMsg,
    setTargetDuration,
    setTargetVolume,
    setVolume,
    setVolumeOffset,
    setDurationOffset,
    requestRefresh,
  });
  const serverState = useValveServerState(deviceId);
  const polling = useValvePolling({
    device: o.device,
    gatewayIp: o.gatewayIp,
    gatewayId: o.gatewayId,
    deviceId,
    isCloudPollingActive: o.isCloudPollingActive,
    isLocalPollingActive: o.isLocalPollingActive,
    effectiveIntervalSecs: EFFECTIVE_INTERVAL_SECS,
    pollIntervalSecs: pollIntervalSecsFor(o.isLocalPollingActive, o.gatewayIp),
    manualRefresh,
    serverState,
    autoRestartAvailable: false,
    profile: { targetVolume, targetDuration },
    commands,
    setTargetVolume,
    setTargetDuration,
    setVolume,
    setVolumeOffset,
    setDurationOffset,
    setUsageHistory: history.setUsageHistory,
    addLog: history.addLog,
    setErrorMsg,
    runRules: o.runRules,
  });

  return {
    history,
    commands,
    serverState,
    polling,
    panel: {
      targetVolume,
      targetDuration,
      volume,
      volumeOffset,
      durationOffset,
      manualRefresh,
      errorMsg,
    },
    requestRefresh,
  };
}
