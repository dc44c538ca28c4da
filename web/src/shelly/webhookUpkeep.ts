// The two callers that keep a Shelly device's webhooks pointed at us after each LAN read or
// local event: the local mode (this computer's listener, desktop shell only) and the upkeep of
// the cloud or hub hooks. Neither writes a report URL without the webhook secret: every
// receiver refuses reports without `k`, so such a URL would replace a working one with a dead
// one. Such a call sends nothing and is simply tried again at the next read.
import { invokeNative, isNativeShell } from '../bridge/linktapHttp';
import { resolveWorkerBase } from '../bridge/workerBase';
import { getActiveVehicleId, updateDevice, type DeviceRecord } from '../core/VehicleManager';
import { getWebhookSecret } from '../core/webhookSecret';
import { resolveSensorReportTarget, type ReportTarget } from '../hub/reportTarget';
import type { ShellyCall } from './shellyRpc';
import {
  installCloudWebhooks,
  installHubWebhooks,
  installLocalWebhooks,
} from './webhookProvisioning';

export const LISTENER_PORT = 3030;

export interface UpkeepOptions {
  /** This computer's LAN address (the shell's `get_local_ip`). */
  getLocalIp?: () => Promise<string>;
  getSecret?: () => Promise<string>;
  resolveTarget?: (cloudBase: string, secret: string) => Promise<ReportTarget>;
  /** Writes the hooks even when the target is the one last provisioned (a fix the user asked for). */
  force?: boolean;
}

export interface LocalHookOptions extends UpkeepOptions {
  /** The vehicle the report names (a local event's own `vid`); else the active one. */
  vid?: string | null;
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const listenerBase = (address: string) => `http://${address}:${LISTENER_PORT}`;

async function localIp(options: UpkeepOptions): Promise<string> {
  try {
    if (options.getLocalIp) return text(await options.getLocalIp());
    return text(await invokeNative<unknown>('get_local_ip'));
  } catch {
    return '';
  }
}

async function secretOf(options: UpkeepOptions): Promise<string> {
  try {
    return text(await (options.getSecret ?? (() => getWebhookSecret()))());
  } catch {
    return '';
  }
}

/**
 * Points the device's hooks at this computer's LAN listener, replacing those at the address it
 * had before (`webhookAppIp`). The event types provisioned, or null when nothing was sent.
 */
export async function provisionLocalHooks(
  record: Readonly<DeviceRecord>,
  call: ShellyCall,
  options: LocalHookOptions = {},
): Promise<string[] | null> {
  if (!isNativeShell()) return null;
  const address = await localIp(options);
  if (!address) return null;
  const secret = await secretOf(options);
  if (!secret) return null;
  const vid = text(options.vid) || getActiveVehicleId() || '';
  const previous = text(record.webhookAppIp);
  const result = await installLocalWebhooks(
    call,
    listenerBase(address),
    vid,
    text(record.shellyDeviceId),
    previous ? listenerBase(previous) : null,
    secret,
  );
  // Only a device that took the new URLs may forget the old address: it names the stale ones.
  if (result.length > 0 && previous !== address) {
    updateDevice(record.id, { webhookAppIp: address });
  }
  return result;
}

// The last "<kind>|<base>" provisioned per device record, for the page's life.
const memo = new Map<string, string>();

export function resetWebhookUpkeep(): void {
  memo.clear();
}

/**
 * Keeps the device's hooks pointed at the cloud, and at the hub when sensors report there too.
 * Sends nothing while the target is the one last provisioned. The event types provisioned, or
 * null when nothing was sent.
 */
export async function upkeepCloudOrHubHooks(
  record: Readonly<DeviceRecord>,
  call: ShellyCall,
  options: UpkeepOptions = {},
): Promise<string[] | null> {
  const shellyId = text(record.shellyDeviceId);
  const vid = getActiveVehicleId();
  if (!shellyId || !vid) return null;
  const cloudBase = resolveWorkerBase();
  const secret = await secretOf(options);
  if (!secret) return null;
  let target: ReportTarget;
  try {
    target = await (options.resolveTarget ?? resolveSensorReportTarget)(cloudBase, secret);
  } catch {
    return null;
  }
  const key = `${target.kind}|${target.base}`;
  if (!options.force && memo.get(record.id) === key) return null;
  // Set before the calls, so a second read meanwhile does not provision the device again.
  memo.set(record.id, key);
  const stored = text(record.webhookCloudBase);
  const prior = stored && stored !== cloudBase ? stored : null;
  let result: string[] = [];
  try {
    result =
      target.kind === 'hub'
        ? await installHubWebhooks(
            call,
            { cloudBase, hubBase: target.base },
            vid,
            shellyId,
            secret,
            prior,
          )
        : await installCloudWebhooks(call, cloudBase, vid, shellyId, prior, secret);
  } catch {
    result = [];
  }
  // Nothing provisioned counts as a failure: the next read tries again.
  if (result.length === 0) {
    if (memo.get(record.id) === key) memo.delete(record.id);
    return result;
  }
  if (stored !== cloudBase) updateDevice(record.id, { webhookCloudBase: cloudBase });
  return result;
}
