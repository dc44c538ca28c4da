// The Friends card's own time and distance texts.

const METRES_PER_MILE = 1609.344;

/** "expired", else the minutes left counted up to the next whole one: "{h}h left" or "{m}m left". */
export function timeLeftText(expiresAt: number, now: number): string {
  if (expiresAt <= now) return 'expired';
  const minutes = Math.ceil((expiresAt - now) / 60_000);
  return minutes >= 60 ? `${Math.floor(minutes / 60)}h left` : `${minutes}m left`;
}

/** One decimal under a mile, none from one mile. */
export function milesAwayText(metres: number): string {
  const miles = metres / METRES_PER_MILE;
  return `${miles < 1 ? miles.toFixed(1) : String(Math.round(miles))} mi away`;
}
