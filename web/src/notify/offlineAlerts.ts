// The offline-alert delays the cloud reads: how long a hub or another reporting device may stay
// quiet before its offline alert. Stored as minutes in text.
export const OFFLINE_HUB_KEY = 'sh_offline_hub_mins';
export const OFFLINE_DEVICE_KEY = 'sh_offline_device_mins';

export const DEFAULT_OFFLINE_MINUTES = 60;

export const OFFLINE_CHOICES: readonly { minutes: number; label: string }[] = Object.freeze([
  { minutes: 30, label: '30 minutes' },
  { minutes: 60, label: '1 hour (default)' },
  { minutes: 120, label: '2 hours' },
  { minutes: 360, label: '6 hours' },
  { minutes: 720, label: '12 hours' },
  { minutes: 1440, label: '24 hours' },
]);

/** The stored text as minutes: missing, non-numeric, zero or negative reads as the default. */
export function readOfflineMinutes(text: string | null | undefined): number {
  const trimmed = typeof text === 'string' ? text.trim() : '';
  const n = trimmed === '' ? NaN : Number(trimmed);
  return Number.isFinite(n) && n > 0 ? n : DEFAULT_OFFLINE_MINUTES;
}

/** The select's options: the fixed choices, and the stored value when it is none of them. */
export function offlineOptions(minutes: number): { minutes: number; label: string }[] {
  if (OFFLINE_CHOICES.some((c) => c.minutes === minutes)) return [...OFFLINE_CHOICES];
  return [...OFFLINE_CHOICES, { minutes, label: `${minutes} minutes` }];
}
