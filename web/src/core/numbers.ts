// Reading numbers out of stored or typed values, one rule for every feature: pure, so the
// planner's routing worker carries it too.

/** A finite number, or a non-blank text that reads as one ("" must never become 0). */
export function numberOf(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value.trim());
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}
