// How a status member or a profile value becomes a number. Device statuses and the cloud's
// sensor-state documents may carry numbers as text, so a numeric text counts; a blank text, a
// boolean, an object or a non-finite result does not (`Number` would make "" and true 0 and 1).

/** The finite number `value` holds, as a number or a numeric text; else null. */
export function readingNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const n = Number(value.trim());
  return Number.isFinite(n) ? n : null;
}
