// The start-up vehicle choice kept in the user's profile document (`users/{uid}`).
import type { DocData } from '../core/docs';

export type StartupMode = 'last' | 'default';

export function startupModeOf(userConfig: DocData | null): StartupMode {
  return userConfig?.startupMode === 'default' ? 'default' : 'last';
}

/** The stored start-up vehicle, or "". */
export function storedStartupVehicle(userConfig: DocData | null): string {
  const vid = userConfig?.activeVehicleId;
  return typeof vid === 'string' ? vid : '';
}

/** What the profile gets when the mode is chosen. */
export function startupModeFields(
  mode: StartupMode,
  stored: string,
  localIds: readonly string[],
): DocData {
  if (mode === 'last') return { startupMode: 'last' };
  const vid = localIds.includes(stored) ? stored : (localIds[0] ?? '');
  return { startupMode: 'default', activeVehicleId: vid };
}

export function startupHelp(mode: StartupMode, chosen: boolean): string {
  if (mode === 'last') return 'Opens whichever vehicle you used last on this device.';
  return chosen
    ? 'Opens this vehicle every time you log in.'
    : 'No vehicle chosen yet — pick one, or the app opens whichever you used last.';
}
