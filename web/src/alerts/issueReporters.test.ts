import { describe, expect, it } from 'vitest';
import type { ShellyReading } from '../shelly';
import type { ServerValveState } from '../valve';
import { shellyIssueMessage, shellyIssueName, valveIssueMessage } from './issueReporters';

const valve = (over: Partial<ServerValveState>): ServerValveState => ({
  event: 'x',
  at: 1,
  ...over,
});
const reading = (over: Partial<ShellyReading>): ShellyReading => ({
  primary: '11.80',
  unit: 'V',
  secondary: '',
  badge: { t: 'CRITICAL', c: '#b3271b' },
  value: 11.8,
  level: 'crit',
  ...over,
});

describe('the live messages', () => {
  it.each<[string, ServerValveState | null, string | null]>([
    ['a leak', valve({ alarm: 'leak' }), 'LEAK'],
    ['an alarm while watering', valve({ alarm: 'fallOff', isWatering: true }), 'FALLOFF'],
    ['noError', valve({ alarm: 'noError' }), null],
    ['watering without an alarm', valve({ isWatering: true }), null],
    ['no state yet', null, null],
  ])('valve: %s', (_, state, want) => {
    expect(valveIssueMessage(state)).toBe(want);
  });

  it.each<[string, Partial<ShellyReading>, string | null]>([
    ['a critical battery', {}, 'CRITICAL · 11.80 V'],
    [
      'a flood without a unit',
      { primary: 'Wet', unit: '', badge: { t: 'FLOOD', c: '' } },
      'FLOOD · Wet',
    ],
    ['no badge', { badge: null }, '11.80'],
    ['a low battery', { level: 'warn', badge: { t: 'LOW', c: '' } }, null],
    ['no reading', { level: 'none' }, null],
  ])('Shelly: %s', (_, over, want) => {
    expect(shellyIssueMessage(reading(over))).toBe(want);
  });

  it('a Shelly row is named by its name, else its role, else its id', () => {
    expect(shellyIssueName({ id: 'sh1', name: 'House Bank', role: 'Low Power Sensor' })).toBe(
      'House Bank',
    );
    expect(shellyIssueName({ id: 'sh1', name: ' ', role: 'Low Power Sensor' })).toBe(
      'Low Power Sensor',
    );
    expect(shellyIssueName({ id: 'sh1' })).toBe('sh1');
  });
});
