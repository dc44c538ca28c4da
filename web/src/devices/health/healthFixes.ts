// The health panel's one-click fixes, at the panel's host with the vehicle's Device Password:
// set the password, enable the voltmeter, register the webhooks where the sensor card's upkeep
// would. Each says how long to wait before the rescan, or fails with the text to show.
import { resolveWorkerBase } from '../../bridge/workerBase';
import { getActiveVehicleId, type DeviceRecord } from '../../core/VehicleManager';
import { resolveDevicePassword } from '../../core/vehicleSecretsClient';
import { getWebhookSecret } from '../../core/webhookSecret';
import { resolveSensorReportTarget } from '../../hub/reportTarget';
import {
  ensureVoltmeter,
  setShellyPassword,
  shellyLanCall,
  upkeepCloudOrHubHooks,
  type HealthFixAction,
} from '../../shelly';

export const NO_PASSWORD_TEXT =
  'This vehicle has no Shelly local password yet — set one in Settings → General first.';
export const NO_VEHICLE_TEXT = 'No active vehicle.';
export const NO_SECRET_TEXT =
  'no webhook secret is stored for this vehicle yet — sign in and try again.';
export const NO_HOOKS_TAKEN_TEXT = 'the device took none of the webhooks.';
export const NO_VOLTMETER_TEXT = 'the device did not report a voltmeter.';
export const SETTING_PASSWORD_TEXT = 'Setting the vehicle password on the device…';
export const ENABLING_VOLTMETER_TEXT =
  'Enabling the voltmeter — the device reboots to activate it…';
export const APPLIED_TEXT = '✓ Applied — rescanning…';
export const APPLIED_REBOOT_TEXT = '✓ Applied — waiting for the device to reboot, then rescanning…';
export const fixFailedText = (message: string) => `✗ Fix failed: ${message}`;

/** The pause before the rescan: a rebooting device needs its time to come back. */
export const RESCAN_PAUSE_MS = 1500;
export const REBOOT_PAUSE_MS = 15_000;

export interface FixApplied {
  line: string;
  pauseMs: number;
  /** Why the fix chose what it did (the report target's reason), kept on screen. */
  note?: string;
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

async function devicePassword(): Promise<string | null> {
  const vid = getActiveVehicleId();
  if (!vid) return null;
  try {
    return await resolveDevicePassword(vid);
  } catch {
    return null;
  }
}

/** Runs `action` on the device at `host`; rejects with the message to show after "Fix failed: ". */
export async function applyHealthFix(
  action: HealthFixAction | string,
  device: DeviceRecord,
  host: string,
  onProgress: (line: string) => void,
): Promise<FixApplied> {
  switch (action) {
    case 'set_password': {
      const password = await devicePassword();
      if (!password) throw new Error(NO_PASSWORD_TEXT);
      onProgress(SETTING_PASSWORD_TEXT);
      await setShellyPassword(host, text(device.shellyDeviceId), password, password);
      return { line: APPLIED_TEXT, pauseMs: RESCAN_PAUSE_MS };
    }
    case 'enable_voltmeter': {
      onProgress(ENABLING_VOLTMETER_TEXT);
      const result = await ensureVoltmeter(shellyLanCall(host, await devicePassword()), {
        reboot: true,
      });
      if (result.id === null) throw new Error(NO_VOLTMETER_TEXT);
      return result.rebooted
        ? { line: APPLIED_REBOOT_TEXT, pauseMs: REBOOT_PAUSE_MS }
        : { line: APPLIED_TEXT, pauseMs: RESCAN_PAUSE_MS };
    }
    case 'reregister_webhooks': {
      if (!getActiveVehicleId()) throw new Error(NO_VEHICLE_TEXT);
      // Without the secret every receiver refuses the reports: writing URLs then would only
      // replace working ones with dead ones.
      const secret = text(await getWebhookSecret().catch(() => ''));
      if (!secret) throw new Error(NO_SECRET_TEXT);
      const target = await resolveSensorReportTarget(resolveWorkerBase(), secret);
      onProgress(target.reason);
      const call = shellyLanCall(host, await devicePassword());
      const written = await upkeepCloudOrHubHooks(device, call, {
        getSecret: async () => secret,
        resolveTarget: async () => target,
        force: true,
      });
      if (!written || written.length === 0) throw new Error(NO_HOOKS_TAKEN_TEXT);
      return { line: APPLIED_TEXT, pauseMs: RESCAN_PAUSE_MS, note: target.reason };
    }
    default:
      throw new Error(`unknown fix ${action}`);
  }
}
