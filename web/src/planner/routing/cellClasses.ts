// The classes a chart cell can have, their order, severity and cost: shared by the grid, the
// chart geometry that marks cells and the verdicts read from them.
import { CAUTION_COST, SURVEY_COST, UNCHARTED_COST } from './constants';

/** Cell classes; the index order is stored in the grid and compared. */
export const CellClass = {
  passable: 0,
  unknown: 1,
  shallow: 2,
  hazard: 3,
  land: 4,
  caution: 5,
  survey: 6,
} as const;
export type CellClassName = keyof typeof CellClass;
export type CellClassIndex = (typeof CellClass)[CellClassName];

/** Class names by index. */
export const CLASS_NAMES: readonly CellClassName[] = [
  'passable',
  'unknown',
  'shallow',
  'hazard',
  'land',
  'caution',
  'survey',
];

/** How bad a class is, by index: caution counts as severe as hazard. */
export const CLASS_SEVERITY: readonly number[] = [0, 1, 2, 3, 4, 3, 0.5];

/** Cost per metre by class name; unknown is impassable unless chartless water is allowed. */
export const CLASS_COST: Readonly<Record<CellClassName, number>> = {
  passable: 1,
  unknown: Infinity,
  shallow: Infinity,
  hazard: Infinity,
  land: Infinity,
  caution: CAUTION_COST,
  survey: SURVEY_COST,
};

/** The per-index costs of a search, with chartless water allowed or not. */
export function classCosts(allowUnsurveyed: boolean): Float64Array {
  const costs = Float64Array.from(CLASS_NAMES, (n) => CLASS_COST[n]);
  if (allowUnsurveyed) costs[CellClass.unknown] = UNCHARTED_COST;
  return costs;
}
