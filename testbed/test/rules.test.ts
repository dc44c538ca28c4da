// The document rules, over REST with real ID tokens: who may read and write profiles, vehicles,
// memberships, privileged keys and sensor state. Each case gets a vehicle of its own.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { before, describe, test } from 'node:test';
import { createUser, reloadRules, reset, seedDoc, type TestUser } from '../lib/client.js';
import { deleteDoc, getDoc, patchDoc, runQuery, type Fields } from '../lib/firestoreRest.js';
import { requireSet } from './helpers.js';

type Who = 'owner' | 'monitor' | 'admin' | 'fallback' | 'outsider' | 'nobody';

interface Case {
  name: string;
  as: Who;
  // The vehicle document the case starts from (default: the shared crew vehicle); null = none.
  vehicle?: (u: Record<Exclude<Who, 'nobody'>, TestUser>) => Fields | null;
  act: (c: {
    vid: string;
    path: string;
    token: string | undefined;
    u: Record<Exclude<Who, 'nobody'>, TestUser>;
  }) => Promise<number>;
  expect: number;
}

const RESTRICTED = [
  'sh_notify_endpoints',
  'sh_api_tokens',
  'lt_anchor_watch',
  'lt_security_zone',
  'lt_devices',
];

// owner: the owner, a co-owner; monitor and admin: members with those entries; fallback: in
// `allowedUsers` without an entry (a co-owner by fallback); outsider: signed in, not a member.
function crewVehicle(u: Record<Exclude<Who, 'nobody'>, TestUser>): Fields {
  return {
    lt_vessel_name: 'Rules Boat',
    lt_devices: '[]',
    allowedUsers: [u.owner.uid, u.monitor.uid, u.admin.uid, u.fallback.uid],
    members: {
      [u.owner.uid]: { role: 'coowner', email: u.owner.email },
      [u.monitor.uid]: { role: 'monitor', email: u.monitor.email },
      [u.admin.uid]: { role: 'admin', email: u.admin.email },
    },
    owner: u.owner.uid,
  };
}

const status = async (p: Promise<{ status: number }>) => (await p).status;

// What each voyage case does, against a voyage and chunk of its own vehicle.
const voyageOf = (path: string) => `${path}/voyages/1767225600000_abc123`;
async function seedVoyage(path: string): Promise<void> {
  await seedDoc(voyageOf(path), { name: 'Passage', startedAt: 1 });
  await seedDoc(`${voyageOf(path)}/chunks/0`, { n: 0, fixes: [1, 2, 3] });
}
async function listsOne(collection: string, token: string | undefined): Promise<number> {
  const r = await runQuery(collection, [], token);
  return r.status === 200 && r.docs.length === 1 ? 200 : r.status || 500;
}
const VOYAGE_CALLERS = {
  monitor: 'a member',
  outsider: 'a non-member',
  nobody: 'a signed-out caller',
};
const VOYAGE_ACTS: [string, Case['act']][] = [
  [
    'reads a voyage',
    async ({ path, token }) => {
      await seedVoyage(path);
      return status(getDoc(voyageOf(path), token));
    },
  ],
  [
    'lists voyages',
    async ({ path, token }) => {
      await seedVoyage(path);
      return listsOne(`${path}/voyages`, token);
    },
  ],
  [
    'writes a voyage',
    ({ path, token }) => status(patchDoc(voyageOf(path), { name: 'Mine', endedAt: null }, token)),
  ],
  [
    'reads a chunk',
    async ({ path, token }) => {
      await seedVoyage(path);
      return status(getDoc(`${voyageOf(path)}/chunks/0`, token));
    },
  ],
  [
    'lists chunks',
    async ({ path, token }) => {
      await seedVoyage(path);
      return listsOne(`${voyageOf(path)}/chunks`, token);
    },
  ],
  [
    'writes a chunk',
    ({ path, token }) =>
      status(patchDoc(`${voyageOf(path)}/chunks/1`, { n: 1, fixes: [4, 5, 6] }, token)),
  ],
];

const cases: Case[] = [
  // Profiles
  {
    name: 'a user reads their own profile',
    as: 'owner',
    act: ({ u, token }) => status(getDoc(`users/${u.owner.uid}`, token)),
    expect: 200,
  },
  {
    name: 'a user writes their own profile',
    as: 'owner',
    act: ({ u, token }) =>
      status(patchDoc(`users/${u.owner.uid}`, { startupMode: 'default' }, token)),
    expect: 200,
  },
  {
    name: "another user's profile cannot be read",
    as: 'outsider',
    act: ({ u, token }) => status(getDoc(`users/${u.owner.uid}`, token)),
    expect: 403,
  },
  {
    name: "another user's profile cannot be written",
    as: 'outsider',
    act: ({ u, token }) => status(patchDoc(`users/${u.owner.uid}`, { email: 'x@y.z' }, token)),
    expect: 403,
  },

  // Creating a vehicle
  {
    name: 'create with only the caller in allowedUsers',
    as: 'outsider',
    vehicle: () => null,
    act: ({ path, u, token }) =>
      status(patchDoc(path, { lt_vessel_name: 'Mine', allowedUsers: [u.outsider.uid] }, token)),
    expect: 200,
  },
  {
    name: 'create naming the caller co-owner and owner',
    as: 'outsider',
    vehicle: () => null,
    act: ({ path, u, token }) =>
      status(
        patchDoc(
          path,
          {
            allowedUsers: [u.outsider.uid],
            members: { [u.outsider.uid]: { role: 'coowner', email: u.outsider.email } },
            owner: u.outsider.uid,
          },
          token,
        ),
      ),
    expect: 200,
  },
  {
    name: 'create with the caller and another in allowedUsers is refused',
    as: 'outsider',
    vehicle: () => null,
    act: ({ path, u, token }) =>
      status(patchDoc(path, { allowedUsers: [u.outsider.uid, u.owner.uid] }, token)),
    expect: 403,
  },
  {
    name: 'create with another as owner is refused',
    as: 'outsider',
    vehicle: () => null,
    act: ({ path, u, token }) =>
      status(patchDoc(path, { allowedUsers: [u.outsider.uid], owner: u.owner.uid }, token)),
    expect: 403,
  },
  {
    name: 'create with a members entry for someone else is refused',
    as: 'outsider',
    vehicle: () => null,
    act: ({ path, u, token }) =>
      status(
        patchDoc(
          path,
          { allowedUsers: [u.outsider.uid], members: { [u.owner.uid]: { role: 'coowner' } } },
          token,
        ),
      ),
    expect: 403,
  },

  // Membership
  {
    name: 'a member without an entry adds their own co-owner entry',
    as: 'fallback',
    act: ({ path, u, token }) =>
      status(
        patchDoc(
          path,
          { members: { [u.fallback.uid]: { role: 'coowner', email: u.fallback.email } } },
          token,
        ),
      ),
    expect: 200,
  },
  {
    name: 'the own entry is written once: a later change is refused',
    as: 'fallback',
    vehicle: (u) => {
      const v = crewVehicle(u);
      (v.members as Fields)[u.fallback.uid] = { role: 'coowner', email: u.fallback.email };
      return v;
    },
    act: ({ path, u, token }) =>
      status(
        patchDoc(
          path,
          { members: { [u.fallback.uid]: { role: 'coowner', email: 'other@berthlark.test' } } },
          token,
        ),
      ),
    expect: 403,
  },
  {
    name: 'an own entry with a role other than co-owner is refused',
    as: 'fallback',
    act: ({ path, u, token }) =>
      status(
        patchDoc(
          path,
          { members: { [u.fallback.uid]: { role: 'admin', email: u.fallback.email } } },
          token,
        ),
      ),
    expect: 403,
  },
  {
    name: "an own entry with another user's address is refused",
    as: 'fallback',
    act: ({ path, u, token }) =>
      status(
        patchDoc(
          path,
          { members: { [u.fallback.uid]: { role: 'coowner', email: u.owner.email } } },
          token,
        ),
      ),
    expect: 403,
  },
  {
    name: 'a monitor cannot change their own role',
    as: 'monitor',
    act: ({ path, u, token }) =>
      status(
        patchDoc(
          path,
          { members: { [u.monitor.uid]: { role: 'coowner', email: u.monitor.email } } },
          token,
        ),
      ),
    expect: 403,
  },
  {
    name: 'a monitor cannot write an entry for someone else',
    as: 'monitor',
    act: ({ path, u, token }) =>
      status(
        patchDoc(
          path,
          { members: { [u.outsider.uid]: { role: 'coowner', email: u.outsider.email } } },
          token,
        ),
      ),
    expect: 403,
  },
  {
    name: 'a non-member cannot read a vehicle',
    as: 'outsider',
    act: ({ path, token }) => status(getDoc(path, token)),
    expect: 403,
  },
  {
    name: 'a non-member cannot join through allowedUsers',
    as: 'outsider',
    act: ({ path, u, token }) =>
      status(
        patchDoc(
          path,
          {
            allowedUsers: [u.owner.uid, u.monitor.uid, u.admin.uid, u.fallback.uid, u.outsider.uid],
          },
          token,
        ),
      ),
    expect: 403,
  },
  {
    name: 'a non-member cannot join through members',
    as: 'outsider',
    act: ({ path, u, token }) =>
      status(
        patchDoc(
          path,
          { members: { [u.outsider.uid]: { role: 'coowner', email: u.outsider.email } } },
          token,
        ),
      ),
    expect: 403,
  },

  // Privileged keys
  {
    name: 'a monitor writes the vehicle name',
    as: 'monitor',
    act: ({ path, token }) => status(patchDoc(path, { lt_vessel_name: 'Renamed' }, token)),
    expect: 200,
  },
  ...RESTRICTED.map((key): Case => ({
    name: `a monitor cannot write ${key}`,
    as: 'monitor',
    act: ({ path, token }) =>
      status(patchDoc(path, { lt_vessel_name: 'Renamed', [key]: '[{"x":1}]' }, token)),
    expect: 403,
  })),
  {
    name: 'an admin writes lt_devices',
    as: 'admin',
    act: ({ path, token }) =>
      status(patchDoc(path, { lt_devices: '[{"id":"tqm_sh_abcdefghi"}]' }, token)),
    expect: 200,
  },
  {
    name: 'a co-owner by fallback writes sh_api_tokens',
    as: 'fallback',
    act: ({ path, token }) => status(patchDoc(path, { sh_api_tokens: '[]' }, token)),
    expect: 200,
  },
  {
    name: 'an unchanged restricted key in a monitor push passes',
    as: 'monitor',
    act: ({ path, token }) =>
      status(patchDoc(path, { lt_vessel_name: 'Renamed', lt_devices: '[]' }, token)),
    expect: 200,
  },

  // Leaving and ownership
  {
    name: 'a member removes themselves: their place and their entry',
    as: 'monitor',
    act: ({ path, u, token }) =>
      status(
        patchDoc(path, { allowedUsers: [u.owner.uid, u.admin.uid, u.fallback.uid] }, token, {
          deleteFields: [`members.\`${u.monitor.uid}\``],
        }),
      ),
    expect: 200,
  },
  {
    name: 'a member who drops only their place, keeping the entry, is refused',
    as: 'monitor',
    act: ({ path, u, token }) =>
      status(patchDoc(path, { allowedUsers: [u.owner.uid, u.admin.uid, u.fallback.uid] }, token)),
    expect: 403,
  },
  {
    name: 'the last one aboard leaves it empty',
    as: 'owner',
    vehicle: (u) => ({ lt_vessel_name: 'Solo', allowedUsers: [u.owner.uid], owner: u.owner.uid }),
    act: ({ path, token }) => status(patchDoc(path, { allowedUsers: [] }, token)),
    expect: 200,
  },
  {
    name: 'a member cannot remove someone else',
    as: 'owner',
    act: ({ path, u, token }) =>
      status(patchDoc(path, { allowedUsers: [u.owner.uid, u.admin.uid, u.fallback.uid] }, token)),
    expect: 403,
  },
  {
    name: 'a member takes an unset owner',
    as: 'fallback',
    vehicle: (u) => ({ ...crewVehicle(u), owner: undefined }),
    act: ({ path, u, token }) => status(patchDoc(path, { owner: u.fallback.uid }, token)),
    expect: 200,
  },
  {
    name: 'a member cannot take a set owner',
    as: 'admin',
    act: ({ path, u, token }) => status(patchDoc(path, { owner: u.admin.uid }, token)),
    expect: 403,
  },

  // Deleting
  {
    name: 'the owner deletes a shared vehicle',
    as: 'owner',
    act: ({ path, token }) => status(deleteDoc(path, token)),
    expect: 200,
  },
  {
    name: 'a co-owner who is not the owner cannot delete a shared vehicle',
    as: 'fallback',
    act: ({ path, token }) => status(deleteDoc(path, token)),
    expect: 403,
  },
  {
    name: 'the sole owner deletes',
    as: 'owner',
    vehicle: (u) => ({ lt_vessel_name: 'Solo', allowedUsers: [u.owner.uid], owner: u.owner.uid }),
    act: ({ path, token }) => status(deleteDoc(path, token)),
    expect: 200,
  },
  {
    name: 'the sole member who is not the owner deletes',
    as: 'fallback',
    vehicle: (u) => ({
      lt_vessel_name: 'Left',
      allowedUsers: [u.fallback.uid],
      owner: u.owner.uid,
    }),
    act: ({ path, token }) => status(deleteDoc(path, token)),
    expect: 200,
  },

  // Missing documents and signed-out callers
  {
    name: 'a missing vehicle reads as missing, not refused',
    as: 'outsider',
    vehicle: () => null,
    act: ({ path, token }) => status(getDoc(path, token)),
    expect: 404,
  },
  {
    name: 'a signed-out caller reads nothing',
    as: 'nobody',
    act: ({ path, token }) => status(getDoc(path, token)),
    expect: 403,
  },

  // Sensor state
  {
    name: 'a member reads sensor state',
    as: 'monitor',
    act: ({ path, token }) => status(getDoc(`${path}/sensorState/linktap_d1`, token)),
    expect: 200,
  },
  {
    name: 'a non-member cannot read sensor state',
    as: 'outsider',
    act: ({ path, token }) => status(getDoc(`${path}/sensorState/linktap_d1`, token)),
    expect: 403,
  },
  {
    name: 'not even the owner writes sensor state',
    as: 'owner',
    act: ({ path, token }) =>
      status(patchDoc(`${path}/sensorState/linktap_d1`, { open: true }, token)),
    expect: 403,
  },
  {
    name: 'a member lists sensor state',
    as: 'monitor',
    act: async ({ path, token }) => {
      const r = await runQuery(`${path}/sensorState`, [], token);
      return r.status === 200 && r.docs.length === 1 ? 200 : r.status || 500;
    },
    expect: 200,
  },

  // Voyages and their chunks: members read, list and write them; nobody else does.
  ...(['monitor', 'outsider', 'nobody'] as const).flatMap((who) =>
    VOYAGE_ACTS.map(([what, act]): Case => {
      const expect = who === 'monitor' ? 200 : 403;
      return { name: `${VOYAGE_CALLERS[who]} ${what}: ${expect}`, as: who, act, expect };
    }),
  ),

  // Lists
  {
    name: 'an unconstrained vehicle list is refused',
    as: 'owner',
    act: ({ token }) => status(runQuery('vehicles', [], token)),
    expect: 403,
  },
  {
    name: "a list for someone else's id is refused",
    as: 'outsider',
    act: ({ u, token }) =>
      status(
        runQuery(
          'vehicles',
          [{ field: 'allowedUsers', op: 'ARRAY_CONTAINS', value: u.owner.uid }],
          token,
        ),
      ),
    expect: 403,
  },
  {
    name: 'a list of my vehicles holds only mine',
    as: 'monitor',
    act: async ({ vid, u, token }) => {
      const r = await runQuery(
        'vehicles',
        [{ field: 'allowedUsers', op: 'ARRAY_CONTAINS', value: u.monitor.uid }],
        token,
      );
      const mine = r.docs.every((d) => (d.data.allowedUsers as string[]).includes(u.monitor.uid));
      return r.status === 200 && mine && r.docs.some((d) => d.id === vid) ? 200 : r.status || 500;
    },
    expect: 200,
  },

  // The demo vehicle
  {
    name: 'anyone signed in reads the demo vehicle',
    as: 'outsider',
    act: ({ token }) => status(getDoc('vehicles/demo-vehicle', token)),
    expect: 200,
  },
  {
    name: 'anyone signed in reads demo sensor state',
    as: 'outsider',
    act: ({ token }) => status(getDoc('vehicles/demo-vehicle/sensorState/linktap_demo', token)),
    expect: 200,
  },
  {
    name: 'nobody writes the demo vehicle',
    as: 'outsider',
    act: ({ token }) =>
      status(patchDoc('vehicles/demo-vehicle', { lt_vessel_name: 'Mine now' }, token)),
    expect: 403,
  },
  {
    name: 'nobody deletes the demo vehicle',
    as: 'outsider',
    act: ({ token }) => status(deleteDoc('vehicles/demo-vehicle', token)),
    expect: 403,
  },
  {
    name: 'a signed-out caller cannot read the demo vehicle',
    as: 'nobody',
    act: ({ token }) => status(getDoc('vehicles/demo-vehicle', token)),
    expect: 403,
  },
];

describe('document rules', () => {
  let u: Record<Exclude<Who, 'nobody'>, TestUser>;

  before(async () => {
    await requireSet();
    await reset({ emulators: true });
    await reloadRules();
    const [owner, monitor, admin, fallback, outsider] = await Promise.all([
      createUser(),
      createUser(),
      createUser(),
      createUser(),
      createUser(),
    ] as const);
    u = { owner, monitor, admin, fallback, outsider };
    await seedDoc(`users/${u.owner.uid}`, { email: u.owner.email });
    await seedDoc('vehicles/demo-vehicle', { lt_vessel_name: 'Demo Vehicle' });
    await seedDoc('vehicles/demo-vehicle/sensorState/linktap_demo', { open: false });
  });

  cases.forEach((c, i) => {
    test(c.name, async () => {
      const vid = `rv_${i}`;
      const path = `vehicles/${vid}`;
      const doc = (c.vehicle ?? crewVehicle)(u);
      if (doc) {
        const clean = Object.fromEntries(Object.entries(doc).filter(([, v]) => v !== undefined));
        await seedDoc(path, clean);
        await seedDoc(`${path}/sensorState/linktap_d1`, {
          open: false,
          allowedUsers: clean.allowedUsers,
        });
      }
      const token = c.as === 'nobody' ? undefined : u[c.as].idToken;
      assert.equal(await c.act({ vid, path, token, u }), c.expect);
    });
  });

  test('allowed writes land as written: a merged entry keeps the others', async () => {
    const path = 'vehicles/rv_merge';
    await seedDoc(path, crewVehicle(u));
    const r = await patchDoc(
      path,
      { members: { [u.fallback.uid]: { role: 'coowner', email: u.fallback.email } } },
      u.fallback.idToken,
    );
    assert.equal(r.status, 200);
    const members = r.data?.members as Record<string, { role: string }>;
    assert.deepEqual(Object.fromEntries(Object.entries(members).map(([k, v]) => [k, v.role])), {
      [u.owner.uid]: 'coowner',
      [u.monitor.uid]: 'monitor',
      [u.admin.uid]: 'admin',
      [u.fallback.uid]: 'coowner',
    });
  });
});

describe('ticket rules', () => {
  let me: TestUser;
  let other: TestUser;
  const ticket = (uid: string, extra: Fields = {}): Fields => ({
    reporterUid: uid,
    reporterEmail: '',
    subject: 'Pump alarm',
    status: 'new',
    createdAt: 1,
    updatedAt: 1,
    lastMessageAt: 1,
    vehicleId: null,
    ...extra,
  });
  const message = (uid: string, extra: Fields = {}): Fields => ({
    authorUid: uid,
    authorRole: 'customer',
    body: 'It beeps.',
    createdAt: 2,
    ...extra,
  });
  const create = (path: string, data: Fields, token: string) =>
    status(patchDoc(path, data, token, { exists: false }));

  type TicketCase = [name: string, act: (id: string) => Promise<number>, expect: number];
  const ticketCases = (): TicketCase[] => [
    [
      'the reporter opens a ticket',
      (id) => create(`tickets/${id}n`, ticket(me.uid), me.idToken),
      200,
    ],
    ['the reporter reads their ticket', (id) => status(getDoc(`tickets/${id}`, me.idToken)), 200],
    [
      "another user cannot read someone's ticket",
      (id) => status(getDoc(`tickets/${id}`, other.idToken)),
      403,
    ],
    [
      'the list of own tickets is allowed',
      () =>
        status(
          runQuery('tickets', [{ field: 'reporterUid', op: 'EQUAL', value: me.uid }], me.idToken),
        ),
      200,
    ],
    [
      "a ticket with someone else's reporterUid is refused",
      (id) => create(`tickets/${id}n`, ticket(other.uid), me.idToken),
      403,
    ],
    [
      'a ticket created with a ref is refused',
      (id) => create(`tickets/${id}n`, ticket(me.uid, { ref: 7 }), me.idToken),
      403,
    ],
    [
      'a ticket created in another status is refused',
      (id) =>
        create(`tickets/${id}n`, ticket(me.uid, { status: 'waiting_on_customer' }), me.idToken),
      403,
    ],
    [
      'the reporter resolves their ticket',
      (id) => status(patchDoc(`tickets/${id}`, { status: 'resolved', updatedAt: 3 }, me.idToken)),
      200,
    ],
    [
      'the reporter reopens it for support',
      (id) =>
        status(
          patchDoc(`tickets/${id}`, { status: 'waiting_on_support', lastMessageAt: 3 }, me.idToken),
        ),
      200,
    ],
    [
      'setting status closed is refused',
      (id) => status(patchDoc(`tickets/${id}`, { status: 'closed' }, me.idToken)),
      403,
    ],
    [
      'setting a ref is refused',
      (id) => status(patchDoc(`tickets/${id}`, { ref: 42 }, me.idToken)),
      403,
    ],
    [
      "another user cannot update someone's ticket",
      (id) => status(patchDoc(`tickets/${id}`, { status: 'resolved' }, other.idToken)),
      403,
    ],
    ['a ticket cannot be deleted', (id) => status(deleteDoc(`tickets/${id}`, me.idToken)), 403],
    [
      'the reporter writes a customer message',
      (id) => create(`tickets/${id}/messages/m1`, message(me.uid), me.idToken),
      200,
    ],
    [
      'a message as operator is refused',
      (id) =>
        create(
          `tickets/${id}/messages/m1`,
          message(me.uid, { authorRole: 'operator' }),
          me.idToken,
        ),
      403,
    ],
    [
      'a message over 10,000 characters is refused',
      (id) =>
        create(
          `tickets/${id}/messages/m1`,
          message(me.uid, { body: 'x'.repeat(10_001) }),
          me.idToken,
        ),
      403,
    ],
    [
      "a message on someone else's ticket is refused",
      (id) => create(`tickets/${id}/messages/m1`, message(other.uid), other.idToken),
      403,
    ],
    [
      'the reporter reads the conversation',
      (id) => status(runQuery(`tickets/${id}/messages`, [], me.idToken)),
      200,
    ],
    [
      'another user cannot read the conversation',
      (id) => status(runQuery(`tickets/${id}/messages`, [], other.idToken)),
      403,
    ],
  ];

  before(async () => {
    await requireSet();
    await reset({ emulators: true });
    await reloadRules();
    [me, other] = await Promise.all([createUser(), createUser()]);
  });

  test('each case against a ticket of its own', async () => {
    const results = [];
    for (const [i, [name, act, expect]] of ticketCases().entries()) {
      const id = `tk_${i}`;
      await seedDoc(`tickets/${id}`, ticket(me.uid));
      results.push({ name, got: await act(id), expect });
    }
    assert.deepEqual(
      results.filter((r) => r.got !== r.expect),
      [],
    );
  });
});

// The shared demo vehicle is read-only in the cloud too, for the demo login as for anyone: a
// rule on this computer alone would let one edited request change it for every visitor.
describe('the demo vehicle refuses every write', () => {
  const demoDoc = () => {
    const seed = JSON.parse(readFileSync(new URL('../seed/dev.json', import.meta.url), 'utf8')) as {
      accounts: { email: string }[];
      documents: Record<string, Fields>;
    };
    return { seed, doc: seed.documents['vehicles/demo-vehicle'] as Fields };
  };
  const writers: Record<string, TestUser> = {};

  before(async () => {
    const { seed, doc } = demoDoc();
    const demoEmail = seed.accounts.find((a) => a.email.startsWith('demo@'))?.email;
    assert.ok(demoEmail, 'the seed has the demo login');
    writers['an ordinary user'] = await createUser();
    writers['the demo login'] = await createUser({ email: demoEmail, verified: true });
    await seedDoc('vehicles/demo-vehicle', doc);
    await seedDoc('vehicles/demo-vehicle/sensorState/demo-flood', { event: 'dry' });
  });

  const writes: [string, (me: TestUser) => Promise<{ status: number; error?: string }>][] = [
    ['its document', (me) => patchDoc('vehicles/demo-vehicle', { lt_devices: '[]' }, me.idToken)],
    [
      'its document, joining it',
      (me) =>
        patchDoc(
          'vehicles/demo-vehicle',
          { allowedUsers: [me.uid], members: { [me.uid]: { role: 'coowner', email: me.email } } },
          me.idToken,
        ),
    ],
    [
      'a sub-collection',
      (me) =>
        patchDoc('vehicles/demo-vehicle/history/2026-12_demo-valve', { litres: 1 }, me.idToken),
    ],
    [
      'a voyage',
      (me) =>
        patchDoc('vehicles/demo-vehicle/voyages/1767225600000_abc123', { name: 'x' }, me.idToken),
    ],
    [
      'a voyage chunk',
      (me) =>
        patchDoc(
          'vehicles/demo-vehicle/voyages/1767225600000_abc123/chunks/0',
          { n: 0, fixes: [1, 2, 3] },
          me.idToken,
        ),
    ],
    [
      'its sensorState',
      (me) =>
        patchDoc('vehicles/demo-vehicle/sensorState/demo-flood', { event: 'flood' }, me.idToken),
    ],
    [
      'its sensorState, deleting',
      (me) => deleteDoc('vehicles/demo-vehicle/sensorState/demo-flood', me.idToken),
    ],
  ];

  for (const who of ['an ordinary user', 'the demo login']) {
    for (const [what, write] of writes) {
      test(`${who} cannot write ${what}`, async () => {
        const r = await write(writers[who] as TestUser);
        assert.deepEqual(
          { status: r.status, error: r.error },
          {
            status: 403,
            error: 'PERMISSION_DENIED',
          },
        );
      });
    }
  }

  test('after the refused writes the documents are as seeded, and still readable', async () => {
    const me = writers['the demo login'] as TestUser;
    const doc = await getDoc('vehicles/demo-vehicle', me.idToken);
    assert.equal(doc.status, 200);
    assert.deepEqual(doc.data, demoDoc().doc);
    const state = await getDoc('vehicles/demo-vehicle/sensorState/demo-flood', me.idToken);
    assert.deepEqual(state.data, { event: 'dry' });
  });
});
