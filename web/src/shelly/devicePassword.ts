// Rolling a changed Device Password out to the vehicle's Shelly devices. Each device is asked to
// take the new password while it still knows the old one; a device that cannot be reached keeps
// the old one and is named in the result, so the user knows which ones to re-secure.
import { getDevices, type DeviceRecord } from '../core/VehicleManager';
import { setShellyPassword } from './shellyOps';

/** Sets a device's password: host, realm (its Shelly id), the new and the current password. */
export type SetShellyPassword = (
  host: string,
  realm: string,
  newPassword: string,
  currentPassword: string | null,
) => Promise<unknown>;

export interface PushDevicePasswordOptions {
  /** The records to consider; the active vehicle's by default. */
  devices?: readonly DeviceRecord[];
  /** The device RPC by default. */
  setShellyPassword?: SetShellyPassword;
}

export interface PushDevicePasswordResult {
  /** Every candidate took the new password (also true when there was none). */
  ok: boolean;
  updated: number;
  /** Names of the devices that did not take it. */
  failed: string[];
  message: string;
}

/** A call that resolved but says it failed (a result record with `ok` false or an `error`). */
function saysFailed(value: unknown): boolean {
  if (value === false) return true;
  if (typeof value !== 'object' || value === null) return false;
  const { ok, error } = value as { ok?: unknown; error?: unknown };
  return ok === false || (typeof error === 'string' && error !== '');
}

function text(v: unknown): string {
  return typeof v === 'string' ? v.trim() : '';
}

/** The address to reach a record at: its `localIp`, else its `mdnsHost`; "" for none. */
function hostOf(record: DeviceRecord): string {
  return text(record.localIp) || text(record.mdnsHost);
}

function nameOf(record: DeviceRecord): string {
  return text(record.name) || text(record.role) || text(record.shellyDeviceId) || record.id;
}

/** Shelly records that can be reached: a Shelly id and an address. */
export function passwordPushCandidates(devices: readonly DeviceRecord[]): DeviceRecord[] {
  return devices.filter(
    (d) => d.type === 'shelly_sensor' && text(d.shellyDeviceId) !== '' && hostOf(d) !== '',
  );
}

export function pushResultMessage(updated: number, failed: readonly string[]): string {
  if (failed.length > 0) {
    return `Saved, but ${failed.length} device(s) did NOT update: ${failed.join(', ')}. Sleeping sensors update on next wake; otherwise re-secure them from the device panel (a factory reset + re-pair may be needed).`;
  }
  if (updated === 0) return '✓ Password saved (no reachable Shelly devices to update).';
  return `✓ Password updated on ${updated} ${updated === 1 ? 'device' : 'devices'}.`;
}

/** Sets `newPassword` on every reachable Shelly device, authenticating with `oldPassword`. */
export async function pushDevicePassword(
  newPassword: string,
  oldPassword: string,
  options: PushDevicePasswordOptions = {},
): Promise<PushDevicePasswordResult> {
  const setPassword = options.setShellyPassword ?? setShellyPassword;
  const candidates = passwordPushCandidates(options.devices ?? getDevices());
  // Devices are independent, so they are asked together; the order of the names stays the list's.
  const outcomes = await Promise.all(
    candidates.map(async (record) => {
      try {
        const answer = await setPassword(
          hostOf(record),
          text(record.shellyDeviceId),
          newPassword,
          oldPassword === '' ? null : oldPassword,
        );
        return !saysFailed(answer);
      } catch {
        return false;
      }
    }),
  );
  const failed = candidates.filter((_, i) => !outcomes[i]).map(nameOf);
  const updated = outcomes.filter(Boolean).length;
  return { ok: failed.length === 0, updated, failed, message: pushResultMessage(updated, failed) };
}
