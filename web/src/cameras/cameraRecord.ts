// The camera's device record and the webhook URL the camera is given. The URL carries the
// vehicle's webhook secret, so it is built only when asked for and never without one.
import { useEffect, useState } from 'react';
import { resolveWorkerBase } from '../bridge/workerBase';
import { getActiveVehicleId, newDeviceId, type DeviceRecord } from '../core/VehicleManager';
import { getStoredWebhookSecret, getWebhookSecret } from '../core/webhookSecret';

/** The motion event the camera's URL names; the camera itself sends nothing else. */
export const CAMERA_MOTION_EVENT = 'camera.motion';

/** A new, enabled camera record named `name` (trimmed), else "Camera". */
export function newCameraRecord(name: string): DeviceRecord {
  return {
    id: newDeviceId('tqm_cam_'),
    type: 'camera',
    role: 'Camera',
    name: name.trim() || 'Camera',
    enabled: true,
  };
}

/** `<base>/api/camera?vid=…&device=…&event=camera.motion&k=…`, every value encoded. */
export function cameraWebhookUrl(
  base: string | null | undefined,
  vid: string,
  cameraId: string,
  secret: string,
): string {
  const query = [
    ['vid', vid],
    ['device', cameraId],
    ['event', CAMERA_MOTION_EVENT],
    ['k', secret],
  ]
    .map(([name, value]) => `${name}=${encodeURIComponent(value ?? '')}`)
    .join('&');
  return `${resolveWorkerBase(base)}/api/camera?${query}`;
}

export type CameraWebhookUrl =
  { state: 'loading' } | { state: 'ready'; url: string } | { state: 'failed' };

const LOADING: CameraWebhookUrl = { state: 'loading' };
const FAILED: CameraWebhookUrl = { state: 'failed' };

// The secret belongs to the active vehicle only: another vehicle's URL would carry a key its
// cloud refuses for ever.
function readyOrNull(vid: string, cameraId: string, secret: string): CameraWebhookUrl | null {
  if (!secret || !vid || !cameraId || vid !== getActiveVehicleId()) return null;
  return { state: 'ready', url: cameraWebhookUrl(resolveWorkerBase(), vid, cameraId, secret) };
}

/** The URL from the stored secret, the failure when there can be none, else null (fetch). */
function withoutFetch(vid: string, cameraId: string): CameraWebhookUrl | null {
  const stored = readyOrNull(vid, cameraId, getStoredWebhookSecret());
  if (stored) return stored;
  return !vid || !cameraId || vid !== getActiveVehicleId() ? FAILED : null;
}

/**
 * The camera's webhook URL: with the stored secret at once, else after one fetch of it. A
 * secret that cannot be had is a failure, never a URL with an empty `k`. Mount it again to try
 * once more.
 */
export function useCameraWebhookUrl(vid: string, cameraId: string): CameraWebhookUrl {
  const key = `${vid}\u0000${cameraId}`;
  const [fetched, setFetched] = useState<{ key: string; value: CameraWebhookUrl } | null>(null);
  const known = withoutFetch(vid, cameraId);
  const needsFetch = known === null;

  useEffect(() => {
    if (!needsFetch) return;
    let live = true;
    getWebhookSecret()
      .catch(() => '')
      .then((secret) => {
        if (live) setFetched({ key, value: readyOrNull(vid, cameraId, secret) ?? FAILED });
      });
    return () => {
      live = false;
    };
  }, [key, needsFetch, vid, cameraId]);

  if (known) return known;
  return fetched?.key === key ? fetched.value : LOADING;
}
