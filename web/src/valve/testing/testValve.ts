// The valve's wiring (useValveController) with what a test leaves out filled in: no polling
// road, full control, no cloud history, the default Normal Run in metric units, the gateway id
// GW1, and targets of its own (the volume starting at `target` litres) unless the test keeps
// them. Besides the session and its snapshot it gives the views the tests read: the commands,
// the live state with the card's setters, the alerts and the panel's figures.
//
//   const valve = useTestValve({ device: { id: 'D1' }, isLocalPollingActive: true, addLog });
import { useState } from 'react';
import { DEFAULT_NORMAL_RUN } from '../normalRun';
import type { CommandLoading, StopReason, StopResult, ValveSnapshot } from '../session/types';
import {
  useValveController,
  type ValveController,
  type ValveControllerOptions,
} from '../useValveController';

export interface TestValveOptions extends Partial<ValveControllerOptions> {
  device: ValveControllerOptions['device'];
  /** The target volume at mount of the valve's own targets, litres. */
  target?: number;
}

export interface TestValve extends ValveController {
  commands: {
    executeStartCommand: (minutes: number, litres: number, resumeNormal?: boolean) => Promise<void>;
    executeStartCommandRaw: (
      minutes: number,
      litres: number,
      resumeNormal?: boolean,
    ) => Promise<void>;
    executeStopCommand: (reason?: StopReason) => Promise<StopResult>;
    isCommandLoading: CommandLoading;
  };
  live: ValveSnapshot & {
    setIsBroken: (v: boolean) => void;
    setIsLeak: (v: boolean) => void;
    setIsClog: (v: boolean) => void;
    setBattery: (v: number) => void;
  };
  alerts: {
    isFloodAlarmActive: boolean;
    floodStopError: string | null;
    setIsFloodAlarmActive: (active: boolean) => void;
    floodBlocksStart: (scheduledAt: number) => boolean;
  };
  volume: number;
  volumeOffset: number;
  durationOffset: number;
  errorMsg: string;
  requestRefresh: () => void;
  /** The targets the valve was given, else its own. */
  targetVolume: number;
  targetDuration: number;
}

export function useTestValve({ target = 0, ...options }: TestValveOptions): TestValve {
  const [targetVolume, setTargetVolume] = useState(target);
  const [targetDuration, setTargetDuration] = useState(0);
  // A key given as undefined keeps its default.
  const given = Object.fromEntries(
    Object.entries(options).filter(([, v]) => v !== undefined),
  ) as Partial<ValveControllerOptions>;
  const o: ValveControllerOptions = {
    gatewayIp: '',
    gatewayId: 'GW1',
    isLocalPollingActive: false,
    isCloudPollingActive: false,
    canControl: true,
    cloudHistory: false,
    normalRun: DEFAULT_NORMAL_RUN,
    autoRestart: false,
    unit: 'metric',
    targetVolume,
    targetDuration,
    setTargetVolume,
    setTargetDuration,
    ...given,
    device: options.device,
  };
  const valve = useValveController(o);
  const { session, state } = valve;
  return {
    ...valve,
    commands: {
      executeStartCommand: session.startRun,
      executeStartCommandRaw: session.startRunRaw,
      executeStopCommand: session.stop,
      isCommandLoading: state.isCommandLoading,
    },
    live: {
      ...state,
      setIsBroken: (isBroken) => session.setFlags({ isBroken }),
      setIsLeak: (isLeak) => session.setFlags({ isLeak }),
      setIsClog: (isClog) => session.setFlags({ isClog }),
      setBattery: (battery) => session.setFlags({ battery }),
    },
    alerts: {
      isFloodAlarmActive: state.isFloodAlarmActive,
      floodStopError: state.floodStopError,
      setIsFloodAlarmActive: (active) => session.setFloodAlarmActive(active),
      floodBlocksStart: session.floodBlocksStart,
    },
    volume: state.volume,
    volumeOffset: state.volumeOffset,
    durationOffset: state.durationOffset,
    errorMsg: state.errorMsg,
    requestRefresh: () => session.refresh(),
    targetVolume: o.targetVolume,
    targetDuration: o.targetDuration,
  };
}
