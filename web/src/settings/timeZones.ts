// The time zones the "Time Zone" choice offers.

let listed: readonly string[] | null = null;

function runtimeZones(): readonly string[] {
  if (listed) return listed;
  let zones: string[] = [];
  try {
    if (typeof Intl.supportedValuesOf === 'function') zones = Intl.supportedValuesOf('timeZone');
  } catch {
    // A runtime that cannot list them.
  }
  listed = Object.freeze(zones);
  return listed;
}

/** Every zone the runtime lists (else only `current`), with `current` always among them. */
export function timeZoneChoices(current: string): string[] {
  const zones = runtimeZones();
  if (zones.length === 0) return current ? [current] : [];
  return current && !zones.includes(current) ? [current, ...zones] : [...zones];
}
