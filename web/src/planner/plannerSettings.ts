// The planner settings record, its reading rules, and the depth rules every router and the depth
// check share. Pure, so the routing worker carries it; storage is in plannerSettingsStore.
import { numberOf } from '../core/numbers';

export type DistanceUnit = 'nautical' | 'statute' | 'metric';
export type RoutingModel = 'auto' | 'graph' | 'raster';
export type DepthUnit = 'ft' | 'm';

export interface PlannerSettings {
  /** Boat draft in metres: above 0, at most MAX_DRAFT_M. */
  draftM: number | null;
  /** Clearance wanted under the keel in metres: above 0, at most MAX_KEEL_CLEARANCE_M. */
  keelClearanceM: number | null;
  distanceUnit: DistanceUnit;
  routingModel: RoutingModel;
  /** Whether paths may cross water with no chart data. */
  allowUnsurveyed: boolean;
}

export const MAX_DRAFT_M = 30;
export const MAX_KEEL_CLEARANCE_M = 10;

export const DEFAULT_PLANNER_SETTINGS: Readonly<PlannerSettings> = Object.freeze({
  draftM: null,
  keelClearanceM: null,
  distanceUnit: 'nautical',
  routingModel: 'auto',
  allowUnsurveyed: true,
});

export interface PlannerUnitChoice {
  value: DistanceUnit;
  label: string;
  distanceLabel: string;
  speedLabel: string;
}

export const PLANNER_UNIT_CHOICES: readonly PlannerUnitChoice[] = Object.freeze([
  { value: 'nautical', label: 'Nautical', distanceLabel: 'nm', speedLabel: 'kn' },
  { value: 'statute', label: 'Statute', distanceLabel: 'mi', speedLabel: 'mph' },
  { value: 'metric', label: 'Metric', distanceLabel: 'km', speedLabel: 'km/h' },
]);

export interface RoutingModelChoice {
  value: RoutingModel;
  label: string;
  hint: string;
}

export const ROUTING_MODELS: readonly RoutingModelChoice[] = Object.freeze([
  { value: 'auto', label: 'Automatic', hint: 'Let the planner pick. Recommended.' },
  {
    value: 'graph',
    label: 'Routing graph',
    hint: 'Fast, follows charted channels. Falls back where it has no coverage.',
  },
  {
    value: 'raster',
    label: 'Chart raster',
    hint: 'The original router. Slower, and queries the chart service every route.',
  },
]);

export function isDistanceUnit(value: unknown): value is DistanceUnit {
  return PLANNER_UNIT_CHOICES.some((c) => c.value === value);
}

function isRoutingModel(value: unknown): value is RoutingModel {
  return ROUTING_MODELS.some((m) => m.value === value);
}

/** The unit's choice; an unknown unit falls back to the first. */
export function plannerUnitChoice(unit: unknown): PlannerUnitChoice {
  return (
    PLANNER_UNIT_CHOICES.find((c) => c.value === unit) ??
    (PLANNER_UNIT_CHOICES[0] as PlannerUnitChoice)
  );
}

/** A draft in metres when inside its range, else null. */
export function validDraftM(value: unknown): number | null {
  const n = numberOf(value);
  return n !== undefined && n > 0 && n <= MAX_DRAFT_M ? n : null;
}

/** A keel clearance in metres when inside its range, else null. */
export function validKeelClearanceM(value: unknown): number | null {
  const n = numberOf(value);
  return n !== undefined && n > 0 && n <= MAX_KEEL_CLEARANCE_M ? n : null;
}

/** Settings from a parsed stored value (or a record to save); anything unreadable reads default. */
export function normalizePlannerSettings(value: unknown): PlannerSettings {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    return { ...DEFAULT_PLANNER_SETTINGS };
  }
  const v = value as Record<string, unknown>;
  return {
    draftM: validDraftM(v.draftM),
    keelClearanceM: validKeelClearanceM(v.keelClearanceM),
    distanceUnit: isDistanceUnit(v.distanceUnit)
      ? v.distanceUnit
      : DEFAULT_PLANNER_SETTINGS.distanceUnit,
    routingModel: isRoutingModel(v.routingModel)
      ? v.routingModel
      : DEFAULT_PLANNER_SETTINGS.routingModel,
    allowUnsurveyed: typeof v.allowUnsurveyed === 'boolean' ? v.allowUnsurveyed : true,
  };
}

// ---- depth ----

export type DepthVerdict = 'clear' | 'shallow' | 'unknown' | 'hazard';

export const VERDICT_SEVERITY: Readonly<Record<DepthVerdict, number>> = Object.freeze({
  hazard: 3,
  shallow: 2,
  unknown: 1,
  clear: 0,
});

const finite = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n);

/** Draft plus clearance; a missing or negative clearance counts as 0, no draft gives null. */
export function requiredDepthM(
  draftM: number | null | undefined,
  keelClearanceM: number | null | undefined,
): number | null {
  if (!finite(draftM) || draftM <= 0) return null;
  return draftM + (finite(keelClearanceM) && keelClearanceM >= 0 ? keelClearanceM : 0);
}

/** A charted depth is clear only when strictly deeper than the required depth. */
export function depthVerdict(
  chartedDepthM: number | null | undefined,
  draftM: number | null | undefined,
  keelClearanceM: number | null | undefined,
): Exclude<DepthVerdict, 'hazard'> {
  const required = requiredDepthM(draftM, keelClearanceM);
  if (required === null || !finite(chartedDepthM)) return 'unknown';
  return chartedDepthM > required ? 'clear' : 'shallow';
}

/** The most severe verdict, the first among equals; `unknown` for none. */
export function worstVerdict(verdicts: readonly DepthVerdict[]): DepthVerdict {
  let worst: DepthVerdict | null = null;
  for (const v of verdicts) {
    if (worst === null || VERDICT_SEVERITY[v] > VERDICT_SEVERITY[worst]) worst = v;
  }
  return worst ?? 'unknown';
}
