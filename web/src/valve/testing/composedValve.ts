// The valve's wiring (useValveController) for tests of the polling loop on its real roads, over
// targets of its own and the default Normal Run; `panel` is the state the panel would show.
//
//   const { result } = renderHook(() => useComposedValve({ device, gatewayIp: '127.0.0.2', ... }));
//   await act(() => result.current.commands.executeStopCommand());
import type { ValveCommands } from '../useValveCommands';
import type { ValveHistory } from '../useValveHistory';
import type { ValvePolling } from '../useValvePolling';
import type { ServerValveState } from '../valveState';
import { useTestValve } from './testValve';

export interface ComposedValveOptions {
  device: { id: string; linktapDeviceId?: string; enabled?: boolean };
  gatewayIp: string;
  gatewayId: string;
  isLocalPollingActive: boolean;
  isCloudPollingActive: boolean;
  canControl?: boolean;
  /** Cloud history (on for every signed-in user in the panel). */
  cloudHistory?: boolean;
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

export function useComposedValve({
  cloudHistory = true,
  ...o
}: ComposedValveOptions): ComposedValve {
  const valve = useTestValve({ ...o, cloudHistory });
  const { targetVolume, targetDuration, volume, volumeOffset, durationOffset } = valve;
  return {
    history: valve.history,
    commands: valve.commands,
    serverState: valve.serverState,
    polling: valve.live,
    panel: {
      targetVolume,
      targetDuration,
      volume,
      volumeOffset,
      durationOffset,
      manualRefresh: valve.manualRefresh,
      errorMsg: valve.errorMsg,
    },
    requestRefresh: valve.requestRefresh,
  };
}
