// The server-observed document of one valve in the active vehicle, as merged state.
import type { DocData } from '../core/docs';
import { useSensorStateDoc } from '../core/useSensorStateDoc';
import {
  INITIAL_SERVER_STATE,
  mergeServerState,
  valveStateDocId,
  type ServerValveState,
} from './valveState';

// Each subscription merges from the start state, so one valve's fields never reach another's.
const mergeFromStart = (previous: ServerValveState | null, data: DocData | null) =>
  mergeServerState(previous ?? { ...INITIAL_SERVER_STATE }, data);

/** Null until the first snapshot; listener errors are ignored (the state stays as it was). */
export function useValveServerState(deviceId: string): ServerValveState | null {
  return useSensorStateDoc(valveStateDocId(deviceId), mergeFromStart).value;
}
