// The vehicle purge and the account erasure of the cloud stand-in over real HTTP with real
// accounts: who may purge, what a purge takes and leaves, and that an erasure touches only its
// caller.
import assert from 'node:assert/strict';
import { before, beforeEach, describe, test } from 'node:test';
import {
  cloud,
  createUser,
  holdings,
  readDoc,
  reset,
  seedDoc,
  type TestUser,
} from '../lib/client.js';
import { clearFirestore, runQuery } from '../lib/firestoreRest.js';
import { requireSet } from './helpers.js';

const V = 'v_purgeboat1';
const OTHER = 'v_otherboat1';

let owner: TestUser;
let sole: TestUser;
let coowner: TestUser;
let friend: TestUser;
let stranger: TestUser;

const as = (user: TestUser, path: string, body?: unknown) =>
  cloud(path, { token: user.idToken, ...(body === undefined ? {} : { body }) });
const purge = (user: TestUser, vehicleIds: unknown) =>
  as(user, '/api/vehicle/purge', { vehicleIds });

before(async () => {
  await requireSet();
  await reset({ emulators: true });
  const made = () => createUser({ verified: true });
  [owner, sole, coowner, friend, stranger] = await Promise.all([
    made(),
    made(),
    made(),
    made(),
    made(),
  ]);
});

// The shared vehicle V (owner and co-owner), with a tree, invitations, threads and cloud state;
// OTHER is the friend's, sharing a thread with V.
async function fresh(): Promise<void> {
  await reset();
  await clearFirestore();
  await seedDoc(`vehicles/${V}`, {
    lt_vessel_name: 'Purge Boat',
    owner: owner.uid,
    allowedUsers: [owner.uid, coowner.uid],
    members: { [owner.uid]: { role: 'coowner' }, [coowner.uid]: { role: 'coowner' } },
  });
  await seedDoc(`vehicles/${OTHER}`, {
    lt_vessel_name: 'Other',
    owner: friend.uid,
    allowedUsers: [friend.uid],
  });
  await seedDoc(`vehicles/${V}/friends/${friend.uid}`, { since: 1 });
  await seedDoc(`vehicles/${V}/voyages/t1/chunks/c1`, { n: 1 });
  // A document that only holds a sub-collection still goes.
  await seedDoc(`vehicles/${V}/unnamedKind/x/deeper/y`, { n: 2 });
  await seedDoc(`vehicles/${OTHER}/friends/${owner.uid}`, { since: 1 });
  await seedDoc('invites/i1', { vehicleId: V, inviteeEmail: 'a@x.test' });
  await seedDoc('invites/i2', { vehicleId: OTHER, inviteeEmail: 'a@x.test' });
  await seedDoc('friendInvites/f1', { vehicleId: V });
  await seedDoc('friendWatchAsks/w1', { vehicleId: V });
  await seedDoc(`messageThreads/crew_${V}`, {
    kind: 'crew',
    vehicleIds: [V],
    participants: [owner.uid, coowner.uid],
  });
  await seedDoc(`messageThreads/crew_${V}/messages/m1`, { authorUid: owner.uid, text: 'hi' });
  const pair = `vessel_${OTHER}_${V}`;
  await seedDoc(`messageThreads/${pair}`, {
    kind: 'vessel',
    vehicleIds: [OTHER, V],
    participants: [friend.uid, owner.uid, coowner.uid],
  });
  await seedDoc(`messageThreads/${pair}/messages/m1`, { authorUid: owner.uid, text: 'ahoy' });
  const hook = await as(owner, `/api/webhooksecret?vid=${V}`);
  assert.equal(hook.status, 200, hook.text);
  const pw = await as(owner, '/api/devicepw', { vid: V, password: 'pw-123456' });
  assert.equal(pw.status, 200, pw.text);
}

async function untouched(): Promise<void> {
  assert.ok(await readDoc(`vehicles/${V}/voyages/t1/chunks/c1`));
  assert.ok(await readDoc('invites/i1'));
  assert.ok(await readDoc(`messageThreads/crew_${V}/messages/m1`));
  assert.deepEqual(await holdings({ vid: V }), ['devicePasswords', 'webhookSecrets']);
}

describe('vehicle purge', () => {
  beforeEach(fresh);

  test('the owner purges a shared vehicle: its tree, its invitations, its crew thread, its cloud state', async () => {
    const r = await purge(owner, [V]);
    assert.equal(r.status, 200, r.text);
    assert.deepEqual(r.body, { purged: [V] });
    // The document itself stays for the deletion step that follows.
    assert.ok(await readDoc(`vehicles/${V}`));
    const below = await Promise.all(
      [
        `vehicles/${V}/friends/${friend.uid}`,
        `vehicles/${V}/voyages/t1`,
        `vehicles/${V}/voyages/t1/chunks/c1`,
        `vehicles/${V}/unnamedKind/x/deeper/y`,
        'invites/i1',
        'friendInvites/f1',
        'friendWatchAsks/w1',
        `messageThreads/crew_${V}`,
        `messageThreads/crew_${V}/messages/m1`,
      ].map(readDoc),
    );
    assert.deepEqual(
      below,
      below.map(() => null),
    );
    assert.deepEqual(await holdings({ vid: V }), []);
    // The other vehicle's data and the thread the two share stay, for the other crew.
    assert.ok(await readDoc('invites/i2'));
    assert.ok(await readDoc(`vehicles/${OTHER}/friends/${owner.uid}`));
    const pair = await readDoc(`messageThreads/vessel_${OTHER}_${V}`);
    assert.deepEqual(pair?.participants, [friend.uid]);
    assert.ok(await readDoc(`messageThreads/vessel_${OTHER}_${V}/messages/m1`));
  });

  test('the sole member purges a vehicle someone else owns', async () => {
    await seedDoc(`vehicles/${V}`, { owner: owner.uid, allowedUsers: [sole.uid] });
    const r = await purge(sole, [V]);
    assert.deepEqual([r.status, r.body], [200, { purged: [V] }]);
    assert.equal(await readDoc('invites/i1'), null);
  });

  test('a missing vehicle counts as purged', async () => {
    const r = await purge(stranger, ['v_gonegone01']);
    assert.deepEqual([r.status, r.body], [200, { purged: ['v_gonegone01'] }]);
  });

  for (const who of ['coowner', 'friend', 'stranger'] as const) {
    test(`the ${who} is refused and nothing changes`, async () => {
      const user = { coowner, friend, stranger }[who];
      const r = await purge(user, [V, 'v_gonegone01']);
      assert.equal(r.status, 200, r.text);
      assert.deepEqual(r.body, { purged: ['v_gonegone01'], errors: [`${V}: forbidden`] });
      await untouched();
    });
  }

  test('refuses a malformed list', async () => {
    for (const body of [undefined, 'v_x', [`${V}/x`]]) {
      const r = await purge(owner, body);
      assert.equal(r.status, 400, r.text);
    }
    await untouched();
  });
});

describe('account erasure', () => {
  beforeEach(fresh);

  test("a stranger's erasure touches no one else", async () => {
    await seedDoc(`messageMutes/${owner.uid}`, { muted: true });
    await seedDoc(`verifiedContacts/${owner.uid}`, { email: 'x@x.test' });
    const r = await as(stranger, '/api/messaging/erase-account', { vehicleIds: [V] });
    assert.deepEqual([r.status, r.body], [200, { ok: true }]);
    await untouched();
    assert.ok(await readDoc(`messageMutes/${owner.uid}`));
    assert.ok(await readDoc(`verifiedContacts/${owner.uid}`));
    assert.ok(await readDoc(`vehicles/${OTHER}/friends/${owner.uid}`));
    const pair = await readDoc(`messageThreads/vessel_${OTHER}_${V}/messages/m1`);
    assert.equal(pair?.authorUid, owner.uid);
  });

  test("a departed user's traces go; their messages in kept threads lose their name", async () => {
    const dm = `dm_${[friend.uid, coowner.uid].sort().join('_')}`;
    await seedDoc(`messageThreads/${dm}`, {
      kind: 'dm',
      vehicleIds: [V, OTHER],
      userIds: [friend.uid, coowner.uid].sort(),
      participants: [friend.uid, coowner.uid],
    });
    await seedDoc(`messageThreads/${dm}/messages/m1`, { authorUid: coowner.uid, text: 'psst' });
    await seedDoc(`messageThreads/vessel_${OTHER}_${V}/messages/m2`, {
      authorUid: coowner.uid,
      userName: 'Cody',
      text: 'hello',
      deletedFor: [coowner.uid, friend.uid],
    });
    await seedDoc(`messageMutes/${coowner.uid}`, { muted: true });
    await seedDoc(`verifiedContacts/${coowner.uid}`, { email: 'c@x.test' });
    await seedDoc(`vehicles/${V}/messagingPrefs/${coowner.uid}`, { allowDm: true });
    await seedDoc(`vehicles/${V}/messagingPrefs/${owner.uid}`, { allowDm: true });
    await seedDoc(`vehicles/${OTHER}/friends/${coowner.uid}`, { since: 1 });
    await seedDoc(`vehicles/${OTHER}/locationShares/${coowner.uid}`, { kind: 'friend' });
    await seedDoc('tickets/t1', { reporterUid: coowner.uid });
    await seedDoc('tickets/t1/messages/m1', { text: 'help' });
    await seedDoc('tickets/t2', { reporterUid: owner.uid });
    await seedDoc(`vehicles/${OTHER}`, {
      lt_vessel_name: 'Other',
      owner: friend.uid,
      allowedUsers: [friend.uid],
      sh_notify_endpoints: JSON.stringify([
        { channel: 'push', address: coowner.uid, categories: ['alarms'] },
        { channel: 'email', address: 'c@x.test', memberUid: coowner.uid, categories: [] },
        { channel: 'email', address: 'f@x.test', memberUid: friend.uid, categories: [] },
      ]),
    });
    // The co-owner has left V already (a resumed run), so the list names nothing.
    await seedDoc(`vehicles/${V}`, {
      owner: owner.uid,
      allowedUsers: [owner.uid],
      members: { [owner.uid]: { role: 'coowner' } },
    });

    const r = await as(coowner, '/api/messaging/erase-account', { vehicleIds: [] });
    assert.deepEqual([r.status, r.body], [200, { ok: true }]);

    for (const gone of [
      `messageThreads/${dm}`,
      `messageThreads/${dm}/messages/m1`,
      `messageMutes/${coowner.uid}`,
      `verifiedContacts/${coowner.uid}`,
      `vehicles/${V}/messagingPrefs/${coowner.uid}`,
      `vehicles/${OTHER}/friends/${coowner.uid}`,
      `vehicles/${OTHER}/locationShares/${coowner.uid}`,
      'tickets/t1',
      'tickets/t1/messages/m1',
    ])
      assert.equal(await readDoc(gone), null, gone);
    for (const kept of [
      `vehicles/${V}/messagingPrefs/${owner.uid}`,
      'tickets/t2',
      `messageThreads/crew_${V}/messages/m1`,
    ])
      assert.ok(await readDoc(kept), kept);
    const m2 = await readDoc(`messageThreads/vessel_${OTHER}_${V}/messages/m2`);
    assert.deepEqual(
      [m2?.authorUid, m2?.userName, m2?.text, m2?.deletedFor],
      ['', '', 'hello', [friend.uid]],
    );
    const pair = await readDoc(`messageThreads/vessel_${OTHER}_${V}`);
    assert.deepEqual(pair?.participants, [friend.uid, owner.uid]);
    const list = JSON.parse(String((await readDoc(`vehicles/${OTHER}`))?.sh_notify_endpoints));
    assert.deepEqual(
      list.map((d: { address: string }) => d.address),
      ['f@x.test'],
    );
    const threads = await runQuery(
      'messageThreads',
      [{ field: 'participants', op: 'ARRAY_CONTAINS', value: coowner.uid }],
      'owner',
    );
    assert.deepEqual(threads.docs, []);
  });
});
