// One valve panel's command hook, run rules and polling loop, wired as the panel wires them,
// over the panel's own targets and refresh stamp, for tests of the run rules. The hub is
// whatever answers `lan_http_request` for 127.0.0.1 (the hub client's default address).
//
//   const view = renderHook((p: RunRulesValveProps) => useRunRulesValve(p), { initialProps });
import { useState } from 'react';
import type { DeviceEventType } from '../../alarms/eventLog';
import { DEFAULT_NORMAL_RUN, type NormalRunProfile } from '../normalRun';
import { useRunRules } from '../runRules';
import { useValveCommands } from '../useValveCommands';
import { useValvePolling } from '../useValvePolling';

export interface RunRulesValveProps {
  deviceId?: string;
  profile?: NormalRunProfile;
  autoRestart?: boolean;
  canControl?: boolean;
  /** The panel's target volume at mount, litres. */
  target?: number;
  addLog: (type: DeviceEventType, message: string) => void;
  floodBlocksStart?: (scheduledAt: number) => boolean;
}

const noop = () => undefined;
const noFlood = () => false;

export function useRunRulesValve({
  deviceId = 'D1',
  profile = DEFAULT_NORMAL_RUN,
  autoRestart = false,
  canControl = true,
  target = 0,
  addLog,
  floodBlocksStart = noFlood,
}: RunRulesValveProps) {
  const [targetVolume, setTargetVolume] = useState(target);
  const [targetDuration, setTargetDuration] = useState(0);
  const [manualRefresh, setManualRefresh] = useState(0);
  const commands = useValveCommands({
    gatewayIp: '',
    gatewayId: 'GW1',
    deviceId,
    effectiveIntervalSecs: 5,
    canControl,
    addLog,
    setErrorMsg: noop,
    setTargetDuration,
    setTargetVolume,
    setVolume: noop,
    setVolumeOffset: noop,
    setDurationOffset: noop,
    requestRefresh: () => setManualRefresh(Date.now()),
  });
  const runRules = useRunRules({
    normalRun: profile,
    autoRestart,
    unit: 'imperial',
    effectiveIntervalSecs: 5,
    floodBlocksStart,
  });
  const polling = useValvePolling({
    device: { id: 'tqm_lt_1', enabled: true },
    gatewayIp: '',
    gatewayId: 'GW1',
    deviceId,
    isCloudPollingActive: false,
    isLocalPollingActive: true,
    effectiveIntervalSecs: 5,
    pollIntervalSecs: 5,
    manualRefresh,
    serverState: null,
    autoRestartAvailable: true,
    profile: { targetVolume, targetDuration },
    commands,
    setTargetVolume,
    setTargetDuration,
    setVolume: noop,
    setVolumeOffset: noop,
    setDurationOffset: noop,
    setUsageHistory: noop,
    addLog,
    setErrorMsg: noop,
    runRules,
  });
  return { commands, polling, targetVolume };
}
