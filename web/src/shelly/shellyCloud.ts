// The vendor's cloud as the last road to a Shelly device's status: one GET of its status
// endpoint with the user's server and authorisation key. The device is named by the id it
// reports itself (`shellyDeviceId`), which is what that cloud knows; the program's own record
// id means nothing there. The key is a secret: it travels only in the request.
import { routedFetch } from '../bridge/nativeFetch';
import { getItem } from '../core/profileStorage';
import type { DeviceRecord } from '../core/VehicleManager';
import type { ShellyStatus } from './shellyValues';

export const SERVER_KEY = 'sh_server';
export const AUTH_KEY_KEY = 'sh_auth_key';

// The endpoint may hold a request for long; a reading that late is no use to a poll.
const CLOUD_TIMEOUT_MS = 10_000;

export interface ShellyCloudKeys {
  server: string;
  authKey: string;
}

/** The stored server and key, trimmed ("" when unset). */
export function readShellyCloudKeys(): ShellyCloudKeys {
  return {
    server: (getItem(SERVER_KEY) ?? '').trim(),
    authKey: (getItem(AUTH_KEY_KEY) ?? '').trim(),
  };
}

export function hasShellyCloudKeys(keys: ShellyCloudKeys): boolean {
  return keys.server !== '' && keys.authKey !== '';
}

// A host with an optional port: a typed "https://" and trailing slashes are forgiven, anything
// that would choose another path ("/", "?", "#", "@") is not a server.
const SERVER_PATTERN = /^[A-Za-z0-9.-]+(?::\d{1,5})?$/;

function serverHost(server: string): string | null {
  const host = server
    .trim()
    .replace(/^https:\/\//i, '')
    .replace(/\/+$/, '');
  return SERVER_PATTERN.test(host) ? host : null;
}

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

/**
 * The device's status as the vendor's cloud has it, or null: no Shelly id, no keys, a refusal
 * (`isok` false), an error status, garbage or silence. Never rejects.
 */
export async function fetchShellyCloudStatus(
  record: Readonly<Partial<DeviceRecord>>,
  keys: ShellyCloudKeys,
): Promise<ShellyStatus | null> {
  const id = typeof record.shellyDeviceId === 'string' ? record.shellyDeviceId.trim() : '';
  const host = serverHost(keys.server);
  const authKey = keys.authKey.trim();
  if (!id || !host || !authKey) return null;
  const query = new URLSearchParams({ id, auth_key: authKey });
  try {
    const response = await routedFetch(`https://${host}/device/status?${query.toString()}`, {
      method: 'GET',
      timeoutMs: CLOUD_TIMEOUT_MS,
    });
    if (!response.ok) return null;
    const body: unknown = JSON.parse(await response.text());
    if (member(body, 'isok') !== true) return null;
    const status = member(member(body, 'data'), 'device_status');
    return typeof status === 'object' && status !== null && !Array.isArray(status)
      ? (status as ShellyStatus)
      : null;
  } catch {
    // The error may quote the URL, and with it the key: nothing of it is kept.
    return null;
  }
}
