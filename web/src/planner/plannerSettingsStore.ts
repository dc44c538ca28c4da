// The planner settings in the profile (`lt_planner_settings`, a vehicle key) and the units the
// planner screens show.
import { getItem, setItem } from '../core/profileStorage';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import {
  DEFAULT_PLANNER_SETTINGS,
  isDistanceUnit,
  normalizePlannerSettings,
  type DepthUnit,
  type DistanceUnit,
  type PlannerSettings,
} from './plannerSettings';

export const PLANNER_SETTINGS_KEY = 'lt_planner_settings';

/** The parsed stored value; undefined when missing or not JSON. Throws what storage throws. */
function storedValue(): unknown {
  const text = getItem(PLANNER_SETTINGS_KEY);
  if (!text) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** The stored settings, or the defaults; never throws. */
export function readPlannerSettings(): PlannerSettings {
  try {
    return normalizePlannerSettings(storedValue());
  } catch {
    return { ...DEFAULT_PLANNER_SETTINGS };
  }
}

/** Validates, stores and announces the settings; gives what was stored. */
export function savePlannerSettings(settings: PlannerSettings): PlannerSettings {
  const clean = normalizePlannerSettings(settings);
  setItem(PLANNER_SETTINGS_KEY, JSON.stringify(clean));
  dispatchSettingsUpdated();
  return clean;
}

export function getPlannerUnits(): DistanceUnit {
  return readPlannerSettings().distanceUnit;
}

/**
 * Depths show in metres with metric planner units, in feet with the other two; without a stored
 * planner unit the profile's unit system decides (imperial, its default, in feet).
 */
export function getDepthUnit(): DepthUnit {
  try {
    const stored = storedValue();
    const unit =
      typeof stored === 'object' && stored !== null
        ? (stored as Record<string, unknown>).distanceUnit
        : undefined;
    if (isDistanceUnit(unit)) return unit === 'metric' ? 'm' : 'ft';
    const system = getItem('lt_unit');
    return system === null || system === '' || system === 'imperial' ? 'ft' : 'm';
  } catch {
    return 'ft';
  }
}
