import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  formatDateInZone,
  formatDateTimeInZone,
  formatIsoDateInZone,
  formatRelativeTime,
  formatTimeInZone,
  getDisplayTimeZone,
  resetTimeZoneCache,
} from './vehicleLocation';

// 01:30 on 2 March in Kiritimati (UTC+14), 06:30 on 1 March in New York.
const T = Date.parse('2026-03-01T11:30:00Z');

let savedTz: string | undefined;

function setComputerZone(zone: string): void {
  process.env.TZ = zone;
  resetTimeZoneCache();
}

beforeEach(() => {
  localStorage.clear();
  savedTz = process.env.TZ;
});

afterEach(() => {
  if (savedTz === undefined) delete process.env.TZ;
  else process.env.TZ = savedTz;
  resetTimeZoneCache();
  vi.restoreAllMocks();
});

describe('formatRelativeTime', () => {
  const now = Date.parse('2026-05-01T00:00:00Z');
  it.each([
    [44_000, 'just now'],
    [90_000, '2 min ago'],
    [47 * 3_600_000, '47 h ago'],
    [48 * 3_600_000, '2 d ago'],
    [-3_600_000, 'just now'],
  ])('an age of %i ms reads %s', (age, text) => {
    expect(formatRelativeTime(now - age, now)).toBe(text);
  });

  it('takes the current time by default and accepts dates', () => {
    vi.useFakeTimers({ now });
    try {
      expect(formatRelativeTime(now - 5 * 60_000)).toBe('5 min ago');
      expect(formatRelativeTime(new Date(now - 3 * 86_400_000), new Date(now))).toBe('3 d ago');
    } finally {
      vi.useRealTimers();
    }
  });

  it('gives an empty text for a time that is not one', () => {
    expect(formatRelativeTime(Number.NaN, now)).toBe('');
  });
});

describe('display time zone', () => {
  it('is lt_tz when set, else the computer zone', () => {
    setComputerZone('Asia/Tokyo');
    localStorage.setItem('lt_tz', 'Europe/Lisbon');
    expect(getDisplayTimeZone()).toBe('Europe/Lisbon');
    localStorage.setItem('lt_tz', '');
    expect(getDisplayTimeZone()).toBe('Asia/Tokyo');
    localStorage.removeItem('lt_tz');
    expect(getDisplayTimeZone()).toBe('Asia/Tokyo');
  });

  it('is the computer zone when the profile cannot be read', () => {
    setComputerZone('Asia/Tokyo');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('storage refused');
    });
    expect(getDisplayTimeZone()).toBe('Asia/Tokyo');
  });
});

describe('formatIsoDateInZone', () => {
  it.each([
    ['Pacific/Kiritimati', '2026-03-02'],
    ['America/New_York', '2026-03-01'],
  ])('in %s gives %s', (zone, iso) => {
    localStorage.setItem('lt_tz', zone);
    expect(formatIsoDateInZone(T)).toBe(iso);
    expect(formatIsoDateInZone(new Date(T))).toBe(iso);
  });

  it('pads early years to four digits', () => {
    localStorage.setItem('lt_tz', 'UTC');
    expect(formatIsoDateInZone(Date.parse('0987-06-05T12:00:00Z'))).toBe('0987-06-05');
  });

  it('uses the computer zone for a zone the runtime refuses, and throws nothing', () => {
    setComputerZone('Asia/Tokyo'); // 20:00 UTC is already the next day there
    localStorage.setItem('lt_tz', 'Mars/Base');
    expect(formatIsoDateInZone(Date.parse('2026-03-01T20:00:00Z'))).toBe('2026-03-02');
  });

  it('gives an empty text for a time that is not one', () => {
    expect(formatIsoDateInZone(Number.NaN)).toBe('');
    expect(formatIsoDateInZone(new Date('nonsense'))).toBe('');
    expect(formatIsoDateInZone(9e15)).toBe('');
  });
});

describe('formatTimeInZone, formatDateInZone, formatDateTimeInZone', () => {
  const hm: Intl.DateTimeFormatOptions = { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' };

  it('show the time of the display zone with the given options', () => {
    localStorage.setItem('lt_tz', 'Pacific/Kiritimati');
    expect(formatTimeInZone(T, hm)).toBe('01:30');
    expect(formatDateInZone(T, { day: 'numeric' })).toBe('2');
    localStorage.setItem('lt_tz', 'America/New_York');
    expect(formatTimeInZone(T, hm)).toBe('06:30');
    expect(formatDateInZone(T, { day: 'numeric' })).toBe('1');
    // The caller cannot move the text out of the display zone.
    expect(formatTimeInZone(T, { ...hm, timeZone: 'Asia/Tokyo' })).toBe('06:30');
  });

  it.each([
    ['formatTimeInZone', formatTimeInZone, 'toLocaleTimeString'],
    ['formatDateInZone', formatDateInZone, 'toLocaleDateString'],
    ['formatDateTimeInZone', formatDateTimeInZone, 'toLocaleString'],
  ] as const)('%s without options reads like Date.%s', (_name, fn, method) => {
    localStorage.setItem('lt_tz', 'Pacific/Kiritimati');
    const platform = new Date(T)[method](undefined, { timeZone: 'Pacific/Kiritimati' });
    expect(fn(T)).toBe(platform);
    // With only fields of the other kind, the platform still adds its own.
    const weekdayOnly = { weekday: 'short' } as const;
    expect(fn(T, weekdayOnly)).toBe(
      new Date(T)[method](undefined, { ...weekdayOnly, timeZone: 'Pacific/Kiritimati' }),
    );
  });

  it('give the same text without the zone when the runtime refuses it', () => {
    setComputerZone('Asia/Tokyo');
    localStorage.setItem('lt_tz', 'Mars/Base');
    expect(formatDateTimeInZone(T)).toBe(new Date(T).toLocaleString());
    expect(formatTimeInZone(T, hm)).toBe('20:30');
  });

  it('give an empty text for a time that is not one', () => {
    for (const fn of [formatTimeInZone, formatDateInZone, formatDateTimeInZone]) {
      expect(fn(Number.NaN)).toBe('');
      expect(fn(new Date('nonsense'))).toBe('');
    }
  });
});
