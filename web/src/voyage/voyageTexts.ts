// How the voyage card words distances, speeds, durations and times: units by `lt_unit`
// (`imperial`, the default, in miles; anything else in kilometres), one decimal.
import { getItem } from '../core/profileStorage';
import { formatDateTimeInZone } from '../core/vehicleLocation';

const METRES_PER_MILE = 1_609.344;

function imperial(): boolean {
  let unit: string | null = null;
  try {
    unit = getItem('lt_unit');
  } catch {
    // An unreadable profile reads as the default.
  }
  return unit === null || unit === '' || unit === 'imperial';
}

export function formatVoyageDistance(metres: number): string {
  const m = Number.isFinite(metres) ? metres : 0;
  return imperial() ? `${(m / METRES_PER_MILE).toFixed(1)} mi` : `${(m / 1000).toFixed(1)} km`;
}

export function formatVoyageSpeed(mps: number): string {
  const perHour = (Number.isFinite(mps) ? mps : 0) * 3600;
  return imperial()
    ? `${(perHour / METRES_PER_MILE).toFixed(1)} mph`
    : `${(perHour / 1000).toFixed(1)} km/h`;
}

/** "45 s", "2 m", "1 h 5 m", "1 d 1 h": whole units, rounded down. */
export function formatVoyageDuration(ms: number): string {
  const s = Number.isFinite(ms) && ms > 0 ? Math.floor(ms / 1000) : 0;
  if (s < 60) return `${s} s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m} m`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h} h ${m % 60} m`;
  return `${Math.floor(h / 24)} d ${h % 24} h`;
}

export function formatVoyageTime(ts: number): string {
  return formatDateTimeInZone(ts);
}
