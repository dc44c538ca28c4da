import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { currentUser } from './auth';
import { CloudConfigSync } from './CloudConfigSync';
import { LOCAL_ONLY_KEYS, VEHICLE_KEYS } from './configSync';
import { wipeForDataOwner } from './dataOwner';
import { getItem, setItem } from './profileStorage';
import { setupCloudStandIn, testbed } from './testing/cloudStandIn';
import {
  ownerMerge,
  settle,
  setupFirebaseSession,
  signInNewUser,
  until,
} from './testing/firebaseSession';
import { setupProfile } from './testing/profileFixture';
import { scriptedScheduler } from './testing/scriptedScheduler';
import { vehicleListAnswered } from './testing/serverAnswered';
import {
  createLocalVehicle,
  getActiveVehicleId,
  getVehiclesMap,
  saveVehiclesMap,
  switchVehicle,
  type VehiclesMap,
} from './VehicleManager';
import { VehicleSync } from './vehicleSync';
import { isSyncingCloud, onWindowEvent } from './windowEvents';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

let stops: (() => void)[] = [];
afterEach(() => {
  for (const stop of stops) stop();
  stops = [];
});

function mountSync() {
  const clock = scriptedScheduler();
  render(<CloudConfigSync scheduler={clock.scheduler} />);
  return clock;
}

/** Vehicles from an earlier page run, the first one active. */
function earlierRun(map: VehiclesMap): void {
  saveVehiclesMap(map);
  const first = Object.keys(map)[0];
  if (first) act(() => switchVehicle(first));
}

function entry(vid: string, name: string) {
  return { id: vid, config: { lt_vessel_name: name } };
}

describe('the cloud vehicle list in the local store', () => {
  it('adds shared vehicles whole, copies a new name, and ignores deleted ids', async () => {
    const owner = await testbed.createUser();
    const me = await signInNewUser();
    await testbed.seedDoc('vehicles/v_mine00001', {
      lt_vessel_name: 'Mine',
      allowedUsers: [me.uid],
    });
    earlierRun({ v_mine00001: entry('v_mine00001', 'Mine') });
    setItem('lt_deleted_vehicles', JSON.stringify(['v_gone00001']));
    const clock = mountSync();
    await until(() => getItem('lt_my_role') !== null, 'my vehicle’s document');
    stops.push(await vehicleListAnswered(me.uid));
    const flagged: boolean[] = [];
    stops.push(onWindowEvent('settings_updated', () => flagged.push(isSyncingCloud())));

    const shared = {
      lt_vessel_name: 'Their Boat',
      lt_batt_type: 'agm',
      allowedUsers: [owner.uid, me.uid],
      members: { [owner.uid]: { role: 'coowner' }, [me.uid]: { role: 'control' } },
      owner: owner.uid,
    };
    await testbed.seedDoc('vehicles/v_gone00001', {
      lt_vessel_name: 'Deleted here',
      allowedUsers: [owner.uid, me.uid],
    });
    await testbed.seedDoc('vehicles/v_shared001', shared);
    await until(() => 'v_shared001' in getVehiclesMap(), 'the shared vehicle');
    expect(getVehiclesMap().v_shared001).toEqual({ id: 'v_shared001', config: shared });
    expect(getVehiclesMap()).not.toHaveProperty('v_gone00001');
    expect(getActiveVehicleId()).toBe('v_mine00001');
    expect(flagged.length).toBeGreaterThan(0);
    expect(flagged.every((f) => f)).toBe(true);

    await ownerMerge('vehicles/v_shared001', {
      lt_vessel_name: 'Renamed',
      lt_batt_type: 'lithium',
    });
    await until(
      () => getVehiclesMap().v_shared001?.config.lt_vessel_name === 'Renamed',
      'the new name',
    );
    // Only the name is copied into an existing entry.
    expect(getVehiclesMap().v_shared001?.config.lt_batt_type).toBe('agm');
    expect(clock.pendingTimeouts()).toEqual([]);
  });
});

describe('the start-up choice', () => {
  async function twoCloudVehicles(profile: Record<string, unknown>): Promise<void> {
    const me = await signInNewUser();
    await testbed.seedDoc(`users/${me.uid}`, profile);
    await testbed.seedDoc('vehicles/v_first001', {
      lt_vessel_name: 'First',
      allowedUsers: [me.uid],
    });
    await testbed.seedDoc('vehicles/v_second01', {
      lt_vessel_name: 'Second',
      allowedUsers: [me.uid],
    });
  }

  it.each<[string, Record<string, unknown>, string]>([
    [
      '"default" opens the profile’s vehicle',
      { startupMode: 'default', activeVehicleId: 'v_second01' },
      'v_second01',
    ],
    [
      '"last" keeps the active vehicle',
      { startupMode: 'last', activeVehicleId: 'v_second01' },
      'v_first001',
    ],
    ['no mode means "last"', { activeVehicleId: 'v_second01' }, 'v_first001'],
    [
      '"default" with an unknown id keeps it',
      { startupMode: 'default', activeVehicleId: 'v_unknown1' },
      'v_first001',
    ],
  ])('%s', async (_name, profile, expected) => {
    await twoCloudVehicles(profile);
    earlierRun({ v_first001: entry('v_first001', 'First') });
    mountSync();
    await until(() => 'v_second01' in getVehiclesMap(), 'the cloud list');
    await until(
      () => getActiveVehicleId() === expected && getItem('lt_my_role') !== null,
      expected,
    );
    await settle(300);
    expect(getActiveVehicleId()).toBe(expected);
    expect(Object.keys(getVehiclesMap()).sort()).toEqual(['v_first001', 'v_second01']);
  });

  it('a fresh placeholder vehicle gives way to the account’s vehicle and is never uploaded', async () => {
    await twoCloudVehicles({ startupMode: 'default', activeVehicleId: 'v_second01' });
    let placeholder = '';
    act(() => {
      placeholder = createLocalVehicle();
    });
    mountSync();
    await until(() => getActiveVehicleId() === 'v_second01', 'the profile’s vehicle');
    await until(() => getItem('lt_vessel_name') === 'Second', 'its values');
    expect(Object.keys(getVehiclesMap()).sort()).toEqual(['v_first001', 'v_second01']);
    await settle(500);
    expect(await testbed.readDoc(`vehicles/${placeholder}`)).toBeNull();
  });

  it('comes before the placeholder’s initial sync, even when its document answers first', async () => {
    await twoCloudVehicles({ startupMode: 'default', activeVehicleId: 'v_second01' });
    let placeholder = '';
    act(() => {
      placeholder = createLocalVehicle();
    });
    // The answers in the order that would upload the placeholder if its sync did not wait.
    const sync = new VehicleSync({ scheduler: scriptedScheduler().scheduler, onMessage: () => {} });
    stops.push(sync.start());
    const user = currentUser();
    sync.setUser(user && { uid: user.uid });
    sync.setVehicleDoc(placeholder, {}, false);
    await settle(500);
    expect(await testbed.readDoc(`vehicles/${placeholder}`)).toBeNull();
    sync.setUserConfig({ startupMode: 'default', activeVehicleId: 'v_second01' });
    sync.setCloudVehicles(
      [
        { id: 'v_first001', lt_vessel_name: 'First' },
        { id: 'v_second01', lt_vessel_name: 'Second' },
      ],
      true,
    );
    expect(getActiveVehicleId()).toBe('v_second01');
    expect(getVehiclesMap()).not.toHaveProperty(placeholder);
    await settle(300);
    expect(await testbed.readDoc(`vehicles/${placeholder}`)).toBeNull();
  });

  it('is made once per sign-in', async () => {
    await twoCloudVehicles({ startupMode: 'default', activeVehicleId: 'v_second01' });
    const first = render(<CloudConfigSync scheduler={scriptedScheduler().scheduler} />);
    await until(
      () => getActiveVehicleId() === 'v_second01' && getItem('lt_my_role') !== null,
      'the choice',
    );
    act(() => switchVehicle('v_first001'));
    // The app root swaps layouts: a new sync component, the same sign-in.
    first.unmount();
    mountSync();
    await settle(800);
    expect(getActiveVehicleId()).toBe('v_first001');
  });

  it('is made again for a user back after a sign-out within the page, whose profile was wiped', async () => {
    await twoCloudVehicles({ startupMode: 'default', activeVehicleId: 'v_second01' });
    const uid = currentUser()?.uid ?? '';
    setItem('lt_data_owner_uid', uid);
    const first = render(<CloudConfigSync scheduler={scriptedScheduler().scheduler} />);
    await until(
      () => getActiveVehicleId() === 'v_second01' && getItem('lt_my_role') !== null,
      'the choice',
    );
    first.unmount();
    // Signed out (the profile wiped), then the same account again, with no page load between.
    act(() => void wipeForDataOwner(null));
    await wipeForDataOwner(uid);
    expect(getVehiclesMap()).toEqual({});
    mountSync();
    await until(() => getActiveVehicleId() === 'v_second01', 'the account’s vehicle back');
    expect(Object.keys(getVehiclesMap()).sort()).toEqual(['v_first001', 'v_second01']);
  });
});

describe('pruning', () => {
  it('removes vehicles of an earlier run that the list lacks; the first remaining one becomes active', async () => {
    const me = await signInNewUser();
    await testbed.seedDoc('vehicles/v_keep00001', {
      lt_vessel_name: 'Keep',
      allowedUsers: [me.uid],
    });
    earlierRun({
      v_old000001: entry('v_old000001', 'Old one'),
      v_keep00001: entry('v_keep00001', 'Keep'),
      v_old000002: entry('v_old000002', 'Old two'),
    });
    // Made in this page run: kept although the list lacks it.
    let fresh = '';
    act(() => {
      fresh = createLocalVehicle('Made now', 'boat');
      switchVehicle('v_old000001');
    });
    mountSync();
    await until(() => !('v_old000001' in getVehiclesMap()), 'the pruning');
    expect(Object.keys(getVehiclesMap())).toEqual(['v_keep00001', fresh]);
    expect(getActiveVehicleId()).toBe('v_keep00001');
    await until(() => getItem('lt_vessel_name') === 'Keep', 'the remaining vehicle’s values');
  });

  it('with none left, no vehicle is active and the flat vehicle keys are back to their defaults', async () => {
    await signInNewUser();
    earlierRun({
      v_old000001: {
        id: 'v_old000001',
        config: {
          lt_vessel_name: 'Old',
          lt_batt_type: 'agm',
          lt_devices: '[{"id":"tqm_lt_abcdefghi"}]',
        },
      },
    });
    expect(getItem('lt_batt_type')).toBe('agm');
    mountSync();
    await until(() => Object.keys(getVehiclesMap()).length === 0, 'the pruning');
    expect(getItem('lt_active_vehicle_id')).toBeNull();
    for (const key of VEHICLE_KEYS) {
      if (!LOCAL_ONLY_KEYS.includes(key)) expect([key, getItem(key)]).toEqual([key, null]);
    }
  });
});
