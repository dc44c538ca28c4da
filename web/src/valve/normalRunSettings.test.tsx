// The settings' Normal Run over the real vehicle store and local profile: the one save handler,
// the migration when the settings page opens, and the profile that loads when a valve row is
// expanded and reaches the valve's panel in the device list.
import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import {
  createLocalVehicle,
  getDevices,
  saveDevices,
  type DeviceRecord,
} from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import type { DevicePanelProps } from '../devices';
import { fillSettingsSlots, SettingsPage } from '../settings';
import { loadNormalRunValues, migrateAllNormalRuns, saveNormalRunInput } from './normalRunSettings';

// A valve panel that shows what the list hands it and saves through it.
function ValveProbe({ device, normalRun, maintenance }: DevicePanelProps) {
  return (
    <div>
      <output aria-label="normal run">{JSON.stringify(normalRun ?? null)}</output>
      <button onClick={() => maintenance.saveNormalRunInput?.(device, 'minutes', 45)}>
        save minutes
      </button>
    </div>
  );
}

// The settings' slots as the app fills them for the valve, with the probe as its panel.
fillSettingsSlots({
  DEVICE_PANELS: { linktap: ValveProbe },
  DEVICE_MAINTENANCE: { saveNormalRunInput },
  loadNormalRun: loadNormalRunValues,
  migrateNormalRuns: migrateAllNormalRuns,
});

setupProfile();

const VALVE_ID = 'tqm_lt_valve0001';
const valve = (fields: Record<string, unknown> = {}): DeviceRecord => ({
  id: VALVE_ID,
  type: 'linktap_valve',
  name: 'Fresh water',
  linktapDeviceId: 'D1',
  ...fields,
});
const stored = () => getDevices().find((d) => d.id === VALVE_ID);
const normalKeys = () =>
  Object.fromEntries(
    ['daily', 'hrs', 'mins', 'vol'].map((k) => [k, getItem(`lt_norm_${k}_D1`)] as const),
  );

let updates: number;
let stop: () => void;
beforeEach(() => {
  createLocalVehicle('Alpha', 'boat');
  updates = 0;
  stop = onWindowEvent('settings_updated', () => void (updates += 1));
});
afterEach(() => stop());

describe('the save handler', () => {
  it('a volume edit writes the patch, the four keys and one settings_updated', () => {
    saveDevices([valve({ normalRunHours: 2 })]);
    updates = 0;
    const saved = saveNormalRunInput(valve(), 'volume', 50);
    expect(stored()).toMatchObject({
      normalRunVolumeL: 189,
      normalRunHours: 2,
      normalRunMinutes: 0,
      normalRunDaily: false,
    });
    expect(normalKeys()).toEqual({ daily: 'false', hrs: '2', mins: '0', vol: '50' });
    expect(updates).toBe(1);
    expect(saved.profile).toEqual({ daily: false, hours: 2, minutes: 0, volume: 50 });
  });

  it('an edit that changes no field still writes the keys and one settings_updated', () => {
    saveDevices([
      valve({
        normalRunDaily: false,
        normalRunHours: 24,
        normalRunMinutes: 0,
        normalRunVolumeL: 379,
      }),
    ]);
    updates = 0;
    const before = JSON.stringify(getDevices());
    saveNormalRunInput(valve(), 'volume', 100);
    expect(JSON.stringify(getDevices())).toBe(before);
    expect(normalKeys().vol).toBe('100');
    expect(updates).toBe(1);
  });

  it('an auto-restart change writes the field and its key', () => {
    saveDevices([valve()]);
    updates = 0;
    expect(saveNormalRunInput(valve(), 'autoRestart', true).autoRestart).toBe(true);
    expect(stored()?.normalRunAutoRestart).toBe(true);
    expect(getItem('lt_auto_restart_D1')).toBe('true');
    expect(updates).toBe(1);
  });

  it('stores the inputs’ ranges, and ignores a value that is not a number', () => {
    saveDevices([valve()]);
    saveNormalRunInput(valve(), 'hours', 30);
    saveNormalRunInput(valve(), 'minutes', 12.7);
    updates = 0;
    saveNormalRunInput(valve(), 'volume', Number.NaN);
    expect(stored()).toMatchObject({
      normalRunHours: 23,
      normalRunMinutes: 12,
      normalRunVolumeL: 379,
    });
    expect(updates).toBe(0);
  });
});

describe('the stored limit', () => {
  // 150 L shows as 40 gal, which would come back as 151 L.
  it('stays 150 L after switching units twice and after a minutes edit on imperial', () => {
    saveDevices([valve({ normalRunVolumeL: 150, normalRunHours: 1, normalRunMinutes: 0 })]);
    for (const unit of ['metric', 'imperial', 'metric', 'imperial']) {
      setItem('lt_unit', unit);
      saveNormalRunInput(valve(), 'hours', 2);
    }
    expect(saveNormalRunInput(valve(), 'minutes', 25).profile.volume).toBe(40);
    expect(stored()).toMatchObject({ normalRunVolumeL: 150, normalRunMinutes: 25 });
  });

  it.each([
    ['imperial', 40, 151],
    ['imperial', 41, 155],
    ['metric', 151, 151],
  ])('a volume typed on %s (%d) stores the litres of exactly that', (unit, typed, litres) => {
    saveDevices([valve({ normalRunVolumeL: 150 })]);
    setItem('lt_unit', unit);
    // 40 gal is what 150 L shows: typing it is no change.
    const changed = !(unit === 'imperial' && typed === 40);
    saveNormalRunInput(valve(), 'volume', typed);
    expect(stored()?.normalRunVolumeL).toBe(changed ? litres : 150);
  });
});

describe('a run of no time', () => {
  it.each([
    ['the minutes to 0 with 0 hours', { normalRunHours: 0, normalRunMinutes: 5 }, 'minutes', 0],
    ['the hours to 0 with 0 minutes', { normalRunHours: 3, normalRunMinutes: 0 }, 'hours', 0],
    [
      'daily off at 0 h 0 min',
      { normalRunHours: 0, normalRunMinutes: 0, normalRunDaily: true },
      'daily',
      false,
    ],
  ] as const)('is never saved: %s', (_n, fields, input, value) => {
    saveDevices([valve({ normalRunVolumeL: 150, ...fields })]);
    updates = 0;
    const before = JSON.stringify(getDevices());
    saveNormalRunInput(valve(), input, value);
    expect(JSON.stringify(getDevices())).toBe(before);
    expect(updates).toBe(0);
  });
});

describe('on the settings page', () => {
  it('moves key-only profiles onto their valves in one write when it opens', () => {
    const complete = {
      id: 'tqm_lt_other0001',
      type: 'linktap_valve',
      normalRunDaily: true,
      normalRunHours: 1,
      normalRunMinutes: 0,
      normalRunVolumeL: 40,
    };
    saveDevices([valve(), complete]);
    setItem('lt_norm_hrs_D1', '3');
    setItem('lt_norm_vol_D1', '20');
    setItem('lt_norm_hrs_tqm_lt_other0001', '9');
    // The page announces its own snapshot write too; count the device store's changes.
    let list = getItem('lt_devices');
    let writes = 0;
    stop();
    stop = onWindowEvent('settings_updated', () => {
      if (getItem('lt_devices') !== list) writes += 1;
      list = getItem('lt_devices');
    });
    render(<SettingsPage user={null} tab="devices" />);
    expect(stored()).toMatchObject({
      normalRunHours: 3,
      normalRunMinutes: 0,
      normalRunDaily: false,
      normalRunVolumeL: 76,
    });
    expect(getDevices()[1]).toEqual(complete);
    expect(writes).toBe(1);
    expect(migrateAllNormalRuns()).toBe(false);
  });

  it('loads the profile when a valve row opens, and shows what each save stored', () => {
    saveDevices([valve({ normalRunVolumeL: 150, normalRunAutoRestart: true })]);
    setItem('lt_unit', 'metric');
    setItem('lt_norm_mins_D1', '20');
    render(<SettingsPage user={null} tab="devices" />);
    fireEvent.click(screen.getByTitle('Device Settings'));
    const shown = () => JSON.parse(screen.getByLabelText('normal run').textContent ?? 'null');
    expect(shown()).toEqual({
      profile: { daily: false, hours: 24, minutes: 20, volume: 150 },
      autoRestart: true,
    });
    fireEvent.click(screen.getByRole('button', { name: 'save minutes' }));
    expect(shown().profile.minutes).toBe(45);
    expect(stored()?.normalRunMinutes).toBe(45);
  });
});
