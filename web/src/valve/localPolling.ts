// The LinkTap start-up step, run before the app mounts: with a gateway address stored, reading
// the gateway directly is turned on whenever some valve could use it (or none is set up yet).
// It writes "true" at every start on purpose: the settings page stores "false" for an absent
// key, so a stored "false" is no sign of a user's choice.
import { profileStore, type ProfileStore } from '../alarms/storage';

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
