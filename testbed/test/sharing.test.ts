// The cloud stand-in's crew calls: the notice of invite events, which only the invite's own
// parties may send and which "mails" a new invite to its invitee, and the crew-thread sync,
// for members only.
import assert from 'node:assert/strict';
import { before, beforeEach, describe, test } from 'node:test';
import { cloud, createUser, outbox, reset, seedDoc, type TestUser } from '../lib/client.js';
import { requireSet } from './helpers.js';

const VID = 'v_shareboat1';
let owner: TestUser;
let invitee: TestUser;
let stranger: TestUser;

before(async () => {
  await requireSet();
  await reset({ emulators: true });
  [owner, invitee, stranger] = (await Promise.all([createUser(), createUser(), createUser()])) as [
    TestUser,
    TestUser,
    TestUser,
  ];
});

beforeEach(async () => {
  await reset();
  await seedDoc(`vehicles/${VID}`, { allowedUsers: [owner.uid], owner: owner.uid });
  await seedDoc('invites/inv_open', {
    vehicleId: VID,
    vehicleName: 'Share Boat',
    role: 'control',
    invitedBy: owner.uid,
    inviteeEmail: invitee.email,
    status: 'pending',
  });
  await seedDoc('invites/inv_taken', {
    vehicleId: VID,
    vehicleName: 'Share Boat',
    role: 'control',
    invitedBy: owner.uid,
    inviteeEmail: invitee.email,
    status: 'accepted',
    acceptedBy: invitee.uid,
  });
});

const notify = (who: TestUser, body: unknown) =>
  cloud('/api/sharing/notify', { token: who.idToken, body });

describe('sharing notify', () => {
  test('the inviter announces a new invite: it goes to the invitee', async () => {
    const r = await notify(owner, { inviteId: 'inv_open', event: 'created' });
    assert.deepEqual([r.status, r.body], [200, { ok: true }]);
    const sent = (await outbox()).map(({ kind, to, inviteId, vehicleName }) => ({
      kind,
      to,
      inviteId,
      vehicleName,
    }));
    assert.deepEqual(sent, [
      { kind: 'crew-invite', to: invitee.email, inviteId: 'inv_open', vehicleName: 'Share Boat' },
    ]);
  });

  test('who may announce what, and what is refused', async () => {
    const cases: [string, TestUser, unknown, number][] = [
      [
        'the invitee announces the answer',
        invitee,
        { inviteId: 'inv_taken', event: 'accepted' },
        200,
      ],
      [
        'the invitee announces a decline',
        invitee,
        { inviteId: 'inv_taken', event: 'declined' },
        200,
      ],
      [
        'a stranger announces a new invite',
        stranger,
        { inviteId: 'inv_open', event: 'created' },
        403,
      ],
      [
        'the invitee announces a new invite',
        invitee,
        { inviteId: 'inv_open', event: 'created' },
        403,
      ],
      [
        'the inviter announces the answer',
        owner,
        { inviteId: 'inv_taken', event: 'accepted' },
        403,
      ],
      ['an unknown invite', owner, { inviteId: 'inv_nothere', event: 'created' }, 404],
      ['an unknown event', owner, { inviteId: 'inv_open', event: 'deleted' }, 400],
      ['an id that is no document id', owner, { inviteId: 'a/../b', event: 'created' }, 400],
    ];
    for (const [name, who, body, expected] of cases) {
      assert.equal((await notify(who, body)).status, expected, name);
    }
    assert.deepEqual(await outbox(), [], 'nothing was mailed');
  });
});

describe('messaging sync-crew', () => {
  test('members only', async () => {
    const sync = (who: TestUser, vid: string) =>
      cloud('/api/messaging/sync-crew', { token: who.idToken, body: { vid } });
    const ok = await sync(owner, VID);
    assert.deepEqual([ok.status, ok.body], [200, { ok: true }]);
    assert.equal((await sync(stranger, VID)).status, 403);
    assert.equal((await sync(owner, 'v_nothere01')).status, 404);
    assert.equal((await cloud('/api/messaging/sync-crew', { body: { vid: VID } })).status, 401);
  });
});
