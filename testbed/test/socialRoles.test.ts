// Who may do what on the documents around a vehicle, by role: crew and friend invitations and
// their claims, watch requests, profiles and confirmed contacts, support tickets, conversations
// and mutes, and the cloud's own stores, which no client reaches. The unverified account's rows
// use invitations addressed to it: an unconfirmed address never reads, answers or claims one.
import { describe } from 'node:test';
import { seedDoc } from '../lib/client.js';
import {
  CREW,
  MANAGERS,
  NOBODY,
  SIGNED_IN,
  commit,
  eq,
  friendInviteFields,
  friendRecord,
  get,
  inviteFields,
  list,
  remove,
  roleTables,
  write,
  type Ctx,
  type Table,
} from './roleTable.js';

const inviteOf = (c: Ctx) => `invites/${c.vid}`;
const friendInviteOf = (c: Ctx) => `friendInvites/${c.vid}`;
const askOf = (c: Ctx) => `friendWatchAsks/${c.vid}`;

// The acting party's claim of the row's crew invitation: their entry (the invite's role) and
// place, with the invite's move to accepted in the same batch, or without it.
function claim(c: Ctx, accept: boolean) {
  const vehicle = {
    path: c.path,
    data: {
      members: { [c.uid || 'x']: { role: 'control', email: c.email } },
      allowedUsers: [...CREW.map((p) => c.u[p].uid), c.uid],
      lastClaimInviteId: c.vid,
    },
  };
  const invite = {
    path: inviteOf(c),
    data: { status: 'accepted', acceptedBy: c.uid, acceptedAt: c.now },
  };
  return commit(c, accept ? [vehicle, invite] : [vehicle]);
}

// The acting party's friend record through the row's friend invitation, with its acceptance in
// the same batch, or without it.
function befriend(c: Ctx, accept: boolean) {
  const record = {
    path: `${c.path}/friends/${c.uid || 'x'}`,
    data: friendRecord(c, c.vid, { uid: c.uid, email: c.email }),
    replace: true,
  };
  const invite = {
    path: friendInviteOf(c),
    data: { status: 'accepted', acceptedBy: c.uid, acceptedAt: c.now },
  };
  return commit(c, accept ? [record, invite] : [record]);
}

const thread = (c: Ctx) => `messageThreads/t_${c.vid}`;
const message = (c: Ctx) => `${thread(c)}/messages/m1`;
const ticket = (c: Ctx) => `tickets/k_${c.vid}`;
const mutes = { threadIds: [], vehicleIds: [], userIds: [], updatedAt: 1 };

const tables: Table[] = [
  {
    collection: 'invites',
    seed: (c) => seedDoc(inviteOf(c), inviteFields(c)),
    ops: [
      { op: 'get', act: (c) => get(c, inviteOf(c)), allowed: ['owner', 'invitee'] },
      {
        op: 'list by the addressee',
        act: (c) => list(c, 'invites', [eq('inviteeEmail', c.addressee.email)]),
        allowed: ['invitee'],
      },
      {
        op: 'list by the inviter',
        act: (c) => list(c, 'invites', [eq('vehicleId', c.vid), eq('invitedBy', c.uid)]),
        allowed: ['owner'],
      },
      {
        op: 'create',
        act: (c) =>
          write(
            c,
            `${inviteOf(c)}_new`,
            inviteFields(c, {
              invitedBy: c.uid,
              invitedByEmail: c.email,
              inviteeEmail: c.u.wrongInvitee.email,
            }),
            { exists: false },
          ),
        allowed: MANAGERS,
      },
      {
        op: 'update: accept (the addressee)',
        act: (c) =>
          write(c, inviteOf(c), { status: 'accepted', acceptedBy: c.uid, acceptedAt: c.now }),
        allowed: ['invitee'],
      },
      {
        op: 'update: declined (the addressee declines, the inviter withdraws)',
        act: (c) => write(c, inviteOf(c), { status: 'declined' }),
        allowed: ['owner', 'invitee'],
      },
      {
        op: 'update the role (forbidden)',
        act: (c) => write(c, inviteOf(c), { role: 'coowner' }),
        allowed: NOBODY,
      },
      { op: 'delete', act: (c) => remove(c, inviteOf(c)), allowed: NOBODY },
      {
        op: 'claim, accepting the invite in the same batch',
        act: (c) => claim(c, true),
        allowed: ['invitee'],
      },
      {
        op: 'claim leaving the invite pending (forbidden)',
        act: (c) => claim(c, false),
        allowed: NOBODY,
      },
      {
        op: 'claim again an invite already accepted (forbidden)',
        seed: (c) =>
          seedDoc(
            inviteOf(c),
            inviteFields(c, { status: 'accepted', acceptedBy: c.uid, acceptedAt: c.now }),
          ),
        act: (c) => claim(c, true),
        allowed: NOBODY,
      },
    ],
  },
  {
    collection: 'friendInvites',
    seed: (c) => seedDoc(friendInviteOf(c), friendInviteFields(c)),
    ops: [
      { op: 'get', act: (c) => get(c, friendInviteOf(c)), allowed: ['owner', 'invitee'] },
      {
        op: 'list by the addressee',
        act: (c) => list(c, 'friendInvites', [eq('friendEmail', c.addressee.email)]),
        allowed: ['invitee'],
      },
      {
        op: 'create (the cloud writes them)',
        act: (c) =>
          write(c, `${friendInviteOf(c)}_new`, friendInviteFields(c, { invitedBy: c.uid }), {
            exists: false,
          }),
        allowed: NOBODY,
      },
      {
        op: 'update: decline (the addressee) or withdraw (the inviter)',
        act: (c) => write(c, friendInviteOf(c), { status: 'declined' }),
        allowed: ['owner', 'invitee'],
      },
      {
        op: 'update the vehicle (forbidden)',
        act: (c) => write(c, friendInviteOf(c), { vehicleId: 'v_elsewhere' }),
        allowed: NOBODY,
      },
      { op: 'delete', act: (c) => remove(c, friendInviteOf(c)), allowed: NOBODY },
      {
        op: 'friend record, accepting the invite in the same batch',
        act: (c) => befriend(c, true),
        allowed: ['invitee'],
      },
      {
        op: 'friend record leaving the invite pending (forbidden)',
        act: (c) => befriend(c, false),
        allowed: NOBODY,
      },
      {
        op: 'friend record again after removal, the invite already accepted (forbidden)',
        seed: (c) =>
          seedDoc(
            friendInviteOf(c),
            friendInviteFields(c, { status: 'accepted', acceptedBy: c.uid, acceptedAt: c.now }),
          ),
        act: (c) => befriend(c, true),
        allowed: NOBODY,
      },
    ],
  },
  {
    collection: 'friendWatchAsks',
    seed: async (c) => {
      await seedDoc(`${c.path}/friends/${c.u.invitee.uid}`, friendRecord(c, 'fi_seed'));
      await seedDoc(askOf(c), {
        vehicleId: c.vid,
        vehicleName: 'Table Boat',
        askedBy: c.u.owner.uid,
        friendUid: c.u.invitee.uid,
        friendEmail: c.u.invitee.email,
        categories: ['anchor', 'flood'],
        status: 'pending',
        createdAt: c.now,
        expiresAt: c.now + 3_600_000,
      });
    },
    ops: [
      { op: 'get', act: (c) => get(c, askOf(c)), allowed: [...CREW, 'invitee'] },
      {
        op: 'list by the friend',
        act: (c) => list(c, 'friendWatchAsks', [eq('friendUid', c.u.invitee.uid)]),
        allowed: ['invitee'],
      },
      {
        op: 'create',
        act: (c) =>
          write(
            c,
            `${askOf(c)}_new`,
            {
              vehicleId: c.vid,
              vehicleName: 'Table Boat',
              askedBy: c.uid,
              friendUid: c.u.invitee.uid,
              friendEmail: c.u.invitee.email,
              categories: ['battery'],
              status: 'pending',
              createdAt: c.now,
              expiresAt: c.now + 3_600_000,
            },
            { exists: false },
          ),
        allowed: MANAGERS,
      },
      {
        op: 'update: accept (the friend)',
        act: (c) =>
          write(c, askOf(c), {
            status: 'accepted',
            acceptedAt: c.now,
            acceptedCategories: ['anchor'],
          }),
        allowed: ['invitee'],
      },
      {
        op: 'update the categories asked (forbidden)',
        act: (c) => write(c, askOf(c), { categories: ['anchor', 'flood', 'presence'] }),
        allowed: NOBODY,
      },
      { op: 'delete', act: (c) => remove(c, askOf(c)), allowed: NOBODY },
    ],
  },
  {
    collection: 'users',
    seed: (c) => seedDoc(`users/${c.u.invitee.uid}`, { startupMode: 'default' }),
    ops: [
      {
        op: "get the invitee's",
        act: (c) => get(c, `users/${c.u.invitee.uid}`),
        allowed: ['invitee'],
      },
      {
        op: "update the invitee's",
        act: (c) => write(c, `users/${c.u.invitee.uid}`, { startupMode: 'last' }),
        allowed: ['invitee'],
      },
      {
        op: 'update: a mobile number marked verified unconfirmed (forbidden)',
        act: (c) =>
          write(c, `users/${c.u.invitee.uid}`, {
            contact: { mobile: '+46700000000', messaging: 'sms', verified: { mobile: true } },
          }),
        allowed: NOBODY,
      },
      {
        op: "delete the invitee's",
        act: (c) => remove(c, `users/${c.u.invitee.uid}`),
        allowed: ['invitee'],
      },
    ],
  },
  {
    collection: 'verifiedContacts',
    seed: (c) => seedDoc(`verifiedContacts/${c.u.invitee.uid}`, { altEmail: 'alt@berthlark.test' }),
    ops: [
      {
        op: "get the invitee's",
        act: (c) => get(c, `verifiedContacts/${c.u.invitee.uid}`),
        allowed: ['invitee'],
      },
      {
        op: 'update (the cloud writes them)',
        act: (c) => write(c, `verifiedContacts/${c.uid || 'x'}`, { altEmail: c.u.owner.email }),
        allowed: NOBODY,
      },
    ],
  },
  {
    // The monitor's ticket.
    collection: 'tickets',
    seed: async (c) => {
      await seedDoc(ticket(c), {
        reporterUid: c.u.monitor.uid,
        reporterEmail: c.u.monitor.email,
        subject: 'Pump',
        status: 'new',
        createdAt: 1,
        updatedAt: 1,
        lastMessageAt: 1,
      });
      await seedDoc(`${ticket(c)}/messages/m1`, {
        authorUid: c.u.monitor.uid,
        authorRole: 'customer',
        body: 'It hums',
        createdAt: 1,
      });
    },
    ops: [
      { op: 'get', act: (c) => get(c, ticket(c)), allowed: ['monitor'] },
      {
        op: 'list my own',
        act: (c) => list(c, 'tickets', [eq('reporterUid', c.u.monitor.uid)]),
        allowed: ['monitor'],
      },
      {
        op: 'create my own',
        act: (c) =>
          write(
            c,
            `${ticket(c)}_new`,
            { reporterUid: c.uid, subject: 'New', status: 'new', createdAt: 1 },
            { exists: false },
          ),
        allowed: SIGNED_IN,
      },
      {
        op: 'update: resolved',
        act: (c) => write(c, ticket(c), { status: 'resolved', updatedAt: 2 }),
        allowed: ['monitor'],
      },
      {
        op: 'update the status to closed (forbidden: the support side)',
        act: (c) => write(c, ticket(c), { status: 'closed' }),
        allowed: NOBODY,
      },
      { op: 'delete', act: (c) => remove(c, ticket(c)), allowed: NOBODY },
      { op: 'get a message', act: (c) => get(c, `${ticket(c)}/messages/m1`), allowed: ['monitor'] },
      {
        op: 'create a customer message',
        act: (c) =>
          write(
            c,
            `${ticket(c)}/messages/m2`,
            { authorUid: c.uid, authorRole: 'customer', body: 'More', createdAt: 2 },
            { exists: false },
          ),
        allowed: ['monitor'],
      },
      {
        op: 'create an operator message (forbidden)',
        act: (c) =>
          write(
            c,
            `${ticket(c)}/messages/m3`,
            { authorUid: c.uid, authorRole: 'operator', body: 'Fixed', createdAt: 2 },
            { exists: false },
          ),
        allowed: NOBODY,
      },
    ],
  },
  {
    // The crew thread, its participants kept by the cloud (the departed one already gone).
    collection: 'messageThreads',
    seed: async (c) => {
      await seedDoc(thread(c), {
        kind: 'crew',
        vehicleIds: [c.vid],
        participants: CREW.map((p) => c.u[p].uid),
      });
      await seedDoc(message(c), {
        authorUid: c.u.owner.uid,
        body: 'Hello',
        createdAt: 1,
        deletedFor: [],
      });
    },
    ops: [
      { op: 'get', act: (c) => get(c, thread(c)), allowed: CREW },
      {
        op: 'list mine',
        act: (c) =>
          list(c, 'messageThreads', [
            { field: 'participants', op: 'ARRAY_CONTAINS', value: c.uid },
          ]),
        allowed: CREW,
      },
      {
        op: 'update the participants (forbidden)',
        act: (c) => write(c, thread(c), { participants: [c.uid] }),
        allowed: NOBODY,
      },
      { op: 'delete', act: (c) => remove(c, thread(c)), allowed: NOBODY },
      { op: 'get a message', act: (c) => get(c, message(c)), allowed: CREW },
      { op: 'list messages', act: (c) => list(c, `${thread(c)}/messages`), allowed: CREW },
      {
        op: 'create a message (the cloud writes them)',
        act: (c) =>
          write(c, `${thread(c)}/messages/m2`, { authorUid: c.uid, body: 'x', createdAt: 2 }),
        allowed: NOBODY,
      },
      {
        op: 'update: hide it from myself',
        act: (c) => write(c, message(c), { deletedFor: [c.uid] }),
        allowed: CREW,
      },
      {
        op: 'update the body (forbidden)',
        act: (c) => write(c, message(c), { body: 'Changed' }),
        allowed: NOBODY,
      },
      { op: 'delete a message', act: (c) => remove(c, message(c)), allowed: NOBODY },
    ],
  },
  {
    collection: 'messageMutes',
    seed: (c) => seedDoc(`messageMutes/${c.u.invitee.uid}`, mutes),
    ops: [
      {
        op: "get the invitee's",
        act: (c) => get(c, `messageMutes/${c.u.invitee.uid}`),
        allowed: ['invitee'],
      },
      {
        op: "update the invitee's",
        act: (c) =>
          write(
            c,
            `messageMutes/${c.u.invitee.uid}`,
            { ...mutes, userIds: ['u1'], updatedAt: 2 },
            {
              replace: true,
            },
          ),
        allowed: ['invitee'],
      },
      {
        op: 'update with a field of its own (forbidden)',
        act: (c) =>
          write(c, `messageMutes/${c.u.invitee.uid}`, { ...mutes, extra: 1 }, { replace: true }),
        allowed: NOBODY,
      },
      { op: 'delete', act: (c) => remove(c, `messageMutes/${c.u.invitee.uid}`), allowed: NOBODY },
    ],
  },
  {
    // Pairing codes, vessel profiles and public-link lookups live in the cloud's own stores:
    // a document of those names is nobody's to read or write.
    collection: "the cloud's stores",
    ops: ['pairingCodes', 'vesselProfiles', 'publicLinks'].flatMap((name) => [
      { op: `get ${name}`, act: (c: Ctx) => get(c, `${name}/${c.vid}`), allowed: NOBODY },
      {
        op: `create ${name}`,
        act: (c: Ctx) => write(c, `${name}/${c.vid}`, { vehicleId: c.vid, by: c.uid }),
        allowed: NOBODY,
      },
    ]),
  },
];

describe('documents around a vehicle by role', () => {
  roleTables('sr', tables);
});
