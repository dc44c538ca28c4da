// Role-by-collection tables of the document rules: for each collection and operation, the
// parties that must get through and (all the others) those that must be refused. Every row is
// one request by one party against a vehicle and documents seeded for that row alone, over
// REST with real ID tokens.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { seedDoc, type TestUser } from '../lib/client.js';
import {
  commitDocs,
  deleteDoc,
  getDoc,
  patchDoc,
  runQuery,
  type BatchWrite,
  type Fields,
  type Filter,
  type PatchOptions,
} from '../lib/firestoreRest.js';
import { ruleUsers } from './ruleCases.js';

export const CREW = ['owner', 'coowner', 'admin', 'control', 'monitor', 'monitor_quiet'] as const;
// departed: a `members` entry without an `allowedUsers` place, as a removal that dropped only
// the place left it; invitee: the addressee of the row's invitations and the vehicle's friend;
// wrongInvitee: a confirmed address the invitations do not name; unverified: an account whose
// address was never confirmed (the addressee of the invitations in its own rows).
export const PARTIES = [
  ...CREW,
  'departed',
  'stranger',
  'invitee',
  'wrongInvitee',
  'unverified',
  'signedOut',
] as const;
export type Party = (typeof PARTIES)[number];
export type Users = Record<Exclude<Party, 'signedOut'>, TestUser>;

export const MANAGERS: readonly Party[] = ['owner', 'coowner'];
export const SETTINGS: readonly Party[] = ['owner', 'coowner', 'admin'];
export const NOBODY: readonly Party[] = [];
export const SIGNED_IN: readonly Party[] = PARTIES.filter((p) => p !== 'signedOut');

export const TTL = 2_592_000_000;

export interface Ctx {
  vid: string;
  /** `vehicles/{vid}`. */
  path: string;
  u: Users;
  as: Party;
  /** The acting party's uid ('' signed out). */
  uid: string;
  email: string;
  token: string | undefined;
  now: number;
  /** The addressee of the row's invitations: the unverified account in its own rows. */
  addressee: TestUser;
}

// A request's outcome: 'yes' (done; a list saw the seeded document), 'no' (refused; a list of
// nothing counts as refused too), else the unexpected status, so a malformed request cannot
// pass as a refusal.
export type Outcome = 'yes' | 'no' | `HTTP ${number}`;

function outcome(status: number): Outcome {
  if (status === 200) return 'yes';
  if (status === 403) return 'no';
  return `HTTP ${status}`;
}

export const get = async (c: Ctx, path: string) => outcome((await getDoc(path, c.token)).status);
export const list = async (c: Ctx, collection: string, filters: Filter[] = []) => {
  const r = await runQuery(collection, filters, c.token);
  return r.status === 200 ? (r.docs.length > 0 ? 'yes' : 'no') : outcome(r.status);
};
export const write = async (c: Ctx, path: string, data: Fields, opts: PatchOptions = {}) =>
  outcome((await patchDoc(path, data, c.token, opts)).status);
export const remove = async (c: Ctx, path: string) =>
  outcome((await deleteDoc(path, c.token)).status);
export const commit = async (c: Ctx, writes: BatchWrite[]) =>
  outcome((await commitDocs(writes, c.token)).status);

export const eq = (field: string, value: unknown): Filter => ({ field, op: 'EQUAL', value });

/** The crew vehicle every row starts from: each crew role aboard, the departed entry left. */
export function crewVehicle(u: Users): Fields {
  const role = (p: (typeof CREW)[number]) => (p === 'owner' ? 'coowner' : p);
  return {
    lt_vessel_name: 'Table Boat',
    lt_devices: '[]',
    allowedUsers: CREW.map((p) => u[p].uid),
    members: {
      ...Object.fromEntries(CREW.map((p) => [u[p].uid, { role: role(p), email: u[p].email }])),
      [u.departed.uid]: { role: 'control', email: u.departed.email },
    },
    owner: u.owner.uid,
  };
}

export function inviteFields(c: Ctx, over: Fields = {}): Fields {
  return {
    vehicleId: c.vid,
    vehicleName: 'Table Boat',
    role: 'control',
    invitedBy: c.u.owner.uid,
    invitedByEmail: c.u.owner.email,
    inviteeEmail: c.addressee.email,
    status: 'pending',
    createdAt: c.now,
    expiresAt: c.now + TTL,
    ...over,
  };
}

export function friendInviteFields(c: Ctx, over: Fields = {}): Fields {
  return {
    vehicleId: c.vid,
    vehicleName: 'Table Boat',
    invitedBy: c.u.owner.uid,
    friendEmail: c.addressee.email,
    status: 'pending',
    createdAt: c.now,
    expiresAt: c.now + TTL,
    ...over,
  };
}

/** The invitee's record as a friend of the row's vehicle. */
export function friendRecord(c: Ctx, inviteId: string, over: Fields = {}): Fields {
  return {
    uid: c.u.invitee.uid,
    email: c.u.invitee.email,
    categories: [],
    categoriesExpireAt: 0,
    autoAccept: false,
    inviteId,
    addedAt: c.now,
    ...over,
  };
}

export interface Op {
  op: string;
  act: (c: Ctx) => Promise<Outcome>;
  allowed: readonly Party[];
  /** Documents this operation's rows need besides the table's. */
  seed?: (c: Ctx) => Promise<void>;
}

export interface Table {
  collection: string;
  /** The vehicle document of the table's rows (default: the crew vehicle). */
  vehicle?: (u: Users) => Fields;
  seed?: (c: Ctx) => Promise<void>;
  ops: Op[];
}

async function row(t: Table, op: Op, party: Party, vid: string, u: Users): Promise<Outcome> {
  const user = party === 'signedOut' ? undefined : u[party];
  const ctx: Ctx = {
    vid,
    path: `vehicles/${vid}`,
    u,
    as: party,
    uid: user?.uid ?? '',
    email: user?.email ?? '',
    token: user?.idToken,
    now: Date.now(),
    addressee: party === 'unverified' ? u.unverified : u.invitee,
  };
  await seedDoc(ctx.path, (t.vehicle ?? crewVehicle)(u));
  await t.seed?.(ctx);
  await op.seed?.(ctx);
  return op.act(ctx);
}

/**
 * One test per operation of each table: every party's row, compared with the parties the
 * operation allows. A failure names each row that went the wrong way.
 */
export function roleTables(prefix: string, tables: readonly Table[]): void {
  let u: Users;
  before(async () => {
    u = await ruleUsers(
      [...CREW, 'departed', 'stranger', 'invitee', 'wrongInvitee'] as const,
      ['unverified'] as const,
    );
  });
  tables.forEach((t, ti) => {
    describe(t.collection, () => {
      t.ops.forEach((op, oi) => {
        test(op.op, async () => {
          const got = await Promise.all(
            PARTIES.map((p, pi) => row(t, op, p, `${prefix}${ti}_${oi}_${pi}`, u)),
          );
          const want = PARTIES.map((p) => (op.allowed.includes(p) ? 'yes' : 'no'));
          const wrong = PARTIES.flatMap((p, i) =>
            got[i] === want[i] ? [] : [`${p}: ${got[i]}, must be ${want[i]}`],
          );
          assert.deepEqual(wrong, [], `${t.collection} ${op.op}`);
        });
      });
    });
  });
}
