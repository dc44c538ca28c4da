// The router's telemetry as its sensor-state document reports it, followed live.
import { useSensorStateDoc } from '../core/useSensorStateDoc';
import { normalizeRouterTelemetry, type RouterTelemetry } from './routerStatus';

const fold = (_previous: RouterTelemetry | null, data: unknown) => normalizeRouterTelemetry(data);

/** Null until a document with telemetry arrives; listener errors are ignored. */
export function useRouterTelemetry(deviceId: string): RouterTelemetry | null {
  return useSensorStateDoc<RouterTelemetry | null>(deviceId, fold).value ?? null;
}
