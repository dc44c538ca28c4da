// The one validity rule for a position fix, whatever reported it: a router's API, an NMEA
// sentence, this computer's location service.
import { numberOf } from '../core/numbers';

// Readers and router drivers take the number rule from here.
export { numberOf };

export interface Fix {
  lat: number;
  lon: number;
  /** Metres, when the source gave an accuracy. */
  acc?: number;
}

/**
 * The fix a candidate {lat, lon, acc} stands for, or undefined: both coordinates numeric, within
 * ±90 and ±180, and not both exactly 0 (what receivers report before their first fix). `acc` is
 * kept only as a number ≥ 0.
 */
export function toFix(candidate: { lat?: unknown; lon?: unknown; acc?: unknown }): Fix | undefined {
  const lat = numberOf(candidate.lat);
  const lon = numberOf(candidate.lon);
  if (lat === undefined || lon === undefined) return undefined;
  if (Math.abs(lat) > 90 || Math.abs(lon) > 180) return undefined;
  if (lat === 0 && lon === 0) return undefined;
  const fix: Fix = { lat, lon };
  if (typeof candidate.acc === 'number' && Number.isFinite(candidate.acc) && candidate.acc >= 0) {
    fix.acc = candidate.acc;
  }
  return fix;
}
