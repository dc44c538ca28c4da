// Which gateway a valve's settings edit: the vehicle's shared one (`lt_gateway_ip`, the keys the
// wizard fills first), or, for a valve on a further gateway, that gateway's address kept on its
// valve records. Saving an address updates every valve record of that gateway, so each stop and
// the flood stop's gateway road reach it at its new address.
import { getItem, setItem } from '../core/profileStorage';
import { getDevices, saveDevices, type DeviceRecord } from '../core/VehicleManager';
import { dispatchSettingsUpdated } from '../core/windowEvents';

export interface ValveGateway {
  address: string;
  /** The gateway's id; '' when unknown. */
  id: string;
  /** The vehicle's shared gateway. */
  shared: boolean;
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const sharedIp = () => text(getItem('lt_gateway_ip'));
const sharedId = () => text(getItem('lt_gateway_id'));

/** The gateway of the valve `deviceId`; the shared one when there is no such valve. */
export function valveGatewayOf(deviceId: string | undefined): ValveGateway {
  const device = deviceId ? getDevices().find((d) => d.id === deviceId) : undefined;
  if (device?.type !== 'linktap_valve')
    return { address: sharedIp(), id: sharedId(), shared: true };
  const ip = text(device.linktapGatewayIp);
  const id = text(device.linktapGatewayId);
  // A record without an address, or of the shared gateway's id, is the shared gateway's.
  if (ip === '' || (id !== '' && id === sharedId()))
    return { address: sharedIp(), id: sharedId() || id, shared: true };
  return { address: ip, id, shared: false };
}

/** Stores `address` for the gateway of `deviceId` and every valve record of that gateway. */
export function saveValveGatewayAddress(deviceId: string | undefined, address: string): void {
  const gateway = valveGatewayOf(deviceId);
  if (gateway.shared) setItem('lt_gateway_ip', address);
  const ofGateway = (d: DeviceRecord) =>
    d.type === 'linktap_valve' &&
    (d.id === deviceId || (gateway.id !== '' && text(d.linktapGatewayId) === gateway.id));
  const devices = getDevices();
  if (devices.some(ofGateway)) {
    // The store announces the change; the shared key, written first, goes with it.
    saveDevices(devices.map((d) => (ofGateway(d) ? { ...d, linktapGatewayIp: address } : d)));
  } else {
    dispatchSettingsUpdated();
  }
}
