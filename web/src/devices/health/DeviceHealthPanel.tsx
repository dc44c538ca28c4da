// The health panel as the device list frame mounts it: a Shelly device is scanned where the
// record says it is reached on the LAN; a valve through the gateway, so with no host of its own.
import type { DevicePanelProps } from '../deviceListTypes';
import { shellyLocalHost } from '../../shelly';
import { HealthCheckPanel } from './HealthCheckPanel';

export function DeviceHealthPanel({ device }: DevicePanelProps) {
  const host = device.type === 'linktap_valve' ? '' : shellyLocalHost(device);
  return <HealthCheckPanel device={device} host={host} />;
}
