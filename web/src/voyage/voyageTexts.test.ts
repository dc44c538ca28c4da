// The voyage card's wording of durations, distances and speeds, by unit.
import { describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { formatVoyageDistance, formatVoyageDuration, formatVoyageSpeed } from './voyageTexts';

setupProfile();

describe('durations in whole units', () => {
  it.each([
    [0, '0 s'],
    [-5_000, '0 s'],
    [45_999, '45 s'],
    [60_000, '1 m'],
    [2 * 60_000 + 59_000, '2 m'],
    [3_600_000 + 5 * 60_000, '1 h 5 m'],
    [23 * 3_600_000 + 59 * 60_000, '23 h 59 m'],
    [25 * 3_600_000, '1 d 1 h'],
  ])('%s ms reads "%s"', (ms, text) => {
    expect(formatVoyageDuration(ms)).toBe(text);
  });
});

describe('units', () => {
  it.each([
    [null, '1.0 mi', '2.2 mph'],
    ['imperial', '1.0 mi', '2.2 mph'],
    ['metric', '1.6 km', '3.6 km/h'],
  ])('lt_unit %s: 1,609.344 m is "%s" and 1 m/s "%s"', (unit, distance, speed) => {
    if (unit !== null) setItem('lt_unit', unit);
    expect(formatVoyageDistance(1_609.344)).toBe(distance);
    expect(formatVoyageSpeed(1)).toBe(speed);
  });
});
