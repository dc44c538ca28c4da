import { describe, expect, it } from 'vitest';
import statuses from './fixtures/statuses.json';
import { classifyRssi, readRssi, rssiAdvice, rssiLabel, rssiText, type RssiClass } from './rssi';

describe('readRssi', () => {
  it.each<[string, unknown, number | null]>([
    ['wifi', statuses['pm1:0'], -58],
    ['wifi_sta when wifi is absent', statuses.meters, -69],
    ['wifi before wifi_sta', { wifi: { rssi: -50 }, wifi_sta: { rssi: -80 } }, -50],
    ['wifi_sta past a null wifi rssi', { wifi: { rssi: null }, wifi_sta: { rssi: -80 } }, -80],
    ['a numeric text', { wifi: { rssi: '-68' } }, -68],
    ['the upper bound', { wifi: { rssi: -1 } }, -1],
    ['the lower bound', { wifi: { rssi: -120 } }, -120],
    ['0 is no reading', { wifi: { rssi: 0 } }, null],
    ['-121 is no reading', { wifi: { rssi: -121 } }, null],
    ['a text that is no number', { wifi: { rssi: 'abc' } }, null],
    ['a blank text', { wifi: { rssi: '' } }, null],
    ['no wifi member', { sys: {} }, null],
    ['no status', null, null],
  ])('%s', (_name, status, dbm) => {
    expect(readRssi(status)).toBe(dbm);
  });
});

describe('classifyRssi', () => {
  it.each<[number, boolean, RssiClass]>([
    [-66, false, 'good'],
    [-66.5, false, 'good'],
    [-67, false, 'marginal'],
    [-75, false, 'marginal'],
    [-76, false, 'poor'],
    [-59, true, 'good'],
    [-60, true, 'marginal'],
    [-70, true, 'marginal'],
    [-71, true, 'poor'],
  ])('%d dBm, sleepy %s, is %s', (dbm, sleepy, cls) => {
    expect(classifyRssi(dbm, { sleepy })).toBe(cls);
  });

  it('grades as mains without options', () => {
    expect(classifyRssi(-62)).toBe('good');
  });
});

describe('advice and labels', () => {
  const RETRIES =
    'The device retries through a marginal link, but reports will be slow or intermittent.';
  const SLEEPY =
    'This is a battery sensor: it wakes, associates, and pushes its event in one shot, so a marginal link drops reports rather than retrying.';
  const POOR =
    'Move the router/gateway closer or into the open, add a 2.4 GHz antenna, or put an AP/repeater between them.';
  const MARGINAL =
    'Consider relocating the router/gateway — it is usually free and the biggest single improvement.';

  it.each<[RssiClass, boolean, string]>([
    ['good', false, 'Comfortable margin for retries.'],
    ['good', true, 'Comfortable margin for retries.'],
    ['marginal', false, `${RETRIES} ${MARGINAL}`],
    ['poor', false, `${RETRIES} ${POOR}`],
    ['marginal', true, `${SLEEPY} ${MARGINAL}`],
    ['poor', true, `${SLEEPY} ${POOR}`],
  ])('rssiAdvice %s, sleepy %s', (cls, sleepy, advice) => {
    expect(rssiAdvice(cls, sleepy)).toBe(advice);
  });

  it.each<[RssiClass, string, string]>([
    ['good', 'Good signal', '📶'],
    ['marginal', 'Marginal signal', '📶'],
    ['poor', 'Weak signal', '📵'],
  ])('rssiLabel %s', (cls, text, icon) => {
    expect(rssiLabel(cls)).toEqual({ text, icon });
  });

  it.each<[number, string]>([
    [-67.4, '-67 dBm'],
    [-67.6, '-68 dBm'],
    [-70, '-70 dBm'],
  ])('rssiText %d', (dbm, text) => {
    expect(rssiText(dbm)).toBe(text);
  });
});
