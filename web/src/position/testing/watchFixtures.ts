// Seeds for the watch tests: the device records (an NMEA source, a router that provides the
// position, a disabled source), points at a known distance from P0, and the position record.
import { saveDevices, type DeviceRecord } from '../../core/VehicleManager';
import { writeVehicleLocation, type PositionSrc } from '../gpsSmart';

export const P0 = Object.freeze({ lat: 43.2951, lon: 5.3639 });

export const NMEA_SOURCE: DeviceRecord = Object.freeze({
  id: 'tqm_gps_watchnmea',
  type: 'gps_source',
  role: 'GPS',
  name: 'Chartplotter',
  enabled: true,
  gpsSource: 'nmea',
  gpsHost: '127.0.0.1',
  gpsPort: 10110,
  gpsProtocol: 'tcp',
  gpsMode: 'listen',
});

export const ROUTER: DeviceRecord = Object.freeze({
  id: 'tqm_net_a1b2c3d4e5f6',
  type: 'network_device',
  role: 'Router',
  name: 'Travel router',
  enabled: true,
  netVendor: 'glinet',
  netProvidesGps: true,
  netHost: '192.168.8.1',
});

export const DISABLED_SOURCE: DeviceRecord = Object.freeze({
  id: 'tqm_gps_watchoff1',
  type: 'gps_source',
  role: 'GPS',
  name: 'Old plotter',
  enabled: false,
  gpsSource: 'nmea',
});

export function seedDevices(...devices: DeviceRecord[]): void {
  saveDevices(devices);
}

/** The point `m` metres north of P0 (a meridian arc, so the haversine distance is `m`). */
export function north(m: number): { lat: number; lon: number } {
  return { lat: P0.lat + ((m / 6_371_000) * 180) / Math.PI, lon: P0.lon };
}

/** Writes the position `m` metres north of P0 at the clock's time, as the GPS loop does. */
export function fixAt(m: number, acc?: number, src: PositionSrc = 'nmea', ts = Date.now()): void {
  writeVehicleLocation({ ...north(m), ...(acc === undefined ? {} : { acc }), ts, src });
}
