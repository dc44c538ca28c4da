// The history range the tiles' trends show, one choice for every vehicle (`lt_dash_range`).
import { profileStore, type ProfileStore } from '../alarms/storage';

export const DASH_RANGE_KEY = 'lt_dash_range';

export const DASH_RANGES = Object.freeze([
  { key: '1h', label: '1 h', spanMs: 3_600_000 },
  { key: '6h', label: '6 h', spanMs: 21_600_000 },
  { key: '24h', label: '24 h', spanMs: 86_400_000 },
  { key: 'all', label: '48 h', spanMs: 172_800_000 },
] as const);

export type DashRangeKey = (typeof DASH_RANGES)[number]['key'];

/** `key` when it names a range, else `all`. */
export function resolveDashRange(key: unknown): DashRangeKey {
  return DASH_RANGES.find((r) => r.key === key)?.key ?? 'all';
}

export function readDashRange(storage: ProfileStore = profileStore): DashRangeKey {
  try {
    return resolveDashRange(storage.getItem(DASH_RANGE_KEY));
  } catch {
    return 'all';
  }
}

/** Stores the resolved key and returns it. */
export function storeDashRange(key: unknown, storage: ProfileStore = profileStore): DashRangeKey {
  const resolved = resolveDashRange(key);
  try {
    storage.setItem(DASH_RANGE_KEY, resolved);
  } catch {
    // A full profile: the choice holds for this page only.
  }
  return resolved;
}

export function dashRangeSpan(key: DashRangeKey): number {
  return DASH_RANGES.find((r) => r.key === key)?.spanMs ?? 172_800_000;
}
