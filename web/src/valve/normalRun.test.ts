// The Normal Run profile (reading, patches, fallback keys, migration, the run it starts) and
// the per-answer rules as plain functions, over an in-memory key store.
import { describe, expect, it } from 'vitest';
import type { DeviceRecord } from '../core/VehicleManager';
import {
  autoRestartDecision,
  autoRestartPatch,
  isWashDownInProgress,
  migrateNormalRun,
  normalRunPatch,
  normalRunToRun,
  readAutoRestart,
  readNormalRun,
  saveAutoRestartFallback,
  saveNormalRunFallback,
  volumeLimitReached,
  washDownPhase,
  type AutoRestartInput,
  type ProfileStore,
} from './normalRun';

function store(entries: Record<string, string> = {}): ProfileStore & { map: Map<string, string> } {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem: (k) => map.get(k) ?? null,
    setItem: (k, v) => void map.set(k, v),
  };
}

const valve = (fields: Record<string, unknown> = {}): DeviceRecord => ({
  id: 'tqm_lt_abc',
  type: 'linktap_valve',
  linktapDeviceId: 'D1',
  ...fields,
});

describe('reading the profile', () => {
  it.each([
    ['nothing set', {}, {}, 'imperial', { daily: false, hours: 24, minutes: 0, volume: 100 }],
    ['imperial, 379 L', { normalRunVolumeL: 379 }, {}, 'imperial', { volume: 100 }],
    ['metric, 150 L', { normalRunVolumeL: 150 }, {}, 'metric', { volume: 150 }],
    ['hours key "abc"', {}, { lt_norm_hrs_D1: 'abc' }, 'imperial', { hours: 24 }],
    ['hours key ""', {}, { lt_norm_hrs_D1: '' }, 'imperial', { hours: 24 }],
    ['hours key "5"', {}, { lt_norm_hrs_D1: '5' }, 'imperial', { hours: 5 }],
    [
      'device field and key both set',
      { normalRunHours: 3, normalRunDaily: false, normalRunVolumeL: 100 },
      { lt_norm_hrs_D1: '7', lt_norm_daily_D1: 'true', lt_norm_vol_D1: '40' },
      'metric',
      { hours: 3, daily: false, volume: 100 },
    ],
    [
      'keys only',
      {},
      { lt_norm_daily_D1: 'true', lt_norm_mins_D1: '30' },
      'imperial',
      {
        daily: true,
        minutes: 30,
      },
    ],
    // A limit of 0 would be an unlimited run.
    ['a zero limit', { normalRunVolumeL: 0 }, { lt_norm_vol_D1: '0' }, 'metric', { volume: 100 }],
  ] as const)('%s', (_name, fields, keys, unit, expected) => {
    expect(readNormalRun(valve(fields), unit, store(keys))).toMatchObject(expected);
  });

  it('keys by the record id when the valve has no LinkTap id', () => {
    const s = store({ lt_norm_hrs_tqm_lt_abc: '6', lt_auto_restart_tqm_lt_abc: 'true' });
    const device = valve({ linktapDeviceId: '' });
    expect(readNormalRun(device, 'imperial', s).hours).toBe(6);
    expect(readAutoRestart(device, s)).toBe(true);
  });

  it('reads auto-restart from the field first, else the key; off by default', () => {
    expect(readAutoRestart(valve(), store())).toBe(false);
    expect(readAutoRestart(valve(), store({ lt_auto_restart_D1: 'true' }))).toBe(true);
    expect(
      readAutoRestart(
        valve({ normalRunAutoRestart: false }),
        store({ lt_auto_restart_D1: 'true' }),
      ),
    ).toBe(false);
  });
});

describe('saving the profile', () => {
  const profile = { daily: false, hours: 24, minutes: 0, volume: 100 };

  it('saving 100 gal patches 379 L, and nothing when 379 is stored', () => {
    const set = { normalRunHours: 24, normalRunMinutes: 0, normalRunDaily: false };
    expect(normalRunPatch(valve(set), profile, 'imperial')).toEqual({ normalRunVolumeL: 379 });
    expect(
      normalRunPatch(valve({ ...set, normalRunVolumeL: 379 }), profile, 'imperial'),
    ).toBeNull();
    expect(normalRunPatch(valve(set), { ...profile, volume: 0 }, 'metric')).toBeNull();
  });

  it('writes the four fallback keys and the auto-restart key', () => {
    const s = store();
    saveNormalRunFallback(valve(), { daily: true, hours: 2, minutes: 15, volume: 50 }, s);
    saveAutoRestartFallback(valve(), true, s);
    expect(Object.fromEntries(s.map)).toEqual({
      lt_norm_daily_D1: 'true',
      lt_norm_hrs_D1: '2',
      lt_norm_mins_D1: '15',
      lt_norm_vol_D1: '50',
      lt_auto_restart_D1: 'true',
    });
    expect(autoRestartPatch(valve(), true)).toEqual({ normalRunAutoRestart: true });
    expect(autoRestartPatch(valve({ normalRunAutoRestart: true }), true)).toBeNull();
  });

  it.each([
    [
      'all four fields present',
      { normalRunDaily: false, normalRunHours: 1, normalRunMinutes: 0, normalRunVolumeL: 50 },
      { lt_norm_hrs_D1: '9' },
      null,
    ],
    [
      'keys only',
      {},
      {
        lt_norm_daily_D1: 'false',
        lt_norm_hrs_D1: '2',
        lt_norm_mins_D1: '30',
        lt_norm_vol_D1: '50',
      },
      { normalRunVolumeL: 189, normalRunHours: 2, normalRunMinutes: 30, normalRunDaily: false },
    ],
    ['neither', {}, {}, null],
  ])('migrates: %s', (_name, fields, keys, patch) => {
    expect(migrateNormalRun(valve(fields), 'imperial', store(keys))).toEqual(patch);
  });
});

describe('the run a profile starts', () => {
  it.each([
    ['daily with hours 5', { daily: true, hours: 5, minutes: 0 }, 1439],
    ['23 h 59 min', { daily: false, hours: 23, minutes: 59 }, 1439],
    ['24 h 0 min', { daily: false, hours: 24, minutes: 0 }, 1439],
    ['1 h 30 min', { daily: false, hours: 1, minutes: 30 }, 90],
  ])('%s gives %d minutes', (_name, p, minutes) => {
    expect(normalRunToRun({ volume: 100, ...p }, 'metric').durationMins).toBe(minutes);
  });

  it('converts gallons to the run’s litres, keeps litres as they are', () => {
    expect(
      normalRunToRun({ daily: false, hours: 1, minutes: 0, volume: 50 }, 'imperial').volumeLiters,
    ).toBeCloseTo(189.27, 2);
    expect(
      normalRunToRun({ daily: false, hours: 1, minutes: 0, volume: 50 }, 'metric').volumeLiters,
    ).toBe(50);
  });
});

describe('the per-answer rules', () => {
  const closed: AutoRestartInput = {
    wasWatering: true,
    isWatering: false,
    autoRestartEnabled: true,
    lastRemainDuration: 12,
    effectiveIntervalSecs: 5,
  };
  it.each([
    ['closed with 12 s left', {}, 'restart'],
    ['closed with 20 s left', { lastRemainDuration: 20 }, 'restart'],
    ['closed with 21 s left', { lastRemainDuration: 21 }, 'skip-manual-stop'],
    ['closed with 25 s left', { lastRemainDuration: 25 }, 'skip-manual-stop'],
    ['12 s left with stoppedByApp', { stoppedByApp: true }, 'skip-manual-stop'],
    ['lastRemainDuration null', { lastRemainDuration: null }, 'skip-manual-stop'],
    ['auto-restart off', { autoRestartEnabled: false }, 'none'],
    ['still watering', { isWatering: true }, 'none'],
    ['was not watering', { wasWatering: false }, 'none'],
  ] as const)('auto-restart: %s gives %s', (_name, patch, decision) => {
    expect(autoRestartDecision({ ...closed, ...patch })).toBe(decision);
  });

  it.each([
    [true, 100, 99.9, false],
    [true, 100, 100, true],
    [true, 100, 0, false],
    [true, 0, 50, false],
    [false, 100, 120, false],
  ])('cut-off: watering %s, target %d, volume %d gives %s', (watering, target, volume, reached) => {
    expect(volumeLimitReached(watering, target, volume)).toBe(reached);
  });

  it('wash-down phases and the in-progress test', () => {
    const now = 1_000_000;
    expect(washDownPhase(null, now)).toEqual({ phase: 'idle' });
    expect(washDownPhase(now, now)).toEqual({ phase: 'expired' });
    expect(washDownPhase(now + 90_400, now)).toEqual({ phase: 'running', remainingSecs: 90 });

    expect(isWashDownInProgress({ runMode: 'washdown' }, 0, null)).toBe(true);
    expect(isWashDownInProgress(null, 9999, null)).toBe(true);
    expect(isWashDownInProgress(null, 0, now)).toBe(true);
    expect(isWashDownInProgress({ runMode: 'normal' }, 9998, null)).toBe(false);
  });
});
