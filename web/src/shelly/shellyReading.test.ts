import { describe, expect, it } from 'vitest';
import type { DeviceRecord } from '../core/VehicleManager';
import statuses from './fixtures/statuses.json';
import { classifyShellyReading, shellyCardBadge, type ShellyReading } from './shellyReading';
import { memoryProfile } from './testing/memoryProfile';

const defaults = memoryProfile();
// Records name their role in the stored text, as the device list writes it.
const device = (role: string, fields: Partial<DeviceRecord> = {}): DeviceRecord => ({
  id: 'tqm_sh_abcdefghi',
  type: 'shelly_sensor',
  role,
  ...fields,
});
const shore = device('High Power Sensor');
const battery = device('Low Power Sensor');
const flood = device('Flood Sensor');
const climate = device('Environmental Sensor');
const relay = device('Switch');

const EMPTY: ShellyReading = {
  primary: '—',
  unit: '',
  secondary: '',
  badge: null,
  value: null,
  level: 'none',
};

const RED = '#b3271b';
const AMBER = '#8a5300';
const CARD_AMBER = '#f59e0b';
const GREEN = '#0b7a4c';

const shoreAt = (volts: number) => ({ ...statuses['pm1:0'], 'pm1:0': { voltage: volts } });
const batteryAt = (volts: number) => ({ 'voltmeter:0': { id: 0, voltage: volts } });

describe('shore power', () => {
  it.each<[number, string, string, string, string, string]>([
    [104, 'CRIT LOW', RED, 'crit', 'CRITICAL LOW', RED],
    [113.9, 'LOW', AMBER, 'warn', 'LOW', CARD_AMBER],
    [114, 'LOW', AMBER, 'warn', 'LOW', CARD_AMBER],
    [114.1, 'NORMAL', GREEN, 'ok', 'NORMAL', GREEN],
    [120, 'NORMAL', GREEN, 'ok', 'NORMAL', GREEN],
    [126, 'HIGH', AMBER, 'warn', 'HIGH', CARD_AMBER],
    [132, 'CRIT HIGH', RED, 'crit', 'CRITICAL HIGH', RED],
  ])('%d V: dashboard %s %s %s, card %s %s', (volts, word, colour, level, cardWord, cardColour) => {
    const reading = classifyShellyReading(shore, shoreAt(volts), defaults);
    expect([reading.badge, reading.level, reading.value]).toEqual([
      { t: word, c: colour },
      level,
      volts,
    ]);
    expect(shellyCardBadge(shore, shoreAt(volts), defaults)).toEqual({
      t: cardWord,
      c: cardColour,
    });
  });

  it('shows one decimal in volts', () => {
    expect(classifyShellyReading(shore, shoreAt(114), defaults)).toMatchObject({
      primary: '114.0',
      unit: 'V',
      secondary: 'Shore power',
    });
  });

  it.each([
    ['from switch:0 without pm1:0', statuses['switch:0'], '119.2'],
    ['from em:0', statuses['em:0'], '118.6'],
    ['from meters', statuses.meters, '117.3'],
  ])('reads %s', (_name, status, primary) => {
    expect(classifyShellyReading(shore, status, defaults)).toMatchObject({ primary, level: 'ok' });
  });

  it('moves CRIT HIGH with lt_shore_crit_high_v', () => {
    const profile = memoryProfile({ lt_shore_crit_high_v: '140' });
    expect(classifyShellyReading(shore, shoreAt(132), profile).badge?.t).toBe('HIGH');
    expect(classifyShellyReading(shore, shoreAt(140), profile).badge?.t).toBe('CRIT HIGH');
    expect(shellyCardBadge(shore, shoreAt(139.9), profile)?.t).toBe('HIGH');
  });
});

describe('battery', () => {
  it.each<[number, string, string, string, string]>([
    [11.8, 'CRITICAL', RED, 'crit', 'CRITICAL'],
    [12.2, 'LOW', AMBER, 'warn', 'LOW'],
    [12.6, 'NORMAL', GREEN, 'ok', 'NORMAL'],
    [13.6, 'CHARGING', GREEN, 'ok', 'CHARGING'],
    [15.0, 'OVER', RED, 'crit', 'OVER-VOLTAGE'],
  ])('%d V: dashboard %s %s %s, card %s', (volts, word, colour, level, cardWord) => {
    const reading = classifyShellyReading(battery, batteryAt(volts), defaults);
    expect([reading.badge, reading.level]).toEqual([{ t: word, c: colour }, level]);
    expect(shellyCardBadge(battery, batteryAt(volts), defaults)?.t).toBe(cardWord);
  });

  it('shows two decimals in volts', () => {
    expect(classifyShellyReading(battery, batteryAt(12.2), defaults)).toMatchObject({
      primary: '12.20',
      unit: 'V',
      secondary: 'House battery',
      value: 12.2,
    });
  });

  it.each<[string | undefined, number, string]>([
    [undefined, 12.2, 'LOW'],
    [undefined, 12.21, 'NORMAL'],
    ['0', 12.2, 'LOW'],
    ['0', 12.21, 'NORMAL'],
    ['abc', 12.21, 'NORMAL'],
    ['', 12.2, 'LOW'],
    ['12.5', 12.4, 'LOW'],
    ['12.5', 12.5, 'LOW'],
    ['12.5', 12.51, 'NORMAL'],
  ])('lt_batt_low_v %j: %d V is %s', (stored, volts, word) => {
    const profile = memoryProfile(stored === undefined ? {} : { lt_batt_low_v: stored });
    expect(classifyShellyReading(battery, batteryAt(volts), profile).badge?.t).toBe(word);
    expect(shellyCardBadge(battery, batteryAt(volts), profile)?.t).toBe(word);
  });

  it.each([
    ['the Uni input at the default full scale', statuses['input:N'], {}, '12.00'],
    [
      'the Uni input at 24 V full scale',
      statuses['input:N'],
      { lt_uni_volt_fullscale: '24' },
      '9.60',
    ],
    [
      'input:1 past a null input:0',
      { 'input:0': { percent: null }, 'input:1': { percent: 50 } },
      {},
      '15.00',
    ],
    ['a sensor-state document', statuses['sensorState:voltmeter:100'], {}, '12.41'],
  ])('reads %s', (_name, status, profile, primary) => {
    expect(classifyShellyReading(battery, status, memoryProfile(profile)).primary).toBe(primary);
  });
});

describe('a status without any voltage member reads 0 V', () => {
  it.each([
    [shore, 'CRIT LOW', 'CRITICAL LOW', '0.0'],
    [battery, 'CRITICAL', 'CRITICAL', '0.00'],
  ])('%# grades critical', (record, word, cardWord, primary) => {
    const status = statuses['temperature:0'];
    expect(classifyShellyReading(record, status, defaults)).toMatchObject({
      primary,
      badge: { t: word, c: RED },
      value: 0,
      level: 'crit',
    });
    expect(shellyCardBadge(record, status, defaults)?.t).toBe(cardWord);
  });
});

describe('flood', () => {
  it.each<[string, unknown, Partial<ShellyReading>]>([
    [
      'flood:0 wet with its battery',
      statuses['flood:0'],
      {
        primary: 'Wet',
        secondary: 'Sensor battery 80%',
        badge: { t: 'FLOOD', c: RED },
        value: 1,
        level: 'crit',
      },
    ],
    [
      'flood dry without a battery',
      statuses.flood,
      {
        primary: 'Dry',
        secondary: 'Bilge / hull',
        badge: { t: 'DRY', c: '#2c6e8f' },
        value: 0,
        level: 'ok',
      },
    ],
    ['device_power', statuses.device_power, { primary: 'Dry', secondary: 'Sensor battery 47%' }],
    [
      'a sensor-state document',
      statuses['sensorState:devicepower:0'],
      { primary: 'Wet', secondary: 'Sensor battery 80%' },
    ],
    [
      'no alarm member',
      { 'devicepower:0': { battery: { percent: 12 } } },
      { primary: 'Dry', level: 'ok' },
    ],
  ])('%s', (_name, status, expected) => {
    expect(classifyShellyReading(flood, status, defaults)).toMatchObject(expected);
    expect(shellyCardBadge(flood, status, defaults)).toBeNull();
  });
});

describe('environmental', () => {
  const at = (tC: number | null, rh?: number) => ({
    'temperature:0': { id: 0, tC },
    ...(rh === undefined ? {} : { 'humidity:0': { id: 0, rh } }),
  });
  const metric = memoryProfile({ lt_unit: 'metric' });

  it.each<
    [
      string,
      DeviceRecord,
      unknown,
      ReturnType<typeof memoryProfile>,
      Partial<ShellyReading>,
      string | null,
    ]
  >([
    [
      '1 °C is a freeze risk',
      climate,
      at(1),
      metric,
      { primary: '1.0', unit: '°C', badge: { t: 'FREEZE RISK', c: RED }, level: 'crit' },
      'FREEZE RISK',
    ],
    [
      '1.1 °C is not',
      climate,
      at(1.1),
      metric,
      { primary: '1.1', badge: null, level: 'ok', value: 1.1 },
      'NORMAL',
    ],
    [
      'imperial shows °F',
      climate,
      at(1),
      memoryProfile({ lt_unit: 'imperial' }),
      { primary: '33.8', unit: '°F', value: 33.8 },
      'FREEZE RISK',
    ],
    [
      "the record's unit over the profile's",
      device('Environmental Sensor', { tempUnit: 'c' }),
      at(1),
      defaults,
      { primary: '1.0', unit: '°C' },
      'FREEZE RISK',
    ],
    [
      'humidity without decimals',
      climate,
      at(20, 55.4),
      metric,
      { secondary: 'Humidity 55%' },
      'NORMAL',
    ],
    ['no humidity', climate, at(20), metric, { secondary: 'Climate' }, 'NORMAL'],
    [
      'just below zero shows no minus sign',
      climate,
      at(-0.04),
      metric,
      { primary: '0.0', level: 'crit' },
      'FREEZE RISK',
    ],
    [
      'tmp and hum',
      climate,
      statuses.tmp,
      metric,
      { primary: '18.5', secondary: 'Humidity 62%', level: 'ok' },
      'NORMAL',
    ],
    [
      'no temperature',
      climate,
      at(null, 40),
      metric,
      {
        primary: '—',
        unit: '',
        secondary: 'Humidity 40%',
        badge: null,
        value: null,
        level: 'none',
      },
      null,
    ],
  ])('%s', (_name, record, status, profile, expected, cardWord) => {
    expect(classifyShellyReading(record, status, profile)).toMatchObject(expected);
    expect(shellyCardBadge(record, status, profile)?.t ?? null).toBe(cardWord);
  });

  it('converts with the exact factor', () => {
    const reading = classifyShellyReading(climate, at(37), defaults);
    expect(reading.value).toBeCloseTo(98.6, 10);
    expect(reading.primary).toBe('98.6');
  });
});

describe('switch', () => {
  const sw = (output: unknown, apower?: unknown, channel = 0) => ({
    [`switch:${channel}`]: { id: channel, output, ...(apower === undefined ? {} : { apower }) },
  });

  it.each<[string, DeviceRecord, unknown, ShellyReading]>([
    [
      'on below 10 W',
      relay,
      sw(true, 9.5),
      {
        primary: 'On',
        unit: '',
        secondary: '9.5 W',
        badge: { t: 'ON', c: GREEN },
        value: 1,
        level: 'ok',
      },
    ],
    [
      'on from 10 W',
      relay,
      sw(true, 12.3),
      {
        primary: 'On',
        unit: '',
        secondary: '12 W',
        badge: { t: 'ON', c: GREEN },
        value: 1,
        level: 'ok',
      },
    ],
    [
      'off without power',
      relay,
      sw(false),
      {
        primary: 'Off',
        unit: '',
        secondary: 'Switch',
        badge: { t: 'OFF', c: '#59716c' },
        value: 0,
        level: 'ok',
      },
    ],
    ['without an output member', relay, { 'switch:0': { apower: 3 } }, EMPTY],
  ])('%s', (_name, record, status, expected) => {
    expect(classifyShellyReading(record, status, defaults)).toEqual(expected);
  });

  it.each<[unknown, string]>([
    [1, 'Off'],
    [8, 'On'],
    ['1', 'On'],
  ])('switchChannel %j reads from its channel', (switchChannel, primary) => {
    const status = { ...sw(true, 5, 0), ...sw(false, 0, 1) };
    const record = device('Switch', { switchChannel });
    expect(classifyShellyReading(record, status, defaults).primary).toBe(primary);
  });
});

describe('no reading', () => {
  it.each<[string, DeviceRecord, unknown]>([
    ['an unknown role', device('Thermostat'), statuses['pm1:0']],
    ['a record without a role', { id: 'tqm_sh_abcdefghi' }, statuses['pm1:0']],
    ['no status', shore, undefined],
    ['a null status', battery, null],
    ['a status that is no object', flood, 'offline'],
  ])('%s gives the empty result and no card badge', (_name, record, status) => {
    expect(classifyShellyReading(record, status, defaults)).toEqual(EMPTY);
    expect(shellyCardBadge(record, status, defaults)).toBeNull();
  });
});

describe('the dashboard and the cards grade alike', () => {
  // Whatever the thresholds, a card is red exactly when the dashboard is critical, and amber
  // exactly when it warns.
  const profile = memoryProfile({ lt_shore_low_v: '110', lt_batt_charge_v: '14.1' });
  const cardColour: Record<string, string> = { crit: RED, warn: CARD_AMBER, ok: GREEN };

  it.each([
    ['shore', shore, shoreAt, 900, 1450, 0.1],
    ['battery', battery, batteryAt, 1050, 1600, 0.01],
  ] as const)('%s', (_name, record, statusAt, from, to, unit) => {
    for (let i = from; i <= to; i++) {
      const status = statusAt(i * unit);
      const { level } = classifyShellyReading(record, status, profile);
      expect([i * unit, shellyCardBadge(record, status, profile)?.c]).toEqual([
        i * unit,
        cardColour[level],
      ]);
    }
  });
});
