// Whether a device runs on a battery and sleeps between reports, so it is never polled and
// its absence from the network means nothing.
import type { DeviceRecord } from '../core/VehicleManager';
import { SHELLY_ROLES } from '../shelly';

/** The record's own `batteryPowered`; without one, a flood sensor is taken to be on a battery. */
export function isBatteryPowered(record: Readonly<Partial<DeviceRecord>>): boolean {
  return (
    record.batteryPowered === true ||
    (record.batteryPowered !== false && record.role === SHELLY_ROLES.flood)
  );
}
