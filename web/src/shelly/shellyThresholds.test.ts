import { afterEach, describe, expect, it } from 'vitest';
import { VEHICLE_DEFAULT_CONFIG } from '../core/configSync';
import { removeItem, setItem } from '../core/profileStorage';
import { readShellyThresholds, SHELLY_THRESHOLD_KEYS } from './shellyThresholds';
import { memoryProfile } from './testing/memoryProfile';

describe('readShellyThresholds', () => {
  afterEach(() => removeItem('lt_shore_low_v'));

  it('gives every default for an empty profile', () => {
    expect(readShellyThresholds(memoryProfile())).toEqual({
      shoreCritLow: 104,
      shoreLow: 114,
      shoreNormal: 120,
      shoreHigh: 126,
      shoreCritHigh: 132,
      battCrit: 11.8,
      battLow: 12.2,
      battNormal: 12.6,
      battCharge: 13.6,
      battOver: 15,
      uniFullScale: 30,
    });
  });

  it('has the defaults the vehicle keys start with', () => {
    const defaults = VEHICLE_DEFAULT_CONFIG as Record<string, string>;
    const shared = Object.values(SHELLY_THRESHOLD_KEYS).filter(({ key }) => key in defaults);
    expect(shared).toHaveLength(10);
    for (const { key, fallback } of shared)
      expect([key, Number(defaults[key])]).toEqual([key, fallback]);
  });

  it.each([
    ['absent', undefined, 12.2],
    ['empty', '', 12.2],
    ['blank', '   ', 12.2],
    ['zero', '0', 12.2],
    ['zero with decimals', '0.00', 12.2],
    ['not a number', 'abc', 12.2],
    ['a number followed by text', '12.2abc', 12.2],
    ['infinite', 'Infinity', 12.2],
    ['a number', '12.5', 12.5],
    ['a number with blanks', ' 12.5 ', 12.5],
    ['trailing zero', '15.0', 15],
  ])('lt_batt_low_v %s reads %s', (_name, stored, expected) => {
    const profile = memoryProfile(stored === undefined ? {} : { lt_batt_low_v: stored });
    expect(readShellyThresholds(profile).battLow).toBe(expected);
  });

  it('reads the local profile by default', () => {
    setItem('lt_shore_low_v', '110');
    expect(readShellyThresholds().shoreLow).toBe(110);
  });
});
