// Per-vehicle secrets kept by the cloud and cached on this computer. The Device Password (the
// LAN password of a vehicle's Shelly devices) is cached in one slot bound to its vehicle, so a
// password never leaks from one vehicle to another. Both keys live in the secret store.
import { cloudCall, getCloudAuth, type CloudOptions } from './cloudApi';
import { getItem, removeItem, setItem } from './profileStorage';

export { getCloudAuth };
export type { CloudOptions };

const PASSWORD_KEY = 'sh_local_password';
const PASSWORD_VID_KEY = 'sh_local_password_vid';

function isNonEmptyText(v: unknown): v is string {
  return typeof v === 'string' && v !== '';
}

/**
 * The cached Device Password for `vid`, or null. A cache from an older build without a bound
 * vehicle is adopted by the first vehicle that asks.
 */
export function readCachedDevicePassword(vid: string): string | null {
  if (!vid) return null;
  const password = getItem(PASSWORD_KEY);
  if (!isNonEmptyText(password)) return null;
  const boundTo = getItem(PASSWORD_VID_KEY);
  if (boundTo === vid) return password;
  if (!boundTo) {
    setItem(PASSWORD_VID_KEY, vid);
    return password;
  }
  return null;
}

/** Caches `password` as `vid`'s Device Password (both keys). */
export function cacheDevicePassword(vid: string, password: string): void {
  if (!vid || !password) return;
  setItem(PASSWORD_KEY, password);
  setItem(PASSWORD_VID_KEY, vid);
}

/** Drops the cache when it is bound to a vehicle other than `vid`. */
export function clearDevicePasswordCacheIfNot(vid: string): void {
  const boundTo = getItem(PASSWORD_VID_KEY);
  if (boundTo && boundTo !== vid) {
    removeItem(PASSWORD_KEY);
    removeItem(PASSWORD_VID_KEY);
  }
}

/** The vehicle's Device Password: the cache, else the cloud's copy; null when neither has one. */
export async function resolveDevicePassword(
  vid: string,
  options: CloudOptions = {},
): Promise<string | null> {
  if (!vid) return null;
  const cached = readCachedDevicePassword(vid);
  if (cached !== null) return cached;
  const result = await cloudCall<{ password?: unknown }>({
    ...options,
    method: 'GET',
    path: '/api/devicepw',
    query: { vid },
  });
  const password = result?.ok ? result.json?.password : undefined;
  if (!isNonEmptyText(password)) return null;
  // An answer that arrives after a switch to another vehicle must not take that vehicle's slot.
  const active = getItem('lt_active_vehicle_id');
  if (!active || active === vid) cacheDevicePassword(vid, password);
  return password;
}

/** Stores `password` as the vehicle's Device Password in the cloud; true only for a 2xx answer. */
export async function storeDevicePassword(
  vid: string,
  password: string,
  options: CloudOptions = {},
  { cacheLocally = false }: { cacheLocally?: boolean } = {},
): Promise<boolean> {
  if (cacheLocally && password) cacheDevicePassword(vid, password);
  if (!vid || !password) return false;
  const result = await cloudCall({
    ...options,
    method: 'POST',
    path: '/api/devicepw',
    body: { vid, password },
  });
  return result?.ok === true;
}
