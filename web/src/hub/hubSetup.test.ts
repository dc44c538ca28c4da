// The set-up module's pure parts and its record keeping over the real vehicle store: the step
// states, the signed state, the lock texts, the pending hub link, and one hub record per vehicle.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { getDevices, type DeviceRecord } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { HEARTBEAT_OPTIONS, type HubStatusResult } from './hubClient';
import {
  bootstrapHub,
  defaultHubName,
  ensureHubDeviceRecord,
  ghostHubIds,
  hubSignedState,
  hubStepLockText,
  hubStepStates,
  MIN_HEARTBEAT_SECS,
  reconcileHubDeviceRecord,
  setPendingHub,
  takePendingHub,
} from './hubSetup';

setupProfile();

let updates = 0;
let stop = () => {};
beforeEach(() => {
  updates = 0;
  stop = onWindowEvent('settings_updated', () => {
    updates += 1;
  });
  setItem('lt_active_vehicle_id', 'v_1');
});
afterEach(() => stop());

const store = (devices: DeviceRecord[]) => setItem('lt_devices', JSON.stringify(devices));
const SENSOR: DeviceRecord = { id: 'tqm_sh_abc123def', type: 'shelly_sensor', name: 'Bilge' };
const OLD: DeviceRecord = {
  id: 'hub_old',
  type: 'network_device',
  role: 'Hub',
  name: 'Old',
  hubRole: true,
};
const NEW: DeviceRecord = {
  id: 'hub_new',
  type: 'network_device',
  role: 'Hub',
  name: 'New',
  hubRole: true,
};

it('the shortest heartbeat is the first choice offered, and the default name is this computer', () => {
  expect(MIN_HEARTBEAT_SECS).toBe(HEARTBEAT_OPTIONS[0]?.secs);
  expect(defaultHubName()).toBe('Hub — this computer');
});

describe('the hub record', () => {
  it('ghosts are the other hub records, none without a kept id', () => {
    expect(ghostHubIds([SENSOR, OLD, NEW], 'hub_new')).toEqual(['hub_old']);
    expect(ghostHubIds([SENSOR, OLD, NEW], '')).toEqual([]);
    expect(ghostHubIds([SENSOR, OLD, NEW], null)).toEqual([]);
  });

  it('reconcile keeps one hub record, renamed when a name is given', () => {
    store([SENSOR, OLD, NEW]);
    reconcileHubDeviceRecord('hub_new', '  Saloon hub ');
    expect(getDevices()).toEqual([SENSOR, { ...NEW, name: 'Saloon hub' }]);
    expect(updates).toBe(1);
    // Nothing to change: nothing written, so a page refreshing every few seconds sends nothing.
    reconcileHubDeviceRecord('hub_new', 'Saloon hub');
    reconcileHubDeviceRecord('hub_new', '');
    expect(updates).toBe(1);
    expect(getDevices()[1]?.name).toBe('Saloon hub');
  });

  it('reconcile creates a missing record as "Hub" (or the name given); no id does nothing', () => {
    store([SENSOR, OLD]);
    reconcileHubDeviceRecord(null, 'X');
    reconcileHubDeviceRecord('', 'X');
    expect(updates).toBe(0);
    reconcileHubDeviceRecord('hub_new');
    expect(getDevices()).toEqual([
      SENSOR,
      {
        id: 'hub_new',
        type: 'network_device',
        role: 'Hub',
        name: 'Hub',
        enabled: true,
        hubRole: true,
        netAgentEnrolled: true,
      },
    ]);
    store([]);
    reconcileHubDeviceRecord('hub_x', ' Forward ');
    expect(getDevices().map((d) => d.name)).toEqual(['Forward']);
  });

  it('ensure updates an existing record in place and adds a missing one', () => {
    store([{ ...OLD, enabled: false, heartbeat: 30 }, SENSOR]);
    ensureHubDeviceRecord('Renamed', 'hub_old');
    ensureHubDeviceRecord('Second', 'hub_2');
    expect(getDevices()).toEqual([
      { ...OLD, name: 'Renamed', enabled: true, heartbeat: 30, netAgentEnrolled: true },
      SENSOR,
      {
        id: 'hub_2',
        type: 'network_device',
        role: 'Hub',
        name: 'Second',
        enabled: true,
        hubRole: true,
        netAgentEnrolled: true,
      },
    ]);
  });
});

describe('the Hub Service page’s steps', () => {
  const supported = (installed: boolean, running: boolean) => ({
    supported: true,
    installed,
    running,
  });
  it.each([
    [
      supported(false, false),
      false,
      false,
      { install: 'todo', runService: 'locked', register: 'locked' },
    ],
    [
      supported(false, true),
      false,
      true,
      { install: 'todo', runService: 'locked', register: 'todo' },
    ],
    [
      supported(true, false),
      false,
      false,
      { install: 'done', runService: 'todo', register: 'locked' },
    ],
    [supported(true, true), false, true, { install: 'done', runService: 'done', register: 'todo' }],
    [supported(true, true), true, true, { install: 'done', runService: 'done', register: 'done' }],
    [
      supported(true, false),
      true,
      false,
      { install: 'done', runService: 'todo', register: 'done' },
    ],
    [
      { supported: false, installed: true, running: true },
      false,
      true,
      { install: 'unsupported', runService: 'unsupported', register: 'todo' },
    ],
    [null, false, false, { install: 'unsupported', runService: 'unsupported', register: 'locked' }],
  ])('%j, signed %s, present %s', (status, signed, present, states) => {
    expect(hubStepStates(status, signed, present)).toEqual(states);
  });

  const read = (status: Record<string, unknown>): HubStatusResult => ({ reachable: true, status });
  it.each([
    [true, null, { signed: true, detail: 'unavailable' }],
    [false, null, { signed: false, detail: 'unavailable' }],
    [
      false,
      { reachable: false, error: 'no key' } as HubStatusResult,
      { signed: false, detail: 'unavailable' },
    ],
    [false, read({ hubId: 'hub_1' }), { signed: false, detail: 'available' }],
    [false, read({ registered: true }), { signed: true, detail: 'available' }],
    [true, read({ registered: false }), { signed: true, detail: 'available' }],
  ])('registered %s with status %j', (registered, status, state) => {
    expect(hubSignedState(registered, status)).toEqual(state);
  });

  it('the lock texts', () => {
    expect(hubStepLockText('install')).toBe('');
    expect(hubStepLockText('runService')).toBe('Install the background service first.');
    expect(hubStepLockText('register')).toBe(
      'Start the hub first — a hub is signed to its vehicle from the machine it runs on, through the hub itself.',
    );
  });
});

it('the pending hub is given once, then null', () => {
  expect(takePendingHub()).toBeNull();
  setPendingHub('hub_1');
  expect(takePendingHub()).toBe('hub_1');
  expect(takePendingHub()).toBeNull();
});

it('bootstrap without an active vehicle asks nothing of the hub', async () => {
  setItem('lt_active_vehicle_id', '');
  let asked = 0;
  const r = await bootstrapHub('', {
    hubFetchFn: async () => {
      asked += 1;
      throw new Error('unexpected');
    },
  });
  expect([r, asked]).toEqual([{ ok: false, error: 'No active vehicle.' }, 0]);
});
