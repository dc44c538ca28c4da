import { describe, expect, it, vi } from 'vitest';
import { VEHICLE_DEFAULT_CONFIG, VEHICLE_KEYS, applyCloudVehicleConfig } from './configSync';
import { getItem, setItem } from './profileStorage';
import { setRandomByteSource } from './secureRandom';
import { scriptedBytes, setupProfile } from './testing/profileFixture';
import {
  addDemoVehicle,
  addDevice,
  addNewVehicle,
  createLocalVehicle,
  deleteVehicle,
  generateVehicleId,
  getActiveVehicleId,
  getDeletedVehicleIds,
  getDevices,
  getSessionCreatedIds,
  getVehiclesMap,
  hasActiveVehicle,
  isHubDevice,
  newDeviceId,
  onActiveVehicleChange,
  pruneVehicles,
  removeDemoVehicle,
  removeDevice,
  routerDeviceId,
  saveDevices,
  saveVehiclesMap,
  switchVehicle,
  syncRootToActiveVehicle,
  updateDevice,
  wasCreatedThisSession,
  type DeviceRecord,
  type VehiclesMap,
} from './VehicleManager';
import { cacheDevicePassword } from './vehicleSecretsClient';
import { isSyncingCloud, onWindowEvent } from './windowEvents';

const { keyring } = setupProfile();

/** Stores the vehicles and makes `active` the active one, its config loaded into the flat keys. */
function seed(vehicles: Record<string, Record<string, string>>, active: string | null): void {
  const map: VehiclesMap = {};
  for (const [id, config] of Object.entries(vehicles)) map[id] = { id, config };
  saveVehiclesMap(map);
  if (active !== null) {
    setItem('lt_active_vehicle_id', active);
    for (const key of VEHICLE_KEYS) {
      setItem(key, vehicles[active]?.[key] || VEHICLE_DEFAULT_CONFIG[key]);
    }
  }
}

/** Every settings_updated from now on, with whether it was flagged and the active id at that time. */
function watchDispatches() {
  const seen: { flagged: boolean; active: string }[] = [];
  const stop = onWindowEvent('settings_updated', () =>
    seen.push({ flagged: isSyncingCloud(), active: getActiveVehicleId() }),
  );
  return { seen, stop };
}

function flatValues(): Record<string, string | null> {
  return Object.fromEntries(VEHICLE_KEYS.map((k) => [k, getItem(k)]));
}

describe('switchVehicle', () => {
  it('A -> B -> A keeps each vehicle’s unsynced edits, clears its secrets and tells the hook first', () => {
    seed(
      { A: { lt_vessel_name: 'Alpha' }, B: { lt_vessel_name: 'Bravo', lt_unit: 'metric' } },
      'A',
    );
    const hook: {
      out: string | null;
      in: string | null;
      flatName: string | null;
      active: string;
    }[] = [];
    onActiveVehicleChange((out, incoming) =>
      hook.push({
        out,
        in: incoming,
        flatName: getItem('lt_vessel_name'),
        active: getActiveVehicleId(),
      }),
    );
    const { seen } = watchDispatches();

    setItem('lt_vessel_name', 'Alpha edited');
    setItem('lt_batt_low_v', '12.4');
    setItem('sh_webhook_secret', 'secret-of-A');
    cacheDevicePassword('A', 'PwOfA234');

    switchVehicle('B');
    expect(getActiveVehicleId()).toBe('B');
    expect(getItem('lt_vessel_name')).toBe('Bravo');
    expect(getItem('lt_unit')).toBe('metric');
    expect(getItem('lt_batt_low_v')).toBe('12.2');
    expect(getItem('sh_webhook_secret')).toBeNull();
    expect(getItem('sh_local_password')).toBeNull();
    expect(getItem('sh_local_password_vid')).toBeNull();
    expect(hook).toEqual([{ out: 'A', in: 'B', flatName: 'Alpha edited', active: 'A' }]);
    expect(seen).toEqual([{ flagged: true, active: 'B' }]);

    setItem('lt_vessel_name', 'Bravo edited');
    setItem('sh_webhook_secret', 'secret-of-B');
    // A cache bound to the incoming vehicle is its own and stays.
    cacheDevicePassword('A', 'PwOfA234');

    switchVehicle('A');
    expect(getItem('lt_vessel_name')).toBe('Alpha edited');
    expect(getItem('lt_batt_low_v')).toBe('12.4');
    expect(getItem('lt_unit')).toBe('imperial');
    expect(getVehiclesMap().B?.config.lt_vessel_name).toBe('Bravo edited');
    expect(getItem('sh_webhook_secret')).toBeNull();
    expect(getItem('sh_local_password')).toBe('PwOfA234');
    expect(hook[1]).toEqual({ out: 'B', in: 'A', flatName: 'Bravo edited', active: 'B' });
    expect(seen).toHaveLength(2);
    expect(seen[1]).toEqual({ flagged: true, active: 'A' });
  });

  it('a failing hook listener does not stop the switch or the other listeners', () => {
    seed({ A: {}, B: { lt_vessel_name: 'Bravo' } }, 'A');
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const after = vi.fn();
    onActiveVehicleChange(() => {
      throw new Error('flush failed');
    });
    onActiveVehicleChange(after);
    switchVehicle('B');
    expect(getItem('lt_vessel_name')).toBe('Bravo');
    expect(after).toHaveBeenCalledExactlyOnceWith('A', 'B');
    expect(error).toHaveBeenCalledOnce();
    error.mockRestore();
  });

  it('throws "Vehicle not found" for an unknown id and changes nothing', () => {
    seed({ A: { lt_vessel_name: 'Alpha' } }, 'A');
    const before = localStorage.getItem('lt_vehicles');
    const { seen } = watchDispatches();
    expect(() => switchVehicle('nope')).toThrow(new Error('Vehicle not found'));
    expect(getActiveVehicleId()).toBe('A');
    expect(localStorage.getItem('lt_vehicles')).toBe(before);
    expect(seen).toEqual([]);
  });
});

describe('syncRootToActiveVehicle', () => {
  it('copies the flat values (defaults for absent or empty ones) and keeps other fields of the entry', () => {
    saveVehiclesMap({ A: { id: 'A', config: { lt_vessel_name: 'Old', allowedUsers: ['u1'] } } });
    setItem('lt_active_vehicle_id', 'A');
    setItem('lt_vessel_name', 'New');
    setItem('lt_unit', '');
    const { seen } = watchDispatches();
    syncRootToActiveVehicle();
    const config = getVehiclesMap().A?.config;
    expect(config).toMatchObject({
      lt_vessel_name: 'New',
      lt_unit: 'imperial',
      lt_devices: '[]',
      allowedUsers: ['u1'],
    });
    expect(seen).toEqual([]);
  });

  it('creates a missing entry for the active vehicle, and does nothing without one', () => {
    syncRootToActiveVehicle();
    expect(localStorage.getItem('lt_vehicles')).toBeNull();
    setItem('lt_active_vehicle_id', 'A');
    syncRootToActiveVehicle();
    expect(getVehiclesMap().A).toEqual({ id: 'A', config: { ...VEHICLE_DEFAULT_CONFIG } });
  });
});

describe('deleteVehicle', () => {
  it.each<[string, string | null, string[]]>([
    ['no earlier list', null, ['A']],
    ['an unreadable list', '{oops', ['A']],
    ['a list that already names it', '["x","A"]', ['x', 'A']],
  ])(
    'deleting the active one of two, with %s: the other takes over, the id is listed once',
    (_n, list, expected) => {
      seed(
        { A: { lt_vessel_name: 'Alpha' }, B: { lt_vessel_name: 'Bravo', lt_unit: 'metric' } },
        'A',
      );
      if (list !== null) setItem('lt_deleted_vehicles', list);
      setItem('sh_webhook_secret', 'secret-of-A');
      const hook = vi.fn();
      onActiveVehicleChange(hook);
      const { seen } = watchDispatches();

      deleteVehicle('A');
      expect(Object.keys(getVehiclesMap())).toEqual(['B']);
      expect(getActiveVehicleId()).toBe('B');
      expect(getItem('lt_vessel_name')).toBe('Bravo');
      expect(getItem('lt_unit')).toBe('metric');
      expect(getDeletedVehicleIds()).toEqual(expected);
      expect(getItem('sh_webhook_secret')).toBeNull();
      expect(hook).toHaveBeenCalledExactlyOnceWith('A', 'B');
      expect(seen).toEqual([{ flagged: true, active: 'B' }]);
    },
  );

  it('deleting another vehicle leaves the active one and its flat values alone', () => {
    seed({ A: { lt_vessel_name: 'Alpha' }, B: {}, C: {} }, 'A');
    setItem('lt_vessel_name', 'Alpha edited');
    const hook = vi.fn();
    onActiveVehicleChange(hook);
    deleteVehicle('B');
    expect(Object.keys(getVehiclesMap())).toEqual(['A', 'C']);
    expect(getActiveVehicleId()).toBe('A');
    expect(getItem('lt_vessel_name')).toBe('Alpha edited');
    expect(hook).not.toHaveBeenCalled();
  });

  it.each<[string, Record<string, Record<string, string>>]>([
    ['one vehicle', { A: {} }],
    ['none', {}],
  ])('throws "Cannot delete the last vehicle." with %s', (_n, vehicles) => {
    seed(vehicles, null);
    expect(() => deleteVehicle('A')).toThrow(new Error('Cannot delete the last vehicle.'));
    expect(Object.keys(getVehiclesMap())).toEqual(Object.keys(vehicles));
    expect(getDeletedVehicleIds()).toEqual([]);
  });
});

describe('createLocalVehicle and addNewVehicle', () => {
  it('createLocalVehicle adopts the flat values, becomes active and caches its Device Password', () => {
    setItem('lt_unit', 'metric');
    setItem('lt_batt_low_v', '12.0');
    setItem('lt_gateway_ip', '');
    const hook = vi.fn();
    onActiveVehicleChange(hook);
    const { seen } = watchDispatches();

    const vid = createLocalVehicle('Sea Breeze', 'boat');
    expect(vid).toMatch(/^v_[a-z0-9]{9}$/);
    expect(getVehiclesMap()[vid]).toEqual({
      id: vid,
      config: {
        ...VEHICLE_DEFAULT_CONFIG,
        lt_unit: 'metric',
        lt_batt_low_v: '12.0',
        lt_vessel_name: 'Sea Breeze',
        lt_vehicle_type: 'boat',
      },
    });
    expect(getItem('lt_vessel_name')).toBe('Sea Breeze');
    expect(getItem('lt_vehicle_type')).toBe('boat');
    expect(getActiveVehicleId()).toBe(vid);
    expect(wasCreatedThisSession(vid)).toBe(true);
    expect(hook).toHaveBeenCalledExactlyOnceWith(null, vid);
    expect(seen).toEqual([{ flagged: true, active: vid }]);
    // Without a signed-in user only the local cache is written, bound to the new vehicle.
    expect(getItem('sh_local_password')).toMatch(/^[A-Za-z2-9]{8}$/);
    expect(getItem('sh_local_password_vid')).toBe(vid);
    expect(localStorage.getItem('sh_local_password')).toBeNull();
  });

  it('createLocalVehicle with defaults names it "My First Vehicle" and keeps an outgoing vehicle’s edits', () => {
    seed({ A: { lt_vessel_name: 'Alpha' } }, 'A');
    setItem('lt_vessel_name', 'Alpha edited');
    setItem('sh_webhook_secret', 'secret-of-A');
    const hook: [string | null, string | null, string | null][] = [];
    onActiveVehicleChange((out, incoming) => hook.push([out, incoming, getItem('lt_vessel_name')]));
    const vid = createLocalVehicle();
    expect(getVehiclesMap()[vid]?.config).toMatchObject({
      lt_vessel_name: 'My First Vehicle',
      lt_vehicle_type: '',
    });
    expect(getVehiclesMap().A?.config.lt_vessel_name).toBe('Alpha edited');
    expect(hook).toEqual([['A', vid, 'Alpha edited']]);
    expect(getItem('sh_webhook_secret')).toBeNull();
  });

  it('addNewVehicle stores the defaults with the name and type, without activating or caching', () => {
    seed({ A: { lt_vessel_name: 'Alpha' } }, 'A');
    setItem('lt_unit', 'metric');
    const before = flatValues();
    const hook = vi.fn();
    onActiveVehicleChange(hook);
    const { seen } = watchDispatches();

    const vid = addNewVehicle('Second Boat', 'boat');
    const named = addNewVehicle();
    expect(vid).toMatch(/^v_[a-z0-9]{9}$/);
    expect(getVehiclesMap()[vid]).toEqual({
      id: vid,
      config: { ...VEHICLE_DEFAULT_CONFIG, lt_vessel_name: 'Second Boat', lt_vehicle_type: 'boat' },
    });
    expect(getVehiclesMap()[named]?.config).toMatchObject({
      lt_vessel_name: 'New Vehicle',
      lt_vehicle_type: '',
    });
    expect(getActiveVehicleId()).toBe('A');
    expect(flatValues()).toEqual(before);
    expect([...getSessionCreatedIds()]).toEqual([vid, named]);
    expect(getItem('sh_local_password')).toBeNull();
    expect(hook).not.toHaveBeenCalled();
    expect(seen).toEqual([]);
  });

  it('the created-since-load set is handed out as a copy', () => {
    const vid = addNewVehicle();
    getSessionCreatedIds().clear();
    expect(wasCreatedThisSession(vid)).toBe(true);
  });
});

describe('the demo vehicle', () => {
  it('addDemoVehicle adds and activates it, unlists it as deleted and leaves the flat keys', () => {
    setItem('lt_deleted_vehicles', '["demo-vehicle","v_other"]');
    setItem('lt_unit', 'metric');
    setItem('lt_vessel_name', 'Mine');
    const before = flatValues();
    const { seen } = watchDispatches();

    expect(addDemoVehicle()).toBe('demo-vehicle');
    expect(getVehiclesMap()['demo-vehicle']).toEqual({
      id: 'demo-vehicle',
      config: { lt_vessel_name: 'Demo Vehicle' },
    });
    expect(getActiveVehicleId()).toBe('demo-vehicle');
    expect(hasActiveVehicle()).toBe(true);
    expect(getDeletedVehicleIds()).toEqual(['v_other']);
    expect(flatValues()).toEqual(before);
    expect(seen).toEqual([{ flagged: true, active: 'demo-vehicle' }]);
  });

  it('the mended fault: removing the only vehicle leaves no vehicle data for the next one', () => {
    setItem('lt_unit', 'metric');
    setItem('lt_tz', 'Europe/Oslo');
    addDemoVehicle();
    applyCloudVehicleConfig({
      lt_vessel_name: 'Demo Vehicle',
      lt_devices: JSON.stringify([
        { id: 'tqm_sh_demo00001', type: 'shelly_sensor', role: 'Flood Sensor' },
      ]),
      lt_gateway_ip: '192.168.8.20',
      lt_anchor_watch: '{"lat":1,"lon":2}',
    });
    setItem('sh_webhook_secret', 'demo-secret');
    setItem('sh_local_password', 'LegacyPw23');
    expect(getDevices()).toHaveLength(1);
    const hook = vi.fn();
    onActiveVehicleChange(hook);
    const { seen } = watchDispatches();

    removeDemoVehicle();
    expect(getActiveVehicleId()).toBe('');
    expect(hasActiveVehicle()).toBe(false);
    expect(getVehiclesMap()).toEqual({});
    expect(getDeletedVehicleIds()).toEqual(['demo-vehicle']);
    expect(getDevices()).toEqual([]);
    expect(getItem('lt_gateway_ip')).toBeNull();
    expect(getItem('lt_anchor_watch')).toBeNull();
    expect(getItem('lt_vessel_name')).toBeNull();
    expect(getItem('lt_unit')).toBe('metric');
    expect(getItem('lt_tz')).toBe('Europe/Oslo');
    expect(getItem('sh_webhook_secret')).toBeNull();
    expect(getItem('sh_local_password')).toBeNull();
    expect(hook).toHaveBeenCalledExactlyOnceWith('demo-vehicle', null);
    expect(seen).toEqual([{ flagged: true, active: '' }]);

    const vid = createLocalVehicle('Sea Breeze', 'boat');
    expect(getVehiclesMap()[vid]?.config).toMatchObject({
      lt_devices: '[]',
      lt_gateway_ip: '',
      lt_anchor_watch: '',
      lt_unit: 'metric',
    });
  });

  it('removing the active demo with another vehicle left loads that one', () => {
    seed({ A: { lt_vessel_name: 'Alpha', lt_unit: 'metric' } }, 'A');
    addDemoVehicle();
    const hook = vi.fn();
    onActiveVehicleChange(hook);
    removeDemoVehicle();
    expect(getActiveVehicleId()).toBe('A');
    expect(getItem('lt_vessel_name')).toBe('Alpha');
    expect(getItem('lt_unit')).toBe('metric');
    expect(getDeletedVehicleIds()).toEqual(['demo-vehicle']);
    expect(hook).toHaveBeenCalledExactlyOnceWith('demo-vehicle', 'A');
  });

  it('removeDemoVehicle without the demo does nothing; with it inactive only the entry goes', () => {
    seed({ A: { lt_vessel_name: 'Alpha' } }, 'A');
    const { seen } = watchDispatches();
    removeDemoVehicle();
    expect(seen).toEqual([]);
    expect(getDeletedVehicleIds()).toEqual([]);

    const map = getVehiclesMap();
    map['demo-vehicle'] = { id: 'demo-vehicle', config: {} };
    saveVehiclesMap(map);
    setItem('lt_vessel_name', 'Alpha edited');
    removeDemoVehicle();
    expect(Object.keys(getVehiclesMap())).toEqual(['A']);
    expect(getActiveVehicleId()).toBe('A');
    expect(getItem('lt_vessel_name')).toBe('Alpha edited');
    expect(getDeletedVehicleIds()).toEqual(['demo-vehicle']);
    expect(seen).toEqual([{ flagged: true, active: 'A' }]);
  });
});

describe('pruneVehicles', () => {
  it('pruning the active vehicle activates the first remaining one without bringing the pruned back', () => {
    seed({ A: { lt_vessel_name: 'Alpha' }, B: { lt_vessel_name: 'Bravo' }, C: {} }, 'A');
    const hook = vi.fn();
    onActiveVehicleChange(hook);
    const { seen } = watchDispatches();
    expect(pruneVehicles(['A', 'C', 'unknown'])).toEqual(['A', 'C']);
    expect(Object.keys(getVehiclesMap())).toEqual(['B']);
    expect(getActiveVehicleId()).toBe('B');
    expect(getItem('lt_vessel_name')).toBe('Bravo');
    expect(getDeletedVehicleIds()).toEqual([]);
    expect(hook).toHaveBeenCalledExactlyOnceWith('A', 'B');
    expect(seen).toEqual([{ flagged: true, active: 'B' }]);
  });

  it('pruning the last vehicle clears its flat values like the demo’s removal', () => {
    seed(
      { A: { lt_vessel_name: 'Alpha', lt_devices: '[{"id":"tqm_lt_abc"}]', lt_unit: 'metric' } },
      'A',
    );
    pruneVehicles(['A']);
    expect(getActiveVehicleId()).toBe('');
    expect(getDevices()).toEqual([]);
    expect(getItem('lt_vessel_name')).toBeNull();
    expect(getItem('lt_unit')).toBe('metric');
  });

  it('pruning other vehicles keeps the active one and dispatches flagged; nothing to prune does nothing', () => {
    seed({ A: { lt_vessel_name: 'Alpha' }, B: {} }, 'A');
    const { seen } = watchDispatches();
    expect(pruneVehicles(['Z'])).toEqual([]);
    expect(seen).toEqual([]);
    pruneVehicles(['B']);
    expect(getActiveVehicleId()).toBe('A');
    expect(seen).toEqual([{ flagged: true, active: 'A' }]);
  });
});

describe('store reads', () => {
  it.each([['{not json'], ['[1,2]'], ['"text"'], ['null']])(
    'an unreadable lt_vehicles %s reads as {}',
    (text) => {
      setItem('lt_vehicles', text);
      expect(getVehiclesMap()).toEqual({});
    },
  );

  it('hasActiveVehicle needs both the id and its entry', () => {
    expect(hasActiveVehicle()).toBe(false);
    setItem('lt_active_vehicle_id', 'A');
    expect(hasActiveVehicle()).toBe(false);
    seed({ A: {} }, 'A');
    expect(hasActiveVehicle()).toBe(true);
  });
});

describe('devices', () => {
  const valve: DeviceRecord = {
    id: 'tqm_lt_aaaaaaaaa',
    type: 'linktap_valve',
    role: 'Fresh Water',
    name: 'Tank',
  };
  const sensor: DeviceRecord = {
    id: 'tqm_sh_bbbbbbbbb',
    type: 'shelly_sensor',
    role: 'Flood Sensor',
    localIp: '10.0.0.5',
  };

  it('add, update (a shallow merge) and remove each save the list and dispatch unflagged', () => {
    const { seen } = watchDispatches();
    addDevice(valve);
    addDevice(sensor);
    updateDevice(sensor.id, { name: 'Bilge', enabled: false });
    expect(getDevices()).toEqual([valve, { ...sensor, name: 'Bilge', enabled: false }]);
    removeDevice(valve.id);
    expect(getDevices()).toEqual([{ ...sensor, name: 'Bilge', enabled: false }]);
    expect(seen).toHaveLength(4);
    expect(seen.every((s) => !s.flagged)).toBe(true);
  });

  it('updateDevice with an unknown id changes nothing and dispatches nothing', () => {
    saveDevices([valve]);
    const stored = getItem('lt_devices');
    const { seen } = watchDispatches();
    updateDevice('tqm_lt_missing00', { name: 'X' });
    expect(getItem('lt_devices')).toBe(stored);
    expect(seen).toEqual([]);
  });

  it('saveDevices dispatches unflagged even from inside a flagged dispatch', () => {
    seed({ A: {}, B: {} }, 'A');
    const flags: boolean[] = [];
    onWindowEvent('settings_updated', () => flags.push(isSyncingCloud()));
    const stop = onWindowEvent('settings_updated', () => {
      stop();
      saveDevices([valve]);
    });
    switchVehicle('B');
    expect(flags).toEqual([true, false]);
  });

  it.each([['{broken'], ['{"id":"x"}'], ['']])(
    'an unreadable lt_devices %j reads as [] and the next save replaces it',
    (text) => {
      setItem('lt_devices', text);
      expect(getDevices()).toEqual([]);
      addDevice(valve);
      expect(JSON.parse(getItem('lt_devices') ?? '')).toEqual([valve]);
    },
  );

  it('getDevices drops items that are not records', () => {
    setItem('lt_devices', JSON.stringify([valve, null, 'x', 3, [1], sensor]));
    expect(getDevices()).toEqual([valve, sensor]);
  });
});

describe('ids', () => {
  it.each<[string, string | null | undefined, RegExp]>([
    ['dashes', 'AA-BB-CC-DD-EE-FF', /^tqm_net_aabbccddeeff$/],
    ['colons', 'aa:bb:cc:dd:ee:ff', /^tqm_net_aabbccddeeff$/],
    ['dots', 'AABB.CCDD.EEFF', /^tqm_net_aabbccddeeff$/],
    ['spaces', ' aa bb cc dd ee ff\t', /^tqm_net_aabbccddeeff$/],
    ['colons, upper case', '94:83:C4:0A:1B:2C', /^tqm_net_9483c40a1b2c$/],
    ['underscores', '94_83_C4_0A_1B_2C', /^tqm_net_9483c40a1b2c$/],
    ['slashes', '<94/83/C4/0A/1B/2C>', /^tqm_net_9483c40a1b2c$/],
    // Every a-f counts, a label's letters too.
    ['a label with hex letters', 'MAC 94:83:C4:0A:1B:2C', /^tqm_net_[a-z0-9]{9}$/],
    ['half a MAC', '94:83:C4', /^tqm_net_[a-z0-9]{9}$/],
    ['too short', 'AA-BB-CC', /^tqm_net_[a-z0-9]{9}$/],
    ['too long', 'AA-BB-CC-DD-EE-FF-00', /^tqm_net_[a-z0-9]{9}$/],
    ['not hex', 'GG-BB-CC-DD-EE-FF', /^tqm_net_[a-z0-9]{9}$/],
    ['empty', '', /^tqm_net_[a-z0-9]{9}$/],
    ['missing', undefined, /^tqm_net_[a-z0-9]{9}$/],
    ['null', null, /^tqm_net_[a-z0-9]{9}$/],
  ])('routerDeviceId with a MAC that is %s', (_n, mac, expected) => {
    expect(routerDeviceId(mac)).toMatch(expected);
  });

  it.each(['tqm_sh_', 'tqm_lt_', 'tqm_gps_', 'tqm_cam_'] as const)(
    'newDeviceId(%s) adds 9 characters',
    (prefix) => {
      expect(newDeviceId(prefix)).toMatch(new RegExp(`^${prefix}[a-z0-9]{9}$`));
    },
  );

  it('vehicle and device ids come from the random helpers', () => {
    setRandomByteSource(scriptedBytes([0, 1, 2, 3, 4, 5, 6, 7, 35]));
    expect(generateVehicleId()).toBe('v_abcdefgh9');
    expect(generateVehicleId).toThrow('scripted bytes ran out');
  });

  it.each<[string, Partial<DeviceRecord> | null, boolean]>([
    ['hubRole true', { id: 'tqm_net_aabbccddeeff', hubRole: true }, true],
    ['an id beginning "hub_"', { id: 'hub_1234' }, true],
    ['enabled true and both', { id: 'hub_1', hubRole: true, enabled: true }, true],
    ['enabled false', { id: 'hub_1234', hubRole: true, enabled: false }, false],
    ['a router', { id: 'tqm_net_aabbccddeeff', type: 'network_device' }, false],
    ['hubRole other than true', { id: 'tqm_net_x', hubRole: 'yes' as unknown as boolean }, false],
    ['"hub_" inside the id', { id: 'tqm_hub_1' }, false],
    ['nothing', null, false],
  ])('isHubDevice: %s', (_n, record, expected) => {
    expect(isHubDevice(record)).toBe(expected);
  });
});

describe('secrets stay out of plain storage', () => {
  it('the Device Password cache and webhook secret go to the keyring', async () => {
    const vid = createLocalVehicle('Sea Breeze', 'boat');
    const { flushSecretWrites } = await import('../bridge/secretStore');
    await flushSecretWrites();
    expect(keyring.get('sh_local_password_vid')).toBe(vid);
    expect(keyring.get('sh_local_password')).toBe(getItem('sh_local_password'));
    expect(Object.keys(localStorage).filter((k) => k.startsWith('sh_local_password'))).toEqual([]);
  });
});
