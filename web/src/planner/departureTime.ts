// The departure field's text ("YYYY-MM-DDTHH:MM", what a datetime-local field holds) read and
// written in the display time zone, so the field and the "leaves …" texts show the same time.
import { getDisplayTimeZone } from '../core/vehicleLocation';

const PARTS_LOCALE = 'en-US-u-ca-gregory-nu-latn';
const FIELD = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/;

interface Wall {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
}

function wallFormatter(zone: string): Intl.DateTimeFormat {
  const options: Intl.DateTimeFormatOptions = {
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    hourCycle: 'h23',
  };
  try {
    return new Intl.DateTimeFormat(PARTS_LOCALE, { ...options, timeZone: zone });
  } catch {
    // A zone the runtime refuses: the computer's, as the other time texts do.
    return new Intl.DateTimeFormat(PARTS_LOCALE, options);
  }
}

function wallClock(ms: number, f: Intl.DateTimeFormat): Wall | null {
  try {
    const parts = f.formatToParts(ms);
    const n = (type: Intl.DateTimeFormatPartTypes) =>
      Number(parts.find((p) => p.type === type)?.value);
    const wall = {
      year: n('year'),
      month: n('month'),
      day: n('day'),
      hour: n('hour') % 24,
      minute: n('minute'),
    };
    return Object.values(wall).every(Number.isFinite) ? wall : null;
  } catch {
    return null;
  }
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** The field's text for a departure, empty without one. */
export function departureInputText(
  ms: number | null | undefined,
  zone: string = getDisplayTimeZone(),
): string {
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return '';
  const w = wallClock(ms, wallFormatter(zone));
  if (!w) return '';
  return `${pad(w.year, 4)}-${pad(w.month)}-${pad(w.day)}T${pad(w.hour)}:${pad(w.minute)}`;
}

/** The departure the field's text means in the zone, or null when empty or not a time. */
export function parseDepartureInput(
  text: string,
  zone: string = getDisplayTimeZone(),
): number | null {
  const m = FIELD.exec(text.trim());
  if (!m) return null;
  const [year, month, day, hour, minute] = m.slice(1, 6).map(Number) as [
    number,
    number,
    number,
    number,
    number,
  ];
  const asUtc = Date.UTC(year, month - 1, day, hour, minute);
  const check = new Date(asUtc);
  // Date.UTC rolls 31 February over into March; the field's text then is no date.
  if (
    !Number.isFinite(asUtc) ||
    check.getUTCFullYear() !== year ||
    check.getUTCMonth() !== month - 1 ||
    check.getUTCDate() !== day ||
    check.getUTCHours() !== hour
  ) {
    return null;
  }
  const f = wallFormatter(zone);
  // The zone's offset at a time, as wall clock minus that time; taken twice so a time near a
  // change of offset lands on the offset in force then.
  const offset = (ms: number) => {
    const w = wallClock(ms, f);
    return w ? Date.UTC(w.year, w.month - 1, w.day, w.hour, w.minute) - ms : 0;
  };
  let ms = asUtc - offset(asUtc);
  ms = asUtc - offset(ms);
  return ms;
}
