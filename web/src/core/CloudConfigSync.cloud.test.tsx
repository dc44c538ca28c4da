import { act, fireEvent, render, screen } from '@testing-library/react';
import { readFile } from 'node:fs/promises';
import { afterEach, describe, expect, it } from 'vitest';
import { CloudConfigSync } from './CloudConfigSync';
import {
  addNotifPushPending,
  DEMO_VEHICLE_ID,
  getNotifShadow,
  isNotifPushPending,
  VEHICLE_DEFAULT_CONFIG,
  VEHICLE_KEYS,
} from './configSync';
import { subscribeDocument, type DocData } from './docs';
import { getItem, setItem } from './profileStorage';
import { apiCalls, setupCloudStandIn, testbed } from './testing/cloudStandIn';
import {
  memberMerge,
  ownerMerge,
  settle,
  setupFirebaseSession,
  signInNewUser,
  until,
  untilAsync,
  watchFromServer,
  type DocWatcher,
} from './testing/firebaseSession';
import { setupProfile } from './testing/profileFixture';
import { scriptedScheduler, type ScriptedScheduler } from './testing/scriptedScheduler';
import {
  addDemoVehicle,
  createLocalVehicle,
  getActiveVehicleId,
  markSessionCreated,
  saveVehiclesMap,
  switchVehicle,
} from './VehicleManager';
import {
  dispatchSettingsUpdated,
  emitWindowEvent,
  isSyncingCloud,
  onWindowEvent,
} from './windowEvents';
import { isUnsynced } from './vehicleSync';
import { CLOSE_EVENT } from './windowClose';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

let watchers: DocWatcher[] = [];
let stops: (() => void)[] = [];
afterEach(async () => {
  for (const stop of stops) stop();
  stops = [];
  await Promise.all(watchers.map((w) => w.close()));
  watchers = [];
});

async function watch(user: testbed.TestUser, path: string): Promise<DocWatcher> {
  const w = await watchFromServer(user, path);
  watchers.push(w);
  return w;
}

/** Resolves once this page's own document client holds a version of `path` that `ok` accepts. */
async function seenHere(path: string, ok: (data: DocData | null) => boolean): Promise<void> {
  let seen = false;
  const stop = subscribeDocument(
    path.split('/'),
    (data) => {
      if (ok(data)) seen = true;
    },
    () => undefined,
  );
  try {
    await until(() => seen, `${path} on this client`);
    // Let the sync component render and take the answer.
    await act(async () => {});
  } finally {
    stop();
  }
}

/** Every settings_updated from now on, as whether it was flagged. */
function recordSettingsUpdated(): boolean[] {
  const seen: boolean[] = [];
  stops.push(onWindowEvent('settings_updated', () => seen.push(isSyncingCloud())));
  return seen;
}

function countRoleUpdated(): { count: number } {
  const counter = { count: 0 };
  stops.push(onWindowEvent('role_updated', () => (counter.count += 1)));
  return counter;
}

function mountSync(): ScriptedScheduler {
  const clock = scriptedScheduler();
  render(<CloudConfigSync scheduler={clock.scheduler} />);
  return clock;
}

/** A local edit as a settings writer makes it. */
function edit(key: string, value: string): void {
  act(() => {
    setItem(key, value);
    dispatchSettingsUpdated();
  });
}

function advance(clock: ScriptedScheduler, ms: number): void {
  act(() => clock.advance(ms));
}

/** Moves the virtual clock to just past the next 12 s check. */
function toNextCheck(clock: ScriptedScheduler): void {
  advance(clock, 12_000 - (clock.now() % 12_000));
}

/** Puts `vid` in the local store from an earlier page run and makes it active. */
function localVehicle(vid: string, config: Record<string, string>): void {
  saveVehiclesMap({ [vid]: { id: vid, config } });
  switchVehicle(vid);
}

/**
 * The user's vehicle in the cloud, opened through the cloud list and the start-up choice; resolves
 * once its document has been synced (the role is set in the same step).
 */
async function openCloudVehicle(
  vid: string,
  data: Record<string, unknown>,
): Promise<ScriptedScheduler> {
  await testbed.seedDoc(`vehicles/${vid}`, data);
  const clock = mountSync();
  await until(
    () => getActiveVehicleId() === vid && getItem('lt_my_role') !== null,
    `${vid} opened`,
  );
  return clock;
}

describe('initial sync of a vehicle created in this page run', () => {
  it('uploads its values as text with the user in allowedUsers, then membership, under the rules', async () => {
    const user = await signInNewUser({ email: `Mixed.${Date.now()}@Berthlark.TEST` });
    const clock = mountSync();
    let vid = '';
    act(() => {
      vid = createLocalVehicle('Sea Breeze', 'boat');
    });
    edit('lt_batt_type', 'agm');

    let stored: Record<string, unknown> | null = null;
    await untilAsync(
      async () => (stored = await testbed.readDoc(`vehicles/${vid}`))?.owner !== undefined,
      'the membership upkeep',
    );
    const expected: Record<string, unknown> = {};
    for (const key of VEHICLE_KEYS) expected[key] = VEHICLE_DEFAULT_CONFIG[key];
    Object.assign(expected, {
      lt_vessel_name: 'Sea Breeze',
      lt_vehicle_type: 'boat',
      lt_batt_type: 'agm',
    });
    expect(stored).toEqual({
      ...expected,
      allowedUsers: [user.uid],
      members: { [user.uid]: { role: 'coowner', email: user.email.trim().toLowerCase() } },
      owner: user.uid,
    });
    await until(() => getItem('lt_is_owner') === '1', 'ownership recorded locally');
    expect(getItem('lt_my_role')).toBe('coowner');
    // The edit came before the initial sync, which uploaded it; nothing else is pending.
    expect(clock.pendingTimeouts()).toEqual([]);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('pushing local edits', () => {
  it('a burst of edits gives one write 2 s after the last; a flagged dispatch writes nothing', async () => {
    const user = await signInNewUser();
    const vid = 'v_burst0001';
    const clock = await openCloudVehicle(vid, {
      lt_vessel_name: 'Start',
      allowedUsers: [user.uid],
    });
    const server = await watch(user, `vehicles/${vid}`);
    expect(server.versions).toHaveLength(1);

    for (let i = 1; i <= 5; i++) {
      edit('lt_vessel_name', `Name ${i}`);
      advance(clock, 200);
    }
    // One push waiting, 2 s after the last edit.
    expect(clock.pendingTimeouts()).toEqual([1800]);
    await settle(300);
    expect(server.versions).toHaveLength(1);
    advance(clock, 1799);
    await settle(200);
    expect(server.versions).toHaveLength(1);
    advance(clock, 1);
    await until(() => server.versions.length === 2, 'the push');
    await settle(400);
    expect(server.versions).toHaveLength(2);
    expect(server.versions[1]).toMatchObject({
      lt_vessel_name: 'Name 5',
      allowedUsers: [user.uid],
    });

    act(() => {
      setItem('lt_batt_type', 'lithium');
      dispatchSettingsUpdated({ syncingCloud: true });
    });
    expect(clock.pendingTimeouts()).toEqual([]);
    advance(clock, 3000);
    await settle(400);
    expect(server.versions).toHaveLength(2);
  });

  it('a check that falls right after a push does not put the older document back', async () => {
    const user = await signInNewUser();
    const vid = 'v_checkpush1';
    const clock = await openCloudVehicle(vid, {
      lt_vessel_name: 'Start',
      lt_unit: 'imperial',
      allowedUsers: [user.uid],
    });
    const server = await watch(user, `vehicles/${vid}`);
    // The push falls due 1 ms before the periodic check, both in one step of the clock: the
    // document this page holds is still the one before the push when the check runs.
    advance(clock, 12_000 - (clock.now() % 12_000) - 2001);
    edit('lt_unit', 'metric');
    advance(clock, 2001);
    expect(getItem('lt_unit')).toBe('metric');
    await until(() => server.versions.some((v) => v?.lt_unit === 'metric'), 'the push');
    // A later edit pushes the metric units too, not the imperial ones.
    edit('lt_vessel_name', 'Renamed');
    advance(clock, 2000);
    await until(
      () => server.versions.some((v) => v?.lt_vessel_name === 'Renamed'),
      'the second push',
    );
    expect(server.versions.at(-1)).toMatchObject({ lt_unit: 'metric', lt_vessel_name: 'Renamed' });
    expect(getItem('lt_unit')).toBe('metric');
  });

  it('never writes the demo vehicle', async () => {
    const user = await signInNewUser();
    await testbed.seedDoc(`vehicles/${DEMO_VEHICLE_ID}`, { lt_vessel_name: 'Demo Vehicle' });
    act(() => void addDemoVehicle());
    const clock = mountSync();
    await until(() => getItem('lt_my_role') !== null, 'the demo document');
    const server = await watch(user, `vehicles/${DEMO_VEHICLE_ID}`);
    edit('lt_vessel_name', 'Renamed demo');
    expect(clock.pendingTimeouts()).toEqual([]);
    advance(clock, 5000);
    await settle(400);
    expect(server.versions).toEqual([{ lt_vessel_name: 'Demo Vehicle' }]);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('an edit followed quickly by a switch is pushed for the outgoing vehicle and kept', async () => {
    const user = await signInNewUser();
    await testbed.seedDoc('vehicles/v_quickbbb1', {
      lt_vessel_name: 'Boat B',
      allowedUsers: [user.uid],
    });
    const clock = await openCloudVehicle('v_quickaaa1', {
      lt_vessel_name: 'Boat A',
      allowedUsers: [user.uid],
    });

    edit('lt_vessel_name', 'Boat A edited');
    advance(clock, 500);
    act(() => switchVehicle('v_quickbbb1'));
    expect(clock.pendingTimeouts()).toEqual([]);
    const doc = () => testbed.readDoc('vehicles/v_quickaaa1');
    await untilAsync(
      async () => (await doc())?.lt_vessel_name === 'Boat A edited',
      'A’s edit in the cloud',
    );
    expect(await testbed.readDoc('vehicles/v_quickbbb1')).toMatchObject({
      lt_vessel_name: 'Boat B',
    });
    await until(() => getItem('lt_vessel_name') === 'Boat B', 'B’s values');

    act(() => switchVehicle('v_quickaaa1'));
    await settle(600);
    toNextCheck(clock);
    await settle(200);
    expect(getItem('lt_vessel_name')).toBe('Boat A edited');
    expect(await doc()).toMatchObject({ lt_vessel_name: 'Boat A edited' });
  });
});

describe('two members of one vehicle', () => {
  async function shared(role: string) {
    const a = await signInNewUser();
    const b = await testbed.createUser();
    const vid = 'v_twomemb01';
    const clock = await openCloudVehicle(vid, {
      lt_vessel_name: 'Shared',
      lt_devices: '[]',
      allowedUsers: [b.uid, a.uid],
      members: { [b.uid]: { role: 'coowner' }, [a.uid]: { role } },
      owner: b.uid,
    });
    return { a, b, vid, clock, path: `vehicles/${vid}` };
  }

  it('the other member’s change is applied at once, flagged, and not echoed back', async () => {
    const { a, b, clock, path } = await shared('coowner');
    const server = await watch(a, path);
    const events = recordSettingsUpdated();
    expect(await memberMerge(path, { lt_vessel_name: 'From B' }, b.idToken)).toBe(200);
    await until(() => getItem('lt_vessel_name') === 'From B', 'B’s name on A');
    expect(events.length).toBeGreaterThan(0);
    expect(events.every((flagged) => flagged)).toBe(true);
    expect(clock.pendingTimeouts()).toEqual([]);
    await settle(500);
    expect(server.versions.map((v) => v?.lt_vessel_name)).toEqual(['Shared', 'From B']);
  });

  it('while A’s push is pending A’s values win when it fires', async () => {
    const { a, b, clock, path } = await shared('coowner');
    const server = await watch(a, path);
    // The edit 1 s before a check, so that the check falls while its push is pending.
    advance(clock, 11_000);
    edit('lt_vessel_name', 'From A');
    expect(
      await memberMerge(path, { lt_vessel_name: 'From B', lt_batt_type: 'agm' }, b.idToken),
    ).toBe(200);
    await until(() => server.versions.length === 2, 'B’s version');
    await seenHere(path, (d) => d?.lt_vessel_name === 'From B');
    advance(clock, 1000);
    // Not applied while the push is pending, not even at the check.
    expect(clock.pendingTimeouts()).toEqual([1000]);
    expect(getItem('lt_vessel_name')).toBe('From A');
    expect(getItem('lt_batt_type')).toBe('flooded');
    advance(clock, 1000);
    await until(() => server.versions.length === 3, 'A’s push');
    expect(server.versions[2]).toMatchObject({ lt_vessel_name: 'From A', lt_batt_type: 'flooded' });
  });

  it('a version that arrived during the push and still differs is applied at the next check', async () => {
    // A `control` member does not push the device list, so the owner's new list survives A's push.
    const { a, b, clock, path } = await shared('control');
    expect(getItem('lt_my_role')).toBe('control');
    const server = await watch(a, path);
    edit('lt_vessel_name', 'From A');
    const devices = '[{"id":"tqm_sh_abcdefghi","type":"shelly_sensor"}]';
    expect(await memberMerge(path, { lt_devices: devices }, b.idToken)).toBe(200);
    await until(() => server.versions.length === 2, 'the owner’s version');
    // It has reached this client (and the sync) before the push fires.
    await seenHere(path, (d) => d?.lt_devices === devices);
    advance(clock, 2000);
    await until(() => server.versions.length === 3, 'A’s push');
    expect(server.versions[2]).toMatchObject({ lt_vessel_name: 'From A', lt_devices: devices });
    await settle(400);
    expect(getItem('lt_devices')).toBe('[]');

    const events = recordSettingsUpdated();
    toNextCheck(clock);
    expect(getItem('lt_devices')).toBe(devices);
    expect(getItem('lt_vessel_name')).toBe('From A');
    expect(events).toEqual([true]);
    // Nothing differs any more: the next check dispatches nothing.
    toNextCheck(clock);
    expect(events).toEqual([true]);
  });
});

describe('notification values', () => {
  // As the list is stored: the sync writes it merged by destination, in this form.
  const ENDPOINTS =
    '[{"id":"email:crew@example.org","channel":"email","address":"crew@example.org","label":"","categories":["flood"],"verified":true}]';

  it('with notification sync off, the document’s values are parked instead of applied', async () => {
    const user = await signInNewUser();
    setItem('lt_notif_sync', 'false');
    const vid = 'v_notifoff1';
    const clock = await openCloudVehicle(vid, { lt_vessel_name: 'N', allowedUsers: [user.uid] });
    setItem('sh_notify_endpoints', '[]');
    await ownerMerge(`vehicles/${vid}`, { sh_notify_endpoints: ENDPOINTS, lt_vessel_name: 'N2' });
    await until(() => getItem('lt_vessel_name') === 'N2', 'the new version');
    expect(getItem('sh_notify_endpoints')).toBe('[]');
    expect(getNotifShadow(vid)).toEqual({ sh_notify_endpoints: ENDPOINTS });
    // The parked value is not a difference: checks dispatch nothing.
    const events = recordSettingsUpdated();
    toNextCheck(clock);
    toNextCheck(clock);
    expect(events).toEqual([]);
  });

  it('a vehicle waiting to push its notification values pushes them at once', async () => {
    const user = await signInNewUser();
    const vid = 'v_notifpen1';
    const clock = await openCloudVehicle(vid, { lt_vessel_name: 'P', allowedUsers: [user.uid] });
    act(() => {
      setItem('sh_notify_endpoints', ENDPOINTS);
      setItem('sh_offline_hub_mins', '30');
      addNotifPushPending([vid]);
      dispatchSettingsUpdated({ syncingCloud: true });
    });
    expect(clock.pendingTimeouts()).toEqual([]);
    await untilAsync(
      async () => (await testbed.readDoc(`vehicles/${vid}`))?.sh_notify_endpoints === ENDPOINTS,
      'the notification values in the cloud',
    );
    expect(await testbed.readDoc(`vehicles/${vid}`)).toMatchObject({ sh_offline_hub_mins: '30' });
    await until(() => !isNotifPushPending(vid), 'the vehicle leaving the waiting list');
    expect(getItem('lt_notif_push_pending')).toBeNull();
  });
});

describe('with lt_sync_cloud "false"', () => {
  it('pushes and applies nothing, yet the role follows the document', async () => {
    const owner = await testbed.createUser();
    setItem('lt_sync_cloud', 'false');
    const b = await signInNewUser();
    const vid = 'v_nosync001';
    const path = `vehicles/${vid}`;
    await testbed.seedDoc(path, {
      lt_vessel_name: 'Cloud name',
      allowedUsers: [owner.uid, b.uid],
      members: { [owner.uid]: { role: 'coowner' }, [b.uid]: { role: 'coowner' } },
      owner: owner.uid,
    });
    localVehicle(vid, { lt_vessel_name: 'Local name' });
    const clock = mountSync();
    await until(() => getItem('lt_my_role') === 'coowner', 'the first role');
    const roles = countRoleUpdated();

    edit('lt_vessel_name', 'Local edit');
    expect(clock.pendingTimeouts()).toEqual([]);
    await ownerMerge(path, { members: { [b.uid]: { role: 'monitor' } }, lt_unit: 'metric' });
    await until(() => getItem('lt_my_role') === 'monitor', 'the new role');
    toNextCheck(clock);
    await settle(300);
    expect(roles.count).toBe(1);
    expect(getItem('lt_vessel_name')).toBe('Local edit');
    expect(getItem('lt_unit')).toBe('imperial');
    expect((await testbed.readDoc(path))?.lt_vessel_name).toBe('Cloud name');
  });
});

describe('roles on the active vehicle', () => {
  it.each<
    [string, (me: string, other: string) => Record<string, unknown>, string, string, boolean]
  >([
    [
      'an allowedUsers entry with no members entry',
      (me, other) => ({ allowedUsers: [other, me], owner: other }),
      'coowner',
      '',
      true,
    ],
    ['the owner', (me) => ({ allowedUsers: [me] }), 'coowner', '1', true],
    [
      'a monitor',
      (me, other) => ({
        allowedUsers: [other, me],
        members: { [me]: { role: 'monitor' } },
        owner: other,
      }),
      'monitor',
      '',
      false,
    ],
  ])('%s', async (_name, docOf, role, isOwner, fetchesSecrets) => {
    const other = await testbed.createUser();
    const me = await signInNewUser();
    const roles = countRoleUpdated();
    await openCloudVehicle('v_roles0001', { lt_vessel_name: 'R', ...docOf(me.uid, other.uid) });
    expect(getItem('lt_my_role')).toBe(role);
    expect(getItem('lt_is_owner') ?? '').toBe(isOwner);
    expect(roles.count).toBe(1);

    const secretCalls = (log: testbed.LoggedRequest[]) =>
      [...apiCalls(log, '/api/webhooksecret'), ...apiCalls(log, '/api/devicepw')].filter(
        (r) => r.method === 'GET',
      );
    if (fetchesSecrets) {
      let log: testbed.LoggedRequest[] = [];
      await untilAsync(
        async () => secretCalls((log = await testbed.requests())).length >= 2,
        'both fetches',
      );
      expect(
        secretCalls(log)
          .map((r) => [r.path, r.query.vid, r.uid])
          .sort(),
      ).toEqual([
        ['/api/devicepw', 'v_roles0001', me.uid],
        ['/api/webhooksecret', 'v_roles0001', me.uid],
      ]);
      await until(() => getItem('sh_webhook_secret') !== null, 'the stored webhook secret');
    } else {
      await settle(600);
      expect(secretCalls(await testbed.requests())).toEqual([]);
    }
  });
});

describe('the error banner', () => {
  it('shows a refused push, hides on Dismiss, and shows the newest message', async () => {
    const owner = await testbed.createUser();
    const me = await signInNewUser();
    const vid = 'v_removed01';
    const path = `vehicles/${vid}`;
    await testbed.seedDoc(path, {
      lt_vessel_name: 'Theirs',
      allowedUsers: [owner.uid, me.uid],
      members: { [owner.uid]: { role: 'coowner' }, [me.uid]: { role: 'coowner' } },
      owner: owner.uid,
    });
    // Created on this computer in this run, so the list's answer does not prune it.
    localVehicle(vid, { lt_vessel_name: 'Theirs' });
    markSessionCreated(vid);
    const clock = mountSync();
    await until(() => getItem('lt_my_role') === 'coowner', 'the vehicle document');

    await testbed.seedDoc(path, {
      lt_vessel_name: 'Theirs',
      allowedUsers: [owner.uid],
      members: { [owner.uid]: { role: 'coowner' } },
      owner: owner.uid,
    });
    await settle(300);
    edit('lt_vessel_name', 'Mine now');
    advance(clock, 2000);
    // The refused document has paused the sync by now; the refused push's message is newer.
    const failed = /^⚠️ Cloud sync failed: Missing or insufficient permissions\.\s*Dismiss$/;
    await until(
      () => failed.test(screen.queryByRole('alert')?.textContent ?? ''),
      'the refused push on the banner',
      8000,
    );

    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).toBeNull();

    act(() => emitWindowEvent('cloud_sync_error', 'Account sync failed: first'));
    act(() => emitWindowEvent('cloud_sync_error', 'Account sync failed: second'));
    expect(screen.getByRole('alert')).toHaveTextContent(
      /^⚠️ Account sync failed: second\s*Dismiss$/,
    );
  });
});

describe('a profile, vehicle list or vehicle document that cannot be read', () => {
  const LIST = 'allow list: if signedIn() && me() in resource.data.allowedUsers;';
  const VEHICLE = 'allow get: if signedIn() && (resource == null || isMember(resource.data));';
  const PROFILE = 'allow read, delete: if signedIn() && me() == userId;';
  const paused =
    /^⚠️ Cloud sync is paused: Missing or insufficient permissions\. Retrying…\s*Dismiss$/;

  it.each([
    ['the vehicle list', LIST, 'allow list: if false;'],
    ['the profile', PROFILE, 'allow delete: if signedIn() && me() == userId;'],
    ['the vehicle document', VEHICLE, 'allow get: if false;'],
  ])(
    'with %s refused, the banner says sync is paused; an edit made meanwhile is pushed once it answers',
    async (_name, rule, refused) => {
      const rules = await readFile(testbed.RULES_FILE, 'utf8');
      expect(rules).toContain(rule);
      const user = await signInNewUser();
      const vid = 'v_paused001';
      await testbed.seedDoc(`vehicles/${vid}`, {
        lt_vessel_name: 'Old Name',
        allowedUsers: [user.uid],
      });
      // The vehicle from an earlier page run, as the cloud has it.
      localVehicle(vid, { lt_vessel_name: 'Old Name' });
      setItem('lt_vessel_name', 'Old Name');
      await testbed.reloadRules(rules.replace(rule, refused));
      try {
        const clock = mountSync();
        expect(await screen.findByRole('alert', {}, { timeout: 20_000 })).toHaveTextContent(paused);
        edit('lt_vessel_name', 'New Name');
        expect(isUnsynced(vid)).toBe(true);
        // Nothing goes out while paused, and the edit is not taken back.
        advance(clock, 2000);
        await settle(500);
        expect((await testbed.readDoc(`vehicles/${vid}`))?.lt_vessel_name).toBe('Old Name');
        expect(getItem('lt_vessel_name')).toBe('New Name');
      } finally {
        await testbed.reloadRules();
      }
      // The retry (at most 4 s after the rules changed back) reads it; the edit wins.
      await untilAsync(
        async () => (await testbed.readDoc(`vehicles/${vid}`))?.lt_vessel_name === 'New Name',
        'the edit in the cloud',
        30_000,
      );
      await until(() => screen.queryByRole('alert') === null, 'the banner to clear', 10_000);
      expect(getItem('lt_vessel_name')).toBe('New Name');
      // The mark goes once the client has the server's acknowledgement, a moment after the
      // stand-in shows the write.
      await until(() => !isUnsynced(vid), 'the unsynced mark to clear');
    },
  );
});

describe('closing the window', () => {
  it('sends a pending push at once, and the close waits until the server has it', async () => {
    const user = await signInNewUser();
    const vid = 'v_closing01';
    const clock = await openCloudVehicle(vid, {
      lt_vessel_name: 'Before Close',
      allowedUsers: [user.uid],
    });
    edit('lt_vessel_name', 'After Close');
    expect(clock.pendingTimeouts()).toEqual([2000]);
    const waits: Promise<unknown>[] = [];
    window.dispatchEvent(
      new CustomEvent(CLOSE_EVENT, {
        detail: { waitUntil: (p: Promise<unknown>) => waits.push(p) },
      }),
    );
    expect(waits).toHaveLength(1);
    await waits[0];
    // Taken by the server before the close goes on, with the 2 s push no longer waiting.
    expect((await testbed.readDoc(`vehicles/${vid}`))?.lt_vessel_name).toBe('After Close');
    expect(clock.pendingTimeouts()).toEqual([]);
  });
});

describe('the sync of the main layout taking over from the start screen’s', () => {
  it('does not sync the vehicle a second time: an edit made at once is pushed, not overwritten', async () => {
    const user = await signInNewUser();
    const vid = 'v_takeover1';
    await testbed.seedDoc(`vehicles/${vid}`, { lt_vessel_name: 'Cloud', allowedUsers: [user.uid] });
    // From an earlier page run with an older name, so the initial sync shows by applying the cloud's.
    localVehicle(vid, { lt_vessel_name: 'Older' });
    setItem('lt_vessel_name', 'Older');
    const first = scriptedScheduler();
    const view = render(<CloudConfigSync scheduler={first.scheduler} />);
    await until(() => getItem('lt_vessel_name') === 'Cloud', 'the initial sync of the first');
    view.unmount();

    const clock = scriptedScheduler();
    render(<CloudConfigSync scheduler={clock.scheduler} />);
    edit('lt_vessel_name', 'Edited');
    expect(clock.pendingTimeouts()).toEqual([2000]);
    // The second sync's own answers arrive; they must not take the edit back.
    await seenHere(`vehicles/${vid}`, (d) => d?.lt_vessel_name === 'Cloud');
    await settle(500);
    expect(getItem('lt_vessel_name')).toBe('Edited');
    advance(clock, 2000);
    await untilAsync(
      async () => (await testbed.readDoc(`vehicles/${vid}`))?.lt_vessel_name === 'Edited',
      'the push',
    );
  });
});
