// The LinkTap start-up step, run before the app mounts: with a gateway address stored, reading
// the gateway directly is turned on whenever some valve could use it (or none is set up yet).
// It writes "true" at every start on purpose: the settings page stores "false" for an absent
// key, so a stored "false" is no sign of a user's choice.
import { profileStore, type ProfileStore } from '../alarms/storage';
import { onWindowEvent } from '../core/windowEvents';

export const LOCAL_POLLING_KEY = 'lt_is_local_polling';

export function migrateLocalPolling(
  storage: Pick<ProfileStore, 'getItem' | 'setItem'> = profileStore,
): void {
  try {
    const gatewayIp = storage.getItem('lt_gateway_ip');
    if (gatewayIp === null || gatewayIp.trim() === '') return;
    const raw = storage.getItem('lt_devices');
    const devices: unknown = raw === null ? [] : JSON.parse(raw);
    if (!Array.isArray(devices)) return;
    const valves = devices.filter(
      (d): d is Record<string, unknown> =>
        typeof d === 'object' && d !== null && (d as { type?: unknown }).type === 'linktap_valve',
    );
    if (valves.length === 0 || valves.some((v) => v.enabled !== false)) {
      storage.setItem(LOCAL_POLLING_KEY, 'true');
    }
  } catch {
    // A start-up step never stops the app from mounting.
  }
}

/**
 * A valve that arrives by sync on a computer that never stored the flag (a first sign-in, a new
 * computer) would otherwise wait for the next start to be read directly, and its panel, which
 * follows the stored flag on every re-read, would show it disconnected until then. Applied cloud
 * data runs the start-up rule again while the flag is unstored; a stored flag is a choice left
 * alone. Registered before the panels mount, so it runs before their re-read of the same event.
 */
export function followSyncedGateway(
  storage: Pick<ProfileStore, 'getItem' | 'setItem'> = profileStore,
): () => void {
  return onWindowEvent('settings_updated', () => {
    if (!window.__is_syncing_cloud) return;
    try {
      if (storage.getItem(LOCAL_POLLING_KEY) !== null) return;
    } catch {
      return;
    }
    migrateLocalPolling(storage);
  });
}
