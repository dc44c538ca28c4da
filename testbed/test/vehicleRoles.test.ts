// Who may do what on a vehicle's documents, by role: the vehicle itself (its privileged keys,
// its membership records), each collection below it and the demo vehicle. A departed member
// (an entry left without a place) and every outsider must get nothing.
import { describe } from 'node:test';
import { seedDoc } from '../lib/client.js';
import {
  CREW,
  MANAGERS,
  NOBODY,
  SETTINGS,
  SIGNED_IN,
  crewVehicle,
  friendRecord,
  get,
  list,
  remove,
  roleTables,
  write,
  type Ctx,
  type Table,
} from './roleTable.js';

type Fields = Record<string, unknown>;

const entry = (uid: string) => `members.\`${uid}\``;
const others = (c: Ctx) => (crewVehicle(c.u).allowedUsers as string[]).filter((id) => id !== c.uid);

// A sub-collection every crew member reads and writes whole, and nobody else.
function crewCollection(name: string, doc: string, fields: Fields): Table {
  const at = (c: Ctx) => `${c.path}/${name}/${doc}`;
  return {
    collection: `vehicles/{vid}/${name}`,
    seed: (c) => seedDoc(at(c), fields),
    ops: [
      { op: 'get', act: (c) => get(c, at(c)), allowed: CREW },
      { op: 'list', act: (c) => list(c, `${c.path}/${name}`), allowed: CREW },
      {
        op: 'create',
        act: (c) => write(c, `${c.path}/${name}/new_1`, fields, { exists: false }),
        allowed: CREW,
      },
      { op: 'update', act: (c) => write(c, at(c), fields), allowed: CREW },
      { op: 'delete', act: (c) => remove(c, at(c)), allowed: CREW },
    ],
  };
}

const position = { lat: 59.3, lon: 18.1, ts: 1, updatedAt: 1 };
const plan = {
  id: 'p1',
  name: 'Out',
  waypoints: [{ lat: 59.3, lon: 18.1 }],
  plannedSpeedKts: 6,
  departAt: null,
  updatedAt: 1,
};

// The invitee is a friend of every row's vehicle, with a live position share and an open float
// plan share, so the rows show what a friend reads besides the crew.
async function seedFriend(c: Ctx): Promise<void> {
  await seedDoc(`${c.path}/friends/${c.u.invitee.uid}`, friendRecord(c, 'fi_seed'));
  await seedDoc(`${c.path}/locationShares/${c.u.invitee.uid}`, {
    kind: 'friend',
    startedAt: c.now,
    expiresAt: null,
    createdBy: c.u.owner.uid,
    email: c.u.invitee.email,
  });
  await seedDoc(`${c.path}/floatPlanShares/${c.u.invitee.uid}`, {
    startedAt: c.now,
    expiresAt: c.now + 3_600_000,
    createdBy: c.u.owner.uid,
    email: c.u.invitee.email,
  });
}

const friendShare = (c: Ctx, over: Fields = {}) => ({
  kind: 'friend',
  startedAt: c.now,
  expiresAt: null,
  createdBy: c.uid,
  email: c.u.invitee.email,
  ...over,
});
const planShare = (c: Ctx, over: Fields = {}) => ({
  startedAt: c.now,
  expiresAt: c.now + 3_600_000,
  createdBy: c.uid,
  email: c.u.invitee.email,
  ...over,
});

const FRIEND_AND_CREW = [...CREW, 'invitee'] as const;

const tables: Table[] = [
  {
    collection: 'vehicles/{vid}',
    ops: [
      { op: 'get', act: (c) => get(c, c.path), allowed: CREW },
      {
        op: 'list (my vehicles)',
        act: (c) =>
          list(c, 'vehicles', [{ field: 'allowedUsers', op: 'ARRAY_CONTAINS', value: c.uid }]),
        allowed: CREW,
      },
      {
        op: 'create (a vehicle of my own)',
        act: (c) =>
          write(
            c,
            `${c.path}_new`,
            { lt_vessel_name: 'Mine', allowedUsers: [c.uid], owner: c.uid },
            { exists: false },
          ),
        allowed: SIGNED_IN,
      },
      {
        op: 'update the vessel name',
        act: (c) => write(c, c.path, { lt_vessel_name: 'Renamed' }),
        allowed: CREW,
      },
      {
        op: 'update lt_devices',
        act: (c) => write(c, c.path, { lt_devices: '[{"id":"x"}]' }),
        allowed: SETTINGS,
      },
      {
        op: 'update notification destinations (sh_notify_endpoints)',
        act: (c) => write(c, c.path, { sh_notify_endpoints: '[{"kind":"email"}]' }),
        allowed: SETTINGS,
      },
      {
        op: 'update API tokens (sh_api_tokens)',
        act: (c) => write(c, c.path, { sh_api_tokens: '[{"id":"t"}]' }),
        allowed: SETTINGS,
      },
      {
        op: "update owner to the control member, without a transfer's entry (forbidden)",
        act: (c) => write(c, c.path, { owner: c.u.control.uid }),
        allowed: NOBODY,
      },
      {
        op: 'update allowedUsers to add someone (forbidden)',
        act: (c) =>
          write(c, c.path, {
            allowedUsers: [...others(c), c.uid, c.u.stranger.uid].filter(Boolean),
          }),
        allowed: NOBODY,
      },
      {
        op: 'update my own role (forbidden)',
        act: (c) =>
          write(c, c.path, {
            members: {
              [c.uid || 'x']: { role: c.as === 'monitor' ? 'admin' : 'monitor', email: c.email },
            },
          }),
        allowed: NOBODY,
      },
      {
        op: "update another member's role (forbidden)",
        act: (c) =>
          write(c, c.path, {
            members: { [c.u.monitor.uid]: { role: 'coowner', email: c.u.monitor.email } },
          }),
        allowed: NOBODY,
      },
      {
        op: 'leave: my place and my entry in one write',
        act: (c) =>
          write(c, c.path, { allowedUsers: others(c) }, { deleteFields: [entry(c.uid || 'x')] }),
        // The owner stays while anyone else is aboard.
        allowed: CREW.filter((p) => p !== 'owner'),
      },
      {
        op: 'leave by the place alone, the entry kept (forbidden)',
        act: (c) => write(c, c.path, { allowedUsers: others(c) }),
        allowed: NOBODY,
      },
      {
        op: 'take off the monitor: place and entry',
        act: (c) =>
          write(
            c,
            c.path,
            {
              allowedUsers: (crewVehicle(c.u).allowedUsers as string[]).filter(
                (id) => id !== c.u.monitor.uid,
              ),
            },
            { deleteFields: [entry(c.u.monitor.uid)] },
          ),
        allowed: [...MANAGERS, 'monitor'],
      },
      {
        op: "take off the monitor's entry alone, leaving a co-owner by fallback (forbidden)",
        act: (c) => write(c, c.path, {}, { deleteFields: [entry(c.u.monitor.uid)] }),
        allowed: NOBODY,
      },
      { op: 'delete', act: (c) => remove(c, c.path), allowed: ['owner'] },
    ],
  },
  {
    // Two places and no `owner`: only one who manages members counts as the owner.
    collection: 'vehicles/{vid} without an owner',
    vehicle: (u) => ({ ...crewVehicle(u), owner: null }),
    ops: [
      {
        op: 'update owner to myself',
        act: (c) => write(c, c.path, { owner: c.uid }),
        allowed: MANAGERS,
      },
      {
        op: 'update a restricted key',
        act: (c) => write(c, c.path, { sh_api_tokens: '[{"id":"t"}]' }),
        allowed: SETTINGS,
      },
      {
        op: 'take the co-owner off',
        act: (c) =>
          write(
            c,
            c.path,
            {
              allowedUsers: (crewVehicle(c.u).allowedUsers as string[]).filter(
                (id) => id !== c.u.coowner.uid,
              ),
            },
            { deleteFields: [entry(c.u.coowner.uid)] },
          ),
        allowed: MANAGERS,
      },
      { op: 'delete', act: (c) => remove(c, c.path), allowed: NOBODY },
    ],
  },
  {
    collection: 'vehicles/{vid}/sensorState',
    seed: (c) => seedDoc(`${c.path}/sensorState/s1`, { on: true, ts: 1 }),
    ops: [
      { op: 'get', act: (c) => get(c, `${c.path}/sensorState/s1`), allowed: CREW },
      { op: 'list', act: (c) => list(c, `${c.path}/sensorState`), allowed: CREW },
      {
        op: 'create',
        act: (c) => write(c, `${c.path}/sensorState/s2`, { on: true }, { exists: false }),
        allowed: NOBODY,
      },
      {
        op: 'update',
        act: (c) => write(c, `${c.path}/sensorState/s1`, { on: false }),
        allowed: NOBODY,
      },
      { op: 'delete', act: (c) => remove(c, `${c.path}/sensorState/s1`), allowed: NOBODY },
    ],
  },
  crewCollection('history', 'D1_2026-12', { days: { '1': 3 } }),
  crewCollection('voyages', '1767225600000_abc123', { name: 'Passage', startedAt: 1 }),
  {
    ...crewCollection('voyages/1767225600000_abc123/chunks', '0', { n: 0, fixes: [1, 2] }),
    collection: 'vehicles/{vid}/voyages/{id}/chunks',
  },
  {
    collection: 'vehicles/{vid}/friends',
    seed: seedFriend,
    ops: [
      {
        op: 'get',
        act: (c) => get(c, `${c.path}/friends/${c.u.invitee.uid}`),
        allowed: FRIEND_AND_CREW,
      },
      { op: 'list', act: (c) => list(c, `${c.path}/friends`), allowed: CREW },
      {
        op: 'update autoAccept (the friend)',
        act: (c) => write(c, `${c.path}/friends/${c.u.invitee.uid}`, { autoAccept: true }),
        allowed: ['invitee'],
      },
      {
        op: 'update categories without a watch request (forbidden)',
        act: (c) =>
          write(c, `${c.path}/friends/${c.u.invitee.uid}`, {
            categories: ['anchor'],
            categoriesExpireAt: c.now + 3_600_000,
          }),
        allowed: NOBODY,
      },
      {
        op: 'delete',
        act: (c) => remove(c, `${c.path}/friends/${c.u.invitee.uid}`),
        allowed: MANAGERS,
      },
    ],
  },
  {
    collection: 'vehicles/{vid}/locationShares',
    seed: async (c) => {
      await seedFriend(c);
      await seedDoc(`${c.path}/locationShares/pub_1`, {
        kind: 'public',
        token: 'x'.repeat(43),
        startedAt: c.now,
        expiresAt: null,
        createdBy: c.u.owner.uid,
      });
    },
    ops: [
      {
        op: 'get a public link',
        act: (c) => get(c, `${c.path}/locationShares/pub_1`),
        allowed: CREW,
      },
      { op: 'list', act: (c) => list(c, `${c.path}/locationShares`), allowed: CREW },
      {
        op: 'create a friend share',
        act: (c) =>
          write(c, `${c.path}/locationShares/${c.u.invitee.uid}`, friendShare(c), {
            replace: true,
          }),
        allowed: CREW,
      },
      {
        op: 'update a friend share to a public link (forbidden)',
        act: (c) =>
          write(
            c,
            `${c.path}/locationShares/${c.u.invitee.uid}`,
            friendShare(c, { kind: 'public' }),
            {
              replace: true,
            },
          ),
        allowed: NOBODY,
      },
      {
        op: 'create a public link (forbidden: the cloud writes them)',
        act: (c) =>
          write(c, `${c.path}/locationShares/pub_2`, {
            kind: 'public',
            token: 'y'.repeat(43),
            startedAt: c.now,
            expiresAt: null,
            createdBy: c.uid,
          }),
        allowed: NOBODY,
      },
      {
        op: 'delete a public link',
        act: (c) => remove(c, `${c.path}/locationShares/pub_1`),
        allowed: CREW,
      },
    ],
  },
  {
    collection: 'vehicles/{vid}/livePosition',
    seed: async (c) => {
      await seedFriend(c);
      await seedDoc(`${c.path}/livePosition/current`, position);
    },
    ops: [
      { op: 'get', act: (c) => get(c, `${c.path}/livePosition/current`), allowed: FRIEND_AND_CREW },
      {
        op: 'update',
        act: (c) =>
          write(c, `${c.path}/livePosition/current`, { ...position, ts: 2 }, { replace: true }),
        allowed: CREW,
      },
      {
        op: 'update with a latitude past the pole (forbidden)',
        act: (c) =>
          write(c, `${c.path}/livePosition/current`, { ...position, lat: 91 }, { replace: true }),
        allowed: NOBODY,
      },
      { op: 'delete', act: (c) => remove(c, `${c.path}/livePosition/current`), allowed: CREW },
    ],
  },
  {
    collection: 'vehicles/{vid}/floatPlan',
    seed: async (c) => {
      await seedFriend(c);
      await seedDoc(`${c.path}/floatPlan/current`, plan);
    },
    ops: [
      { op: 'get', act: (c) => get(c, `${c.path}/floatPlan/current`), allowed: FRIEND_AND_CREW },
      { op: 'list', act: (c) => list(c, `${c.path}/floatPlan`), allowed: CREW },
      {
        op: 'update',
        act: (c) =>
          write(c, `${c.path}/floatPlan/current`, { ...plan, name: 'Back' }, { replace: true }),
        allowed: CREW,
      },
      {
        op: 'update with a field of its own (forbidden)',
        act: (c) =>
          write(c, `${c.path}/floatPlan/current`, { ...plan, owner: c.uid }, { replace: true }),
        allowed: NOBODY,
      },
      { op: 'delete', act: (c) => remove(c, `${c.path}/floatPlan/current`), allowed: CREW },
    ],
  },
  {
    collection: 'vehicles/{vid}/floatPlanShares',
    seed: seedFriend,
    ops: [
      {
        op: 'get',
        act: (c) => get(c, `${c.path}/floatPlanShares/${c.u.invitee.uid}`),
        allowed: FRIEND_AND_CREW,
      },
      { op: 'list', act: (c) => list(c, `${c.path}/floatPlanShares`), allowed: CREW },
      {
        op: 'update',
        act: (c) =>
          write(c, `${c.path}/floatPlanShares/${c.u.invitee.uid}`, planShare(c), { replace: true }),
        allowed: CREW,
      },
      {
        op: "update in another's name (forbidden)",
        act: (c) =>
          write(
            c,
            `${c.path}/floatPlanShares/${c.u.invitee.uid}`,
            planShare(c, { createdBy: c.u.stranger.uid }),
            { replace: true },
          ),
        allowed: NOBODY,
      },
      {
        op: 'delete',
        act: (c) => remove(c, `${c.path}/floatPlanShares/${c.u.invitee.uid}`),
        allowed: CREW,
      },
    ],
  },
  {
    collection: 'vehicles/{vid}/messagingPrefs',
    seed: async (c) => {
      if (c.uid)
        await seedDoc(`${c.path}/messagingPrefs/${c.uid}`, { allowDm: true, updatedAt: 1 });
    },
    ops: [
      {
        op: 'get my own',
        act: (c) => get(c, `${c.path}/messagingPrefs/${c.uid || 'x'}`),
        allowed: CREW,
      },
      {
        op: 'update my own',
        act: (c) =>
          write(
            c,
            `${c.path}/messagingPrefs/${c.uid || 'x'}`,
            { allowDm: false, updatedAt: 2 },
            {
              replace: true,
            },
          ),
        allowed: CREW,
      },
      {
        op: "update the monitor's (the monitor alone)",
        act: (c) =>
          write(
            c,
            `${c.path}/messagingPrefs/${c.u.monitor.uid}`,
            { allowDm: false, updatedAt: 2 },
            {
              replace: true,
            },
          ),
        allowed: ['monitor'],
      },
      {
        op: 'delete',
        act: (c) => remove(c, `${c.path}/messagingPrefs/${c.uid || 'x'}`),
        allowed: NOBODY,
      },
    ],
  },
  {
    collection: 'vehicles/{vid}/messagingBlocks',
    seed: (c) => seedDoc(`${c.path}/messagingBlocks/v_other`, { blockedAt: 1 }),
    ops: [
      { op: 'get', act: (c) => get(c, `${c.path}/messagingBlocks/v_other`), allowed: CREW },
      { op: 'list', act: (c) => list(c, `${c.path}/messagingBlocks`), allowed: CREW },
      {
        op: 'create (the cloud writes them)',
        act: (c) => write(c, `${c.path}/messagingBlocks/v_third`, { blockedAt: 1 }),
        allowed: NOBODY,
      },
      { op: 'delete', act: (c) => remove(c, `${c.path}/messagingBlocks/v_other`), allowed: NOBODY },
    ],
  },
  {
    collection: 'vehicles/demo-vehicle',
    seed: async () => {
      await seedDoc('vehicles/demo-vehicle', { lt_vessel_name: 'Demo Vehicle' });
      await seedDoc('vehicles/demo-vehicle/sensorState/s1', { on: true });
    },
    ops: [
      { op: 'get', act: (c) => get(c, 'vehicles/demo-vehicle'), allowed: SIGNED_IN },
      {
        op: 'get sensor state',
        act: (c) => get(c, 'vehicles/demo-vehicle/sensorState/s1'),
        allowed: SIGNED_IN,
      },
      {
        op: 'update',
        act: (c) => write(c, 'vehicles/demo-vehicle', { lt_vessel_name: 'Mine now' }),
        allowed: NOBODY,
      },
      {
        op: 'create a voyage',
        act: (c) => write(c, 'vehicles/demo-vehicle/voyages/1_a', { name: 'x' }),
        allowed: NOBODY,
      },
      { op: 'delete', act: (c) => remove(c, 'vehicles/demo-vehicle'), allowed: NOBODY },
    ],
  },
];

describe('vehicle documents by role', () => {
  roleTables('vr', tables);
});
