// The position in NMEA 0183 text: RMC and GGA sentences, as a source sends them over TCP or UDP.
import { numberOf, toFix, type Fix } from './fix';

// A non-negative decimal: ddmm.mmmm or dddmm.mmmm.
const COORDINATE = /^\d+(?:\.\d*)?$/;
const HEX2 = /^[0-9A-Fa-f]{2}$/;

/**
 * The sentence's fields when its checksum holds: the text between "$" and the last "*", split
 * at commas. A line without "*" carries no checksum and passes; the two digits compare as a
 * number, so either letter case is one checksum.
 */
function checkedFields(line: string): string[] | undefined {
  const star = line.lastIndexOf('*');
  if (star < 0) return line.slice(1).split(',');
  const body = line.slice(1, star);
  const digits = line.slice(star + 1);
  if (!HEX2.test(digits)) return undefined;
  let sum = 0;
  for (let i = 0; i < body.length; i++) sum ^= body.charCodeAt(i);
  return sum === parseInt(digits, 16) ? body.split(',') : undefined;
}

/** Degrees from ddmm.mmmm and its hemisphere; 60 minutes or more, or another letter, is none. */
function coordinate(
  value: string | undefined,
  hemisphere: string | undefined,
  positive: string,
  negative: string,
): number | undefined {
  if (value === undefined || !COORDINATE.test(value)) return undefined;
  if (hemisphere !== positive && hemisphere !== negative) return undefined;
  const v = Number(value);
  const degrees = Math.floor(v / 100);
  const minutes = v - degrees * 100;
  if (minutes >= 60) return undefined;
  const d = degrees + minutes / 60;
  return hemisphere === negative ? -d : d;
}

function position(fields: string[], at: number, acc?: number): Fix | undefined {
  return toFix({
    lat: coordinate(fields[at], fields[at + 1], 'N', 'S'),
    lon: coordinate(fields[at + 2], fields[at + 3], 'E', 'W'),
    acc,
  });
}

/** The last valid RMC fix of a text, else its last valid GGA fix (with HDOP × 5 as `acc`). */
export function parseNmeaFix(text: string): Fix | undefined {
  let rmc: Fix | undefined;
  let gga: Fix | undefined;
  for (const raw of text.split(/\r\n|\r|\n/)) {
    const line = raw.trim();
    if (!line.startsWith('$')) continue;
    const fields = checkedFields(line);
    if (!fields) continue;
    const type = (fields[0] ?? '').slice(-3);
    if (type === 'RMC' && fields[2] === 'A') {
      rmc = position(fields, 3) ?? rmc;
    } else if (type === 'GGA' && (numberOf(fields[6]) ?? 0) > 0) {
      const hdop = numberOf(fields[8]);
      gga = position(fields, 2, hdop === undefined ? undefined : hdop * 5) ?? gga;
    }
  }
  return rmc ?? gga;
}

/** The most a live feed keeps of a line that has not ended; a sentence is at most 82. */
export const NMEA_PENDING_MAX = 4096;

/**
 * The lines of a live feed that arrive in chunks: what has ended at a line feed is handed on,
 * the rest waits for the next chunk, and only its last `NMEA_PENDING_MAX` characters are kept (a
 * source that never sends a line feed must not grow the page's memory).
 */
export class NmeaLineBuffer {
  private rest = '';

  /** Appends a chunk; gives everything up to its last line feed, or null while none came. */
  push(chunk: string): string | null {
    this.rest += chunk;
    const end = this.rest.lastIndexOf('\n');
    let done: string | null = null;
    if (end >= 0) {
      done = this.rest.slice(0, end);
      this.rest = this.rest.slice(end + 1);
    }
    if (this.rest.length > NMEA_PENDING_MAX) this.rest = this.rest.slice(-NMEA_PENDING_MAX);
    return done;
  }

  /** How many characters wait for their line feed. */
  get pending(): number {
    return this.rest.length;
  }
}
