// The slice of the local profile the alarm services use. Every function takes one, defaulting
// to the profile itself, so tests and callers can hand in a store that fails.
import { getItem, removeItem, setItem } from '../core/profileStorage';

export interface ProfileStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export const profileStore: ProfileStore = Object.freeze({ getItem, setItem, removeItem });
