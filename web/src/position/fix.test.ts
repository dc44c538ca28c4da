import { describe, expect, it } from 'vitest';
import { toFix } from './fix';

describe('toFix', () => {
  it.each<[string, Record<string, unknown>, ReturnType<typeof toFix>]>([
    ['numbers', { lat: 48.1173, lon: 11.5167, acc: 6 }, { lat: 48.1173, lon: 11.5167, acc: 6 }],
    ['numeric texts', { lat: ' -33.9 ', lon: '151.2' }, { lat: -33.9, lon: 151.2 }],
    ['the edges', { lat: -90, lon: 180 }, { lat: -90, lon: 180 }],
    ['one coordinate 0', { lat: 0, lon: 10.5 }, { lat: 0, lon: 10.5 }],
    ['both 0', { lat: 0, lon: 0 }, undefined],
    ['both 0 as texts', { lat: '0.0', lon: '-0' }, undefined],
    ['an empty text is no 0', { lat: '', lon: 10 }, undefined],
    ['a blank text', { lat: '  ', lon: 10 }, undefined],
    ['a word', { lat: 'n/a', lon: 10 }, undefined],
    ['a missing coordinate', { lat: 10 }, undefined],
    ['null', { lat: null, lon: 10 }, undefined],
    ['a boolean', { lat: true, lon: 10 }, undefined],
    ['latitude beyond 90', { lat: 90.0001, lon: 10 }, undefined],
    ['longitude beyond -180', { lat: 10, lon: -180.5 }, undefined],
    ['infinity as text', { lat: 'Infinity', lon: 10 }, undefined],
    ['NaN', { lat: Number.NaN, lon: 10 }, undefined],
    ['acc 0 stays', { lat: 1, lon: 2, acc: 0 }, { lat: 1, lon: 2, acc: 0 }],
    ['negative acc goes', { lat: 1, lon: 2, acc: -1 }, { lat: 1, lon: 2 }],
    ['acc as text goes', { lat: 1, lon: 2, acc: '5' }, { lat: 1, lon: 2 }],
    ['infinite acc goes', { lat: 1, lon: 2, acc: Infinity }, { lat: 1, lon: 2 }],
  ])('%s', (_name, candidate, fix) => {
    expect(toFix(candidate)).toEqual(fix);
  });
});
