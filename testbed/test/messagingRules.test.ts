// The document rules of messaging, over REST with real ID tokens: only a thread's participants
// read it and its messages, the one change they make is hiding a message from themselves, and
// mute lists, direct-message settings and blocks stay with their own people. A member removed
// from the crew reads nothing more once the crew is synced.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { cloud, seedDoc, type TestUser } from '../lib/client.js';
import { deleteDoc, getDoc, patchDoc, runQuery } from '../lib/firestoreRest.js';
import { ruleUsers, status, type RuleCase } from './ruleCases.js';

// ownerB: owner of friend vessel B; memberC: aboard C, which A blocked; removed: once of A's crew.
type Who = 'ownerA' | 'monitorA' | 'ownerB' | 'stranger' | 'memberC' | 'removed';
type Users = Record<Who, TestUser>;

interface Ctx {
  u: Users;
  token: string;
  /** A message of its own for the case to change. */
  mid: string;
}

type Case = RuleCase<Who, Ctx>;

const A = 'v_rulesaa01';
const B = 'v_rulesbb01';
const C = 'v_rulescc01';
const AB = `vessel_${A}_${B}`;
const DM = 'dm_rules';
const MESSAGE = `messageThreads/${AB}/messages/m0`;

const read = (path: string) => (c: Ctx) => status(getDoc(path, c.token));
const listOf = (collection: string) => (c: Ctx) => status(runQuery(collection, [], c.token));
const threadsOf = (who: Who) => (c: Ctx) =>
  status(
    runQuery(
      'messageThreads',
      [{ field: 'participants', op: 'ARRAY_CONTAINS', value: c.u[who].uid }],
      c.token,
    ),
  );
const hide = (deletedFor: (c: Ctx) => string[]) => (c: Ctx) =>
  status(
    patchDoc(`messageThreads/${AB}/messages/${c.mid}`, { deletedFor: deletedFor(c) }, c.token),
  );

const cases: Case[] = [
  ...(['ownerA', 'monitorA', 'ownerB'] as const).flatMap((who): Case[] => [
    {
      name: `${who} reads the A–B thread`,
      as: who,
      act: read(`messageThreads/${AB}`),
      expect: 200,
    },
    { name: `${who} reads its message`, as: who, act: read(MESSAGE), expect: 200 },
    {
      name: `${who} lists its messages`,
      as: who,
      act: listOf(`messageThreads/${AB}/messages`),
      expect: 200,
    },
    { name: `${who} queries their own threads`, as: who, act: threadsOf(who), expect: 200 },
  ]),
  ...(['stranger', 'memberC'] as const).flatMap((who): Case[] => [
    {
      name: `${who} cannot read the A–B thread`,
      as: who,
      act: read(`messageThreads/${AB}`),
      expect: 403,
    },
    { name: `${who} cannot read its message`, as: who, act: read(MESSAGE), expect: 403 },
    {
      name: `${who} cannot query A's owner's threads`,
      as: who,
      act: threadsOf('ownerA'),
      expect: 403,
    },
  ]),
  {
    name: 'the monitor reads their direct message',
    as: 'monitorA',
    act: read(`messageThreads/${DM}/messages/d0`),
    expect: 200,
  },
  { name: 'B’s owner reads it too', as: 'ownerB', act: read(`messageThreads/${DM}`), expect: 200 },
  { name: 'A’s owner does not', as: 'ownerA', act: read(`messageThreads/${DM}`), expect: 403 },
  {
    name: 'nor its messages',
    as: 'ownerA',
    act: read(`messageThreads/${DM}/messages/d0`),
    expect: 403,
  },

  // Hiding
  {
    name: 'a participant hides a message from themselves',
    as: 'monitorA',
    act: hide((c) => [c.u.ownerB.uid, c.u.monitorA.uid]),
    expect: 200,
  },
  {
    name: 'but not from someone else',
    as: 'monitorA',
    act: hide((c) => [c.u.ownerB.uid, c.u.ownerA.uid]),
    expect: 403,
  },
  {
    name: 'nor undoes another’s hiding',
    as: 'monitorA',
    act: hide((c) => [c.u.monitorA.uid]),
    expect: 403,
  },
  {
    name: 'an outsider hides nothing',
    as: 'stranger',
    act: hide((c) => [c.u.ownerB.uid, c.u.stranger.uid]),
    expect: 403,
  },
  {
    name: 'nobody changes a text',
    as: 'ownerA',
    act: (c) =>
      status(patchDoc(`messageThreads/${AB}/messages/${c.mid}`, { text: 'edited' }, c.token)),
    expect: 403,
  },
  {
    name: 'nobody writes a message',
    as: 'ownerA',
    act: (c) =>
      status(
        patchDoc(
          `messageThreads/${AB}/messages/new`,
          { authorUid: c.u.ownerA.uid, text: 'x' },
          c.token,
        ),
      ),
    expect: 403,
  },
  {
    name: 'nobody deletes one',
    as: 'ownerA',
    act: (c) => status(deleteDoc(`messageThreads/${AB}/messages/${c.mid}`, c.token)),
    expect: 403,
  },
  {
    name: 'nobody writes a thread',
    as: 'ownerA',
    act: (c) =>
      status(patchDoc(`messageThreads/${AB}`, { participants: [c.u.stranger.uid] }, c.token)),
    expect: 403,
  },

  // Mute lists and direct-message settings
  ...(
    [
      ['replaces their own mute lists', 'ownerA', 'ownerA', 200],
      ['cannot write another’s', 'stranger', 'ownerA', 403],
    ] as const
  ).map(([name, as, whose, expect]): Case => ({
    name,
    as,
    act: (c) =>
      status(
        patchDoc(
          `messageMutes/${c.u[whose].uid}`,
          { threadIds: [AB], vehicleIds: [], userIds: [], updatedAt: 1 },
          c.token,
          { replace: true },
        ),
      ),
    expect,
  })),
  {
    name: 'nor read another’s',
    as: 'monitorA',
    act: (c) => read(`messageMutes/${c.u.ownerA.uid}`)(c),
    expect: 403,
  },
  ...(
    [
      ['a member sets their own direct messages', 'monitorA', 'monitorA', 200],
      ['not another member’s', 'ownerA', 'monitorA', 403],
      ['nor a non-member their own', 'stranger', 'stranger', 403],
    ] as const
  ).map(([name, as, whose, expect]): Case => ({
    name,
    as,
    act: (c) =>
      status(
        patchDoc(
          `vehicles/${A}/messagingPrefs/${c.u[whose].uid}`,
          { allowDm: true, updatedAt: 1 },
          c.token,
          {
            replace: true,
          },
        ),
      ),
    expect,
  })),
  {
    name: 'another’s setting is not read',
    as: 'ownerA',
    act: (c) => read(`vehicles/${A}/messagingPrefs/${c.u.monitorA.uid}`)(c),
    expect: 403,
  },

  // Blocks
  {
    name: 'A’s members read its blocks',
    as: 'monitorA',
    act: listOf(`vehicles/${A}/messagingBlocks`),
    expect: 200,
  },
  ...(['memberC', 'ownerB', 'stranger'] as const).map((who): Case => ({
    name: `${who} does not`,
    as: who,
    act: read(`vehicles/${A}/messagingBlocks/${C}`),
    expect: 403,
  })),
  {
    name: 'nobody writes a block',
    as: 'ownerA',
    act: (c) => status(patchDoc(`vehicles/${A}/messagingBlocks/${B}`, { blockedAt: 1 }, c.token)),
    expect: 403,
  },
];

describe('messaging rules', () => {
  let u: Users;
  before(async () => {
    u = await ruleUsers([
      'ownerA',
      'monitorA',
      'ownerB',
      'stranger',
      'memberC',
      'removed',
    ] as const);
    await seedDoc(`vehicles/${A}`, {
      lt_vessel_name: 'Dev Boat',
      owner: u.ownerA.uid,
      allowedUsers: [u.ownerA.uid, u.monitorA.uid, u.removed.uid],
      members: {
        [u.monitorA.uid]: { role: 'monitor', email: u.monitorA.email },
        [u.removed.uid]: { role: 'monitor', email: u.removed.email },
      },
    });
    await seedDoc(`vehicles/${B}`, { owner: u.ownerB.uid, allowedUsers: [u.ownerB.uid] });
    await seedDoc(`vehicles/${C}`, { owner: u.memberC.uid, allowedUsers: [u.memberC.uid] });
    await seedDoc(`vehicles/${A}/messagingBlocks/${C}`, { blockedAt: 1, reported: false });
    await seedDoc(`vehicles/${A}/messagingPrefs/${u.monitorA.uid}`, {
      allowDm: false,
      updatedAt: 1,
    });
    await seedDoc(`messageMutes/${u.ownerA.uid}`, {
      threadIds: [],
      vehicleIds: [],
      userIds: [],
      updatedAt: 1,
    });
    await seedDoc(`messageThreads/${AB}`, {
      kind: 'vessel',
      vehicleIds: [A, B],
      participants: [u.ownerA.uid, u.monitorA.uid, u.removed.uid, u.ownerB.uid],
      lastMessageAt: 1,
      names: { [A]: 'Dev Boat', [B]: 'Mate Boat' },
    });
    await seedDoc(`messageThreads/crew_${A}`, {
      kind: 'crew',
      vehicleIds: [A],
      participants: [u.ownerA.uid, u.monitorA.uid, u.removed.uid],
    });
    await seedDoc(`messageThreads/${DM}`, {
      kind: 'dm',
      vehicleIds: [A, B],
      userIds: [u.monitorA.uid, u.ownerB.uid],
      participants: [u.monitorA.uid, u.ownerB.uid],
    });
    const message = (deletedFor: string[]) => ({
      authorUid: u.ownerB.uid,
      authorVehicleId: B,
      text: 'ahoy',
      sentAt: 1,
      deletedFor,
    });
    await seedDoc(MESSAGE, message([]));
    await seedDoc(`messageThreads/crew_${A}/messages/c0`, message([]));
    await seedDoc(`messageThreads/${DM}/messages/d0`, message([]));
    for (let i = 0; i < cases.length; i++)
      await seedDoc(`messageThreads/${AB}/messages/case${i}`, message([u.ownerB.uid]));
  });

  cases.forEach((k, i) => {
    test(k.name, async () => {
      const got = await k.act({ u, token: u[k.as].idToken, mid: `case${i}` });
      assert.equal(got, k.expect);
    });
  });

  test('a member removed from the crew reads nothing of A after the crew sync', async () => {
    const reads = () =>
      Promise.all([
        status(getDoc(`messageThreads/${AB}`, u.removed.idToken)),
        status(getDoc(`messageThreads/crew_${A}/messages/c0`, u.removed.idToken)),
        status(getDoc(MESSAGE, u.removed.idToken)),
      ]);
    assert.deepEqual(await reads(), [200, 200, 200]);
    await seedDoc(`vehicles/${A}`, {
      lt_vessel_name: 'Dev Boat',
      owner: u.ownerA.uid,
      allowedUsers: [u.ownerA.uid, u.monitorA.uid],
      members: { [u.monitorA.uid]: { role: 'monitor', email: u.monitorA.email } },
    });
    const sync = await cloud('/api/messaging/sync-crew', {
      token: u.ownerA.idToken,
      body: { vid: A },
    });
    assert.equal(sync.status, 200, sync.text);
    assert.deepEqual(await reads(), [403, 403, 403]);
    assert.equal(
      await status(
        runQuery(
          'messageThreads',
          [{ field: 'participants', op: 'ARRAY_CONTAINS', value: u.removed.uid }],
          u.removed.idToken,
        ),
      ),
      200,
    );
    // Those still aboard keep reading.
    assert.equal(await status(getDoc(MESSAGE, u.monitorA.idToken)), 200);
  });
});
