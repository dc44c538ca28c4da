// How a vehicle without a nickname is named wherever vehicles are listed or chosen: one text,
// never its internal id.
export const UNNAMED_VEHICLE_TEXT = 'Unnamed vehicle';

/** The nickname as it is shown: trimmed, or the unnamed text when there is none. */
export function vehicleDisplayName(name: unknown): string {
  const trimmed = typeof name === 'string' ? name.trim() : '';
  return trimmed || UNNAMED_VEHICLE_TEXT;
}
