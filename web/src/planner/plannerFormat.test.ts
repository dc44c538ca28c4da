import { expect, it } from 'vitest';
import {
  depthInputText,
  formatDepth,
  formatDistance,
  formatDuration,
  formatSpeed,
  parseClearanceInput,
  parseDraftInput,
  parseSpeedInput,
  speedInputText,
} from './plannerFormat';

// [call, what it gives]
it.each<[string, () => unknown, unknown]>([
  ['formatDuration(3571)', () => formatDuration(3571), '1h 0m'],
  ['formatDuration(2700)', () => formatDuration(2700), '45m'],
  ['formatDuration(3569)', () => formatDuration(3569), '59m'],
  ['formatDuration(12000)', () => formatDuration(12_000), '3h 20m'],
  ['formatDuration(86350)', () => formatDuration(86_350), '23h 59m'],
  ['formatDuration(183600)', () => formatDuration(183_600), '2d 3h'],
  ['formatDuration(-5)', () => formatDuration(-5), '0m'],
  ['formatDuration(NaN)', () => formatDuration(NaN), '0m'],
  ['formatDistance(999, nautical)', () => formatDistance(999, 'nautical'), '0.54 nm'],
  ['formatDistance(22780, nautical)', () => formatDistance(22_780, 'nautical'), '12.3 nm'],
  ['formatDistance(1609.344, statute)', () => formatDistance(1609.344, 'statute'), '1.0 mi'],
  ['formatDistance(450, metric)', () => formatDistance(450, 'metric'), '0.45 km'],
  ['formatSpeed(6.5, nautical)', () => formatSpeed(6.5, 'nautical'), '6.5 kn'],
  ['formatSpeed(6, statute)', () => formatSpeed(6, 'statute'), '6.9 mph'],
  ['formatSpeed(6, metric)', () => formatSpeed(6, 'metric'), '11.1 km/h'],
  ['speedInputText(5, nautical)', () => speedInputText(5, 'nautical'), '5'],
  ['speedInputText(6, statute)', () => speedInputText(6, 'statute'), '6.9'],
  ['speedInputText(null, nautical)', () => speedInputText(null, 'nautical'), ''],
  ['speedInputText(0, metric)', () => speedInputText(0, 'metric'), ''],
  ['parseSpeedInput("  ", statute)', () => parseSpeedInput('  ', 'statute'), null],
  ['parseSpeedInput("0", nautical)', () => parseSpeedInput('0', 'nautical'), null],
  ['parseSpeedInput("6 kn", nautical)', () => parseSpeedInput('6 kn', 'nautical'), null],
  ['parseSpeedInput(" 6.5 ", nautical)', () => parseSpeedInput(' 6.5 ', 'nautical'), 6.5],
  ['formatDepth(1.4, m)', () => formatDepth(1.4, 'm'), '1.40 m'],
  ['formatDepth(1.3716, ft)', () => formatDepth(1.3716, 'ft'), '4.5 ft'],
  ['formatDepth(null, m)', () => formatDepth(null, 'm'), 'Not set'],
  ['formatDepth(null, ft, "—")', () => formatDepth(null, 'ft', '—'), '—'],
  ['depthInputText(1.5, m)', () => depthInputText(1.5, 'm'), '1.5'],
  ['depthInputText(2, m)', () => depthInputText(2, 'm'), '2'],
  ['depthInputText(1.3716, ft)', () => depthInputText(1.3716, 'ft'), '4.5'],
  ['depthInputText(null, ft)', () => depthInputText(null, 'ft'), ''],
  ['parseDraftInput("98.5", ft)', () => parseDraftInput('98.5', 'ft'), null],
  ['parseDraftInput("abc", m)', () => parseDraftInput('abc', 'm'), null],
  ['parseDraftInput("4.5 ft", ft)', () => parseDraftInput('4.5 ft', 'ft'), null],
  ['parseDraftInput("4,5", m)', () => parseDraftInput('4,5', 'm'), null],
  ['parseDraftInput("", m)', () => parseDraftInput('', 'm'), null],
  ['parseDraftInput("1.8", m)', () => parseDraftInput('1.8', 'm'), 1.8],
  ['parseClearanceInput("0", m)', () => parseClearanceInput('0', 'm'), null],
  ['parseClearanceInput("10", m)', () => parseClearanceInput('10', 'm'), 10],
  ['parseClearanceInput("33", ft)', () => parseClearanceInput('33', 'ft'), null],
])('%s gives %j', (_call, call, expected) => {
  expect(call()).toBe(expected);
});

it.each<[string, number | null, number]>([
  ['parseSpeedInput("6", statute)', parseSpeedInput('6', 'statute'), (6 * 1609.344) / 1852],
  ['parseSpeedInput("10", metric)', parseSpeedInput('10', 'metric'), (10 * 1000) / 1852],
  ['parseDraftInput("98.4", ft)', parseDraftInput('98.4', 'ft'), 98.4 * 0.3048],
  ['parseClearanceInput("2", ft)', parseClearanceInput('2', 'ft'), 2 * 0.3048],
])('%s converts to %d', (_call, got, expected) => {
  expect(got).toBeCloseTo(expected, 9);
});

it('reads a typed speed back as the speed it was shown from', () => {
  for (const unit of ['nautical', 'statute', 'metric'] as const) {
    const kts = parseSpeedInput(speedInputText(6.4, unit), unit);
    expect(formatSpeed(kts ?? 0, 'nautical')).toBe('6.4 kn');
  }
});
