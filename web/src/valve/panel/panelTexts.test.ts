// The panel's pure pieces as tables: the run information and its volume texts, the status
// lines and labels, the chart scale and the per-valve keys.
import { beforeEach, describe, expect, it } from 'vitest';
import type { ProfileStore } from '../../alarms/storage';
import type { ServerValveState } from '../valveState';
import { chartScaleMax, flowChart } from './chartScale';
import {
  capText,
  consumedView,
  hoursMinutesText,
  limitSuffix,
  progressPercent,
  remainingVolumeText,
  runInfo,
  timeLeftSecs,
  VOLUME_NOT_MEASURABLE_TEXT,
} from './runInfo';
import {
  batteryView,
  connectionText,
  lastUpdateText,
  linkText,
  normalRunButtonText,
  serverObservedText,
  stopButtonText,
  valveStatusText,
  washDownButtonText,
} from './statusTexts';
import { readValveInputs, valveInputWrites } from './valveKeys';

const server = (patch: Partial<ServerValveState>): ServerValveState => ({
  event: '',
  at: 1,
  ...patch,
});

describe('runInfo and its cap text', () => {
  it.each([
    {
      name: 'server fields, cap 0, adopted',
      info: runInfo(
        server({ runCapLitres: 0, runProvenance: 'adopted', runDurationSecs: 600 }),
        0,
        0,
      ),
      want: { source: 'hub', capKnown: true, startedExternally: true, durationSecs: 600 },
      cap: 'No limit',
    },
    {
      name: 'server fields without a cap',
      info: runInfo(server({ runDurationSecs: 900, remainSecs: 120, runMode: 'normal' }), 60, 5),
      want: { source: 'hub', capKnown: false, capLitres: 0, remainSecs: 120, runMode: 'normal' },
      cap: 'Unknown',
    },
    {
      name: 'a server state without run fields falls back to the targets',
      info: runInfo(server({ isWatering: true }), 900, 37.85),
      want: { source: 'app', capKnown: true, startedExternally: false, remainSecs: 0 },
      cap: '10.00 Gallons',
    },
    {
      name: 'no targets',
      info: runInfo(null, 0, 0),
      want: { source: 'unknown', capKnown: false, startedExternally: true },
      cap: 'Unknown',
    },
    {
      name: 'a wash-down target of 99,999 L has no limit',
      info: runInfo(null, 1800, 99_999),
      want: { source: 'app', capKnown: true, capLitres: 0 },
      cap: 'No limit',
    },
  ])('$name', ({ info, want, cap }) => {
    expect(info).toMatchObject(want);
    expect(capText(info, 'imperial')).toBe(cap);
  });
});

describe('volume texts', () => {
  const targets = runInfo(null, 900, 100);
  it.each([
    ['imperial measured', true, 37.85, 'measured', 'imperial', '10.00', 'Gallons'],
    ['metric measured', true, 12.345, 'measured', 'metric', '12.35', 'Liters'],
    ['estimated', true, 37.85, 'estimated', 'imperial', '~10.00', 'Gallons (estimated)'],
    ['off-boat while watering', true, 0, 'none', 'imperial', '—', 'not measurable off-boat'],
    ['closed', false, 0, 'none', 'metric', '0.00', 'Liters'],
  ] as const)('consumed: %s', (_name, watering, litres, source, unit, value, unitText) => {
    expect(consumedView(watering, litres, source, unit)).toEqual({ value, unit: unitText });
  });

  it.each([
    {
      name: 'no cap, no target',
      info: runInfo(null, 0, 0),
      target: 0,
      source: 'measured',
      want: 'Unknown',
    },
    {
      name: 'a cap of 0',
      info: runInfo(server({ runCapLitres: 0 }), 0, 0),
      target: 0,
      source: 'none',
      want: 'No limit',
    },
    {
      name: 'off-boat',
      info: targets,
      target: 100,
      source: 'none',
      want: VOLUME_NOT_MEASURABLE_TEXT,
    },
    { name: 'measured', info: targets, target: 100, source: 'measured', want: '60.00 Liters' },
    { name: 'estimated', info: targets, target: 100, source: 'estimated', want: '~60.00 Liters' },
    { name: 'over the limit', info: targets, target: 30, source: 'measured', want: '0.00 Liters' },
    {
      name: 'the hub cap without a panel target',
      info: runInfo(server({ runCapLitres: 50 }), 0, 0),
      target: 0,
      source: 'measured',
      want: '10.00 Liters',
    },
  ] as const)('remaining: $name', ({ info, target, source, want }) => {
    expect(remainingVolumeText(info, target, 40, source, 'metric')).toBe(want);
  });

  it('names the limit only for a real target', () => {
    expect(limitSuffix(37.85, 'imperial')).toBe(' / 10.00 Gallons Limit');
    expect(limitSuffix(0, 'metric')).toBe('');
    expect(limitSuffix(99_999, 'metric')).toBe('');
  });
});

describe('time and progress', () => {
  const hub = runInfo(server({ runDurationSecs: 3600, remainSecs: 1800 }), 0, 0);
  it.each([
    { remain: 4500, offset: 0, info: hub, left: 4500, text: '1h 15m' },
    { remain: 600, offset: -700, info: hub, left: 0, text: 'Unknown / Infinite' },
    { remain: 0, offset: 0, info: hub, left: 1800, text: '0h 30m' },
    { remain: 0, offset: 0, info: runInfo(null, 0, 0), left: 0, text: 'Unknown / Infinite' },
  ])('left $left s → "$text"', ({ remain, offset, info, left, text }) => {
    expect(timeLeftSecs(remain, offset, info)).toBe(left);
    expect(hoursMinutesText(left)).toBe(text);
  });

  it.each([
    { target: 900, remain: 450, info: runInfo(null, 900, 0), want: 50 },
    { target: 0, remain: 0, info: hub, want: 50 },
    { target: 0, remain: 100, info: runInfo(null, 0, 0), want: null },
    { target: 60, remain: 600, info: runInfo(null, 60, 0), want: 0 },
  ])('progress of $target/$remain is $want', ({ target, remain, info, want }) => {
    expect(progressPercent(target, remain, info)).toBe(want);
  });
});

describe('status texts', () => {
  it.each([
    [0, '—', false],
    [12, '12%', true],
    [15, '15%', false],
    [95, '95%', false],
  ])('battery %d → %s (low %s)', (battery, text, low) => {
    expect(batteryView(battery)).toEqual({ text, low });
  });

  it.each([
    [true, 72, 'LINK OK (72%)'],
    [true, 0, 'LINK OK'],
    [false, 72, 'GATEWAY OFFLINE'],
  ])('link %s/%d → %s', (linked, signal, text) => {
    expect(linkText(linked, signal)).toBe(text);
  });

  it.each([
    [{ connected: true, local: true, cloud: true }, 'CLOUD & LOCAL CONNECTED'],
    [{ connected: true, local: false, cloud: true }, 'CLOUD CONNECTED'],
    [{ connected: true, local: true, cloud: false }, 'LOCAL CONNECTED'],
    [{ connected: true, local: false, cloud: false }, 'CONNECTED'],
    [{ connected: false, local: true, cloud: true }, 'DISCONNECTED'],
  ])('%o → %s', (flags, text) => {
    expect(connectionText(flags)).toBe(text);
  });

  it('shows the valve, its last report and the server-observed line', () => {
    const at = new Date(2025, 5, 1, 10, 20, 30).getTime();
    expect(valveStatusText(true, true, at)).toBe('OPEN (WATERING)');
    expect(valveStatusText(true, false, null)).toBe('CLOSED (SECURE)');
    expect(valveStatusText(false, false, null)).toBe('⚠ UNKNOWN — GATEWAY OFFLINE');
    expect(valveStatusText(false, true, at)).toMatch(
      /^⚠ UNKNOWN — GATEWAY OFFLINE \(last report 10:20:30\b[^)]*\)$/,
    );
    expect(lastUpdateText(null)).toBe(' • Last update: Never');
    expect(serverObservedText(null)).toBeNull();
    expect(serverObservedText(server({ at: 0 }))).toBeNull();
    expect(serverObservedText(server({ at, isWatering: true, flow: 6.04, battery: 80 }))).toMatch(
      /^☁️ Server-observed: OPEN · 6\.0 L\/min · 🔋 80% · 10:20:30\b/,
    );
    expect(serverObservedText(server({ at, isWatering: false, flow: 6 }))).toMatch(
      /^☁️ Server-observed: CLOSED · 10:20:30\b/,
    );
  });

  it.each([
    ['start', false, false, '⏳ STARTING...', '🛑 Stop Water (Close Valve)'],
    ['stop', true, false, '⏳ STOPPING...', '🛑 STOPPING...'],
    [false, true, false, '🛑 STOP CURRENT CYCLE FIRST', '🛑 Stop Water (Close Valve)'],
    [false, false, false, '▶ START NORMAL RUN', '🛑 Stop Water (Close Valve)'],
  ] as const)('loading %s, watering %s', (loading, watering, _wash, start, stop) => {
    expect(normalRunButtonText(loading, watering)).toBe(start);
    expect(stopButtonText(loading)).toBe(stop);
  });

  it.each([
    [false, false, '🌊 START WASH DOWN'],
    [false, true, '🌊 START WASH DOWN'],
    [true, false, '🌊 OVERRIDE WITH WASH DOWN'],
    [true, true, '🌊 RESTART WASH DOWN'],
  ])('wash-down: watering %s, in progress %s → %s', (watering, inProgress, text) => {
    expect(washDownButtonText(watering, inProgress)).toBe(text);
  });
});

describe('chart scale', () => {
  it.each([
    [[], null],
    [[3], null],
    [[1, 5, 4.5], 10],
    [[2, 20, 7], 24],
    [[0, 0], 10],
  ])('samples %j → scale %s', (samples, want) => {
    const chart = flowChart(samples, 400, 120);
    expect(chart?.yMax ?? null).toBe(want);
  });

  it('draws from the left margin to 20 px short of the right edge, with three grid lines', () => {
    const chart = flowChart([0, 12, 6], 400, 120);
    expect(chart).not.toBeNull();
    expect(chart?.line).toBe('M40,110 L210,26.7 L380,68.3');
    expect(chart?.last).toEqual({ x: 380, y: 68.3 });
    expect(chart?.grid.map((g) => g.label)).toEqual(['14.4', '7.2', '0.0']);
    expect(chartScaleMax([Number.NaN, 3])).toBe(10);
  });
});

describe('per-valve keys', () => {
  let store: Map<string, string>;
  const storage: ProfileStore = {
    getItem: (k) => store.get(k) ?? null,
    setItem: (k, v) => void store.set(k, v),
    removeItem: (k) => void store.delete(k),
  };
  beforeEach(() => {
    store = new Map();
  });

  it('reads the defaults, bounds stored values and caps the wash-down at 720', () => {
    expect(readValveInputs('D1', storage)).toEqual({
      inputVol: 50,
      inputDur: 15,
      delMins: 0,
      delSecs: 15,
      washDur: 30,
      wdResume: false,
      targetDur: 0,
      targetVol: 0,
    });
    for (const [k, v] of [
      ['lt_input_vol_D1', '0'],
      ['lt_input_dur_D1', 'abc'],
      ['lt_del_secs_D1', '75'],
      ['lt_wash_dur_D1', '1440'],
      ['lt_wd_resume_D1', 'true'],
      ['lt_target_vol_D1', '37.85'],
    ])
      store.set(k as string, v as string);
    expect(readValveInputs('D1', storage)).toMatchObject({
      inputVol: 1,
      inputDur: 15,
      delSecs: 59,
      washDur: 720,
      wdResume: true,
      targetVol: 37.85,
    });
  });

  it('writes only the fields whose value changed', () => {
    const inputs = readValveInputs('D1', storage);
    expect(valveInputWrites('D1', inputs, storage)).toEqual([]);
    expect(valveInputWrites('D1', { ...inputs, inputVol: 10, wdResume: true }, storage)).toEqual([
      ['lt_input_vol_D1', '10'],
      ['lt_wd_resume_D1', 'true'],
    ]);
  });
});
