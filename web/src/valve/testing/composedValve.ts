// The valve's wiring (useValveController) for tests of the poll loop on its real roads, over
// targets of its own and the default Normal Run; `panel` is the state the panel would show.
//
//   const { result } = renderHook(() => useComposedValve({ device, gatewayIp: '127.0.0.2', ... }));
//   await act(() => result.current.commands.executeStopCommand());
import type { ValveHistory } from '../useValveHistory';
import type { ValveSession } from '../session/ValveSession';
import type { ServerValveState } from '../valveState';
import { useTestValve, type TestValve } from './testValve';

export interface ComposedValveOptions {
  device: {
    id: string;
    linktapDeviceId?: string;
    linktapGatewayId?: string;
    linktapGatewayIp?: string;
    enabled?: boolean;
  };
  gatewayIp: string;
  gatewayId: string;
  isLocalPollingActive: boolean;
  isCloudPollingActive: boolean;
  canControl?: boolean;
  /** Cloud history (on for every signed-in user in the panel). */
  cloudHistory?: boolean;
  /** Where a stop that no hub takes goes, when not the shared gateway. */
  stopGateway?: { ip: string; id: string };
}

export interface PanelState {
  targetVolume: number;
  targetDuration: number;
  volume: number;
  volumeOffset: number;
  durationOffset: number;
  errorMsg: string;
}

export interface ComposedValve {
  session: ValveSession;
  history: ValveHistory;
  commands: TestValve['commands'];
  serverState: ServerValveState | null;
  polling: TestValve['live'];
  panel: PanelState;
  /** What a command's refresh calls to ask for a poll. */
  requestRefresh: () => void;
}

export function useComposedValve({
  cloudHistory = true,
  ...o
}: ComposedValveOptions): ComposedValve {
  const valve = useTestValve({ ...o, cloudHistory });
  const { targetVolume, targetDuration, volume, volumeOffset, durationOffset } = valve;
  return {
    session: valve.session,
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
      errorMsg: valve.errorMsg,
    },
    requestRefresh: valve.requestRefresh,
  };
}
