// The BLE transport is loaded on demand, and only in a build with a Bluetooth LE plug-in. The
// desktop has none: this gives null and the module is never fetched.
export const BLE_TRANSPORT_BUILT = false;

export type ShellyBle = typeof import('./shellyBle');

export function loadShellyBle(): Promise<ShellyBle | null> {
  if (!BLE_TRANSPORT_BUILT) return Promise.resolve(null);
  return import('./shellyBle');
}
