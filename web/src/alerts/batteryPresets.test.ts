import { describe, expect, it } from 'vitest';
import { BATTERY_TYPES, batteryPresetValues } from './batteryPresets';
import { roundTypedTenths, readTypedNumber } from './thresholdFields';

describe('batteryPresetValues', () => {
  it.each<[string, string, number[] | null]>([
    ['agm', '24', [23.6, 24, 25.6, 27.2, 29.4]],
    ['lifepo4', '12', [12, 12.8, 13.2, 13.8, 14.6]],
    ['flooded', '24', [23.6, 24.4, 25.2, 27.2, 30]],
    ['gel', '12', [11.8, 12, 12.8, 13.5, 14.2]],
    ['custom', '12', null],
    ['agm', '48', null],
    ['toString', '12', null],
    ['agm', 'toString', null],
  ])('%s at %s V', (type, system, values) => {
    const preset = batteryPresetValues(type, system);
    expect(preset && [preset.crit, preset.low, preset.normal, preset.charge, preset.over]).toEqual(
      values,
    );
  });

  it('offers the five types in order, with their labels', () => {
    expect(BATTERY_TYPES.map((t) => [t.key, t.label])).toEqual([
      ['flooded', 'Flooded Lead-Acid'],
      ['agm', 'AGM (Sealed)'],
      ['gel', 'Gel'],
      ['lifepo4', 'Lithium (LiFePO₄)'],
      ['custom', 'Custom (manual)'],
    ]);
  });
});

describe('typed entries', () => {
  it.each<[string, number | null]>([
    ['12.35', 12.4],
    ['12.25', 12.3],
    ['12.24', 12.2],
    ['12.95', 13],
    ['1.05', 1.1],
    ['12', 12],
    ['12.', 12],
    ['.55', 0.6],
    [' 13.65 ', 13.7],
    ['1e1', 10],
    ['', null],
    ['  ', null],
    ['abc', null],
    ['12.3.4', null],
  ])('%j rounds to %j', (text, value) => {
    expect(roundTypedTenths(text)).toBe(value);
  });

  it('shore entries keep what was typed', () => {
    expect([readTypedNumber('118.5'), readTypedNumber(''), readTypedNumber('x')]).toEqual([
      118.5,
      null,
      null,
    ]);
  });
});
