// Presence mode: whether someone is aboard or the vehicle is left unattended. A vehicle key,
// so it travels with the vehicle to the cloud.
import { dispatchSettingsUpdated } from '../core/windowEvents';
import { profileStore, type ProfileStore } from './storage';

export type PresenceMode = 'aboard' | 'unattended';

export const PRESENCE_KEY = 'lt_presence_mode';

/** `unattended` only when stored so; any other value, or an unreadable profile, is `aboard`. */
export function getPresenceMode(storage: ProfileStore = profileStore): PresenceMode {
  try {
    return storage.getItem(PRESENCE_KEY) === 'unattended' ? 'unattended' : 'aboard';
  } catch {
    return 'aboard';
  }
}

export function setPresenceMode(mode: PresenceMode, storage: ProfileStore = profileStore): void {
  storage.setItem(PRESENCE_KEY, mode);
  dispatchSettingsUpdated();
}
