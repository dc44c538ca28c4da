// The device panel's maintenance actions on a Shelly record: firmware check and update, a live
// voltmeter reading and its calibration offset. Each reaches the device at the record's LAN host
// with the vehicle's Device Password, keeps what it learnt on the record, never rejects, and
// ends with one status line: "✓ " on success, "✗ " on failure.
import { getActiveVehicleId, updateDevice, type DeviceRecord } from '../core/VehicleManager';
import { resolveDevicePassword } from '../core/vehicleSecretsClient';
import { checkShellyFirmware, updateShellyFirmware } from './shellyOps';
import { shellyLanCall, type ShellyCall } from './shellyRpc';
import { shellyLocalHost, voltmeterId } from './shellyDevice';

/** What the panel shows while a check runs. */
export const FIRMWARE_CHECKING_TEXT = 'Checking…';
/** What the panel shows while an update starts. */
export const FIRMWARE_UPDATING_TEXT =
  'Updating… the device downloads + reboots (~1–2 min). Keep it powered.';

export const NO_HOST_LINE = '✗ No local address for this device.';
export const OFFSET_NOT_NUMERIC_LINE = '✗ Enter a numeric offset (e.g. 0.32 or -0.15).';
export const NO_VOLTMETER_LINE = '✗ No voltmeter component — tap “Enable voltmeter” first.';

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}

/** The active vehicle's Device Password; null when it has none or it cannot be read. */
export function vehicleDevicePassword(): Promise<string | null> {
  return resolveDevicePassword(getActiveVehicleId()).catch(() => null);
}

/** The call function for a record, or null when it has no LAN host. */
async function deviceCall(record: DeviceRecord): Promise<ShellyCall | null> {
  const host = shellyLocalHost(record);
  if (host === '') return null;
  return shellyLanCall(host, await vehicleDevicePassword());
}

export async function checkDeviceFirmware(record: DeviceRecord): Promise<string> {
  try {
    const call = await deviceCall(record);
    if (!call) return NO_HOST_LINE;
    const firmware = await checkShellyFirmware(call);
    // The check reads the running version first; without it the device did not answer.
    if (firmware.version === undefined) {
      return `✗ Couldn't reach the device${record.batteryPowered === true ? ' — wake it (press its button) and retry' : ''}.`;
    }
    updateDevice(record.id, {
      fwVersion: firmware.version,
      fwUpdateVersion: firmware.updateVersion,
    });
    return firmware.updateVersion !== undefined
      ? `✓ Update available: v${firmware.updateVersion}`
      : '✓ Up to date.';
  } catch (e) {
    return `✗ ${messageOf(e) || "Couldn't reach the device."}`;
  }
}

export async function startDeviceFirmwareUpdate(record: DeviceRecord): Promise<string> {
  try {
    const call = await deviceCall(record);
    if (!call) return NO_HOST_LINE;
    await updateShellyFirmware(call);
    return '✓ Update started — re-check in a couple minutes once it reboots.';
  } catch {
    return '✗ Failed to start the update.';
  }
}

function volts(value: unknown): string | null {
  return typeof value === 'number' && Number.isFinite(value) ? `${value.toFixed(2)} V` : null;
}

export async function readVoltmeterNow(record: DeviceRecord): Promise<string> {
  try {
    const call = await deviceCall(record);
    if (!call) return NO_HOST_LINE;
    const status = await call('Shelly.GetStatus');
    const id = voltmeterId(status);
    if (id === null) return '✗ no voltmeter — enable it first';
    const component = member(status, `voltmeter:${id}`);
    const raw = volts(member(component, 'voltage'));
    if (raw === null) return '✗ no voltmeter reading yet';
    const calibrated = volts(member(component, 'xvoltage'));
    return `✓ raw ${raw}${calibrated !== null ? ` → ${calibrated}` : ''}`;
  } catch (e) {
    return `✗ ${messageOf(e) || 'unreachable'}`;
  }
}

// A plain decimal: a sign, digits with an optional fraction or a fraction alone. No exponent, no
// blanks inside, nothing after: the number is written into the device's formula.
const DECIMAL = /^[+-]?(?:\d+(?:\.\d+)?|\.\d+)$/;

/** The offset a text or stored value gives, or null when it is not a plain decimal number. */
export function parseVoltageOffset(value: unknown): number | null {
  let n: number;
  if (typeof value === 'number') {
    n = value;
  } else if (typeof value === 'string' && DECIMAL.test(value.trim())) {
    n = Number(value.trim());
  } else {
    return null;
  }
  // The formula is written from String(n), which must stay a plain decimal too.
  if (!Number.isFinite(n) || !DECIMAL.test(String(n))) return null;
  return n === 0 ? 0 : n;
}

/** The offset to apply: the typed text, else the record's `voltCalOffset`, else 0. */
function offsetToApply(record: DeviceRecord, typed: string): number | null {
  if (typed.trim() !== '') return parseVoltageOffset(typed);
  const stored = record.voltCalOffset;
  if (stored === undefined || stored === null) return 0;
  return parseVoltageOffset(stored);
}

export async function applyVoltageOffset(record: DeviceRecord, typed: string): Promise<string> {
  const battery = record.batteryPowered === true;
  try {
    if (shellyLocalHost(record) === '') return NO_HOST_LINE;
    const offset = offsetToApply(record, typeof typed === 'string' ? typed : '');
    if (offset === null) return OFFSET_NOT_NUMERIC_LINE;
    const call = await deviceCall(record);
    if (!call) return NO_HOST_LINE;
    const id = voltmeterId(await call('Shelly.GetStatus'));
    if (id === null) return NO_VOLTMETER_LINE;
    const xvoltage =
      offset === 0 ? { expr: null, unit: null } : { expr: `x + (${String(offset)})`, unit: 'V' };
    await call('Voltmeter.SetConfig', { id, config: { xvoltage } });
    updateDevice(record.id, { voltCalOffset: offset === 0 ? undefined : offset });
    if (offset === 0) return '✓ Offset cleared on the device — showing raw reading.';
    const signed = offset > 0 ? `+${String(offset)}` : String(offset);
    return `✓ Offset ${signed} V written to the device (local + cloud now corrected).`;
  } catch (e) {
    return `✗ ${messageOf(e) || 'failed'}${battery ? ' — wake the device and retry' : ''}`;
  }
}
