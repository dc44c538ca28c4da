// The whole account deletion with the real SDK under the document rules, the program's own
// actions and the cloud stand-in: a failed step keeps the account and a retry finishes; what
// goes is everything of the user, what stays is everyone else's.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { createElement } from 'react';
import { describe, expect, it } from 'vitest';
import { ownerLookup, ownerUpdate } from 'testbed/lib/authEmulator';
import { runQuery } from 'testbed/lib/firestoreRest';
import { getItem, keys, setItem } from '../core/profileStorage';
import { currentUser } from '../core/auth';
import { CloudConfigSync } from '../core/CloudConfigSync';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import {
  setupFirebaseSession,
  signInAs,
  signInNewUser,
  untilAsync,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { scriptedScheduler } from '../core/testing/scriptedScheduler';
import { createLocalVehicle, getActiveVehicleId } from '../core/VehicleManager';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import {
  deletionActions,
  loadDeletionPlan,
  runAccountDeletion,
  type DeletionResult,
} from './accountDeletion';
import { DeleteAccountControl } from './DeleteAccountControl';

const { keyring } = setupProfile();
setupCloudStandIn();
setupFirebaseSession();

type User = testbed.TestUser;
// Each case its own vehicles: the SDK's cache outlives the emulators' reset between cases.
let cases = 0;

const seed = testbed.seedDoc;
const read = testbed.readDoc;

interface World {
  u: User;
  m: User;
  f: User;
  p: User;
  o: string;
  x: string;
  l: string;
  group: string;
  pair: string;
  dm: string;
}

// U owns O, shared with M; F (owner of X) is O's friend and U is X's friend with a position
// share; U is a monitor on P's L with alert destinations there; threads, tickets, invitations
// and cloud state of all of it.
async function world(): Promise<World> {
  const n = String(++cases).padStart(3, '0');
  const made = () => testbed.createUser({ verified: true });
  const [u, m, f, p] = await Promise.all([made(), made(), made(), made()]);
  const o = `v_delo${n}`;
  const x = `v_delx${n}`;
  const l = `v_dell${n}`;
  const pair = `vessel_${[o, x].sort().join('_')}`;
  const group = `grp_del${n}`;
  const dm = `dm_${[u.uid, f.uid].sort().join('_')}`;
  const members = (...list: [User, string][]) =>
    Object.fromEntries(list.map(([who, role]) => [who.uid, { role, email: who.email }]));

  await seed(`vehicles/${o}`, {
    lt_vessel_name: 'Sea Otter',
    owner: u.uid,
    allowedUsers: [u.uid, m.uid],
    members: members([u, 'coowner'], [m, 'admin']),
  });
  await seed(`vehicles/${x}`, { lt_vessel_name: 'Xebec', owner: f.uid, allowedUsers: [f.uid] });
  await seed(`vehicles/${l}`, {
    lt_vessel_name: 'Lark',
    owner: p.uid,
    allowedUsers: [p.uid, u.uid],
    members: members([p, 'coowner'], [u, 'monitor']),
    sh_notify_endpoints: JSON.stringify([
      { channel: 'push', address: u.uid, categories: ['alarms'] },
      { channel: 'email', address: u.email, memberUid: u.uid, categories: ['alarms'] },
      { channel: 'email', address: p.email, memberUid: p.uid, categories: ['alarms'] },
    ]),
  });
  await seed(`vehicles/${l}/history/h1`, { n: 1 });

  await seed(`users/${u.uid}`, { activeVehicleId: o, accessibleVehicles: [o, l] });
  await seed(`users/${m.uid}`, { activeVehicleId: o });
  await seed(`verifiedContacts/${u.uid}`, { altEmail: 'alt@x.test' });
  await seed(`messageMutes/${u.uid}`, { threads: [pair] });
  await seed('tickets/tu', { reporterUid: u.uid, subject: 'help', status: 'new' });
  await seed('tickets/tu/messages/m1', { text: 'help me' });

  await seed(`vehicles/${o}/friends/${f.uid}`, { uid: f.uid, email: f.email });
  await seed(`vehicles/${o}/locationShares/${f.uid}`, {
    kind: 'friend',
    startedAt: 1,
    expiresAt: null,
    createdBy: u.uid,
  });
  await seed(`vehicles/${o}/livePosition/current`, { lat: 1, lon: 2, ts: 3 });
  for (const who of [u, m])
    await seed(`vehicles/${o}/messagingPrefs/${who.uid}`, { allowDm: true });
  await seed(`vehicles/${o}/messagingBlocks/v_blocked01`, { blockedAt: 1 });
  await seed(`vehicles/${o}/sensorState/s1`, { t: 20 });
  await seed(`vehicles/${o}/history/h1`, { n: 1 });
  await seed(`vehicles/${o}/voyages/t1`, { startedAt: 1 });
  await seed(`vehicles/${o}/voyages/t1/chunks/c1`, { n: 1 });
  await seed(`vehicles/${o}/floatPlan/current`, { title: 'plan' });
  await seed(`vehicles/${o}/floatPlanShares/s1`, { to: f.uid });
  await seed(`vehicles/${x}/friends/${u.uid}`, { uid: u.uid, email: u.email });
  await seed(`vehicles/${x}/locationShares/${u.uid}`, { kind: 'friend', startedAt: 1 });
  await seed(`vehicles/${x}/messagingPrefs/${f.uid}`, { allowDm: true });

  await seed('invites/of-o', { vehicleId: o, inviteeEmail: 'new@x.test', status: 'pending' });
  await seed('invites/to-u', { vehicleId: x, inviteeEmail: u.email, status: 'pending' });
  await seed('friendInvites/of-o', { vehicleId: o });
  await seed('friendInvites/to-u', { vehicleId: x, toUid: u.uid });
  await seed('friendWatchAsks/of-o', { vehicleId: o });
  await seed('friendWatchAsks/to-u', { vehicleId: x, toUid: u.uid });

  const thread = async (id: string, fields: Record<string, unknown>, authors: User[]) => {
    await seed(`messageThreads/${id}`, fields);
    for (const [i, a] of authors.entries()) {
      await seed(`messageThreads/${id}/messages/m${i}`, {
        authorUid: a.uid,
        userName: `name-${i}`,
        text: `text ${i}`,
        sentAt: i,
        deletedFor: [],
      });
    }
  };
  await thread(`crew_${o}`, { kind: 'crew', vehicleIds: [o], participants: [u.uid, m.uid] }, [
    u,
    m,
  ]);
  await thread(`crew_${l}`, { kind: 'crew', vehicleIds: [l], participants: [p.uid, u.uid] }, [
    u,
    p,
  ]);
  await thread(
    pair,
    { kind: 'vessel', vehicleIds: [o, x].sort(), participants: [u.uid, m.uid, f.uid] },
    [u, m, f],
  );
  await thread(group, { kind: 'group', vehicleIds: [o, x], participants: [u.uid, m.uid, f.uid] }, [
    u,
    m,
    f,
  ]);
  await thread(
    dm,
    {
      kind: 'dm',
      vehicleIds: [o, x],
      userIds: [u.uid, f.uid].sort(),
      participants: [u.uid, f.uid],
    },
    [u, f],
  );

  // The cloud's own state of O.
  const call = (path: string, body?: unknown) =>
    testbed.cloud(path, { token: u.idToken, ...(body === undefined ? {} : { body }) });
  for (const [path, body] of [
    ['/api/devicepw', { vid: o, password: 'pw-123456' }],
    ['/api/wificred', { vid: o, ssid: 'Boat', password: 'wifi-pass' }],
    [`/api/webhooksecret?vid=${o}`, undefined],
    [`/api/hub/key?vid=${o}`, undefined],
    ['/api/vessel/profile', { vid: o, publicName: 'Sea Otter', visibility: 'public' }],
  ] as const) {
    const r = await call(path, body);
    expect(r.status, `${path}: ${r.text}`).toBe(200);
  }
  expect(await testbed.holdings({ vid: o })).not.toEqual([]);
  return { u, m, f, p, o, x, l, group, pair, dm };
}

async function runAs(user: User): Promise<DeletionResult> {
  const plan = await loadDeletionPlan(user.uid);
  return runAccountDeletion(
    { toDelete: [...plan.toDelete, ...plan.ownedShared.map((v) => v.id)], toLeave: plan.toLeave },
    user.uid,
    deletionActions(),
  );
}

const authorsOf = async (thread: string) =>
  (await runQuery(`messageThreads/${thread}/messages`, [], 'owner')).docs
    .map((d) => [d.data.authorUid, d.data.userName])
    .sort();

const KEEPS_ACCOUNT =
  "Couldn't fully delete your data, so your account was NOT removed — you're still signed in. Please retry.";

describe('account deletion', () => {
  it('keeps the account while a step fails, and a retry removes everything of it', async () => {
    const w = await world();
    const { u, m, f, p, o, x, l } = w;
    await signInAs(u);
    setItem('lt_some_setting', 'on');

    await testbed.addFault({
      match: { method: 'POST', path: '/api/messaging/erase-account' },
      respond: { status: 500, body: {} },
    });
    const first = await runAs(u);
    expect(first.authDeleted).toBe(false);
    expect(`${KEEPS_ACCOUNT} (${first.errors[0]})`).toBe(
      `${KEEPS_ACCOUNT} (messaging: Failed (500))`,
    );
    expect(await read(`vehicles/${o}`)).toBeNull();
    expect(await read(`vehicles/${o}/voyages/t1/chunks/c1`)).toBeNull();
    expect((await read(`vehicles/${l}`))?.allowedUsers).toEqual([p.uid]);
    expect(await read(`users/${u.uid}`)).toBeNull();
    expect(await ownerLookup(u.uid)).not.toBeNull();
    expect(await read(`messageThreads/${w.dm}`)).not.toBeNull();
    expect(currentUser()?.uid).toBe(u.uid);
    expect(getItem('lt_some_setting')).toBe('on');

    // A new opening: nothing is owned any more, so there is no checkbox; the run finishes.
    const again = await loadDeletionPlan(u.uid);
    expect(again).toMatchObject({ toDelete: [], ownedShared: [], toLeave: [] });
    const oldToken = u.idToken;
    const second = await runAs(u);
    expect(second).toMatchObject({ errors: [], authDeleted: true });

    expect(await ownerLookup(u.uid)).toBeNull();
    const denied = await testbed.cloud(`/api/webhooksecret?vid=${x}`, { token: oldToken });
    expect(denied.status).toBe(401);
    for (const gone of [
      `messageThreads/crew_${o}`,
      `messageThreads/${w.dm}`,
      `messageThreads/${w.dm}/messages/m0`,
      'tickets/tu',
      'tickets/tu/messages/m1',
      `messageMutes/${u.uid}`,
      `verifiedContacts/${u.uid}`,
      `vehicles/${x}/friends/${u.uid}`,
      `vehicles/${x}/locationShares/${u.uid}`,
      'invites/of-o',
      'friendInvites/of-o',
      'friendWatchAsks/of-o',
    ])
      expect(await read(gone), gone).toBeNull();
    const prefs = await runQuery('messagingPrefs', [], 'owner', { collectionGroup: true });
    expect(prefs.docs.map((d) => d.id)).not.toContain(u.uid);
    const lark = await read(`vehicles/${l}`);
    expect(
      JSON.parse(String(lark?.sh_notify_endpoints)).map((d: { address: string }) => d.address),
    ).toEqual([p.email]);
    expect(Object.keys((lark?.members ?? {}) as object)).toEqual([p.uid]);
    expect(await testbed.holdings({ vid: o, uid: u.uid })).toEqual([]);
    expect(keys()).toEqual([]);
    expect([...keyring.keys()]).toEqual([]);

    // Everyone else's stays.
    for (const who of [m, f, p]) expect(await ownerLookup(who.uid)).not.toBeNull();
    for (const kept of [
      `users/${m.uid}`,
      `vehicles/${x}`,
      `vehicles/${x}/messagingPrefs/${f.uid}`,
      `vehicles/${l}/history/h1`,
      'invites/to-u',
      'friendInvites/to-u',
      'friendWatchAsks/to-u',
    ])
      expect(await read(kept), kept).not.toBeNull();
    expect((await read(`messageThreads/crew_${l}`))?.participants).toEqual([p.uid]);
    for (const shared of [w.pair, w.group]) {
      expect((await read(`messageThreads/${shared}`))?.participants, shared).toEqual([f.uid]);
      expect(await authorsOf(shared)).toEqual(
        [
          ['', ''],
          [m.uid, 'name-1'],
          [f.uid, 'name-2'],
        ].sort(),
      );
    }
  });

  it('a stopped run does not let the sync bring a deleted vehicle back', async () => {
    const u = await signInNewUser({ verified: true });
    const clock = scriptedScheduler();
    render(createElement(CloudConfigSync, { scheduler: clock.scheduler }));
    let vid = '';
    act(() => {
      vid = createLocalVehicle('Sea Otter', 'boat');
    });
    await untilAsync(
      async () => (await read(`vehicles/${vid}`))?.owner === u.uid,
      'the first upload',
    );
    expect(getActiveVehicleId()).toBe(vid);
    await testbed.addFault({
      match: { method: 'POST', path: '/api/messaging/erase-account' },
      respond: { status: 500, body: {} },
    });
    const result = await runAs(u);
    expect(result).toMatchObject({ deletedVehicles: 1, authDeleted: false });
    expect(await read(`vehicles/${vid}`)).toBeNull();

    // An edit 3 s later, then a new vehicle whose upload shows the sync has pushed since.
    act(() => {
      setItem('lt_vessel_name', 'Edited');
      dispatchSettingsUpdated();
    });
    act(() => clock.advance(3_000));
    let next = '';
    act(() => {
      next = createLocalVehicle('Second', 'boat');
    });
    act(() => clock.advance(3_000));
    await untilAsync(async () => (await read(`vehicles/${next}`)) !== null, 'the next upload');
    expect(await read(`vehicles/${vid}`)).toBeNull();
  });

  it('deletes an account that also signs in with Apple and says how to disconnect it', async () => {
    const u = await testbed.createUser({ verified: true });
    await ownerUpdate(u.uid, {
      linkProviderUserInfo: { providerId: 'apple.com', rawId: `apple-${u.uid}`, email: u.email },
    });
    await signInAs(u);
    expect(currentUser()?.providerData.map((p) => p.providerId)).toContain('apple.com');
    const reload = () => {
      throw new Error('no reload while Apple is still connected');
    };
    render(createElement(DeleteAccountControl, { intro: 'Intro.', reload }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete account' }));
    fireEvent.change(await screen.findByPlaceholderText('DELETE'), {
      target: { value: 'DELETE' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Permanently delete' }));
    await screen.findByText(
      /^Your account was deleted\. We could not disconnect Apple automatically \(this app cannot open Apple sign-in on desktop\) — remove "Berthlark" yourself at https:\/\/\S+ under Sign in with Apple\.$/,
      {},
      { timeout: 30_000 },
    );
    expect(await ownerLookup(u.uid)).toBeNull();
  });

  it('a failing purge keeps the vehicle and the account', async () => {
    const { u, o } = await world();
    await signInAs(u);
    await testbed.addFault({
      match: { method: 'POST', path: '/api/vehicle/purge' },
      respond: { status: 503, body: { error: 'busy' } },
    });
    const result = await runAs(u);
    expect(result.errors[0]).toBe('purge: busy');
    expect(result.deletedVehicles).toBe(0);
    expect(await read(`vehicles/${o}`)).not.toBeNull();
    expect(await ownerLookup(u.uid)).not.toBeNull();
  });

  it('a member of other vehicles only: leaves them and goes', async () => {
    const { m, o } = await world();
    await signInAs(m);
    const plan = await loadDeletionPlan(m.uid);
    expect(plan).toMatchObject({ toDelete: [], ownedShared: [], toLeave: [o] });
    const result = await runAs(m);
    expect(result).toMatchObject({ errors: [], authDeleted: true, leftVehicles: 1 });
    const boat = await read(`vehicles/${o}`);
    expect(boat?.allowedUsers).not.toContain(m.uid);
    expect(Object.keys((boat?.members ?? {}) as object)).not.toContain(m.uid);
    expect(await ownerLookup(m.uid)).toBeNull();
  });
});
