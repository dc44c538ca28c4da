// Device operations built on one call function, so the same code runs over the LAN or BLE; the
// two that reach a device by its host go through the LAN client.
import { voltmeterId } from './shellyDevice';
import { sha256Hex, shellyRpc, type ShellyCall } from './shellyRpc';

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

export interface ShellyFirmware {
  version?: string;
  /** Set only when a stable version exists and differs from the running one. */
  updateVersion?: string;
}

/** The running firmware and, when there is one, the stable version to update to. */
export async function checkShellyFirmware(call: ShellyCall): Promise<ShellyFirmware> {
  const out: ShellyFirmware = {};
  try {
    const ver = member(await call('Shelly.GetDeviceInfo'), 'ver');
    if (typeof ver === 'string' && ver !== '') out.version = ver;
  } catch {
    // Leaves the version unset.
  }
  try {
    const stable = member(member(await call('Shelly.CheckForUpdate'), 'stable'), 'version');
    if (typeof stable === 'string' && stable !== '' && stable !== out.version) {
      out.updateVersion = stable;
    }
  } catch {
    // No update known.
  }
  return out;
}

/** Starts the update to the stable firmware. */
export function updateShellyFirmware(call: ShellyCall): Promise<unknown> {
  return call('Shelly.Update', { stage: 'stable' });
}

/** Sets or changes the device password; `realm` is the device id. */
export async function setShellyPassword(
  host: string,
  realm: string,
  newPassword: string,
  currentPassword: string | null,
): Promise<unknown> {
  const ha1 = await sha256Hex(`admin:${realm}:${newPassword}`);
  return shellyRpc(host, 'Shelly.SetAuth', { user: 'admin', realm, ha1 }, currentPassword);
}

/** The display unit of a humidity and temperature sensor. */
export function setShellyTempUnit(call: ShellyCall, unit: 'f' | 'c' | string): Promise<unknown> {
  return call('HT_UI.SetConfig', { config: { temperature_unit: unit === 'f' ? 'F' : 'C' } });
}

export interface VoltmeterResult {
  id: number | null;
  rebooted: boolean;
}

/**
 * Makes sure the sensor add-on has a voltmeter: one already in the status ends at once; else a
 * configured one is found or added, and the device reboots to start it unless `reboot` is false.
 */
export async function ensureVoltmeter(
  call: ShellyCall,
  options: { reboot?: boolean } = {},
): Promise<VoltmeterResult> {
  const running = voltmeterId(await call('Shelly.GetStatus'));
  if (running !== null) return { id: running, rebooted: false };
  let id: number | null = null;
  try {
    const peripherals = await call('SensorAddon.GetPeripherals');
    id = voltmeterId(member(peripherals, 'voltmeter')) ?? voltmeterId(peripherals);
  } catch {
    // Unknown: adding one settles it.
  }
  if (id === null) id = voltmeterId(await call('SensorAddon.AddPeripheral', { type: 'voltmeter' }));
  if (id === null || options.reboot === false) return { id, rebooted: false };
  try {
    await call('Shelly.Reboot');
  } catch {
    // The device may drop the connection as it goes down.
  }
  return { id, rebooted: true };
}

/** Switches relay output `channel`. */
export function setShellySwitch(
  host: string,
  channel: number,
  on: boolean,
  password?: string | null,
): Promise<unknown> {
  return shellyRpc(host, 'Switch.Set', { id: channel, on }, password);
}
