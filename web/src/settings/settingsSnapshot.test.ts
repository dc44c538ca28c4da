import { beforeEach, describe, expect, it } from 'vitest';
import { shellyCloudServer } from '../bridge/deployment';
import { flushSecretWrites, loadSecrets, resetSecretStore } from '../bridge/secretStore';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { legacySecretCopies } from '../core/profileStorage';
import { readSensorIdSlots, readSettingsSnapshot, writeSettingsSnapshot } from './settingsSnapshot';

const shell = setupFakeShell();

beforeEach(async () => {
  localStorage.clear();
  resetSecretStore();
  await loadSecrets(legacySecretCopies);
});

describe('settings snapshot', () => {
  it('absent keys show their defaults, and writing them stores the texts', async () => {
    const snap = readSettingsSnapshot();
    expect(Object.keys(snap)).toHaveLength(32);
    expect(snap).toMatchObject({
      syncSettingsCloud: true,
      vesselNickname: '',
      shellyLocalPassword: '',
      unitSystem: 'imperial',
      tempUnit: 'auto',
      timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone,
      isCloudPollingActive: false,
      isLocalPollingActive: false,
      shellyServer: shellyCloudServer,
      shellyAuthKey: '',
      highPowerIds: ['', '', '', ''],
      lowPowerIds: ['', '', '', ''],
      floodSensorIds: ['', '', '', ''],
      notificationsEnabled: true,
      alertOffline: true,
      alarmSound: 'siren',
      alarmVolume: 1,
      alarmRepeatInterval: '30',
      battType: 'flooded',
      battSystemV: '12',
      battLowVoltage: 12.2,
      battOverVoltage: 15,
      shoreCritHighV: 132,
    });
    writeSettingsSnapshot(snap);
    expect(localStorage.getItem('lt_alarm_vol')).toBe('1');
    expect(localStorage.getItem('lt_sync_cloud')).toBe('true');
    expect(localStorage.getItem('lt_temp_unit')).toBe('auto');
    expect(localStorage.getItem('sh_flood')).toBe('["","","",""]');
    expect(localStorage.getItem('lt_alarm_repeat')).toBe('30');
    // A default written as its own text, not as a reformatted number.
    expect(localStorage.getItem('lt_batt_over_v')).toBe('15.0');
    expect(readSettingsSnapshot()).toEqual(snap);
  });

  it.each([
    ['auto', 'auto'],
    ['c', 'c'],
    ['f', 'f'],
    ['', 'auto'],
    ['kelvin', 'auto'],
  ])('a stored temperature unit %j shows as %j', (stored, shown) => {
    localStorage.setItem('lt_temp_unit', stored);
    const snap = readSettingsSnapshot();
    expect(snap.tempUnit).toBe(shown);
    writeSettingsSnapshot(snap);
    expect(localStorage.getItem('lt_temp_unit')).toBe(shown);
  });

  it.each([
    ['lt_sync_cloud', 'syncSettingsCloud', 'no', true],
    ['lt_sync_cloud', 'syncSettingsCloud', 'false', false],
    ['lt_is_cloud_polling', 'isCloudPollingActive', '1', false],
    ['lt_is_cloud_polling', 'isCloudPollingActive', 'true', true],
    ['lt_alarm_vol', 'alarmVolume', '0.35', 0.35],
    ['lt_alarm_vol', 'alarmVolume', 'loud', 1],
    ['lt_batt_low_v', 'battLowVoltage', '', 12.2],
    ['lt_vessel_name', 'vesselNickname', '', ''],
  ])('%s %j reads as %s %j', (key, field, stored, shown) => {
    localStorage.setItem(key, stored);
    expect(readSettingsSnapshot()[field as keyof ReturnType<typeof readSettingsSnapshot>]).toBe(
      shown,
    );
  });

  it('numbers keep their stored text while unchanged and take the new number when edited', () => {
    localStorage.setItem('lt_batt_low_v', '12.20');
    const snap = readSettingsSnapshot();
    writeSettingsSnapshot({ ...snap, battCritVoltage: 11.65, alarmVolume: 0.5 });
    expect(localStorage.getItem('lt_batt_low_v')).toBe('12.20');
    expect(localStorage.getItem('lt_batt_crit_v')).toBe('11.65');
    expect(localStorage.getItem('lt_alarm_vol')).toBe('0.5');
  });

  it('the Device Password and the Shelly cloud key live in the secret store, not in local storage', async () => {
    shell.secrets.items.set('sh_local_password', 'old-pw');
    resetSecretStore();
    await loadSecrets(legacySecretCopies);
    const snap = readSettingsSnapshot();
    expect(snap.shellyLocalPassword).toBe('old-pw');
    writeSettingsSnapshot({ ...snap, shellyLocalPassword: 'Pw-123', shellyAuthKey: 'MWI3ZGEy' });
    await flushSecretWrites();
    expect(localStorage.getItem('sh_local_password')).toBeNull();
    expect(localStorage.getItem('sh_auth_key')).toBeNull();
    expect(shell.secrets.items.get('sh_local_password')).toBe('Pw-123');
    expect(shell.secrets.items.get('sh_auth_key')).toBe('MWI3ZGEy');
    expect(readSettingsSnapshot()).toMatchObject({
      shellyLocalPassword: 'Pw-123',
      shellyAuthKey: 'MWI3ZGEy',
    });
  });

  it.each([
    ['absent', null, ['', '', '', '']],
    ['unreadable', '[oops', ['', '', '', '']],
    ['not a list', '{"a":1}', ['', '', '', '']],
    ['a stored list', '["shellyht-1","",null]', ['shellyht-1', '', '']],
  ])('sensor id slots: %s', (_name, stored, slots) => {
    if (stored !== null) localStorage.setItem('sh_high_power', stored);
    expect(readSensorIdSlots('sh_high_power')).toEqual(slots);
  });
});
