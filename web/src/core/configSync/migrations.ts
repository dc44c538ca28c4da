// The threshold migration: stored values equal to an old default take the new default.
import { getItem, setItem } from '../profileStorage';
import { dispatchSettingsUpdated } from '../windowEvents';
import { THRESHOLD_MIGRATIONS, THRESHOLDS_MIGRATED_KEY } from './keys';
import { readVehicles } from './stored';

function migrateConfig(
  read: (key: string) => string | null | undefined,
  write: (key: string, v: string) => void,
): boolean {
  let changed = false;
  for (const m of THRESHOLD_MIGRATIONS) {
    if (read(m.key) === m.old) {
      write(m.key, m.new);
      changed = true;
    }
  }
  return changed;
}

/** Applies the threshold migration to the flat keys; true when a value changed. */
export function migrateFlatThresholds(): boolean {
  try {
    return migrateConfig(getItem, setItem);
  } catch {
    return false;
  }
}

/** Once per profile: migrates the flat keys and every vehicle's stored config. */
export function migrateAllVehiclesThresholds(): void {
  try {
    if (getItem(THRESHOLDS_MIGRATED_KEY) === 'true') return;
    let changed = migrateFlatThresholds();
    try {
      const vehicles = readVehicles();
      let mapChanged = false;
      for (const entry of Object.values(vehicles ?? {})) {
        const config = entry?.config;
        if (typeof config !== 'object' || config === null) continue;
        if (
          migrateConfig(
            (k) => (typeof config[k] === 'string' ? (config[k] as string) : undefined),
            (k, v) => {
              config[k] = v;
            },
          )
        ) {
          mapChanged = true;
        }
      }
      if (vehicles && mapChanged) {
        setItem('lt_vehicles', JSON.stringify(vehicles));
        changed = true;
      }
    } catch {
      // An unreadable vehicle map is left as it is.
    }
    setItem(THRESHOLDS_MIGRATED_KEY, 'true');
    if (changed) dispatchSettingsUpdated();
  } catch {
    // Storage refused; the migration runs again next time.
  }
}
