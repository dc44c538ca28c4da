// What the Settings page's confirmations do: create a vehicle, remove a device, delete a
// vehicle, change the Device Password. Plain functions over the stores; the cards only call them.
import type { CloudOptions } from '../core/cloudApi';
import { deleteVehicleConfig, hardDeleteVehicleConfig } from '../core/useCloudConfig';
import {
  addNewVehicle,
  deleteVehicle,
  removeDevice,
  switchVehicle,
  type DeviceRecord,
} from '../core/VehicleManager';
import { storeDevicePassword } from '../core/vehicleSecretsClient';
import { pushDevicePassword, type SetShellyPassword } from '../shelly';
import { factoryResetTarget, sendFactoryReset } from './factoryReset';
import { slots } from './slots';

/** Adds a boat named `name` and makes it active; null (and nothing done) for a blank name. */
export function createVehicle(name: string): string | null {
  const trimmed = name.trim();
  if (trimmed === '') return null;
  const vid = addNewVehicle(trimmed, 'boat');
  switchVehicle(vid);
  return vid;
}

export interface RemovalCleanups {
  sendReset: (target: string) => Promise<unknown>;
  clearPositionSourceState: (device: DeviceRecord) => Promise<void>;
  deleteRouterCredentials: (device: DeviceRecord) => Promise<void>;
  unenrollAgent: (vid: string, deviceId: string) => Promise<void>;
}

const DEFAULT_CLEANUPS: RemovalCleanups = {
  sendReset: (target) => sendFactoryReset(target),
  clearPositionSourceState: (device) => slots.clearPositionSourceState(device),
  deleteRouterCredentials: (device) => slots.deleteRouterCredentials(device),
  unenrollAgent: (vid, deviceId) => slots.unenrollAgent(vid, deviceId),
};

export interface RemoveDeviceRequest {
  device: DeviceRecord;
  /** The user ticked the factory reset. */
  reset: boolean;
  /** This build can reach the local network. */
  localNetwork: boolean;
  /** The active vehicle. */
  vid: string;
}

/** The reset target of a removal, when the reset is to be sent; else null. */
export function resetTargetOf({ device, reset, localNetwork }: RemoveDeviceRequest): string | null {
  if (!reset || !localNetwork || device.type !== 'shelly_sensor') return null;
  return factoryResetTarget(device.localIp);
}

async function quietly(op: () => Promise<unknown>): Promise<void> {
  try {
    await op();
  } catch {
    // Removal goes ahead whatever the device or the cloud says.
  }
}

/** Removes the device, after the reset signal when asked for, and what belongs to it. */
export async function removeDeviceWithCleanup(
  request: RemoveDeviceRequest,
  cleanups: Partial<RemovalCleanups> = {},
): Promise<void> {
  const use = { ...DEFAULT_CLEANUPS, ...cleanups };
  const { device, vid } = request;
  const target = resetTargetOf(request);
  if (target !== null) await quietly(() => use.sendReset(target));
  removeDevice(device.id);
  if (device.type === 'gps_source') await quietly(() => use.clearPositionSourceState(device));
  if (device.type === 'network_device') {
    await Promise.all([
      quietly(() => use.deleteRouterCredentials(device)),
      quietly(() => use.unenrollAgent(vid, device.id)),
    ]);
  }
}

export interface CloudVehicleDoc {
  allowedUsers?: unknown;
  [field: string]: unknown;
}

/**
 * Deletes the vehicle here, then in the cloud: the whole document when the user is its only
 * member (falling back to leaving it when that is refused), else only the user's membership.
 * Failures are ignored.
 */
export async function deleteVehicleEverywhere(
  vid: string,
  uid: string | null,
  cloudDoc: CloudVehicleDoc | null,
): Promise<void> {
  try {
    deleteVehicle(vid);
  } catch {
    return;
  }
  if (!uid || !cloudDoc) return;
  const allowed = Array.isArray(cloudDoc.allowedUsers) ? cloudDoc.allowedUsers : [];
  const others = allowed.filter((u) => u !== uid);
  if (others.length === 0) {
    try {
      await hardDeleteVehicleConfig(vid);
      return;
    } catch {
      // Refused (not the owner, say): at least leave it.
    }
  }
  await quietly(() => deleteVehicleConfig(vid));
}

export const CLOUD_SAVE_FAILED_TEXT =
  "✗ The new password could not be saved to the cloud — this vehicle's other devices still use the old one. Save it again when online.";

export interface PasswordChangeResult {
  /** The roll-out's result line. */
  message: string;
  /** The cloud holds the new password; when false, CLOUD_SAVE_FAILED_TEXT goes under the message. */
  cloudSaved: boolean;
}

/**
 * Rolls the new password out to the vehicle's Shelly devices, then stores it as the vehicle's
 * Device Password, in the cache and in the cloud: a crew computer (or this one after a switch)
 * reads the cloud's copy, which must not keep a password the devices no longer take.
 */
export async function changeDevicePassword(
  vid: string,
  newPassword: string,
  oldPassword: string,
  options: { setShellyPassword?: SetShellyPassword; cloud?: CloudOptions } = {},
): Promise<PasswordChangeResult> {
  const pushed = await pushDevicePassword(newPassword, oldPassword, {
    setShellyPassword: options.setShellyPassword,
  });
  const cloudSaved = await storeDevicePassword(vid, newPassword, options.cloud ?? {}, {
    cacheLocally: true,
  });
  return { message: pushed.message, cloudSaved };
}
