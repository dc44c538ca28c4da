// The valve panel's units: litres inside, gallons or litres on screen.
import { LITRES_TO_GALLONS } from '../usageStats';

export { unitSystem as readUnit, type UnitSystem } from '../normalRun';
import type { UnitSystem } from '../normalRun';

export function flowUnitLabel(unit: UnitSystem): string {
  return unit === 'imperial' ? 'Gal/min' : 'L/min';
}

export function volumeUnitLabel(unit: UnitSystem): string {
  return unit === 'imperial' ? 'Gallons' : 'Liters';
}

/** Litres (or litres per minute) in the user's unit. */
export function toUserUnit(litres: number, unit: UnitSystem): number {
  return unit === 'imperial' ? litres * LITRES_TO_GALLONS : litres;
}

/** A volume typed in the user's unit, in litres. */
export function toLitres(value: number, unit: UnitSystem): number {
  return unit === 'imperial' ? value / LITRES_TO_GALLONS : value;
}
