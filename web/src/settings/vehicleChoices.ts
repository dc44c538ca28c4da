// The local vehicles as the Settings page lists them.
import type { VehiclesMap } from '../core/VehicleManager';
import { vehicleDisplayName } from '../core/vehicleName';

export interface VehicleChoice {
  id: string;
  /** The name, or the unnamed text when it has none. */
  label: string;
}

function nameIn(config: unknown): string {
  if (typeof config !== 'object' || config === null) return '';
  const name = (config as Record<string, unknown>).lt_vessel_name;
  return typeof name === 'string' ? name.trim() : '';
}

/**
 * Every vehicle of the map in its order. The active vehicle's name is the one being edited
 * (`activeName`), which its entry in the map only catches up with on the next switch.
 */
export function vehicleChoices(
  vehicles: VehiclesMap,
  activeVid: string,
  activeName: string,
): VehicleChoice[] {
  return Object.entries(vehicles).map(([id, entry]) => {
    const name = id === activeVid ? activeName.trim() : nameIn(entry?.config);
    return { id, label: vehicleDisplayName(name) };
  });
}
