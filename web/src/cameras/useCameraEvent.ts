// The camera's last event, from its sensor-state document in the active vehicle.
import type { DocData } from '../core/docs';
import { useSensorStateDoc } from '../core/useSensorStateDoc';
import { cameraEventOf, type CameraEvent } from './cameraBadge';

export interface CameraEventState {
  /** The vehicle whose document is followed ("" for none). */
  vid: string;
  last: CameraEvent | null;
}

const latestEvent = (_previous: CameraEvent | null, data: DocData | null) => cameraEventOf(data);

export function useCameraEvent(cameraId: string): CameraEventState {
  const { vid, value } = useSensorStateDoc<CameraEvent | null>(cameraId, latestEvent);
  return { vid, last: value ?? null };
}
