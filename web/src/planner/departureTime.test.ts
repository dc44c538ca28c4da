import { describe, expect, it } from 'vitest';
import { departureInputText, parseDepartureInput } from './departureTime';

describe('departure field text', () => {
  it.each([
    ['UTC', '2026-12-20T09:30', Date.UTC(2026, 11, 20, 9, 30)],
    // Summer in the south: UTC+13, across the date line back to the day before.
    ['Pacific/Auckland', '2026-12-20T09:30', Date.UTC(2026, 11, 19, 20, 30)],
    ['America/New_York', '2026-07-04T18:05', Date.UTC(2026, 6, 4, 22, 5)],
    // The first hour after the spring change.
    ['America/New_York', '2026-03-08T03:00', Date.UTC(2026, 2, 8, 7, 0)],
  ])('in %s reads %s both ways', (zone, text, ms) => {
    expect(parseDepartureInput(text, zone)).toBe(ms);
    expect(departureInputText(ms, zone)).toBe(text);
  });

  it.each(['', 'soon', '2026-02-31T10:00', '2026-12-20T24:00', '2026-12-20'])(
    'reads %j as no departure',
    (text) => expect(parseDepartureInput(text, 'UTC')).toBeNull(),
  );

  it('shows nothing without a departure, and falls back to the computer zone for a bad one', () => {
    expect(departureInputText(null, 'UTC')).toBe('');
    expect(departureInputText(Number.NaN, 'UTC')).toBe('');
    const ms = Date.UTC(2026, 11, 20, 9, 30);
    expect(parseDepartureInput(departureInputText(ms, 'Not/AZone'), 'Not/AZone')).toBe(ms);
  });
});
