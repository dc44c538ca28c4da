// The document rules of float plans, over REST with real ID tokens: members publish the plan and
// share it with friends; a friend reads the plan only while their own share is active and they
// are still a friend; nobody else reads or writes either.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { seedDoc, type TestUser } from '../lib/client.js';
import { deleteDoc, getDoc, patchDoc, runQuery, type Fields } from '../lib/firestoreRest.js';
import { ruleUsers, status, type RuleCase } from './ruleCases.js';

const HOUR = 3_600_000;

// friend: a friend with an active share; ended: one whose share ended a minute ago; revoked: a
// friend whose share was deleted; removed: a share left behind with no friend record.
type Who = 'owner' | 'monitor' | 'friend' | 'ended' | 'revoked' | 'removed' | 'stranger' | 'nobody';
type Users = Record<Exclude<Who, 'nobody'>, TestUser>;

interface Ctx {
  vid: string;
  u: Users;
  token: string | undefined;
  now: number;
}

type Case = RuleCase<Who, Ctx>;

const planPath = (vid: string, id = 'current') => `vehicles/${vid}/floatPlan/${id}`;
const sharePath = (vid: string, uid: string) => `vehicles/${vid}/floatPlanShares/${uid}`;

const plan = (c: Pick<Ctx, 'now'>, over: Fields = {}): Fields => ({
  id: 'r1',
  name: 'Bay run',
  waypoints: [
    { id: 'a', name: 'Dock', lat: 44.1, lon: -83.5 },
    { id: 'b', name: '', lat: 44.2, lon: -83.4 },
  ],
  plannedSpeedKts: 6,
  departAt: null,
  updatedAt: c.now,
  ...over,
});

const share = (c: Pick<Ctx, 'now' | 'u'>, who: keyof Users, over: Fields = {}): Fields => ({
  startedAt: c.now,
  expiresAt: c.now + HOUR,
  createdBy: c.u.owner.uid,
  email: c.u[who].email,
  ...over,
});

const readPlan = (c: Ctx, vid = c.vid) => status(getDoc(planPath(vid), c.token));
const writePlan = (c: Ctx, over: Fields = {}, vid = c.vid, id = 'current') =>
  status(patchDoc(planPath(vid, id), plan(c, over), c.token, { replace: true }));
const writeShare = (c: Ctx, who: keyof Users, over: Fields = {}, vid = c.vid) =>
  status(patchDoc(sharePath(vid, c.u[who].uid), share(c, who, over), c.token, { replace: true }));
const listShares = (c: Ctx) => status(runQuery(`vehicles/${c.vid}/floatPlanShares`, [], c.token));

const cases: Case[] = [
  // Reading the plan
  { name: 'a member reads the plan', as: 'monitor', act: (c) => readPlan(c), expect: 200 },
  { name: 'a stranger cannot', as: 'stranger', act: (c) => readPlan(c), expect: 403 },
  { name: 'a friend with an active share can', as: 'friend', act: (c) => readPlan(c), expect: 200 },
  {
    name: 'a friend whose share ended a minute ago cannot',
    as: 'ended',
    act: (c) => readPlan(c),
    expect: 403,
  },
  { name: 'a friend whose share was deleted cannot', as: 'revoked', act: readPlan, expect: 403 },
  {
    name: 'a removed friend cannot, though their share remains',
    as: 'removed',
    act: (c) => readPlan(c),
    expect: 403,
  },
  { name: 'a signed-out caller cannot', as: 'nobody', act: (c) => readPlan(c), expect: 403 },
  {
    name: 'a friend cannot list the plans',
    as: 'friend',
    act: (c) => status(runQuery(`vehicles/${c.vid}/floatPlan`, [], c.token)),
    expect: 403,
  },
  // Writing the plan
  { name: 'a member publishes', as: 'monitor', act: (c) => writePlan(c), expect: 200 },
  {
    name: 'a member withdraws',
    as: 'owner',
    act: (c) => status(deleteDoc(planPath(c.vid), c.token)),
    expect: 200,
  },
  {
    name: 'a plan with allowedUsers is refused',
    as: 'owner',
    act: (c) => writePlan(c, { allowedUsers: [c.u.owner.uid] }),
    expect: 403,
  },
  {
    name: 'a plan under another id is refused',
    as: 'owner',
    act: (c) => writePlan(c, {}, c.vid, 'other'),
    expect: 403,
  },
  { name: 'a friend cannot publish', as: 'friend', act: (c) => writePlan(c), expect: 403 },
  {
    name: 'a friend cannot withdraw',
    as: 'friend',
    act: (c) => status(deleteDoc(planPath(c.vid), c.token)),
    expect: 403,
  },
  // The shares
  {
    name: 'a friend reads their own share',
    as: 'friend',
    act: (c) => status(getDoc(sharePath(c.vid, c.u.friend.uid), c.token)),
    expect: 200,
  },
  {
    name: 'a friend cannot read another friend’s share',
    as: 'friend',
    act: (c) => status(getDoc(sharePath(c.vid, c.u.ended.uid), c.token)),
    expect: 403,
  },
  {
    name: 'a signed-out caller cannot read a share',
    as: 'nobody',
    act: (c) => status(getDoc(sharePath(c.vid, c.u.friend.uid), c.token)),
    expect: 403,
  },
  { name: 'members list the shares', as: 'monitor', act: listShares, expect: 200 },
  { name: 'friends cannot list them', as: 'friend', act: listShares, expect: 403 },
  {
    name: 'a member shares with a friend',
    as: 'monitor',
    act: (c) => writeShare(c, 'revoked', { createdBy: c.u.monitor.uid }),
    expect: 200,
  },
  {
    name: 'a share names its writer as creator',
    as: 'monitor',
    act: (c) => writeShare(c, 'revoked'),
    expect: 403,
  },
  {
    name: 'a share that has already ended is refused',
    as: 'owner',
    act: (c) => writeShare(c, 'revoked', { expiresAt: c.now - 1000 }),
    expect: 403,
  },
  {
    name: 'a share with a text expiry is refused',
    as: 'owner',
    act: (c) => writeShare(c, 'revoked', { expiresAt: String(c.now + HOUR) }),
    expect: 403,
  },
  {
    name: 'a share with a non-friend is refused',
    as: 'owner',
    act: (c) => writeShare(c, 'stranger'),
    expect: 403,
  },
  {
    name: 'a friend cannot create a share',
    as: 'revoked',
    act: (c) => writeShare(c, 'revoked', { createdBy: c.u.revoked.uid }),
    expect: 403,
  },
  {
    name: 'a friend cannot extend their share',
    as: 'ended',
    act: (c) => writeShare(c, 'ended', { createdBy: c.u.ended.uid, expiresAt: c.now + 2 * HOUR }),
    expect: 403,
  },
  {
    name: 'a friend cannot delete a share',
    as: 'friend',
    act: (c) => status(deleteDoc(sharePath(c.vid, c.u.friend.uid), c.token)),
    expect: 403,
  },
  {
    name: 'a stranger cannot write a share naming themselves',
    as: 'stranger',
    act: (c) => writeShare(c, 'stranger', { createdBy: c.u.stranger.uid }),
    expect: 403,
  },
  {
    name: 'a member ends a share',
    as: 'monitor',
    act: (c) => status(deleteDoc(sharePath(c.vid, c.u.friend.uid), c.token)),
    expect: 200,
  },
  // The demo vehicle
  {
    name: 'its member cannot publish under demo-vehicle',
    as: 'owner',
    act: (c) => writePlan(c, {}, 'demo-vehicle'),
    expect: 403,
  },
  {
    name: 'nor share there',
    as: 'owner',
    act: (c) => writeShare(c, 'friend', {}, 'demo-vehicle'),
    expect: 403,
  },
  {
    name: 'nor withdraw there',
    as: 'owner',
    act: (c) => status(deleteDoc(planPath('demo-vehicle'), c.token)),
    expect: 403,
  },
];

/** The vehicle `vid` with its crew, friends, shares and plan. */
async function seedVehicle(vid: string, u: Users, now: number): Promise<void> {
  await seedDoc(`vehicles/${vid}`, {
    owner: u.owner.uid,
    allowedUsers: [u.owner.uid, u.monitor.uid],
    members: {
      [u.owner.uid]: { role: 'coowner', email: u.owner.email },
      [u.monitor.uid]: { role: 'monitor_quiet', email: u.monitor.email },
    },
  });
  for (const f of ['friend', 'ended', 'revoked'] as const) {
    await seedDoc(`vehicles/${vid}/friends/${u[f].uid}`, { uid: u[f].uid, email: u[f].email });
  }
  const c = { u, now };
  await seedDoc(sharePath(vid, u.friend.uid), share(c, 'friend'));
  await seedDoc(
    sharePath(vid, u.ended.uid),
    share(c, 'ended', { startedAt: now - HOUR, expiresAt: now - 60_000 }),
  );
  await seedDoc(sharePath(vid, u.removed.uid), share(c, 'removed'));
  await seedDoc(planPath(vid), plan(c));
}

describe('float plan rules', () => {
  let u: Users;

  before(async () => {
    u = await ruleUsers([
      'owner',
      'monitor',
      'friend',
      'ended',
      'revoked',
      'removed',
      'stranger',
    ] as const);
    await seedVehicle('demo-vehicle', u, Date.now());
  });

  cases.forEach((k, i) => {
    test(k.name, async () => {
      const now = Date.now();
      const vid = `fp_${i}`;
      await seedVehicle(vid, u, now);
      const token = k.as === 'nobody' ? undefined : u[k.as].idToken;
      assert.equal(await k.act({ vid, u, token, now }), k.expect);
    });
  });
});
