// The document rules of crew sharing, over REST with real ID tokens: who may invite, read,
// claim, answer and withdraw an invite, and who may take members off a vehicle or hand it to
// another. Each case gets a vehicle and invites of its own.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { seedDoc, type TestUser } from '../lib/client.js';
import { commitDocs, getDoc, patchDoc, runQuery, type Fields } from '../lib/firestoreRest.js';
import { ruleUsers, status, type RuleCase } from './ruleCases.js';

const TTL = 2_592_000_000;
const ROLES = ['coowner', 'admin', 'control', 'monitor', 'monitor_quiet'] as const;

type Crew = 'owner' | (typeof ROLES)[number];
// invitee: a confirmed address; unconfirmed: an address never confirmed; alt: an unconfirmed
// account address with a confirmed alternative one (ALT_EMAIL).
type Who = Crew | 'stranger' | 'invitee' | 'unconfirmed' | 'alt';
type Users = Record<Who, TestUser>;

interface Ctx {
  vid: string;
  path: string;
  /** The case's pending invite to `invitee` as `control`, and others it seeds. */
  invite: string;
  u: Users;
  token: string;
  now: number;
}

interface Case extends RuleCase<Who, Ctx> {
  /** Invites to seed besides the default one, by id suffix. */
  invites?: (c: Omit<Ctx, 'token'>) => Record<string, Fields>;
  /** The vehicle the case starts from (default: the crew vehicle). */
  vehicle?: (u: Users) => Fields;
}

let ALT_EMAIL = '';

const entry = (field: string, uid: string) => `${field}.\`${uid}\``;

function crewVehicle(u: Users): Fields {
  const crew: Crew[] = ['owner', ...ROLES];
  return {
    lt_vessel_name: 'Crew Boat',
    allowedUsers: crew.map((c) => u[c].uid),
    members: Object.fromEntries(
      crew.map((c) => [u[c].uid, { role: c === 'owner' ? 'coowner' : c, email: u[c].email }]),
    ),
    owner: u.owner.uid,
  };
}

function inviteFields(c: { vid: string; u: Users; now: number }, over: Fields = {}): Fields {
  return {
    vehicleId: c.vid,
    vehicleName: 'Crew Boat',
    role: 'control',
    invitedBy: c.u.owner.uid,
    invitedByEmail: c.u.owner.email,
    inviteeEmail: c.u.invitee.email,
    status: 'pending',
    createdAt: c.now,
    expiresAt: c.now + TTL,
    ...over,
  };
}

/** A new invite written by the caller (a create, under the rules). */
function create(c: Ctx, who: Who, over: Fields = {}): Promise<number> {
  const fields = inviteFields(c, {
    invitedBy: c.u[who].uid,
    invitedByEmail: c.u[who].email,
    ...over,
  });
  return status(patchDoc(`invites/${c.invite}-new`, fields, c.token, { exists: false }));
}

/**
 * The caller claims `inviteId` for the case's vehicle with `role`, in one batch with the
 * invite's move to accepted.
 */
function claim(c: Ctx, who: Who, inviteId: string, role = 'control', extra: string[] = []) {
  const before = crewVehicle(c.u).allowedUsers as string[];
  return status(
    commitDocs(
      [
        {
          path: c.path,
          data: {
            members: { [c.u[who].uid]: { role, email: c.u[who].email } },
            allowedUsers: [...before, c.u[who].uid, ...extra],
            lastClaimInviteId: inviteId,
          },
        },
        {
          path: `invites/${inviteId}`,
          data: { status: 'accepted', acceptedBy: c.u[who].uid, acceptedAt: c.now },
        },
      ],
      c.token,
    ),
  );
}

/** Takes `who` off the vehicle: their entry and/or their `allowedUsers` place. */
function remove(c: Ctx, who: Who, parts: { entry: boolean; place: boolean }): Promise<number> {
  const allowed = (crewVehicle(c.u).allowedUsers as string[]).filter(
    (id) => !parts.place || id !== c.u[who].uid,
  );
  return status(
    patchDoc(c.path, { allowedUsers: allowed }, c.token, {
      deleteFields: parts.entry ? [entry('members', c.u[who].uid)] : [],
    }),
  );
}

function transfer(c: Ctx, to: Who, email = c.u[to].email): Promise<number> {
  return status(
    patchDoc(
      c.path,
      { owner: c.u[to].uid, members: { [c.u[to].uid]: { role: 'admin', email } } },
      c.token,
    ),
  );
}

function answer(c: Ctx, fields: Fields): Promise<number> {
  return status(patchDoc(`invites/${c.invite}`, fields, c.token));
}

const cases: Case[] = [
  // Inviting
  ...(['owner', 'coowner'] as const).map((who): Case => ({
    name: `the ${who} invites`,
    as: who,
    act: (c) => create(c, who),
    expect: 200,
  })),
  ...(['admin', 'control', 'monitor', 'monitor_quiet', 'stranger'] as const).map((who): Case => ({
    name: `${who === 'stranger' ? 'a stranger' : `a ${who}`} cannot invite`,
    as: who,
    act: (c) => create(c, who),
    expect: 403,
  })),
  {
    name: 'a self-invite is refused',
    as: 'owner',
    act: (c) => create(c, 'owner', { inviteeEmail: c.u.owner.email }),
    expect: 403,
  },
  {
    name: 'an invite in the inviter’s name only: another invitedBy is refused',
    as: 'coowner',
    act: (c) => create(c, 'coowner', { invitedBy: c.u.owner.uid }),
    expect: 403,
  },
  {
    name: 'an invite open longer than 30 days is refused',
    as: 'owner',
    act: (c) => create(c, 'owner', { expiresAt: c.now + TTL + 1 }),
    expect: 403,
  },
  {
    name: 'an address that is not lower-case is refused',
    as: 'owner',
    act: (c) => create(c, 'owner', { inviteeEmail: c.u.invitee.email.toUpperCase() }),
    expect: 403,
  },
  {
    name: 'an invite dated ahead of the server’s clock is refused',
    as: 'owner',
    act: (c) =>
      create(c, 'owner', { createdAt: c.now + 3_600_000, expiresAt: c.now + 3_600_000 + TTL }),
    expect: 403,
  },
  {
    name: 'an invite to a role outside the five is refused',
    as: 'owner',
    act: (c) => create(c, 'owner', { role: 'owner' }),
    expect: 403,
  },

  // Reading
  ...(
    [
      ['the inviter', 'owner', 200],
      ['the confirmed invitee', 'invitee', 200],
      ['a stranger', 'stranger', 403],
    ] as const
  ).map(([who, as, expect]): Case => ({
    name: `${who} ${expect === 200 ? 'reads' : 'cannot read'} the invite`,
    as,
    act: (c) => status(getDoc(`invites/${c.invite}`, c.token)),
    expect,
  })),
  {
    name: 'an invitee whose address is unconfirmed cannot read it',
    as: 'unconfirmed',
    invites: (c) => ({ u: inviteFields(c, { inviteeEmail: c.u.unconfirmed.email }) }),
    act: (c) => status(getDoc(`invites/${c.invite}-u`, c.token)),
    expect: 403,
  },
  {
    name: 'the invitee of the confirmed alternative address reads it',
    as: 'alt',
    invites: (c) => ({ a: inviteFields(c, { inviteeEmail: ALT_EMAIL }) }),
    act: (c) => status(getDoc(`invites/${c.invite}-a`, c.token)),
    expect: 200,
  },
  {
    name: 'the invitee lists their pending invites',
    as: 'invitee',
    act: async (c) => {
      const r = await runQuery(
        'invites',
        [
          { field: 'inviteeEmail', op: 'EQUAL', value: c.u.invitee.email },
          { field: 'status', op: 'EQUAL', value: 'pending' },
        ],
        c.token,
      );
      return r.status === 200 && r.docs.some((d) => d.id === c.invite) ? 200 : r.status || 500;
    },
    expect: 200,
  },
  {
    name: "a list of someone else's invites is refused",
    as: 'stranger',
    act: (c) =>
      status(
        runQuery(
          'invites',
          [{ field: 'inviteeEmail', op: 'EQUAL', value: c.u.invitee.email }],
          c.token,
        ),
      ),
    expect: 403,
  },
  {
    name: 'the inviter lists the invites they sent for the vehicle',
    as: 'owner',
    act: async (c) => {
      const r = await runQuery(
        'invites',
        [
          { field: 'vehicleId', op: 'EQUAL', value: c.vid },
          { field: 'invitedBy', op: 'EQUAL', value: c.u.owner.uid },
        ],
        c.token,
      );
      return r.status === 200 && r.docs.some((d) => d.id === c.invite) ? 200 : r.status || 500;
    },
    expect: 200,
  },

  // Claiming
  {
    name: 'the confirmed invitee claims with the invite’s role',
    as: 'invitee',
    act: (c) => claim(c, 'invitee', c.invite),
    expect: 200,
  },
  {
    name: 'the alternative-address invitee claims',
    as: 'alt',
    invites: (c) => ({ a: inviteFields(c, { inviteeEmail: ALT_EMAIL }) }),
    act: (c) => claim(c, 'alt', `${c.invite}-a`),
    expect: 200,
  },
  {
    name: 'a claim with another role is refused',
    as: 'invitee',
    act: (c) => claim(c, 'invitee', c.invite, 'coowner'),
    expect: 403,
  },
  {
    name: 'a claim by an unconfirmed address is refused',
    as: 'unconfirmed',
    invites: (c) => ({ u: inviteFields(c, { inviteeEmail: c.u.unconfirmed.email }) }),
    act: (c) => claim(c, 'unconfirmed', `${c.invite}-u`),
    expect: 403,
  },
  {
    name: 'a claim of an expired invite is refused',
    as: 'invitee',
    invites: (c) => ({
      x: inviteFields(c, { createdAt: c.now - TTL - 1000, expiresAt: c.now - 1000 }),
    }),
    act: (c) => claim(c, 'invitee', `${c.invite}-x`),
    expect: 403,
  },
  {
    name: 'a claim of a declined invite is refused',
    as: 'invitee',
    invites: (c) => ({ d: inviteFields(c, { status: 'declined' }) }),
    act: (c) => claim(c, 'invitee', `${c.invite}-d`),
    expect: 403,
  },
  {
    name: "a claim through another vehicle's invite is refused",
    as: 'invitee',
    invites: (c) => ({ o: inviteFields(c, { vehicleId: `${c.vid}-other` }) }),
    act: (c) => claim(c, 'invitee', `${c.invite}-o`),
    expect: 403,
  },
  {
    name: 'a claim that adds someone else is refused',
    as: 'invitee',
    act: (c) => claim(c, 'invitee', c.invite, 'control', [c.u.stranger.uid]),
    expect: 403,
  },
  {
    name: 'a stranger cannot claim the invitee’s invite',
    as: 'stranger',
    act: (c) => claim(c, 'stranger', c.invite),
    expect: 403,
  },
  {
    name: 'a member cannot write lastClaimInviteId outside a claim',
    as: 'monitor',
    act: (c) =>
      status(patchDoc(c.path, { lt_vessel_name: 'Renamed', lastClaimInviteId: c.invite }, c.token)),
    expect: 403,
  },

  // Answering and withdrawing
  {
    name: 'the invitee accepts',
    as: 'invitee',
    act: (c) => answer(c, { status: 'accepted', acceptedBy: c.u.invitee.uid, acceptedAt: c.now }),
    expect: 200,
  },
  {
    name: 'the invitee declines',
    as: 'invitee',
    act: (c) => answer(c, { status: 'declined', acceptedBy: c.u.invitee.uid, acceptedAt: c.now }),
    expect: 200,
  },
  {
    name: 'the invitee cannot accept in another’s name',
    as: 'invitee',
    act: (c) => answer(c, { status: 'accepted', acceptedBy: c.u.owner.uid, acceptedAt: c.now }),
    expect: 403,
  },
  {
    name: 'the inviter cancels',
    as: 'owner',
    act: (c) => answer(c, { status: 'declined' }),
    expect: 200,
  },
  {
    name: 'the inviter cannot accept for the invitee',
    as: 'owner',
    act: (c) => answer(c, { status: 'accepted' }),
    expect: 403,
  },
  {
    name: 'a stranger cannot cancel',
    as: 'stranger',
    act: (c) => answer(c, { status: 'declined' }),
    expect: 403,
  },

  // Removing and leaving
  {
    name: 'the owner removes a monitor',
    as: 'owner',
    act: (c) => remove(c, 'monitor', { entry: true, place: true }),
    expect: 200,
  },
  {
    name: 'a co-owner removes an admin',
    as: 'coowner',
    act: (c) => remove(c, 'admin', { entry: true, place: true }),
    expect: 200,
  },
  {
    name: 'an admin cannot remove anyone',
    as: 'admin',
    act: (c) => remove(c, 'monitor', { entry: true, place: true }),
    expect: 403,
  },
  {
    name: 'nobody removes the owner',
    as: 'coowner',
    act: (c) => remove(c, 'owner', { entry: true, place: true }),
    expect: 403,
  },
  {
    name: 'an entry cannot go without its allowedUsers element',
    as: 'owner',
    act: (c) => remove(c, 'monitor', { entry: true, place: false }),
    expect: 403,
  },
  {
    name: 'a monitor leaves',
    as: 'monitor',
    act: (c) => remove(c, 'monitor', { entry: true, place: true }),
    expect: 200,
  },
  {
    name: 'the owner cannot leave while others have access',
    as: 'owner',
    act: (c) => remove(c, 'owner', { entry: false, place: true }),
    expect: 403,
  },

  // Transferring
  {
    name: 'the owner transfers to a member',
    as: 'owner',
    act: (c) => transfer(c, 'monitor'),
    expect: 200,
  },
  {
    name: 'a co-owner cannot transfer while owner is set',
    as: 'coowner',
    act: (c) => transfer(c, 'monitor'),
    expect: 403,
  },
  {
    name: 'a transfer to a stranger is refused',
    as: 'owner',
    act: (c) => transfer(c, 'stranger'),
    expect: 403,
  },
  {
    name: 'a transfer that changes the new owner’s address is refused',
    as: 'owner',
    act: (c) => transfer(c, 'monitor', 'someone@berthlark.test'),
    expect: 403,
  },
  {
    name: 'a co-owner transfers a vehicle that names no owner',
    as: 'coowner',
    vehicle: (u) => ({ ...crewVehicle(u), owner: undefined }),
    act: (c) => transfer(c, 'monitor'),
    expect: 200,
  },

  // Confirmed alternative addresses
  {
    name: 'a user reads their own verifiedContacts',
    as: 'alt',
    act: (c) => status(getDoc(`verifiedContacts/${c.u.alt.uid}`, c.token)),
    expect: 200,
  },
  {
    name: "another user's verifiedContacts cannot be read",
    as: 'stranger',
    act: (c) => status(getDoc(`verifiedContacts/${c.u.alt.uid}`, c.token)),
    expect: 403,
  },
  {
    name: 'nobody writes verifiedContacts',
    as: 'stranger',
    act: (c) =>
      status(
        patchDoc(`verifiedContacts/${c.u.stranger.uid}`, { altEmail: c.u.invitee.email }, c.token),
      ),
    expect: 403,
  },
];

describe('crew sharing rules', () => {
  let u: Users;

  before(async () => {
    u = await ruleUsers(
      ['owner', ...ROLES, 'stranger', 'invitee'] as const,
      ['unconfirmed', 'alt'] as const,
    );
    ALT_EMAIL = `alt-${u.alt.uid.toLowerCase()}@berthlark.test`;
    await seedDoc(`verifiedContacts/${u.alt.uid}`, { altEmail: ALT_EMAIL });
  });

  cases.forEach((c, i) => {
    test(c.name, async () => {
      const vid = `cr_${i}`;
      const ctx = { vid, path: `vehicles/${vid}`, invite: `ci_${i}`, u, now: Date.now() };
      const doc = (c.vehicle ?? crewVehicle)(u);
      await seedDoc(
        ctx.path,
        Object.fromEntries(Object.entries(doc).filter(([, v]) => v !== undefined)),
      );
      await seedDoc(`invites/${ctx.invite}`, inviteFields(ctx));
      for (const [suffix, fields] of Object.entries(c.invites?.(ctx) ?? {}))
        await seedDoc(`invites/${ctx.invite}-${suffix}`, fields);
      assert.equal(await c.act({ ...ctx, token: u[c.as].idToken }), c.expect);
    });
  });
});
