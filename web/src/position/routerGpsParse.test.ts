import { describe, expect, it } from 'vitest';
import { parseCradlepointGps, parseGlinet3xGps, parsePeplinkGps } from './routerGpsParse';

const dms = (degree: unknown, minute?: unknown, second?: unknown) => ({ degree, minute, second });

describe('parseCradlepointGps', () => {
  it.each<[string, unknown, ReturnType<typeof parseCradlepointGps>]>([
    [
      'degrees, minutes and seconds under data.fix, minus zero degrees',
      { data: { fix: { latitude: dms(-0, 30, 0), longitude: dms(10, 0, 0) } } },
      { lat: -0.5, lon: 10 },
    ],
    [
      'the sign of the degree on minutes and seconds',
      { data: { fix: { latitude: dms(-47, 36, 36), longitude: dms(122, 19, 48) } } },
      { lat: -47.61, lon: 122.33 },
    ],
    [
      'degrees as numeric text, minus zero too',
      { fix: { latitude: dms('-0', '30'), longitude: dms('10') } },
      { lat: -0.5, lon: 10 },
    ],
    [
      'missing minutes and seconds count 0',
      { data: { fix: { latitude: { degree: 12 }, longitude: { degree: -3, minute: 15 } } } },
      { lat: 12, lon: -3.25 },
    ],
    [
      'no degree is no fix',
      { data: { fix: { latitude: { minute: 30 }, longitude: dms(10) } } },
      undefined,
    ],
    [
      'decimal under fix, accuracy as text',
      { fix: { lat: '47.5', lng: -122.25, accuracy: '12' } },
      { lat: 47.5, lon: -122.25, acc: 12 },
    ],
    [
      'decimal under data',
      { data: { latitude: 47.5, longitude: -122.25, accuracy: 3 } },
      { lat: 47.5, lon: -122.25, acc: 3 },
    ],
    ['decimal at the top, lon', { lat: 1.5, lon: 2.5 }, { lat: 1.5, lon: 2.5 }],
    ['0/0 is no fix', { data: { fix: { lat: 0, lng: 0 } } }, undefined],
    ['an empty data is no fix', { success: true, data: {} }, undefined],
    [
      // The chain takes its first object, whether or not a fix is in it.
      'data.fix chosen over a fix in data',
      { data: { fix: {}, lat: 1, lon: 2 } },
      undefined,
    ],
    ['a fix of null passes to data', { data: { fix: null, lat: 1, lon: 2 } }, { lat: 1, lon: 2 }],
    ['a garbage accuracy is left out', { lat: 1, lon: 2, accuracy: 'n/a' }, { lat: 1, lon: 2 }],
    ['not an object', 'fix', undefined],
    ['null', null, undefined],
  ])('%s', (_name, answer, fix) => {
    const got = parseCradlepointGps(answer);
    if (fix === undefined) expect(got).toBeUndefined();
    else {
      expect(got?.lat).toBeCloseTo(fix.lat, 9);
      expect(got?.lon).toBeCloseTo(fix.lon, 9);
      expect(got?.acc).toBe(fix.acc);
    }
  });
});

describe('parsePeplinkGps', () => {
  const at = { latitude: 22.3, longitude: 114.2, accuracy: 8 };
  it.each<[string, unknown, ReturnType<typeof parsePeplinkGps>]>([
    [
      'response.location first',
      { stat: 'ok', response: { location: at, latitude: 1, longitude: 1 } },
      { lat: 22.3, lon: 114.2, acc: 8 },
    ],
    [
      'response',
      { stat: 'ok', response: { lat: '22.3', lng: '114.2' } },
      { lat: 22.3, lon: 114.2 },
    ],
    ['location', { stat: 'ok', location: at }, { lat: 22.3, lon: 114.2, acc: 8 }],
    ['the top level', { stat: 'ok', lat: 22.3, lon: 114.2 }, { lat: 22.3, lon: 114.2 }],
    ['a response with no fix', { stat: 'ok', response: {}, location: at }, undefined],
    [
      'a response that is a text passes on',
      { response: 'none', location: at },
      {
        lat: 22.3,
        lon: 114.2,
        acc: 8,
      },
    ],
    ['0/0', { stat: 'ok', response: { location: { latitude: 0, longitude: 0 } } }, undefined],
  ])('%s', (_name, answer, fix) => {
    expect(parsePeplinkGps(answer)).toEqual(fix);
  });
});

describe('parseGlinet3xGps', () => {
  it.each<[string, unknown, ReturnType<typeof parseGlinet3xGps>]>([
    [
      'result.info',
      { code: 0, result: { info: { lat: 1.5, lng: 2.5, accuracy: 8 } } },
      { lat: 1.5, lon: 2.5, acc: 8 },
    ],
    [
      'an invalid result.info gives way to result',
      { result: { info: { lat: 0, lng: 0 }, latitude: '3', longitude: '4' } },
      { lat: 3, lon: 4 },
    ],
    [
      'info, then data, then the answer',
      { info: {}, data: { lat: 5, lon: 6 }, lat: 7, lng: 8 },
      { lat: 5, lon: 6 },
    ],
    [
      'the answer itself, accuracy as text',
      { code: 0, latitude: -41.2, longitude: 174.7, accuracy: '12' },
      { lat: -41.2, lon: 174.7, acc: 12 },
    ],
    [
      'lat before latitude, lng before lon',
      { lat: 1, latitude: 9, lng: 2, lon: 9 },
      { lat: 1, lon: 2 },
    ],
    ['an error answer', { code: -1, msg: 'invalid token' }, undefined],
    ['no object', 'ok', undefined],
  ])('%s', (_name, answer, fix) => {
    expect(parseGlinet3xGps(answer)).toEqual(fix);
  });
});
