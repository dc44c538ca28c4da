// The document rules of location sharing, over REST with real ID tokens: members keep the live
// position and the friend shares; a friend reads the position only while their own share is
// live and they are still a friend; public links are the cloud's to write.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { seedDoc, type TestUser } from '../lib/client.js';
import { deleteDoc, getDoc, patchDoc, runQuery, type Fields } from '../lib/firestoreRest.js';
import { ruleUsers, status, type RuleCase } from './ruleCases.js';

const HOUR = 3_600_000;

// friend: a friend with a live share; ended: a friend whose share has ended; removed: a share
// document left behind with no friend record; monitor: a member in the `monitor_quiet` role.
type Who = 'owner' | 'monitor' | 'friend' | 'ended' | 'removed' | 'stranger';
type Users = Record<Who, TestUser>;

interface Ctx {
  vid: string;
  u: Users;
  token: string;
  now: number;
}

type Case = RuleCase<Who, Ctx>;

const livePath = (c: Ctx) => `vehicles/${c.vid}/livePosition/current`;
const sharePath = (c: Ctx, id: string) => `vehicles/${c.vid}/locationShares/${id}`;

const position = (c: Ctx, over: Fields = {}): Fields => ({
  lat: 43.1,
  lon: -70.2,
  ts: c.now,
  updatedAt: c.now,
  ...over,
});

const writePosition = (c: Ctx, over: Fields = {}) =>
  status(patchDoc(livePath(c), position(c, over), c.token, { replace: true }));

function friendShare(c: Ctx, who: Who, over: Fields = {}): Fields {
  return {
    kind: 'friend',
    startedAt: c.now,
    expiresAt: c.now + HOUR,
    createdBy: c.u.owner.uid,
    email: c.u[who].email,
    ...over,
  };
}

const writeShare = (c: Ctx, who: Who, over: Fields = {}) =>
  status(
    patchDoc(sharePath(c, c.u[who].uid), friendShare(c, who, over), c.token, { replace: true }),
  );

const cases: Case[] = [
  // The live position
  { name: 'the owner writes the position', as: 'owner', act: (c) => writePosition(c), expect: 200 },
  {
    name: 'a monitor_quiet member writes it',
    as: 'monitor',
    act: (c) => writePosition(c),
    expect: 200,
  },
  {
    name: 'a member deletes it',
    as: 'monitor',
    act: (c) => status(deleteDoc(livePath(c), c.token)),
    expect: 200,
  },
  {
    name: 'a latitude of 91 is refused',
    as: 'owner',
    act: (c) => writePosition(c, { lat: 91 }),
    expect: 403,
  },
  {
    name: 'a position with another field is refused',
    as: 'owner',
    act: (c) => writePosition(c, { speed: 3 }),
    expect: 403,
  },
  {
    name: 'a text coordinate is refused',
    as: 'owner',
    act: (c) => writePosition(c, { lon: '-70.2' }),
    expect: 403,
  },
  {
    name: 'a friend cannot write it',
    as: 'friend',
    act: (c) => writePosition(c),
    expect: 403,
  },
  {
    name: 'a member reads it',
    as: 'monitor',
    act: (c) => status(getDoc(livePath(c), c.token)),
    expect: 200,
  },
  {
    name: 'the friend with a live share reads it',
    as: 'friend',
    act: (c) => status(getDoc(livePath(c), c.token)),
    expect: 200,
  },
  {
    name: 'the friend whose share ended cannot',
    as: 'ended',
    act: (c) => status(getDoc(livePath(c), c.token)),
    expect: 403,
  },
  {
    name: 'the removed friend cannot, though their share remains',
    as: 'removed',
    act: (c) => status(getDoc(livePath(c), c.token)),
    expect: 403,
  },
  {
    name: 'a stranger cannot',
    as: 'stranger',
    act: (c) => status(getDoc(livePath(c), c.token)),
    expect: 403,
  },
  // The shares
  {
    name: 'a member lists the shares',
    as: 'monitor',
    act: (c) => status(runQuery(`vehicles/${c.vid}/locationShares`, [], c.token)),
    expect: 200,
  },
  {
    name: 'a friend cannot list them',
    as: 'friend',
    act: (c) => status(runQuery(`vehicles/${c.vid}/locationShares`, [], c.token)),
    expect: 403,
  },
  {
    name: 'a member shares with a friend indefinitely',
    as: 'owner',
    act: (c) => writeShare(c, 'ended', { expiresAt: null }),
    expect: 200,
  },
  {
    name: 'a member cannot share with a non-friend',
    as: 'owner',
    act: (c) => writeShare(c, 'stranger'),
    expect: 403,
  },
  {
    name: 'a share names its writer as creator',
    as: 'monitor',
    act: (c) => writeShare(c, 'ended'),
    expect: 403,
  },
  {
    name: 'a client cannot write a public share',
    as: 'owner',
    act: (c) =>
      status(
        patchDoc(
          sharePath(c, 'pub_1'),
          {
            kind: 'public',
            token: 'x'.repeat(43),
            startedAt: c.now,
            expiresAt: null,
            createdBy: c.u.owner.uid,
          },
          c.token,
          { replace: true },
        ),
      ),
    expect: 403,
  },
  {
    name: 'a friend cannot share with themselves',
    as: 'ended',
    act: (c) => writeShare(c, 'ended', { createdBy: c.u.ended.uid }),
    expect: 403,
  },
  {
    name: 'a member stops a share',
    as: 'monitor',
    act: (c) => status(deleteDoc(sharePath(c, c.u.friend.uid), c.token)),
    expect: 200,
  },
  {
    name: 'a friend cannot stop it',
    as: 'friend',
    act: (c) => status(deleteDoc(sharePath(c, c.u.friend.uid), c.token)),
    expect: 403,
  },
];

describe('location sharing rules', () => {
  let u: Users;

  before(async () => {
    u = await ruleUsers(['owner', 'monitor', 'friend', 'ended', 'removed', 'stranger'] as const);
  });

  cases.forEach((k, i) => {
    test(k.name, async () => {
      const now = Date.now();
      const c = { vid: `ls_${i}`, u, now };
      await seedDoc(`vehicles/${c.vid}`, {
        owner: u.owner.uid,
        allowedUsers: [u.owner.uid, u.monitor.uid],
        members: {
          [u.owner.uid]: { role: 'coowner', email: u.owner.email },
          [u.monitor.uid]: { role: 'monitor_quiet', email: u.monitor.email },
        },
      });
      for (const f of ['friend', 'ended'] as const) {
        await seedDoc(`vehicles/${c.vid}/friends/${u[f].uid}`, {
          uid: u[f].uid,
          email: u[f].email,
        });
      }
      const seeded = { ...c, token: '' };
      await seedDoc(sharePath(seeded, u.friend.uid), friendShare(seeded, 'friend'));
      await seedDoc(
        sharePath(seeded, u.ended.uid),
        friendShare(seeded, 'ended', { startedAt: now - 2 * HOUR, expiresAt: now - HOUR }),
      );
      await seedDoc(
        sharePath(seeded, u.removed.uid),
        friendShare(seeded, 'removed', { expiresAt: null }),
      );
      await seedDoc(livePath(seeded), position(seeded));
      assert.equal(await k.act({ ...c, token: u[k.as].idToken }), k.expect);
    });
  });
});
