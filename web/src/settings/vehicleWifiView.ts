// What the Vehicle Wi-Fi card shows, from the device list, the user's right and the record.
import type { DeviceRecord } from '../core/VehicleManager';
import type { VehicleWifi } from '../core/vehicleSecretsClient';

/** The vehicle's router: the first enabled `network_device` that is not a hub. */
export function routerRecordOf(devices: readonly DeviceRecord[]): DeviceRecord | null {
  return (
    devices.find(
      (d) =>
        d.type === 'network_device' &&
        d.enabled !== false &&
        d.hubRole !== true &&
        !d.id.startsWith('hub_'),
    ) ?? null
  );
}

export type WifiCardView =
  | { kind: 'router'; line: string }
  | { kind: 'noRights' }
  | { kind: 'record'; record: VehicleWifi }
  | { kind: 'empty' };

/** The router takes precedence: its settings are the ones that count. */
export function wifiCardView(
  devices: readonly DeviceRecord[],
  record: VehicleWifi | null,
  canView: boolean,
): WifiCardView {
  const router = routerRecordOf(devices);
  if (router) {
    const name = typeof router.name === 'string' && router.name.trim() ? router.name.trim() : '';
    const on = record ? ` This vehicle is on ${record.ssid}.` : '';
    return { kind: 'router', line: `🔒 Controlled by ${name || 'the router'}.${on}` };
  }
  if (!canView) return { kind: 'noRights' };
  return record ? { kind: 'record', record } : { kind: 'empty' };
}
