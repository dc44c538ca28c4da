import { describe, expect, it } from 'vitest';
import { COUNTRY_DIAL_CODES, formatPhone, normalizePhone, splitPhone } from './phone';

describe('phone numbers', () => {
  it('lists the 40 calling codes in their order', () => {
    expect(COUNTRY_DIAL_CODES).toHaveLength(40);
    expect(COUNTRY_DIAL_CODES.slice(0, 3).map((c) => `${c.dial} ${c.iso}`)).toEqual([
      '+1 US',
      '+1 CA',
      '+52 MX',
    ]);
    expect(COUNTRY_DIAL_CODES.at(-1)).toEqual({ dial: '+90', iso: 'TR', label: 'Türkiye' });
  });

  it.each([
    ['+353851112233', '+353', '851112233'],
    ['+420601234567', '+420', '601234567'],
    ['+442079460000', '+44', '2079460000'],
    ['+15551234567', '+1', '5551234567'],
    ['  ', '+1', ''],
    ['(555) 123', '+1', '555123'],
    ['+999123', '+1', '999123'],
    ['+44', '+1', '44'],
  ])('splits %j into %s and %s', (stored, dial, national) => {
    expect(splitPhone(stored)).toEqual({ dial, national });
  });

  it.each([
    ['+44', '0044 20 7946 0000', null],
    ['+44', '+1 (555) 123-4567', '+15551234567'],
    ['+353', '+1 (555) 123-4567', '+15551234567'],
    ['+44', '20 7946 0000', '+442079460000'],
    ['+44', '442079460000', '+442079460000'],
    ['+1', '555 123 4567', '+15551234567'],
    ['', '555 123 4567', '+15551234567'],
    ['+1', 'abc', null],
    ['+1', '12345', null],
    ['+1', '+123456', null],
  ])('under %s, %j is %s', (dial, typed, want) => {
    const got = normalizePhone(dial, typed);
    expect(got.valid ? got.value : null).toBe(want);
  });

  it('formats a stored number, and "" without a national part', () => {
    expect(formatPhone('+353851112233')).toBe('+353 851112233');
    expect(formatPhone('')).toBe('');
    expect(formatPhone(undefined)).toBe('');
  });
});
