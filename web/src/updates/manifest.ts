// The update manifest as the front end reads it: the newest published version for the Support
// tab, and the minimum supported version that blocks the app when the running one is older.
import { isNativeBuild } from '../bridge/buildTarget';
import { appVersion, updateEndpoint } from '../bridge/deployment';
import { invokeNative, isNativeShell } from '../bridge/linktapHttp';
import { routedFetch } from '../bridge/nativeFetch';
import { emitWindowEvent, type UpdateManifestDetail } from '../core/windowEvents';

export type UpdateManifest = UpdateManifestDetail;

export interface UpdateRequirement {
  required: boolean;
  note: string | null;
  minSupportedVersion: string | null;
}

export const NOT_REQUIRED: UpdateRequirement = Object.freeze({
  required: false,
  note: null,
  minSupportedVersion: null,
});

/** Trimmed, without one leading "v" or "V"; null when nothing is left. */
export function readVersionText(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim().replace(/^[vV]/, '');
  return text === '' ? null : text;
}

function threeNumbers(value: string): [number, number, number] | null {
  const m = /^(\d+)\.(\d+)\.(\d+)$/.exec(value.trim().replace(/^v/, ''));
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

/** Whether `a` is older than `b`; false unless both read as x.y.z. */
export function isVersionOlder(a: string, b: string): boolean {
  const x = threeNumbers(a);
  const y = threeNumbers(b);
  if (!x || !y) return false;
  for (let i = 0; i < 3; i++) {
    if (x[i] !== y[i]) return (x[i] as number) < (y[i] as number);
  }
  return false;
}

function minSupported(manifest: UpdateManifest): string | null {
  const value = manifest.minSupportedVersion;
  if (typeof value !== 'string') return null;
  const text = value.trim().replace(/^v/, '');
  return threeNumbers(text) ? text : null;
}

export function updateRequirement(
  manifest: UpdateManifest | null,
  runningVersion: string,
): UpdateRequirement {
  if (!manifest) return NOT_REQUIRED;
  const min = minSupported(manifest);
  if (!min || !isVersionOlder(runningVersion, min)) return NOT_REQUIRED;
  const note = typeof manifest.criticalNote === 'string' && manifest.criticalNote.trim() !== '';
  return {
    required: true,
    note: note ? (manifest.criticalNote as string) : null,
    minSupportedVersion: min,
  };
}

let lastManifest: UpdateManifest | null = null;

/** The manifest most recently fetched in this page, or null. */
export function lastUpdateManifest(): UpdateManifest | null {
  return lastManifest;
}

/**
 * The manifest at `address`, or null on any failure. Only the native build fetches, inside the
 * shell (its https plug-in), past the page cache; a parsed manifest is announced with
 * `zorv_update_manifest`.
 */
export async function fetchUpdateManifest(
  address: string = updateEndpoint,
  fetchFn: typeof routedFetch = routedFetch,
): Promise<UpdateManifest | null> {
  if (!isNativeBuild() || !isNativeShell()) return null;
  try {
    const response = await fetchFn(address, { cache: 'no-store' });
    if (!response.ok) return null;
    const parsed: unknown = JSON.parse(await response.text());
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
    const manifest = Object.freeze({ ...(parsed as Record<string, unknown>) });
    lastManifest = manifest;
    emitWindowEvent('zorv_update_manifest', manifest);
    return manifest;
  } catch {
    return null;
  }
}

/** The newest published version, or null when it cannot be known. */
export async function fetchLatestVersion(): Promise<string | null> {
  const manifest = await fetchUpdateManifest();
  return manifest ? readVersionText(manifest.version) : null;
}

/** The version this page was built with ("dev" when the build carries none). */
export function builtVersion(): string {
  return appVersion || 'dev';
}

/** The running version: the program's own in the shell, else the page's; "dev" when none. */
export async function getAppVersion(): Promise<string> {
  if (!isNativeShell()) return builtVersion();
  try {
    const version = await invokeNative<unknown>('plugin:app|version');
    return typeof version === 'string' && version !== '' ? version : 'dev';
  } catch {
    return builtVersion();
  }
}
