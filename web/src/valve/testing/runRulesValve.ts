// The valve's wiring (useValveController) for tests of the run rules, over targets of its own
// and the hub road: the log lines are the test's. The hub is whatever answers
// `lan_http_request` for 127.0.0.1 (the hub client's default address).
//
//   const view = renderHook((p: RunRulesValveProps) => useRunRulesValve(p), { initialProps });
import type { DeviceEventType } from '../../alarms/eventLog';
import type { NormalRunProfile } from '../normalRun';
import { useTestValve } from './testValve';

export interface RunRulesValveProps {
  deviceId?: string;
  profile?: NormalRunProfile;
  autoRestart?: boolean;
  canControl?: boolean;
  /** The panel's target volume at mount, litres (0 unless given). */
  target?: number;
  addLog: (type: DeviceEventType, message: string) => void;
}

export function useRunRulesValve({
  deviceId = 'D1',
  profile,
  autoRestart,
  canControl,
  target,
  addLog,
}: RunRulesValveProps) {
  const valve = useTestValve({
    device: { id: 'tqm_lt_1', linktapDeviceId: deviceId, enabled: true },
    isLocalPollingActive: true,
    canControl,
    normalRun: profile,
    autoRestart,
    unit: 'imperial',
    target,
    addLog,
  });
  return {
    session: valve.session,
    commands: valve.commands,
    polling: valve.live,
    targetVolume: valve.targetVolume,
  };
}
