// The cloud stand-in's messaging calls over real HTTP with real accounts: who a vessel can reach
// under each switch, that a send is checked as strictly as `resolve`, what a message keeps, when
// direct messages open, blocks and their report, and who may join a group.
import assert from 'node:assert/strict';
import { before, beforeEach, describe, test } from 'node:test';
import {
  cloud,
  createUser,
  outbox,
  readDoc,
  reset,
  seedDoc,
  setVessel,
  type TestUser,
} from '../lib/client.js';
import { clearFirestore, runQuery } from '../lib/firestoreRest.js';
import { requireSet } from './helpers.js';

// Degrees of latitude in one statute mile.
const MILE = 1609.344 / ((6_371_000 * Math.PI) / 180);
const AT = { lat: 30, lon: -80 };

const A = 'v_aaaboat01';
const B = 'v_bbbboat01';
const S = 'v_sssboat01';
const C = 'v_cccboat01';
const AB = `vessel_${A}_${B}`;

const BLOCKED = "You can't message this vessel.";
const OWN_SWITCHES = "Your vessel's messaging settings don't allow this.";
const NOT_TAKING = "This vessel isn't taking messages.";
const FRIENDS_ONLY = 'This vessel only takes messages from friends.';
const NEARBY_ONLY = 'This vessel only takes messages from boats nearby.';

let ownerA: TestUser;
let monitorA: TestUser;
let ownerB: TestUser;
let stranger: TestUser;
let memberC: TestUser;
let mateC: TestUser;

const as = (user: TestUser, path: string, body?: unknown) =>
  cloud(path, { token: user.idToken, ...(body === undefined ? {} : { body }) });

const resolve = (user: TestUser, vid: string, target: string) =>
  as(user, `/api/messaging/resolve?vid=${vid}&target=${target}`);

const send = (user: TestUser, body: Record<string, unknown>) =>
  as(user, '/api/messaging/send', body);

const switches = (user: TestUser, vid: string, fields: Record<string, unknown>) =>
  as(user, '/api/vessel/profile', { vid, ...fields }).then((r) =>
    assert.equal(r.status, 200, r.text),
  );

async function messagesOf(threadId: string) {
  const r = await runQuery(`messageThreads/${threadId}/messages`, [], 'owner');
  return r.docs.map((d) => d.data).sort((a, b) => Number(a.sentAt) - Number(b.sentAt));
}

before(async () => {
  await requireSet();
  await reset({ emulators: true });
  const made = () => createUser({ verified: true });
  [ownerA, monitorA, ownerB, stranger, memberC, mateC] = await Promise.all([
    made(),
    made(),
    made(),
    made(),
    made(),
    made(),
  ]);
});

// Documents outlive a stand-in reset: each case starts from the same few.
async function fresh(): Promise<void> {
  await reset();
  await clearFirestore();
  const own = (name: string, ...users: TestUser[]) => ({
    lt_vessel_name: name,
    owner: users[0]?.uid,
    allowedUsers: users.map((u) => u.uid),
  });
  await seedDoc(`vehicles/${A}`, {
    ...own('Dev Boat', ownerA, monitorA),
    members: { [monitorA.uid]: { role: 'monitor', email: monitorA.email } },
  });
  await seedDoc(`vehicles/${B}`, own('Mate Boat', ownerB));
  await seedDoc(`vehicles/${S}`, own('Far Boat', stranger));
  await seedDoc(`vehicles/${C}`, own('Rude Boat', memberC, mateC));
  // B's owner is a friend of A: the two are friend vessels.
  await seedDoc(`vehicles/${A}/friends/${ownerB.uid}`, { uid: ownerB.uid, email: ownerB.email });
}

beforeEach(fresh);

describe('resolve', () => {
  test('follows the target’s allow-from and the sender’s own switches', async () => {
    // [case, target switches, positions (miles north of AT; null = unlisted), target, reason]
    type Row = [
      string,
      Record<string, unknown>,
      [number | null, number | null],
      string,
      string | null,
    ];
    const rows: Row[] = [
      ['a friend vessel under friends', {}, [null, null], B, null],
      ['a stranger under friends', {}, [null, null], S, FRIENDS_ONLY],
      [
        '3 miles under radius 5',
        { allowMessagesFrom: 'radius', messagingRadiusMiles: 5 },
        [0, 3],
        S,
        null,
      ],
      [
        '30 miles under radius 5',
        { allowMessagesFrom: 'radius', messagingRadiusMiles: 5 },
        [0, 30],
        S,
        NEARBY_ONLY,
      ],
      [
        'an unlisted sender under radius',
        { allowMessagesFrom: 'radius', messagingRadiusMiles: 5 },
        [null, 3],
        S,
        NEARBY_ONLY,
      ],
      ['anyone', { allowMessagesFrom: 'anyone' }, [null, null], S, null],
      ['nobody', { allowMessagesFrom: 'nobody' }, [null, null], B, NOT_TAKING],
      ['external messaging off', { disableExternalVessel: true }, [null, null], B, NOT_TAKING],
    ];
    for (const [name, fields, [mine, theirs], target, reason] of rows) {
      await fresh();
      const targetOwner = target === B ? ownerB : stranger;
      if (Object.keys(fields).length) await switches(targetOwner, target, fields);
      const place = (vid: string, miles: number | null) =>
        setVessel({
          vid,
          publicName: vid === A ? 'Dev Boat' : 'Other Boat',
          visibility: miles === null ? 'private' : 'public',
          lat: AT.lat + (miles ?? 0) * MILE,
          lon: AT.lon,
        });
      await place(A, mine);
      await place(target, theirs);
      const r = await resolve(ownerA, A, target);
      if (reason === null) {
        assert.equal(r.status, 200, `${name}: ${r.text}`);
        assert.equal(r.body.threadId, `vessel_${[A, target].sort().join('_')}`, name);
        assert.equal(r.body.name, 'Other Boat', name);
      } else {
        assert.equal(r.status, 403, name);
        assert.deepEqual(r.body, { error: reason, reason }, name);
      }
    }
  });

  test('writes the thread with the crews of both vessels and their names', async () => {
    const r = await resolve(monitorA, A, B);
    assert.equal(r.status, 200, r.text);
    assert.deepEqual(r.body, { threadId: AB, name: 'Mate Boat' });
    const thread = await readDoc(`messageThreads/${AB}`);
    assert.equal(thread?.kind, 'vessel');
    assert.deepEqual(thread?.vehicleIds, [A, B]);
    assert.deepEqual(
      new Set(thread?.participants as string[]),
      new Set([ownerA.uid, monitorA.uid, ownerB.uid]),
    );
    assert.deepEqual(thread?.names, { [A]: 'Dev Boat', [B]: 'Mate Boat' });
  });

  test('refuses the sender’s own closed switches and non-members', async () => {
    await switches(ownerA, A, { messagingCrewOnly: true });
    const own = await resolve(ownerA, A, B);
    assert.equal(own.status, 403);
    assert.equal(own.body.reason, OWN_SWITCHES);
    assert.equal((await resolve(stranger, A, B)).status, 403);
    assert.equal((await resolve(ownerA, 'v_nosuchbt1', B)).status, 404);
  });
});

describe('send', () => {
  test('is refused as resolve would refuse it, without resolve first', async () => {
    const r = await send(ownerA, { vid: A, kind: 'vessel', targetVehicleId: S, text: 'hello' });
    assert.equal(r.status, 403);
    assert.deepEqual(r.body, { error: FRIENDS_ONLY, reason: FRIENDS_ONLY });
    assert.equal((await messagesOf(`vessel_${A}_${S}`)).length, 0);
  });

  test('checks the text and keeps it as typed with its author fields', async () => {
    const cases: [string, number, string][] = [
      [` ${'x'.repeat(2001)} `, 400, 'Messages are limited to 2000 characters.'],
      ['   ', 400, 'Type a message first.'],
    ];
    for (const [text, status, error] of cases) {
      const r = await send(ownerA, { vid: A, kind: 'crew', text });
      assert.equal(r.status, status);
      assert.equal(r.body.error, error);
    }
    await switches(ownerA, A, { messagingName: 'Skipper' });
    const typed = `  ${'y'.repeat(2000)}\n `;
    const r = await send(ownerA, { vid: A, kind: 'vessel', targetVehicleId: B, text: typed });
    assert.equal(r.status, 200, r.text);
    const [m] = await messagesOf(AB);
    assert.equal(m?.text, typed);
    assert.equal(m?.authorUid, ownerA.uid);
    assert.equal(m?.authorVehicleId, A);
    assert.equal(m?.vesselName, 'Dev Boat');
    assert.equal(m?.userName, 'Skipper');
    assert.deepEqual(m?.deletedFor, []);
    const thread = await readDoc(`messageThreads/${AB}`);
    assert.equal(thread?.lastMessageAt, m?.sentAt);
  });

  test('crew messages stop when all messaging is off', async () => {
    assert.equal((await send(monitorA, { vid: A, kind: 'crew', text: 'aboard' })).status, 200);
    const crew = await readDoc(`messageThreads/crew_${A}`);
    assert.deepEqual(new Set(crew?.participants as string[]), new Set([ownerA.uid, monitorA.uid]));
    await switches(ownerA, A, { messagingAllOff: true });
    const r = await send(monitorA, { vid: A, kind: 'crew', text: 'aboard' });
    assert.equal(r.status, 403);
    assert.equal(r.body.reason, OWN_SWITCHES);
  });
});

describe('direct messages', () => {
  test('open once B’s owner, open to them, has answered the vessel', async () => {
    const targets = async () => {
      const r = await as(ownerA, `/api/messaging/dm-targets?vid=${A}&targetVid=${B}`);
      assert.equal(r.status, 200, r.text);
      return r.body.targets;
    };
    const dm = () =>
      send(ownerA, { vid: A, kind: 'dm', targetUid: ownerB.uid, targetVehicleId: B, text: 'hi' });
    await seedDoc(`vehicles/${B}/messagingPrefs/${ownerB.uid}`, { allowDm: true, updatedAt: 1 });
    assert.deepEqual(await targets(), []);
    assert.equal(
      (await send(ownerA, { vid: A, kind: 'vessel', targetVehicleId: B, text: 'ahoy' })).status,
      200,
    );
    assert.deepEqual(await targets(), []);
    assert.equal((await dm()).status, 403);
    await switches(ownerB, B, { messagingName: 'Mate' });
    assert.equal(
      (await send(ownerB, { vid: B, kind: 'vessel', targetVehicleId: A, text: 'ahoy back' }))
        .status,
      200,
    );
    assert.deepEqual(await targets(), [{ uid: ownerB.uid, name: 'Mate' }]);
    // Without the setting the answer alone does not open it.
    await seedDoc(`vehicles/${B}/messagingPrefs/${ownerB.uid}`, { allowDm: false, updatedAt: 2 });
    assert.deepEqual(await targets(), []);
    await seedDoc(`vehicles/${B}/messagingPrefs/${ownerB.uid}`, { allowDm: true, updatedAt: 3 });
    const r = await dm();
    assert.equal(r.status, 200, r.text);
    const id = [ownerA.uid, ownerB.uid].sort().join('_');
    const thread = await readDoc(`messageThreads/dm_${id}`);
    assert.deepEqual(new Set(thread?.participants as string[]), new Set([ownerA.uid, ownerB.uid]));
    // B's owner answers into the thread that now exists.
    const back = await send(ownerB, {
      vid: B,
      kind: 'dm',
      targetUid: ownerA.uid,
      targetVehicleId: A,
      text: 'yes?',
    });
    assert.equal(back.status, 200, back.text);
  });
});

describe('blocks', () => {
  test('stop every member of the blocked vessel both ways, until lifted', async () => {
    await switches(ownerA, A, { allowMessagesFrom: 'anyone' });
    await switches(memberC, C, { allowMessagesFrom: 'anyone' });
    assert.equal(
      (await send(memberC, { vid: C, kind: 'vessel', targetVehicleId: A, text: 'buy my boat' }))
        .status,
      200,
    );
    assert.equal(
      (await send(ownerA, { vid: A, kind: 'vessel', targetVehicleId: C, text: 'no' })).status,
      200,
    );

    const block = await as(monitorA, '/api/messaging/block', {
      vid: A,
      blockedVid: C,
      report: true,
      reason: 'spam',
    });
    assert.equal(block.status, 200, block.text);
    const stored = await readDoc(`vehicles/${A}/messagingBlocks/${C}`);
    assert.equal(stored?.reported, true);
    const report = (await outbox()).find((m) => m.kind === 'vessel-report');
    assert.equal(report?.vid, A);
    assert.equal(report?.blockedVid, C);
    assert.equal(report?.reason, 'spam');
    assert.deepEqual(
      (report?.messages as { text: string }[]).map((m) => m.text),
      ['buy my boat', 'no'],
    );

    const refused = async () => {
      const tries = [
        send(memberC, { vid: C, kind: 'vessel', targetVehicleId: A, text: 'x' }),
        send(mateC, { vid: C, kind: 'vessel', targetVehicleId: A, text: 'x' }),
        resolve(mateC, C, A),
        send(ownerA, { vid: A, kind: 'vessel', targetVehicleId: C, text: 'x' }),
        send(mateC, { vid: C, kind: 'dm', targetUid: ownerA.uid, targetVehicleId: A, text: 'x' }),
        send(ownerA, { vid: A, kind: 'dm', targetUid: mateC.uid, targetVehicleId: C, text: 'x' }),
        as(mateC, `/api/messaging/dm-targets?vid=${C}&targetVid=${A}`),
      ];
      return (await Promise.all(tries)).map((r) => `${r.status} ${r.body?.reason ?? ''}`);
    };
    assert.deepEqual(await refused(), Array(7).fill(`403 ${BLOCKED}`));

    assert.equal(
      (await as(ownerA, '/api/messaging/unblock', { vid: A, blockedVid: C })).status,
      200,
    );
    assert.equal(
      (await send(mateC, { vid: C, kind: 'vessel', targetVehicleId: A, text: 'sorry' })).status,
      200,
    );

    // Becoming friends again lifts a block too.
    await as(ownerA, '/api/messaging/block', { vid: A, blockedVid: C, report: false, reason: '' });
    assert.equal((await resolve(mateC, C, A)).status, 403);
    await seedDoc(`vehicles/${A}/friends/${memberC.uid}`, { uid: memberC.uid });
    const accepted = await as(memberC, '/api/messaging/friend-accepted', {
      vid: C,
      friendVehicleId: A,
    });
    assert.equal(accepted.status, 200, accepted.text);
    assert.equal(await readDoc(`vehicles/${A}/messagingBlocks/${C}`), null);
    assert.equal((await resolve(mateC, C, A)).status, 200);
  });

  test('only members block, with a reason of at most 500 characters', async () => {
    assert.equal(
      (await as(stranger, '/api/messaging/block', { vid: A, blockedVid: C })).status,
      403,
    );
    const long = await as(ownerA, '/api/messaging/block', {
      vid: A,
      blockedVid: C,
      reason: 'x'.repeat(501),
    });
    assert.equal(long.status, 400);
  });
});

describe('groups', () => {
  test('hold friend vessels only, under a name', async () => {
    const group = (vehicleIds: string[], title = ' Rally ') =>
      as(ownerA, '/api/messaging/group', { vid: A, title, vehicleIds });
    const stray = await group([B, S]);
    assert.equal(stray.status, 403);
    assert.equal(stray.body.error, "Far Boat can't join this group.");
    const unnamed = await group([B], '   ');
    assert.equal(unnamed.status, 400);
    assert.equal(unnamed.body.error, 'Give the group a name.');

    const made = await group([B]);
    assert.equal(made.status, 200, made.text);
    assert.match(made.body.threadId, /^grp_[A-Za-z0-9]{20}$/);
    const thread = await readDoc(`messageThreads/${made.body.threadId}`);
    assert.equal(thread?.title, 'Rally');
    assert.deepEqual(
      new Set(thread?.participants as string[]),
      new Set([ownerA.uid, monitorA.uid, ownerB.uid]),
    );
    const r = await send(ownerB, {
      vid: B,
      kind: 'group',
      threadId: made.body.threadId,
      text: 'in',
    });
    assert.equal(r.status, 200, r.text);
    const outsider = await send(stranger, {
      vid: S,
      kind: 'group',
      threadId: made.body.threadId,
      text: 'me too',
    });
    assert.equal(outsider.status, 403);
  });
});
