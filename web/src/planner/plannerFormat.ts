// Unit conversions, texts and input parsers of every planner screen. Pure, so the routing
// worker's report carries it.
import { numberOf } from '../core/numbers';
import {
  plannerUnitChoice,
  validDraftM,
  validKeelClearanceM,
  type DepthUnit,
  type DistanceUnit,
} from './plannerSettings';

export const M_PER_NM = 1852;
export const M_PER_MI = 1609.344;
export const M_PER_FT = 0.3048;
export const MPS_PER_KN = 1852 / 3600;

const M_PER_KM = 1000;

const METRES_PER_DISTANCE_UNIT: Readonly<Record<DistanceUnit, number>> = {
  nautical: M_PER_NM,
  statute: M_PER_MI,
  metric: M_PER_KM,
};

function unitOf(unit: DistanceUnit): DistanceUnit {
  return plannerUnitChoice(unit).value;
}

/** A speed in knots in the unit's speed (knots, mph or km/h). */
function speedInUnit(kts: number, unit: DistanceUnit): number {
  return (kts * M_PER_NM) / METRES_PER_DISTANCE_UNIT[unitOf(unit)];
}

/** Fixed decimals with trailing zeros (and a bare point) dropped. */
function trimmedFixed(value: number, decimals: number): string {
  const text = value.toFixed(decimals);
  return text.includes('.') ? text.replace(/0+$/, '').replace(/\.$/, '') : text;
}

const positive = (n: number | null | undefined): n is number =>
  typeof n === 'number' && Number.isFinite(n) && n > 0;

/** "0.54 nm", "12.3 nm": two decimals below 1, else one. */
export function formatDistance(metres: number, unit: DistanceUnit): string {
  const choice = plannerUnitChoice(unit);
  const value = metres / METRES_PER_DISTANCE_UNIT[choice.value];
  return `${value.toFixed(value < 1 ? 2 : 1)} ${choice.distanceLabel}`;
}

/** "6.5 kn", "6.9 mph", "11.1 km/h". */
export function formatSpeed(kts: number, unit: DistanceUnit): string {
  return `${speedInUnit(kts, unit).toFixed(1)} ${plannerUnitChoice(unit).speedLabel}`;
}

/** The speed field's text: one decimal at most, empty without a speed. */
export function speedInputText(kts: number | null | undefined, unit: DistanceUnit): string {
  return positive(kts) ? trimmedFixed(speedInUnit(kts, unit), 1) : '';
}

/** Knots from the speed field's text in the unit, or null. */
export function parseSpeedInput(text: string, unit: DistanceUnit): number | null {
  const n = numberOf(text);
  if (n === undefined || n <= 0) return null;
  return (n * METRES_PER_DISTANCE_UNIT[unitOf(unit)]) / M_PER_NM;
}

/** "45m", "3h 20m", "2d 3h", in whole minutes. */
export function formatDuration(seconds: number): string {
  const minutes = Math.max(0, Math.round((Number.isFinite(seconds) ? seconds : 0) / 60));
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours >= 24) return `${Math.floor(hours / 24)}d ${hours % 24}h`;
  return `${hours}h ${minutes % 60}m`;
}

const DEPTH_DECIMALS: Readonly<Record<DepthUnit, number>> = { ft: 1, m: 2 };

function depthInUnit(metres: number, unit: DepthUnit): number {
  return unit === 'ft' ? metres / M_PER_FT : metres;
}

function depthUnitOf(unit: DepthUnit): DepthUnit {
  return unit === 'ft' ? 'ft' : 'm';
}

/** "4.5 ft", "1.40 m"; `empty` without a value. */
export function formatDepth(
  metres: number | null | undefined,
  unit: DepthUnit,
  empty = 'Not set',
): string {
  // A non-finite depth is no value either: "NaN m" would read as a depth.
  if (typeof metres !== 'number' || !Number.isFinite(metres)) return empty;
  const u = depthUnitOf(unit);
  return `${depthInUnit(metres, u).toFixed(DEPTH_DECIMALS[u])} ${u}`;
}

/** The depth field's text: the shown precision with trailing zeros dropped, empty without one. */
export function depthInputText(metres: number | null | undefined, unit: DepthUnit): string {
  if (typeof metres !== 'number' || !Number.isFinite(metres)) return '';
  const u = depthUnitOf(unit);
  return trimmedFixed(depthInUnit(metres, u), DEPTH_DECIMALS[u]);
}

function depthInputMetres(text: string, unit: DepthUnit): number | undefined {
  const n = numberOf(text);
  return n === undefined ? undefined : depthUnitOf(unit) === 'ft' ? n * M_PER_FT : n;
}

/** A draft in metres from the field's text in the depth unit, or null outside its range. */
export function parseDraftInput(text: string, unit: DepthUnit): number | null {
  return validDraftM(depthInputMetres(text, unit));
}

/** A keel clearance in metres from the field's text in the depth unit, or null. */
export function parseClearanceInput(text: string, unit: DepthUnit): number | null {
  return validKeelClearanceM(depthInputMetres(text, unit));
}
