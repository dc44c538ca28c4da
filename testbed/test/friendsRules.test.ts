// The document rules of friends and watch requests, over REST with real ID tokens: who becomes a
// vehicle's friend (only the invite's confirmed addressee while it is open), what a friend may
// change of their own record (a watch only as asked), and who asks for and answers watches.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { seedDoc, type TestUser } from '../lib/client.js';
import {
  commitDocs,
  deleteDoc,
  getDoc,
  patchDoc,
  runQuery,
  type Fields,
} from '../lib/firestoreRest.js';
import { ruleUsers, status, type RuleCase } from './ruleCases.js';

const DAY = 86_400_000;
const HOUR = 3_600_000;

// friend: a confirmed address with a friend record; addressee: confirmed, invited, no record yet;
// unconfirmed: invited at an address never confirmed.
type Who = 'owner' | 'coowner' | 'monitor' | 'friend' | 'addressee' | 'unconfirmed' | 'stranger';
type Users = Record<Who, TestUser>;

interface Ctx {
  vid: string;
  /** Pending invites from the vehicle, to the addressee and to the unconfirmed account. */
  invite: string;
  unconfirmedInvite: string;
  expiredInvite: string;
  /** A pending 24-hour ask of the friend for anchor and flood, 10 hours in. */
  ask: string;
  askExpiresAt: number;
  u: Users;
  token: string;
  now: number;
}

type Case = RuleCase<Who, Ctx>;

function record(c: Ctx, who: Who, inviteId: string, over: Fields = {}): Fields {
  return {
    uid: c.u[who].uid,
    email: c.u[who].email,
    categories: [],
    categoriesExpireAt: 0,
    autoAccept: false,
    inviteId,
    addedAt: c.now,
    ...over,
  };
}

/** The caller's acceptance write of their own record (a replacing write, as the app makes). */
/** The caller's record, written in one batch with the invite's move to accepted. */
function accept(c: Ctx, who: Who, inviteId: string, over: Fields = {}): Promise<number> {
  return status(
    commitDocs(
      [
        {
          path: `vehicles/${c.vid}/friends/${c.u[who].uid}`,
          data: record(c, who, inviteId, over),
          replace: true,
        },
        {
          path: `friendInvites/${inviteId}`,
          data: { status: 'accepted', acceptedBy: c.u[who].uid, acceptedAt: c.now },
        },
      ],
      c.token,
    ),
  );
}

function answerInvite(c: Ctx, id: string, fields: Fields): Promise<number> {
  return status(patchDoc(`friendInvites/${id}`, fields, c.token));
}

function ownRecord(c: Ctx, fields: Fields): Promise<number> {
  return status(patchDoc(`vehicles/${c.vid}/friends/${c.u.friend.uid}`, fields, c.token));
}

function askFields(c: Ctx, over: Fields = {}): Fields {
  return {
    vehicleId: c.vid,
    vehicleName: 'Friend Boat',
    askedBy: c.u.owner.uid,
    friendUid: c.u.friend.uid,
    friendEmail: c.u.friend.email,
    categories: ['anchor'],
    status: 'pending',
    createdAt: c.now,
    expiresAt: c.now + HOUR,
    ...over,
  };
}

function createAsk(c: Ctx, who: Who, over: Fields = {}): Promise<number> {
  return status(
    patchDoc(
      `friendWatchAsks/${c.ask}-new`,
      askFields(c, { askedBy: c.u[who].uid, ...over }),
      c.token,
      {
        exists: false,
      },
    ),
  );
}

const watch = (c: Ctx, over: Fields = {}) =>
  ownRecord(c, {
    categories: ['anchor'],
    categoriesExpireAt: c.askExpiresAt,
    watchAskId: c.ask,
    ...over,
  });

const cases: Case[] = [
  // Becoming a friend
  {
    name: 'the confirmed addressee writes their record',
    as: 'addressee',
    act: (c) => accept(c, 'addressee', c.invite),
    expect: 200,
  },
  {
    name: 'the unconfirmed addressee cannot',
    as: 'unconfirmed',
    act: (c) => accept(c, 'unconfirmed', c.unconfirmedInvite),
    expect: 403,
  },
  {
    name: 'nobody accepts an expired invite',
    as: 'addressee',
    act: (c) => accept(c, 'addressee', c.expiredInvite),
    expect: 403,
  },
  {
    name: 'a stranger cannot befriend through another’s invite',
    as: 'stranger',
    act: (c) => accept(c, 'stranger', c.invite),
    expect: 403,
  },
  {
    name: 'the record starts with nothing watched',
    as: 'addressee',
    act: (c) =>
      accept(c, 'addressee', c.invite, { categories: ['anchor'], categoriesExpireAt: c.now + DAY }),
    expect: 403,
  },
  // The invite
  {
    name: 'the addressee reads the invite',
    as: 'addressee',
    act: (c) => status(getDoc(`friendInvites/${c.invite}`, c.token)),
    expect: 200,
  },
  {
    name: 'a stranger cannot read it',
    as: 'stranger',
    act: (c) => status(getDoc(`friendInvites/${c.invite}`, c.token)),
    expect: 403,
  },
  {
    name: 'the unconfirmed addressee cannot read theirs',
    as: 'unconfirmed',
    act: (c) => status(getDoc(`friendInvites/${c.unconfirmedInvite}`, c.token)),
    expect: 403,
  },
  {
    name: 'the addressee accepts the invite',
    as: 'addressee',
    act: (c) =>
      answerInvite(c, c.invite, {
        status: 'accepted',
        acceptedBy: c.u.addressee.uid,
        acceptedAt: c.now,
      }),
    expect: 200,
  },
  {
    name: 'the unconfirmed addressee cannot accept it',
    as: 'unconfirmed',
    act: (c) =>
      answerInvite(c, c.unconfirmedInvite, {
        status: 'accepted',
        acceptedBy: c.u.unconfirmed.uid,
        acceptedAt: c.now,
      }),
    expect: 403,
  },
  {
    name: 'an expired invite cannot be accepted',
    as: 'addressee',
    act: (c) =>
      answerInvite(c, c.expiredInvite, {
        status: 'accepted',
        acceptedBy: c.u.addressee.uid,
        acceptedAt: c.now,
      }),
    expect: 403,
  },
  {
    name: 'a stranger cannot accept it',
    as: 'stranger',
    act: (c) =>
      answerInvite(c, c.invite, {
        status: 'accepted',
        acceptedBy: c.u.stranger.uid,
        acceptedAt: c.now,
      }),
    expect: 403,
  },
  {
    name: 'the inviter withdraws it',
    as: 'owner',
    act: (c) => answerInvite(c, c.invite, { status: 'declined' }),
    expect: 200,
  },
  {
    name: 'the inviter cannot accept it',
    as: 'owner',
    act: (c) => answerInvite(c, c.invite, { status: 'accepted' }),
    expect: 403,
  },
  {
    name: 'no client creates an invite',
    as: 'owner',
    act: (c) =>
      status(
        patchDoc(
          `friendInvites/${c.invite}-new`,
          {
            vehicleId: c.vid,
            invitedBy: c.u.owner.uid,
            friendEmail: c.u.stranger.email,
            status: 'pending',
            expiresAt: c.now + DAY,
          },
          c.token,
          { exists: false },
        ),
      ),
    expect: 403,
  },
  // The friend's own record
  {
    name: 'the friend turns autoAccept on',
    as: 'friend',
    act: (c) => ownRecord(c, { autoAccept: true }),
    expect: 200,
  },
  {
    name: 'the friend cannot grant themselves anchor',
    as: 'friend',
    act: (c) => ownRecord(c, { categories: ['anchor'], categoriesExpireAt: c.now + DAY }),
    expect: 403,
  },
  {
    name: 'the friend takes the asked watch',
    as: 'friend',
    act: (c) => watch(c, { autoAccept: true }),
    expect: 200,
  },
  {
    name: 'the friend cannot watch past the ask',
    as: 'friend',
    act: (c) => watch(c, { categoriesExpireAt: c.askExpiresAt + HOUR }),
    expect: 403,
  },
  {
    name: 'the friend cannot watch what was not asked',
    as: 'friend',
    act: (c) => watch(c, { categories: ['anchor', 'battery'] }),
    expect: 403,
  },
  {
    name: 'a member reads the friends',
    as: 'monitor',
    act: (c) => status(runQuery(`vehicles/${c.vid}/friends`, [], c.token)),
    expect: 200,
  },
  {
    name: 'a stranger cannot',
    as: 'stranger',
    act: (c) => status(runQuery(`vehicles/${c.vid}/friends`, [], c.token)),
    expect: 403,
  },
  {
    name: 'the owner removes a friend',
    as: 'owner',
    act: (c) => status(deleteDoc(`vehicles/${c.vid}/friends/${c.u.friend.uid}`, c.token)),
    expect: 200,
  },
  {
    name: 'a monitor cannot',
    as: 'monitor',
    act: (c) => status(deleteDoc(`vehicles/${c.vid}/friends/${c.u.friend.uid}`, c.token)),
    expect: 403,
  },
  // Watch requests
  { name: 'the owner asks a friend', as: 'owner', act: (c) => createAsk(c, 'owner'), expect: 200 },
  {
    name: 'a co-owner asks a friend',
    as: 'coowner',
    act: (c) =>
      createAsk(c, 'coowner', { categories: ['flood', 'presence'], expiresAt: c.now + 12 * HOUR }),
    expect: 200,
  },
  { name: 'a monitor cannot ask', as: 'monitor', act: (c) => createAsk(c, 'monitor'), expect: 403 },
  {
    name: 'climate cannot be asked',
    as: 'owner',
    act: (c) => createAsk(c, 'owner', { categories: ['anchor', 'climate'] }),
    expect: 403,
  },
  {
    name: 'a non-friend cannot be asked',
    as: 'owner',
    act: (c) => createAsk(c, 'owner', { friendUid: c.u.stranger.uid }),
    expect: 403,
  },
  {
    name: 'only the five windows',
    as: 'owner',
    act: (c) => createAsk(c, 'owner', { expiresAt: c.now + 3 * HOUR }),
    expect: 403,
  },
  {
    name: 'the asked friend accepts',
    as: 'friend',
    act: (c) =>
      status(
        patchDoc(
          `friendWatchAsks/${c.ask}`,
          { status: 'accepted', acceptedAt: c.now, acceptedCategories: ['anchor'] },
          c.token,
        ),
      ),
    expect: 200,
  },
  {
    name: 'nobody else answers',
    as: 'owner',
    act: (c) => status(patchDoc(`friendWatchAsks/${c.ask}`, { status: 'declined' }, c.token)),
    expect: 403,
  },
  {
    name: 'members read the asks',
    as: 'monitor',
    act: (c) =>
      status(
        runQuery('friendWatchAsks', [{ field: 'vehicleId', op: 'EQUAL', value: c.vid }], c.token),
      ),
    expect: 200,
  },
  {
    name: 'a stranger cannot read an ask',
    as: 'stranger',
    act: (c) => status(getDoc(`friendWatchAsks/${c.ask}`, c.token)),
    expect: 403,
  },
];

describe('friends rules', () => {
  let u: Users;

  before(async () => {
    u = await ruleUsers(
      ['owner', 'coowner', 'monitor', 'friend', 'addressee', 'stranger'] as const,
      ['unconfirmed'] as const,
    );
  });

  cases.forEach((k, i) => {
    test(k.name, async () => {
      const now = Date.now();
      const vid = `fr_${i}`;
      const c: Omit<Ctx, 'token'> = {
        vid,
        invite: `fi_${i}`,
        unconfirmedInvite: `fi_${i}-u`,
        expiredInvite: `fi_${i}-x`,
        ask: `fa_${i}`,
        askExpiresAt: now + 14 * HOUR,
        u,
        now,
      };
      await seedDoc(`vehicles/${vid}`, {
        lt_vessel_name: 'Friend Boat',
        owner: u.owner.uid,
        allowedUsers: [u.owner.uid, u.coowner.uid, u.monitor.uid],
        members: {
          [u.owner.uid]: { role: 'coowner', email: u.owner.email },
          [u.coowner.uid]: { role: 'coowner', email: u.coowner.email },
          [u.monitor.uid]: { role: 'monitor', email: u.monitor.email },
        },
      });
      const invite = (to: string, expiresAt: number): Fields => ({
        vehicleId: vid,
        vehicleName: 'Friend Boat',
        invitedBy: u.owner.uid,
        friendEmail: to.toLowerCase(),
        status: 'pending',
        createdAt: now - HOUR,
        expiresAt,
      });
      await seedDoc(`friendInvites/${c.invite}`, invite(u.addressee.email, now + DAY));
      await seedDoc(`friendInvites/${c.unconfirmedInvite}`, invite(u.unconfirmed.email, now + DAY));
      await seedDoc(`friendInvites/${c.expiredInvite}`, invite(u.addressee.email, now - 1000));
      await seedDoc(`friendInvites/${c.invite}-f`, {
        ...invite(u.friend.email, now + DAY),
        status: 'accepted',
      });
      await seedDoc(`vehicles/${vid}/friends/${u.friend.uid}`, {
        ...record({ ...c, token: '' }, 'friend', `${c.invite}-f`),
      });
      await seedDoc(`friendWatchAsks/${c.ask}`, {
        ...askFields({ ...c, token: '' }, { categories: ['anchor', 'flood'] }),
        createdAt: now - 10 * HOUR,
        expiresAt: c.askExpiresAt,
      });
      assert.equal(await k.act({ ...c, token: u[k.as].idToken }), k.expect);
    });
  });
});
