import { afterEach, describe, expect, it, vi } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { isSyncingCloud, onWindowEvent } from '../core/windowEvents';
import {
  DEFAULT_PLANNER_SETTINGS,
  depthVerdict,
  normalizePlannerSettings,
  PLANNER_UNIT_CHOICES,
  plannerUnitChoice,
  requiredDepthM,
  ROUTING_MODELS,
  worstVerdict,
  type DepthVerdict,
  type PlannerSettings,
} from './plannerSettings';
import {
  getDepthUnit,
  getPlannerUnits,
  readPlannerSettings,
  savePlannerSettings,
} from './plannerSettingsStore';

setupProfile();
afterEach(() => vi.restoreAllMocks());

/** Counts settings_updated, recording whether each was flagged as cloud data. */
function countUpdates(): { flags: boolean[]; stop: () => void } {
  const flags: boolean[] = [];
  const stop = onWindowEvent('settings_updated', () => flags.push(isSyncingCloud()));
  return { flags, stop };
}

function failingStorage(): void {
  vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
    throw new Error('storage unavailable');
  });
}

describe('planner settings', () => {
  // [case, stored fields, what they read as]
  it.each<[string, Record<string, unknown>, Partial<PlannerSettings>]>([
    ['draft 30', { draftM: 30 }, { draftM: 30 }],
    ['draft 30.01', { draftM: 30.01 }, { draftM: null }],
    ['draft "1.8"', { draftM: '1.8' }, { draftM: 1.8 }],
    ['draft "1,8"', { draftM: '1,8' }, { draftM: null }],
    ['draft 0', { draftM: 0 }, { draftM: null }],
    ['clearance 0', { keelClearanceM: 0 }, { keelClearanceM: null }],
    ['clearance 10', { keelClearanceM: 10 }, { keelClearanceM: 10 }],
    ['clearance " 0.5 "', { keelClearanceM: ' 0.5 ' }, { keelClearanceM: 0.5 }],
    ['clearance 10.5', { keelClearanceM: 10.5 }, { keelClearanceM: null }],
    ['unit "furlong"', { distanceUnit: 'furlong' }, { distanceUnit: 'nautical' }],
    ['unit "metric"', { distanceUnit: 'metric' }, { distanceUnit: 'metric' }],
    ['model "fast"', { routingModel: 'fast' }, { routingModel: 'auto' }],
    ['model "raster"', { routingModel: 'raster' }, { routingModel: 'raster' }],
    ['unsurveyed "false"', { allowUnsurveyed: 'false' }, { allowUnsurveyed: true }],
    ['unsurveyed false', { allowUnsurveyed: false }, { allowUnsurveyed: false }],
  ])('%s', (_case, fields, expected) => {
    const got = normalizePlannerSettings(fields);
    expect(got).toEqual({ ...DEFAULT_PLANNER_SETTINGS, ...expected });
    setItem('lt_planner_settings', JSON.stringify(fields));
    expect(readPlannerSettings()).toEqual(got);
  });

  it.each([
    ['nothing stored', null],
    ['an empty text', ''],
    ['unparseable JSON', '{"draftM": 2'],
    ['a list', '[{"draftM": 2}]'],
    ['a number', '42'],
  ])('%s reads as the defaults', (_case, text) => {
    if (text !== null) setItem('lt_planner_settings', text);
    expect(readPlannerSettings()).toEqual(DEFAULT_PLANNER_SETTINGS);
    expect(getPlannerUnits()).toBe('nautical');
  });

  it('a throwing storage reads as the defaults, units nautical, depths in feet', () => {
    setItem('lt_planner_settings', JSON.stringify({ draftM: 2, distanceUnit: 'metric' }));
    failingStorage();
    expect(readPlannerSettings()).toEqual(DEFAULT_PLANNER_SETTINGS);
    expect(getPlannerUnits()).toBe('nautical');
    expect(getDepthUnit()).toBe('ft');
  });

  it('savePlannerSettings stores the validated record and dispatches once, unflagged', () => {
    const updates = countUpdates();
    const saved = savePlannerSettings({
      draftM: 1.8,
      keelClearanceM: 40,
      distanceUnit: 'statute',
      routingModel: 'graph',
      allowUnsurveyed: false,
    });
    updates.stop();
    const expected = {
      draftM: 1.8,
      keelClearanceM: null,
      distanceUnit: 'statute',
      routingModel: 'graph',
      allowUnsurveyed: false,
    };
    expect(saved).toEqual(expected);
    expect(JSON.parse(getItem('lt_planner_settings') ?? '')).toEqual(expected);
    expect(readPlannerSettings()).toEqual(expected);
    expect(getPlannerUnits()).toBe('statute');
    expect(updates.flags).toEqual([false]);
  });

  it.each<[string, string | null, string | null, 'ft' | 'm']>([
    ['nothing stored, lt_unit metric', null, 'metric', 'm'],
    ['nothing stored, lt_unit unset', null, null, 'ft'],
    ['nothing stored, lt_unit imperial', null, 'imperial', 'ft'],
    ['planner metric, lt_unit imperial', 'metric', 'imperial', 'm'],
    ['planner nautical, lt_unit metric', 'nautical', 'metric', 'ft'],
    ['an unknown planner unit, lt_unit metric', 'furlong', 'metric', 'm'],
  ])('the depth unit with %s is %s', (_case, plannerUnit, systemUnit, expected) => {
    if (plannerUnit !== null) {
      setItem('lt_planner_settings', JSON.stringify({ distanceUnit: plannerUnit }));
    }
    if (systemUnit !== null) setItem('lt_unit', systemUnit);
    expect(getDepthUnit()).toBe(expected);
  });

  it('choosing statute in the planner turns metric depths into feet', () => {
    setItem('lt_unit', 'metric');
    expect(getDepthUnit()).toBe('m');
    savePlannerSettings({ ...DEFAULT_PLANNER_SETTINGS, distanceUnit: 'statute' });
    expect(getDepthUnit()).toBe('ft');
  });

  it('lists the unit choices and routing models in order, an unknown unit falling back', () => {
    expect(PLANNER_UNIT_CHOICES).toEqual([
      { value: 'nautical', label: 'Nautical', distanceLabel: 'nm', speedLabel: 'kn' },
      { value: 'statute', label: 'Statute', distanceLabel: 'mi', speedLabel: 'mph' },
      { value: 'metric', label: 'Metric', distanceLabel: 'km', speedLabel: 'km/h' },
    ]);
    expect(plannerUnitChoice('furlong').value).toBe('nautical');
    expect(ROUTING_MODELS.map((m) => [m.value, m.label, m.hint])).toEqual([
      ['auto', 'Automatic', 'Let the planner pick. Recommended.'],
      [
        'graph',
        'Routing graph',
        'Fast, follows charted channels. Falls back where it has no coverage.',
      ],
      [
        'raster',
        'Chart raster',
        'The original router. Slower, and queries the chart service every route.',
      ],
    ]);
  });
});

describe('depth', () => {
  it.each<[number | null, number | null, number | null]>([
    [1.5, 0.5, 2],
    [1.5, -1, 1.5],
    [1.5, NaN, 1.5],
    [1.5, null, 1.5],
    [null, 1, null],
    [0, 1, null],
    [-1, 1, null],
    [Infinity, 1, null],
  ])('requiredDepthM(%s, %s) is %s', (draft, clearance, expected) => {
    expect(requiredDepthM(draft, clearance)).toBe(expected);
  });

  // Draft 1.5 and clearance 0.5: a required depth of exactly 2.
  it.each<[number | null, string]>([
    [2.0, 'shallow'],
    [2.01, 'clear'],
    [1, 'shallow'],
    [NaN, 'unknown'],
    [null, 'unknown'],
  ])('a charted %s m against 2.0 m is %s', (depth, verdict) => {
    expect(depthVerdict(depth, 1.5, 0.5)).toBe(verdict);
  });

  it('with no draft every depth is unknown', () => {
    expect(depthVerdict(50, null, 0.5)).toBe('unknown');
  });

  it.each<[DepthVerdict[], DepthVerdict]>([
    [[], 'unknown'],
    [['clear'], 'clear'],
    [['clear', 'unknown', 'shallow'], 'shallow'],
    [['shallow', 'clear', 'unknown'], 'shallow'],
    [['clear', 'unknown', 'clear'], 'unknown'],
    [['hazard', 'shallow', 'unknown'], 'hazard'],
    [['shallow', 'unknown', 'hazard', 'clear'], 'hazard'],
  ])('the worst of %j is %s', (verdicts, expected) => {
    expect(worstVerdict(verdicts)).toBe(expected);
  });
});
