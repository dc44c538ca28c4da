import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { resetSecretStore } from '../bridge/secretStore';
import { resolveWorkerBase } from '../bridge/workerBase';
import {
  addNotifPushPending,
  applyCloudVehicleConfig,
  applyNotifShadow,
  cloudConfigDiffers,
  DEFAULT_WORKER_URL,
  getLocalVehicleConfig,
  getNotifShadow,
  hasPermission,
  isFullAdmin,
  isLocalProfileFresh,
  isLocalVehicleConfigDefault,
  isNotifPushPending,
  migrateAllVehiclesThresholds,
  missingPermissions,
  notifShadowDiffers,
  readMyRole,
  removeNotifPushPending,
  RESTRICTED_VEHICLE_KEYS,
  VEHICLE_DEFAULT_CONFIG,
  VEHICLE_KEYS,
  type Permission,
} from './configSync';
import { isSyncingCloud, onWindowEvent } from './windowEvents';

function seed(values: Record<string, string>): void {
  for (const [k, v] of Object.entries(values)) localStorage.setItem(k, v);
}

function vehicles(): Record<string, { id: string; config: Record<string, string> }> {
  return JSON.parse(localStorage.getItem('lt_vehicles') ?? '{}');
}

const DEVICES = '[{"id":"tqm_sh_abcdefghi","type":"shelly"}]';

let updates: boolean[];
let stop: () => void;
beforeEach(() => {
  localStorage.clear();
  resetSecretStore();
  updates = [];
  stop = onWindowEvent('settings_updated', () => updates.push(isSyncingCloud()));
});
afterEach(() => stop());

describe('applyCloudVehicleConfig', () => {
  it.each([
    ['the active vehicle', 'v_a1b2c3d4e', '[]'],
    ['the demo vehicle', 'demo-vehicle', DEVICES],
  ])('a document without lt_devices applied to %s', (_name, vid, devices) => {
    seed({
      lt_active_vehicle_id: vid,
      lt_devices: DEVICES,
      lt_vessel_name: 'Old name',
      lt_vehicles: JSON.stringify({ [vid]: { id: vid, config: { lt_vessel_name: 'Old name' } } }),
    });
    applyCloudVehicleConfig({ lt_vessel_name: 'Sea Breeze', lt_batt_system_v: 24 });
    expect(localStorage.getItem('lt_devices')).toBe(devices);
    expect(localStorage.getItem('lt_vessel_name')).toBe('Sea Breeze');
    expect(localStorage.getItem('lt_batt_system_v')).toBe('24');
    // A key the document lacks is back at its default, even one that had a local value.
    const entry = vehicles()[vid]?.config;
    expect(entry?.lt_devices).toBe(devices);
    expect(entry?.lt_vessel_name).toBe('Sea Breeze');
    expect(entry?.lt_unit).toBe('imperial');
    expect(Object.keys(entry ?? {})).toEqual(VEHICLE_KEYS);
    expect(updates).toEqual([true]);
  });

  it('a document value equal to an old threshold default arrives migrated', () => {
    seed({ lt_active_vehicle_id: 'v_a1b2c3d4e' });
    applyCloudVehicleConfig({ lt_batt_low_v: '11.9', lt_shore_low_v: '101' });
    expect(localStorage.getItem('lt_batt_low_v')).toBe('12.2');
    expect(localStorage.getItem('lt_shore_low_v')).toBe('101');
  });

  it.each([
    ['notifications local', { lt_notif_sync: 'false' }, true],
    ['a push pending', { lt_notif_push_pending: '["v_a1b2c3d4e"]' }, false],
  ])('with %s the notification keys are held back', (_name, extra, parks) => {
    seed({ lt_active_vehicle_id: 'v_a1b2c3d4e', sh_notify_endpoints: '[{"local":1}]', ...extra });
    applyCloudVehicleConfig({
      sh_notify_endpoints: '[{"cloud":1}]',
      sh_offline_hub_mins: 15,
      lt_vessel_name: 'Cloud name',
    });
    expect(localStorage.getItem('sh_notify_endpoints')).toBe('[{"local":1}]');
    expect(localStorage.getItem('sh_offline_hub_mins')).toBeNull();
    expect(localStorage.getItem('lt_vessel_name')).toBe('Cloud name');
    expect(getNotifShadow('v_a1b2c3d4e')).toEqual(
      parks ? { sh_notify_endpoints: '[{"cloud":1}]', sh_offline_hub_mins: '15' } : null,
    );
  });

  it('with notification sync on, a document lacking a notification key keeps the local value', () => {
    seed({ lt_active_vehicle_id: 'v_a1b2c3d4e', sh_offline_hub_mins: '30', sh_api_tokens: '[1]' });
    applyCloudVehicleConfig({ sh_notify_endpoints: '[]' });
    expect(localStorage.getItem('sh_offline_hub_mins')).toBe('30');
    expect(localStorage.getItem('sh_notify_endpoints')).toBe('[]');
    expect(localStorage.getItem('sh_api_tokens')).toBe('');
  });

  it('parking a document without notification values removes the vehicle from the shadow', () => {
    seed({
      lt_active_vehicle_id: 'v_a1b2c3d4e',
      lt_notif_sync: 'false',
      lt_notif_shadow: JSON.stringify({
        v_a1b2c3d4e: { sh_notify_endpoints: 'x' },
        v_other0000: { sh_offline_hub_mins: '5' },
      }),
    });
    applyCloudVehicleConfig({ lt_vessel_name: 'n' });
    expect(getNotifShadow('v_a1b2c3d4e')).toBeNull();
    expect(getNotifShadow('v_other0000')).toEqual({ sh_offline_hub_mins: '5' });
  });
});

describe('getLocalVehicleConfig', () => {
  it.each([['false'], ['true']])(
    'with notification sync %s, omits the three notification keys (they go merged)',
    (sync) => {
      seed({ lt_notif_sync: sync, sh_notify_endpoints: '[{"local":1}]' });
      const pushed = getLocalVehicleConfig();
      expect(Object.keys(pushed)).toEqual(
        VEHICLE_KEYS.filter(
          (k) =>
            !['sh_notify_endpoints', 'sh_offline_hub_mins', 'sh_offline_device_mins'].includes(k),
        ),
      );
    },
  );

  it.each([
    ['a monitor', { lt_my_role: 'monitor' }, false],
    ['a limited admin', { lt_my_role: 'admin' }, true],
    ['the owner without a role', { lt_my_role: '', lt_is_owner: '1' }, true],
    ['an unset role (co-owner)', {}, true],
  ])('%s: restricted keys included = %s', (_name, role, included) => {
    seed({ ...role, lt_devices: DEVICES, lt_anchor_watch: '', lt_vessel_name: 'Sea Breeze' });
    const pushed = getLocalVehicleConfig();
    for (const key of RESTRICTED_VEHICLE_KEYS) {
      if (key !== 'sh_notify_endpoints') expect(key in pushed).toBe(included);
    }
    expect(pushed.lt_vessel_name).toBe('Sea Breeze');
    // Absent keys give their defaults; a stored empty text stays empty.
    expect(pushed.lt_unit).toBe('imperial');
    if (included) expect(pushed.lt_anchor_watch).toBe('');
  });
});

describe('roles', () => {
  const cases: [string, { role: string | null; isOwner: boolean }, Permission, boolean][] = [
    [
      'a co-owner who is not the owner',
      { role: 'coowner', isOwner: false },
      'transfer_ownership',
      false,
    ],
    ['the owner with no role', { role: null, isOwner: true }, 'transfer_ownership', true],
    ['a limited admin', { role: 'admin', isOwner: false }, 'remove_device', true],
    ['a limited admin', { role: 'admin', isOwner: false }, 'add_device', false],
    ['a quiet monitor', { role: 'monitor_quiet', isOwner: false }, 'receive_alerts', false],
    ['a monitor', { role: 'monitor', isOwner: false }, 'receive_alerts', true],
    ['a controller', { role: 'control', isOwner: false }, 'change_settings', false],
    ['no role', { role: null, isOwner: false }, 'view', false],
    ['an unknown role', { role: 'captain', isOwner: false }, 'view', false],
  ];
  it.each(cases)('hasPermission: %s, %s', (_name, state, permission, expected) => {
    expect(hasPermission(state, permission)).toBe(expected);
  });

  it('missingPermissions follows the fixed order', () => {
    expect(missingPermissions('admin')).toEqual([
      'transfer_ownership',
      'manage_members',
      'add_friend',
      'add_device',
      'view_secrets',
      'change_secrets',
      'change_router_lan',
      'change_wifi_ssid',
    ]);
    expect(missingPermissions('coowner')).toEqual(['transfer_ownership']);
    expect(missingPermissions('monitor')).toEqual(missingPermissions('monitor_quiet'));
    expect(missingPermissions(null)).toHaveLength(12);
  });

  it.each([
    [{}, { role: 'coowner', isOwner: false }],
    [
      { lt_my_role: 'captain', lt_is_owner: 'true' },
      { role: 'coowner', isOwner: false },
    ],
    [
      { lt_my_role: 'monitor', lt_is_owner: '1' },
      { role: 'monitor', isOwner: true },
    ],
  ])('readMyRole of %j', (stored, expected) => {
    seed(stored);
    expect(readMyRole()).toEqual(expected);
  });

  it('isFullAdmin: the owner or a co-owner', () => {
    expect(isFullAdmin({ role: 'admin', isOwner: true })).toBe(true);
    expect(isFullAdmin({ role: 'coowner', isOwner: false })).toBe(true);
    expect(isFullAdmin({ role: 'admin', isOwner: false })).toBe(false);
  });
});

describe('threshold migration', () => {
  it('changes only old defaults, in the flat keys and every vehicle, once', () => {
    seed({
      lt_batt_low_v: '11.9',
      lt_batt_crit_v: '11.45',
      lt_vehicles: JSON.stringify({
        v_a: { id: 'v_a', config: { lt_batt_low_v: '11.95', lt_shore_crit_high_v: '135' } },
        v_b: { id: 'v_b', config: { lt_batt_over_v: '15.5' } },
      }),
    });
    migrateAllVehiclesThresholds();
    expect(localStorage.getItem('lt_batt_low_v')).toBe('12.2');
    expect(localStorage.getItem('lt_batt_crit_v')).toBe('11.45');
    expect(vehicles().v_a?.config).toEqual({ lt_batt_low_v: '11.95', lt_shore_crit_high_v: '132' });
    expect(vehicles().v_b?.config).toEqual({ lt_batt_over_v: '15.0' });
    expect(localStorage.getItem('lt_thresholds_migrated_v2')).toBe('true');
    expect(updates).toEqual([false]);

    // Done once: an old default stored later stays.
    localStorage.setItem('lt_batt_low_v', '11.9');
    migrateAllVehiclesThresholds();
    expect(localStorage.getItem('lt_batt_low_v')).toBe('11.9');
    expect(updates).toEqual([false]);
  });

  it('with nothing to change it sets the mark without an update', () => {
    seed({ lt_batt_low_v: '11.95', lt_vehicles: '{not json' });
    migrateAllVehiclesThresholds();
    expect(localStorage.getItem('lt_batt_low_v')).toBe('11.95');
    expect(localStorage.getItem('lt_vehicles')).toBe('{not json');
    expect(localStorage.getItem('lt_thresholds_migrated_v2')).toBe('true');
    expect(updates).toEqual([]);
  });
});

describe('cloudConfigDiffers', () => {
  it.each([
    ['a key the cloud lacks', { lt_unit: 'metric' }, {}, false],
    ['a number against its text', { lt_batt_system_v: '12' }, { lt_batt_system_v: 12 }, true],
    ['equal texts', { lt_unit: 'metric', lt_tz: '' }, { lt_unit: 'metric', lt_tz: '' }, false],
    ['a changed text', { lt_tz: '' }, { lt_tz: 'Europe/Oslo', other: 1 }, true],
    ['a null in the cloud', { lt_tz: '' }, { lt_tz: null }, true],
  ])('%s', (_name, local, cloud, expected) => {
    expect(cloudConfigDiffers(local, cloud)).toBe(expected);
  });
});

describe('default checks', () => {
  it.each([
    ['an empty profile', {}, true, true],
    ['every default stored', { ...VEHICLE_DEFAULT_CONFIG }, true, true],
    ['only a name', { lt_vessel_name: 'Sea Breeze' }, false, true],
    ['an empty device list', { lt_devices: '' }, false, false],
  ])('%s', (_name, stored, isDefault, fresh) => {
    seed(stored);
    expect(isLocalVehicleConfigDefault()).toBe(isDefault);
    expect(isLocalProfileFresh()).toBe(fresh);
  });
});

describe('notification shadow and pending pushes', () => {
  it.each([['lt_notif_shadow'], ['lt_notif_push_pending']])(
    'unreadable %s reads as empty',
    (key) => {
      seed({ [key]: '{oops', sh_notify_endpoints: 'x' });
      expect(getNotifShadow('v_a')).toBeNull();
      expect(notifShadowDiffers('v_a')).toBe(false);
      expect(isNotifPushPending('v_a')).toBe(false);
      addNotifPushPending(['v_a']);
      expect(JSON.parse(localStorage.getItem('lt_notif_push_pending') ?? '')).toEqual(['v_a']);
    },
  );

  it('pending ids merge without duplicates or empty ids; the key goes with the last id', () => {
    addNotifPushPending(['v_a', '', 'v_b']);
    addNotifPushPending(['v_b', 'v_c']);
    expect(JSON.parse(localStorage.getItem('lt_notif_push_pending') ?? '')).toEqual([
      'v_a',
      'v_b',
      'v_c',
    ]);
    for (const vid of ['v_a', 'v_b']) removeNotifPushPending(vid);
    expect(isNotifPushPending('v_c')).toBe(true);
    removeNotifPushPending('v_c');
    expect(localStorage.getItem('lt_notif_push_pending')).toBeNull();
  });

  it('applyNotifShadow copies the differing parked values', () => {
    seed({
      sh_notify_endpoints: 'same',
      lt_notif_shadow: JSON.stringify({
        v_a: { sh_notify_endpoints: 'same', sh_offline_device_mins: '10' },
      }),
    });
    expect(notifShadowDiffers('v_a')).toBe(true);
    expect(applyNotifShadow('v_a')).toBe(true);
    expect(localStorage.getItem('sh_offline_device_mins')).toBe('10');
    expect(notifShadowDiffers('v_a')).toBe(false);
    expect(applyNotifShadow('v_a')).toBe(false);
  });
});

it('the default cloud API base is the one the bridge resolves', () => {
  expect(DEFAULT_WORKER_URL).toBe(resolveWorkerBase());
  expect(DEFAULT_WORKER_URL).toMatch(/^https?:\/\//);
});
