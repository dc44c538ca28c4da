// Time texts in the display time zone: the vehicle's zone (`lt_tz`) when one is set, else the
// computer's, else UTC. Every screen that shows a time goes through these, so a zone the
// runtime refuses (a typo, a name from a newer zone database) degrades to the same text in the
// computer's zone instead of breaking the screen. Nothing here throws.
import { getItem } from './profileStorage';

export type TimeInput = number | Date;

const TZ_KEY = 'lt_tz';

// Formatters are costly to build and the event log asks for hundreds at a time; a handful of
// shapes cover every caller, so a small cache is enough.
const CACHE_LIMIT = 64;
const formatters = new Map<string, Intl.DateTimeFormat>();

// Asking the runtime costs a formatter (tens of microseconds) and screens ask per line, so the
// answer is kept for a minute: long enough for a log page, short enough to follow a computer
// that crossed into another zone.
const COMPUTER_ZONE_TTL_MS = 60_000;
let computerZone: { zone: string; at: number } | null = null;

/** The zone the runtime reports for this computer, or "UTC" when it reports none. */
export function getComputerTimeZone(): string {
  const now = Date.now();
  if (computerZone && now >= computerZone.at && now - computerZone.at < COMPUTER_ZONE_TTL_MS) {
    return computerZone.zone;
  }
  let zone = 'UTC';
  try {
    const reported = new Intl.DateTimeFormat().resolvedOptions().timeZone;
    if (typeof reported === 'string' && reported !== '') zone = reported;
  } catch {
    // A runtime without time-zone data.
  }
  computerZone = { zone, at: now };
  return zone;
}

/** Forgets the remembered computer zone, for when the platform's zone has just changed. */
export function resetTimeZoneCache(): void {
  computerZone = null;
  formatters.clear();
}

/** `lt_tz` when set, else the computer's zone, else "UTC". */
export function getDisplayTimeZone(): string {
  let stored: string | null = null;
  try {
    stored = getItem(TZ_KEY);
  } catch {
    // An unreadable profile shows the computer's zone.
  }
  const zone = stored?.trim() ?? '';
  return zone !== '' ? zone : getComputerTimeZone();
}

type Kind = 'time' | 'date' | 'dateTime';

const TIME_FIELDS = ['hour', 'minute', 'second', 'dayPeriod', 'fractionalSecondDigits'] as const;
const DATE_FIELDS = ['weekday', 'year', 'month', 'day'] as const;

// The fields toLocaleTimeString / toLocaleDateString / toLocaleString add when the caller
// names none, so "the locale's time text" keeps its usual shape.
function withDefaults(kind: Kind, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormatOptions {
  if (options.dateStyle !== undefined || options.timeStyle !== undefined) return options;
  const has = (fields: readonly string[]) =>
    fields.some((f) => (options as Record<string, unknown>)[f] !== undefined);
  const needTime = kind !== 'date' && !has(TIME_FIELDS) && (kind === 'time' || !has(DATE_FIELDS));
  const needDate = kind !== 'time' && !has(DATE_FIELDS) && (kind === 'date' || !has(TIME_FIELDS));
  const out = { ...options };
  if (needDate) Object.assign(out, { year: 'numeric', month: 'numeric', day: 'numeric' });
  if (needTime) Object.assign(out, { hour: 'numeric', minute: 'numeric', second: 'numeric' });
  return out;
}

function formatter(
  locale: string | undefined,
  options: Intl.DateTimeFormatOptions,
): Intl.DateTimeFormat {
  const key = JSON.stringify([locale ?? null, options]);
  let f = formatters.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, options);
    if (formatters.size >= CACHE_LIMIT) formatters.clear();
    formatters.set(key, f);
  }
  return f;
}

/** A formatter in the display zone; without the zone when the runtime refuses it. */
function zoned(
  locale: string | undefined,
  options: Intl.DateTimeFormatOptions,
): Intl.DateTimeFormat | null {
  const rest = { ...options };
  delete rest.timeZone;
  try {
    return formatter(locale, { ...rest, timeZone: getDisplayTimeZone() });
  } catch (e) {
    if (!(e instanceof RangeError)) return null;
  }
  try {
    return formatter(locale, rest);
  } catch {
    // Options the runtime refuses as well.
    return null;
  }
}

function toMillis(time: TimeInput): number {
  return time instanceof Date ? time.getTime() : time;
}

function format(kind: Kind, time: TimeInput, options: Intl.DateTimeFormatOptions = {}): string {
  const ms = toMillis(time);
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return '';
  const f = zoned(undefined, withDefaults(kind, options));
  if (!f) return '';
  try {
    return f.format(ms);
  } catch {
    // Outside the platform's date range.
    return '';
  }
}

/** The locale's time of day in the display zone ("" for a time that is not one). */
export function formatTimeInZone(time: TimeInput, options?: Intl.DateTimeFormatOptions): string {
  return format('time', time, options);
}

/** The locale's date in the display zone ("" for a time that is not one). */
export function formatDateInZone(time: TimeInput, options?: Intl.DateTimeFormatOptions): string {
  return format('date', time, options);
}

/** The locale's date and time in the display zone ("" for a time that is not one). */
export function formatDateTimeInZone(
  time: TimeInput,
  options?: Intl.DateTimeFormatOptions,
): string {
  return format('dateTime', time, options);
}

// Fixed so the parts are Gregorian with Latin digits whatever the user's locale.
const ISO_LOCALE = 'en-US-u-ca-gregory-nu-latn';

/** "YYYY-MM-DD" of the time's date in the display zone ("" for a time that is not one). */
export function formatIsoDateInZone(time: TimeInput): string {
  const ms = toMillis(time);
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return '';
  const f = zoned(ISO_LOCALE, { year: 'numeric', month: '2-digit', day: '2-digit' });
  if (!f) return '';
  let parts: Intl.DateTimeFormatPart[];
  try {
    parts = f.formatToParts(ms);
  } catch {
    return '';
  }
  const part = (type: Intl.DateTimeFormatPartTypes) =>
    parts.find((p) => p.type === type)?.value ?? '';
  const year = part('year');
  const month = part('month');
  const day = part('day');
  if (year === '' || month === '' || day === '') return '';
  return `${year.padStart(4, '0')}-${month.padStart(2, '0')}-${day.padStart(2, '0')}`;
}

/** "just now", "<m> min ago", "<h> h ago" or "<d> d ago"; a future time is "just now". */
export function formatRelativeTime(ts: TimeInput, now: TimeInput = Date.now()): string {
  const age = toMillis(now) - toMillis(ts);
  if (!Number.isFinite(age)) return '';
  const s = Math.max(0, Math.round(age / 1000));
  if (s < 45) return 'just now';
  const m = Math.round(s / 60);
  if (m < 60) return `${m} min ago`;
  const h = Math.round(m / 60);
  if (h < 48) return `${h} h ago`;
  return `${Math.round(h / 24)} d ago`;
}
