// The cloud stand-in's friend calls: vessel search and its tokens, friend requests by token and
// by pairing code (with the wrong-code limit), the friend-accepted notice, and friends on watch
// among an alert's recipients.
import assert from 'node:assert/strict';
import { before, beforeEach, describe, test } from 'node:test';
import {
  advanceClock,
  cloud,
  createUser,
  notifyRecipients,
  outbox,
  reset,
  seedDoc,
  setPairingCode,
  setVessel,
  type TestUser,
} from '../lib/client.js';
import { signIn } from '../lib/authEmulator.js';
import { deleteDoc, runQuery } from '../lib/firestoreRest.js';
import { requireSet } from './helpers.js';

const HOUR = 3_600_000;
const MINE = 'v_mineboat1';
const PUBLIC = 'v_pubboat01';
const FAR = 'v_farboat01';
const PRIVATE = 'v_privboat1';

let me: TestUser;
let mate: TestUser;
let monitor: TestUser;
let farOwner: TestUser;

async function search(
  q: string,
  extra = '',
): Promise<{ id: string; name: string; distanceMeters: number | null; token: string }[]> {
  const r = await cloud(`/api/vessel/search?q=${encodeURIComponent(q)}${extra}`, {
    token: me.idToken,
  });
  assert.equal(r.status, 200, r.text);
  return r.body.vessels;
}

const pair = (code: string, token = me.idToken, vid = MINE) =>
  cloud('/api/friends/pair', { token, body: { vid, code } });

async function invitesTo(email: string) {
  const r = await runQuery(
    'friendInvites',
    [{ field: 'friendEmail', op: 'EQUAL', value: email.toLowerCase() }],
    'owner',
  );
  return r.docs;
}

before(async () => {
  await requireSet();
  await reset({ emulators: true });
  [me, mate, monitor, farOwner] = await Promise.all([
    createUser({ verified: true }),
    createUser({ verified: true }),
    createUser({ verified: true }),
    createUser({ verified: true }),
  ]);
});

beforeEach(async () => {
  await reset();
  for (const d of (await runQuery('friendInvites', [], 'owner')).docs)
    await deleteDoc(d.path, 'owner');
  await seedDoc(`vehicles/${MINE}`, {
    lt_vessel_name: 'Mine Boat',
    owner: me.uid,
    allowedUsers: [me.uid, monitor.uid],
    members: { [monitor.uid]: { role: 'monitor', email: monitor.email } },
  });
  await seedDoc(`vehicles/${PUBLIC}`, { owner: mate.uid, allowedUsers: [mate.uid] });
  await seedDoc(`vehicles/${FAR}`, { owner: farOwner.uid, allowedUsers: [farOwner.uid] });
  await seedDoc(`vehicles/${PRIVATE}`, { owner: mate.uid, allowedUsers: [mate.uid] });
  await setVessel({
    vid: MINE,
    publicName: 'Harbour Mine',
    visibility: 'public',
    lat: 50,
    lon: -1,
  });
  await setVessel({
    vid: PUBLIC,
    publicName: 'Harbour Light',
    visibility: 'public',
    lat: 50.01,
    lon: -1,
  });
  await setVessel({ vid: FAR, publicName: 'Harbour Far', visibility: 'public', lat: 51, lon: -1 });
  await setVessel({
    vid: PRIVATE,
    publicName: 'Harbour Hidden',
    visibility: 'private',
    lat: 50,
    lon: -1,
  });
});

describe('vessel search', () => {
  test('public vessels of others only, nearest first, short texts find nothing', async () => {
    const found = await search('  harbour ', '&lat=50&lon=-1');
    assert.deepEqual(
      found.map((v) => v.id),
      [PUBLIC, FAR],
    );
    assert.ok(
      Math.abs((found[0]?.distanceMeters ?? 0) - 1112) < 5,
      String(found[0]?.distanceMeters),
    );
    assert.match(found[0]?.token ?? '', /^[A-Za-z0-9_-]{32}$/);
    // Without a position: no distances, by name.
    const unplaced = await search('HARBOUR');
    assert.deepEqual(
      unplaced.map((v) => [v.name, v.distanceMeters]),
      [
        ['Harbour Far', null],
        ['Harbour Light', null],
      ],
    );
    assert.deepEqual(await search(' ha '), []);
  });
});

describe('friend requests', () => {
  test('by token: written once as the owner addresses it, reused when repeated', async () => {
    const [light] = await search('light');
    for (let i = 0; i < 2; i++) {
      const r = await cloud('/api/friends/invite', {
        token: me.idToken,
        body: { vid: MINE, token: light?.token },
      });
      assert.deepEqual([r.status, r.body], [200, { invited: true }]);
    }
    const invites = await invitesTo(mate.email);
    assert.equal(invites.length, 1);
    const inv = invites[0]?.data ?? {};
    assert.deepEqual(
      [
        inv.vehicleId,
        inv.vehicleName,
        inv.invitedBy,
        inv.status,
        (inv.expiresAt as number) - (inv.createdAt as number),
      ],
      [MINE, 'Mine Boat', me.uid, 'pending', 7 * 24 * HOUR],
    );
    const mail = (await outbox()).filter((m) => m.kind === 'friend-request');
    assert.equal(mail[0]?.to, mate.email.toLowerCase());
  });

  test('refusals: another caller’s token, a vessel gone private, no right to add friends', async () => {
    const [light] = await search('light');
    const body = { vid: MINE, token: light?.token };
    const theirs = await cloud('/api/friends/invite', {
      token: mate.idToken,
      body: { ...body, vid: PUBLIC },
    });
    assert.deepEqual(
      [theirs.status, theirs.body],
      [400, { error: 'That vessel can no longer be found.' }],
    );
    const asMonitor = await cloud('/api/friends/invite', { token: monitor.idToken, body });
    assert.equal(asMonitor.status, 403);
    await setVessel({ vid: PUBLIC, publicName: 'Harbour Light', visibility: 'private' });
    const gone = await cloud('/api/friends/invite', { token: me.idToken, body });
    assert.deepEqual(
      [gone.status, gone.body],
      [400, { error: 'That vessel can no longer be found.' }],
    );
    assert.equal((await invitesTo(mate.email)).length, 0);
  });

  test('by pairing code: any visibility, trimmed and upper-cased; own vessels refused', async () => {
    await setPairingCode(PRIVATE, 'se4g', Date.now() + HOUR);
    await setPairingCode(MINE, 'MINE', Date.now() + HOUR);
    const r = await pair('  Se4G ');
    assert.deepEqual([r.status, r.body], [200, { invited: true }]);
    assert.equal((await invitesTo(mate.email))[0]?.data.vehicleId, MINE);
    const own = await pair('mine');
    assert.deepEqual([own.status, own.body], [400, { error: 'That is one of your own vessels.' }]);
  });

  test('wrong codes: 404 with an empty body; the 11th in an hour gets 429, for that caller only', async () => {
    await setPairingCode(PRIVATE, 'SE4G', Date.now() + 10 * HOUR);
    for (let i = 0; i < 10; i++) {
      const r = await pair(`NOPE${i}`);
      assert.deepEqual([r.status, r.body], [404, {}]);
    }
    const limited = await pair('SE4G');
    assert.deepEqual(
      [limited.status, limited.body],
      [429, { error: 'Too many tries — wait an hour and try again.' }],
    );
    // Another caller is not held up by my tries.
    await seedDoc(`vehicles/v_farboat02`, { owner: farOwner.uid, allowedUsers: [farOwner.uid] });
    assert.equal((await pair('SE4G', farOwner.idToken, 'v_farboat02')).status, 200);
    // Within the hour the ten still count (the next case crosses it).
    await advanceClock(50 * 60_000);
    assert.equal((await pair('NOPE')).status, 429);
  });

  test('the limit ends an hour after the last wrong code', async () => {
    await setPairingCode(PRIVATE, 'SE4G', Date.now() + 10 * HOUR);
    for (let i = 0; i < 10; i++) assert.equal((await pair(`NOPE${i}`)).status, 404);
    const lastWrong = Date.now();
    // ID tokens expire an hour after they are issued, on the clock that ends the window too: a
    // token issued GAP_MS after the last wrong code outlives the window's end by about that much.
    const GAP_MS = 8000;
    await new Promise((r) => setTimeout(r, GAP_MS));
    const { idToken } = await signIn(me.email, me.password);
    assert.equal((await pair('SE4G', idToken)).status, 429);
    await advanceClock(lastWrong + HOUR + 1 - Date.now());
    const r = await pair('SE4G', idToken);
    assert.deepEqual([r.status, r.body], [200, { invited: true }]);
  });

  test('an expired code is a wrong one', async () => {
    await setPairingCode(PRIVATE, 'SE4G', Date.now() + 10 * 60_000);
    await advanceClock(11 * 60_000);
    assert.deepEqual([(await pair('SE4G')).status], [404]);
  });
});

describe('friend-accepted and friends on watch', () => {
  test('only a member with a friend record on the other vehicle', async () => {
    const call = (token: string) =>
      cloud('/api/messaging/friend-accepted', {
        token,
        body: { vid: PUBLIC, friendVehicleId: MINE },
      });
    assert.equal((await call(mate.idToken)).status, 403);
    await seedDoc(`vehicles/${MINE}/friends/${mate.uid}`, {
      uid: mate.uid,
      categories: [],
      categoriesExpireAt: 0,
    });
    assert.deepEqual(
      [(await call(mate.idToken)).status, (await call(me.idToken)).status],
      [200, 403],
    );
  });

  test('a friend watching anchor is a recipient until the watch ends, and only for what they watch', async () => {
    const ids = async (category: string) =>
      (await notifyRecipients(MINE, category)).map((r) => r.id);
    await seedDoc(`vehicles/${MINE}/friends/${mate.uid}`, {
      uid: mate.uid,
      categories: ['anchor', 'climate'],
      categoriesExpireAt: Date.now() + HOUR,
    });
    assert.ok((await ids('anchor')).includes(`friend:${mate.uid}`));
    assert.ok(!(await ids('climate')).includes(`friend:${mate.uid}`));
    assert.ok(!(await ids('flood')).includes(`friend:${mate.uid}`));
    await advanceClock(HOUR + 1000);
    assert.ok(!(await ids('anchor')).includes(`friend:${mate.uid}`));
    // A friend removed mid-watch is not alerted.
    await seedDoc(`vehicles/${MINE}/friends/${mate.uid}`, {
      uid: mate.uid,
      categories: ['anchor'],
      categoriesExpireAt: Date.now() + 10 * HOUR,
    });
    assert.ok((await ids('anchor')).includes(`friend:${mate.uid}`));
    await deleteDoc(`vehicles/${MINE}/friends/${mate.uid}`, 'owner');
    assert.ok(!(await ids('anchor')).includes(`friend:${mate.uid}`));
  });
});
