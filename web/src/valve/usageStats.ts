// The statistics dialog's rows: the hourly history summed per label of a range, in the
// display time zone.
import { getItem } from '../core/profileStorage';
import { formatDateInZone, formatIsoDateInZone, formatTimeInZone } from '../core/vehicleLocation';
import type { UsageHistory } from './valveHistory';

export type UsageRange = 'hourly' | 'daily' | 'weekly' | 'monthly';
export const USAGE_RANGES: readonly UsageRange[] = ['hourly', 'daily', 'weekly', 'monthly'];

const HOUR_MS = 3_600_000;
const DAY_MS = 24 * HOUR_MS;
export const LITRES_TO_GALLONS = 0.264172;

/** The oldest hour (by age) each range keeps. */
const MAX_AGE_MS: Record<UsageRange, number> = {
  hourly: 24 * HOUR_MS,
  daily: 168 * HOUR_MS,
  weekly: 720 * HOUR_MS,
  monthly: 365 * DAY_MS,
};

export interface UsageRow {
  label: string;
  litres: number;
}

/** The display zone's date of the Sunday of the week that holds `ts`, as a time in that day. */
function sundayOf(ts: number): number {
  const iso = formatIsoDateInZone(ts);
  const noon = Date.parse(`${iso}T12:00:00Z`);
  const weekday = new Date(noon).getUTCDay();
  const sundayIso = new Date(noon - weekday * DAY_MS).toISOString().slice(0, 10);
  // Whole days back may land an hour off across a daylight-saving change; step onto the day.
  const t = ts - weekday * DAY_MS;
  for (const nudge of [0, HOUR_MS, -HOUR_MS, 2 * HOUR_MS, -2 * HOUR_MS]) {
    if (formatIsoDateInZone(t + nudge) === sundayIso) return t + nudge;
  }
  return t;
}

function labelOf(range: UsageRange, ts: number): string {
  switch (range) {
    case 'hourly':
      return formatTimeInZone(ts, { hour: '2-digit' });
    case 'daily':
      return formatDateInZone(ts, { weekday: 'short', month: 'short', day: 'numeric' });
    case 'weekly':
      return `Week of ${formatDateInZone(sundayOf(ts), { month: 'short', day: 'numeric' })}`;
    case 'monthly':
      return formatDateInZone(ts, { month: 'short', year: 'numeric' });
  }
}

/** The range's rows, oldest first, litres summed per label. */
export function usageRows(history: UsageHistory, range: UsageRange, now: number): UsageRow[] {
  const hours = Object.entries(history)
    .map(([key, litres]) => [Date.parse(key), litres] as const)
    .filter(([ts, litres]) => Number.isFinite(ts) && Number.isFinite(litres))
    .filter(([ts]) => now - ts <= MAX_AGE_MS[range])
    .sort((a, b) => a[0] - b[0]);
  const rows = new Map<string, UsageRow>();
  for (const [ts, litres] of hours) {
    const label = labelOf(range, ts);
    const row = rows.get(label);
    if (row) row.litres += litres;
    else rows.set(label, { label, litres });
  }
  return [...rows.values()];
}

export type VolumeUnit = 'L' | 'gal';

/** The user's unit: gallons unless the profile says metric. */
export function volumeUnit(): VolumeUnit {
  try {
    return getItem('lt_unit') === 'metric' ? 'L' : 'gal';
  } catch {
    return 'gal';
  }
}

/** Litres in `unit`, one decimal. */
export function formatVolume(litres: number, unit: VolumeUnit): string {
  return (unit === 'gal' ? litres * LITRES_TO_GALLONS : litres).toFixed(1);
}
