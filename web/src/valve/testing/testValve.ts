// The valve's wiring (useValveController) with what a test leaves out filled in: no polling
// road, full control, no cloud history, the default Normal Run in metric units, the gateway id
// GW1, and targets of its own (the volume starting at `target` litres) unless the test keeps
// them.
//
//   const valve = useTestValve({ device: { id: 'D1' }, isLocalPollingActive: true, addLog });
import { useState } from 'react';
import { DEFAULT_NORMAL_RUN } from '../normalRun';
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
  return {
    ...useValveController(o),
    targetVolume: o.targetVolume,
    targetDuration: o.targetDuration,
  };
}
