// What the Add LinkTap wizard writes when a valve is chosen, and which app-store links it
// offers. The gateway keys are shared by every valve of the vehicle, so an address or id that
// is already set is never replaced; each record also keeps its own gateway's address and id.
import { linktapAppAndroidUrl, linktapAppIosUrl } from '../bridge/deployment';
import { getItem, setItem } from '../core/profileStorage';
import { addDevice, newDeviceId, type DeviceRecord } from '../core/VehicleManager';
import type { ValveChoice } from './linktapGateway';

export interface AppLink {
  label: string;
  url: string;
}

/** The app-store links for this user agent: its own store, or both on a desktop. */
export function linktapAppLinks(userAgent: string): AppLink[] {
  const ua = userAgent.toLowerCase();
  if (ua.includes('android')) return [{ label: 'Get the LinkTap app', url: linktapAppAndroidUrl }];
  if (/iphone|ipad|ipod/.test(ua)) return [{ label: 'Get the LinkTap app', url: linktapAppIosUrl }];
  return [
    { label: 'Get it for iPhone', url: linktapAppIosUrl },
    { label: 'Get it for Android', url: linktapAppAndroidUrl },
  ];
}

function isUnset(key: string): boolean {
  return (getItem(key) ?? '').trim() === '';
}

/**
 * Adds the chosen valve to the active vehicle: the gateway keys where still unset, the LAN
 * road on, and the device record (whose save dispatches `settings_updated`). A blank name keeps
 * the LinkTap name.
 */
export function addLinkTapValve(choice: ValveChoice, typedName: string): DeviceRecord {
  if (isUnset('lt_gateway_id')) setItem('lt_gateway_id', choice.gatewayId);
  if (isUnset('lt_gateway_ip')) setItem('lt_gateway_ip', choice.host);
  setItem('lt_is_local_polling', 'true');
  const record: DeviceRecord = {
    id: newDeviceId('tqm_lt_'),
    type: 'linktap_valve',
    role: 'Fresh Water',
    name: typedName.trim() || choice.name,
    enabled: true,
    linktapGatewayId: choice.gatewayId,
    // The valve's own gateway, for its stop: a vehicle may have valves on several gateways.
    linktapGatewayIp: choice.host,
    linktapDeviceId: choice.id,
  };
  addDevice(record);
  return record;
}
