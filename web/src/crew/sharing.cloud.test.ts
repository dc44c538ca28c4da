// Crew sharing with the real SDK under the document rules, two or three real accounts signing
// in and out on the front end's Auth client, and the cloud stand-in's log for the calls that
// follow each change.
import { beforeEach, describe, expect, it } from 'vitest';
import { signOut } from '../core/auth';
import { listCollection } from '../core/docs';
import { deleteVehicleConfig } from '../core/useCloudConfig';
import {
  apiCalls,
  setupCloudStandIn,
  testbed,
  waitForRequests,
} from '../core/testing/cloudStandIn';
import {
  settle,
  setupFirebaseSession,
  signInAs,
  signInNewUser,
  until,
  watchFromServer,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import {
  acceptInvite,
  cancelInvite,
  createInvite,
  declineInvite,
  ensureMembership,
  INVITE_EXPIRED,
  INVITE_NOT_OPEN,
  INVITE_TTL_MS,
  leaveVehicle,
  listSentInvites,
  notAddresseeText,
  OWNER_NOT_REMOVABLE,
  removeMember,
  transferOwnership,
  type Invite,
} from './sharing';

const { shell } = setupProfile();
setupCloudStandIn();
setupFirebaseSession();
beforeEach(() => answerLanHttpNatively(shell));

const VID = 'v_crewboat1';
const PATH = `vehicles/${VID}`;

type User = testbed.TestUser;

/** The owner's vehicle, with these members beside them. */
async function seedVehicle(owner: User, crew: [User, string][] = []): Promise<void> {
  await testbed.seedDoc(PATH, {
    lt_vessel_name: 'Crew Boat',
    allowedUsers: [owner.uid, ...crew.map(([u]) => u.uid)],
    members: {
      [owner.uid]: { role: 'coowner', email: owner.email },
      ...Object.fromEntries(crew.map(([u, role]) => [u.uid, { role, email: u.email }])),
    },
    owner: owner.uid,
  });
}

/** An invite written past the rules, as the owner sent it. */
async function seedInvite(
  id: string,
  owner: User,
  inviteeEmail: string,
  over: Partial<Invite> = {},
): Promise<Invite> {
  const now = Date.now();
  const invite: Invite = {
    id,
    vehicleId: VID,
    vehicleName: 'Crew Boat',
    role: 'control',
    invitedBy: owner.uid,
    invitedByEmail: owner.email,
    inviteeEmail,
    status: 'pending',
    createdAt: now,
    expiresAt: now + INVITE_TTL_MS,
    ...over,
  };
  const fields: Record<string, unknown> = { ...invite };
  delete fields.id;
  await testbed.seedDoc(`invites/${id}`, fields);
  return invite;
}

const members = async () =>
  ((await testbed.readDoc(PATH))?.members ?? {}) as Record<string, { role: string; email: string }>;
const allowed = async () => ((await testbed.readDoc(PATH))?.allowedUsers ?? []) as string[];

describe('createInvite', () => {
  it.each([
    [' ME@x.test ', "You can't invite yourself"],
    ['nobody', 'Enter a valid email address'],
    ['   ', 'Enter a valid email address'],
  ])('refuses %j with "%s", writing nothing', async (address, text) => {
    const me = await signInNewUser({ email: 'me@x.test', verified: true });
    await seedVehicle(me);
    await expect(createInvite(VID, 'Crew Boat', address, 'monitor')).rejects.toThrow(text);
    expect(await listSentInvites(VID)).toEqual([]);
  });

  it('writes a pending invite open for 30 days, then notifies the cloud, which mails it', async () => {
    const me = await signInNewUser({ email: 'me@x.test', verified: true });
    await seedVehicle(me);
    const before = Date.now();
    const invite = await createInvite(VID, '  ', ' Mate@X.test ', 'control');
    expect(invite).toMatchObject({
      vehicleId: VID,
      vehicleName: 'Vehicle',
      role: 'control',
      invitedBy: me.uid,
      invitedByEmail: 'me@x.test',
      inviteeEmail: 'mate@x.test',
      status: 'pending',
    });
    expect(invite.createdAt).toBeGreaterThanOrEqual(before);
    expect(invite.expiresAt).toBe(invite.createdAt + 2_592_000_000);
    const { id, ...fields } = invite;
    expect(await testbed.readDoc(`invites/${id}`)).toEqual(fields);

    const log = await waitForRequests((l) => apiCalls(l, '/api/sharing/notify').length > 0);
    expect(apiCalls(log, '/api/sharing/notify').map((r) => [r.uid, r.body, r.status])).toEqual([
      [me.uid, { inviteId: id, event: 'created' }, 200],
    ]);
    expect(
      (await testbed.outbox()).map(({ kind, to, inviteId, vehicleName }) => ({
        kind,
        to,
        inviteId,
        vehicleName,
      })),
    ).toEqual([{ kind: 'crew-invite', to: 'mate@x.test', inviteId: id, vehicleName: 'Vehicle' }]);
    expect((await listSentInvites(VID)).map((i) => i.id)).toEqual([id]);
  });

  it('refuses a member who cannot manage members', async () => {
    const owner = await testbed.createUser({ verified: true });
    const admin = await signInNewUser({ verified: true });
    await seedVehicle(owner, [[admin, 'admin']]);
    await expect(createInvite(VID, 'Crew Boat', 'mate@x.test', 'monitor')).rejects.toThrow(
      /Missing or insufficient permissions/,
    );
  });

  it.each([
    ['createInvite', () => createInvite(VID, 'x', 'a@b.test', 'monitor')],
    ['acceptInvite', () => acceptInvite({ id: 'i' } as Invite)],
  ])('%s while signed out fails with "Must be logged in"', async (_name, op) => {
    await signOut();
    await expect(op()).rejects.toThrow(/^Must be logged in$/);
  });
});

describe('acceptInvite', () => {
  it('joins with the invite’s role, refreshes the hub keys and the crew threads, and closes the invite', async () => {
    const owner = await testbed.createUser({ verified: true });
    const invitee = await signInNewUser({ verified: true });
    await seedVehicle(owner);
    const invite = await seedInvite('inv_join', owner, invitee.email);
    await acceptInvite(invite);

    expect((await members())[invitee.uid]).toEqual({ role: 'control', email: invitee.email });
    expect(await allowed()).toEqual([owner.uid, invitee.uid]);
    expect((await testbed.readDoc(PATH))?.lastClaimInviteId).toBe('inv_join');
    expect(await testbed.readDoc('invites/inv_join')).toMatchObject({
      status: 'accepted',
      acceptedBy: invitee.uid,
    });
    const log = await waitForRequests((l) =>
      ['/api/hub/keys/refresh', '/api/messaging/sync-crew', '/api/sharing/notify'].every(
        (p) => apiCalls(l, p).length > 0,
      ),
    );
    const seen = (p: string) => apiCalls(log, p).map((r) => [r.method, r.uid, r.body, r.status]);
    expect(seen('/api/hub/keys/refresh')).toEqual([['POST', invitee.uid, { vid: VID }, 200]]);
    expect(seen('/api/messaging/sync-crew')).toEqual([['POST', invitee.uid, { vid: VID }, 200]]);
    expect(seen('/api/sharing/notify')).toEqual([
      ['POST', invitee.uid, { inviteId: 'inv_join', event: 'accepted' }, 200],
    ]);
  });

  it('writes nothing when the invite’s own update is refused: the claim goes with it', async () => {
    const owner = await testbed.createUser({ verified: true });
    const invitee = await signInNewUser({ verified: true });
    await seedVehicle(owner);
    const invite = await seedInvite('inv_kept', owner, invitee.email);
    const before = await testbed.readDoc(PATH);
    const rules = await import('node:fs/promises').then((fs) =>
      fs.readFile(testbed.RULES_FILE, 'utf8'),
    );
    const refusing = rules.replace(
      'allow update: if signedIn() && (inviteeMoveOk() || inviterCancelOk());',
      'allow update: if false;',
    );
    expect(refusing).not.toBe(rules);
    await testbed.reloadRules(refusing);
    try {
      await expect(acceptInvite(invite)).rejects.toThrow();
    } finally {
      await testbed.reloadRules();
    }
    expect(await testbed.readDoc(PATH)).toEqual(before);
    expect((await testbed.readDoc('invites/inv_kept'))?.status).toBe('pending');
  });

  it('joins through the confirmed alternative address', async () => {
    const owner = await testbed.createUser({ verified: true });
    const invitee = await signInNewUser();
    await seedVehicle(owner);
    await testbed.seedDoc(`verifiedContacts/${invitee.uid}`, { altEmail: 'real@x.test' });
    await acceptInvite(await seedInvite('inv_alt', owner, 'real@x.test'));
    expect((await members())[invitee.uid]).toEqual({ role: 'control', email: invitee.email });
  });

  it.each<[string, (owner: User, invitee: User) => Promise<Invite>, string, boolean]>([
    [
      'a declined invite',
      (o, i) => seedInvite('inv_no', o, i.email, { status: 'declined' }),
      INVITE_NOT_OPEN,
      true,
    ],
    [
      'an expired invite',
      (o, i) => seedInvite('inv_no', o, i.email, { createdAt: 1, expiresAt: Date.now() - 1000 }),
      INVITE_EXPIRED,
      true,
    ],
    [
      "someone else's invite",
      (o) => seedInvite('inv_no', o, 'other@x.test'),
      notAddresseeText('other@x.test'),
      true,
    ],
    [
      'an invite to an address this account never confirmed',
      (o, i) => seedInvite('inv_no', o, i.email),
      '',
      false,
    ],
  ])('refuses %s, writing nothing', async (_name, make, text, verified) => {
    const owner = await testbed.createUser({ verified: true });
    const invitee = await signInNewUser({ verified });
    await seedVehicle(owner);
    const invite = await make(owner, invitee);
    const before = await testbed.readDoc(PATH);
    await expect(acceptInvite(invite)).rejects.toThrow(text || notAddresseeText(invitee.email));
    expect(await testbed.readDoc(PATH)).toEqual(before);
    expect((await testbed.readDoc('invites/inv_no'))?.status).toBe(invite.status);
  });
});

describe('declining and cancelling', () => {
  it('the invitee declines (and the cloud hears of it); the inviter cancels quietly', async () => {
    const owner = await testbed.createUser({ verified: true });
    const invitee = await signInNewUser({ verified: true });
    await seedVehicle(owner);
    await seedInvite('inv_a', owner, invitee.email);
    await seedInvite('inv_b', owner, invitee.email);
    await declineInvite('inv_a');
    expect(await testbed.readDoc('invites/inv_a')).toMatchObject({
      status: 'declined',
      acceptedBy: invitee.uid,
    });

    await signInAs(owner);
    await cancelInvite('inv_b');
    const cancelled = await testbed.readDoc('invites/inv_b');
    expect(cancelled?.status).toBe('declined');
    expect(cancelled).not.toHaveProperty('acceptedBy');
    expect((await listSentInvites(VID)).map((i) => [i.id, i.status]).sort()).toEqual([
      ['inv_a', 'declined'],
      ['inv_b', 'declined'],
    ]);
    const log = await testbed.requests();
    expect(apiCalls(log, '/api/sharing/notify').map((r) => r.body)).toEqual([
      { inviteId: 'inv_a', event: 'declined' },
    ]);
  });
});

describe('removing, leaving and transferring', () => {
  it('the owner removes a member in one update, then refreshes the hub keys and crew threads', async () => {
    const owner = await signInNewUser({ verified: true });
    const monitor = await testbed.createUser({ verified: true });
    await seedVehicle(owner, [[monitor, 'monitor']]);
    const watcher = await watchFromServer(owner, PATH);
    try {
      await removeMember(VID, monitor.uid);
      await until(() => watcher.versions.length >= 2, 'the removal on the server');
      // One write: no further version follows.
      await settle();
      expect(watcher.versions.length).toBe(2);
      const after = watcher.versions[1];
      expect(after?.allowedUsers).toEqual([owner.uid]);
      expect(Object.keys((after?.members ?? {}) as object)).toEqual([owner.uid]);
    } finally {
      await watcher.close();
    }
    const log = await waitForRequests(
      (l) =>
        apiCalls(l, '/api/hub/keys/refresh').length > 0 &&
        apiCalls(l, '/api/messaging/sync-crew').length > 0,
    );
    expect(apiCalls(log, '/api/hub/keys/refresh').map((r) => [r.uid, r.status])).toEqual([
      [owner.uid, 200],
    ]);
    expect(apiCalls(log, '/api/messaging/sync-crew').map((r) => [r.uid, r.body])).toEqual([
      [owner.uid, { vid: VID }],
    ]);
  });

  it('the owner cannot be removed, and nothing is written', async () => {
    const owner = await testbed.createUser({ verified: true });
    const coowner = await signInNewUser({ verified: true });
    await seedVehicle(owner, [[coowner, 'coowner']]);
    const before = await testbed.readDoc(PATH);
    await expect(removeMember(VID, owner.uid)).rejects.toThrow(OWNER_NOT_REMOVABLE);
    expect(await testbed.readDoc(PATH)).toEqual(before);
  });

  it('a member leaves and gives their hub key up', async () => {
    const owner = await testbed.createUser({ verified: true });
    const monitor = await signInNewUser({ verified: true });
    await seedVehicle(owner, [[monitor, 'monitor']]);
    // They hold a key, as every member who reached the hub does.
    expect(
      (await testbed.cloud(`/api/hub/key?vid=${VID}`, { token: monitor.idToken })).status,
    ).toBe(200);
    await leaveVehicle(VID);
    expect(await allowed()).toEqual([owner.uid]);
    expect(Object.keys(await members())).toEqual([owner.uid]);
    const log = await waitForRequests((l) => apiCalls(l, '/api/hub/keys/refresh').length > 0);
    expect(apiCalls(log, '/api/hub/keys/refresh').map((r) => [r.uid, r.status])).toEqual([
      [monitor.uid, 200],
    ]);
  });

  it('a monitor does not take the owner of a vehicle that names none; a co-owner does', async () => {
    const owner = await testbed.createUser({ verified: true });
    const monitor = await signInNewUser({ verified: true });
    await seedVehicle(owner, [[monitor, 'monitor']]);
    await testbed.seedDoc(PATH, { ...(await testbed.readDoc(PATH)), owner: null });
    await ensureMembership(VID);
    expect((await testbed.readDoc(PATH))?.owner).toBeNull();
    await signInAs(owner);
    await ensureMembership(VID);
    expect((await testbed.readDoc(PATH))?.owner).toBe(owner.uid);
  });

  it('a member who left is not brought back by the invite they joined with', async () => {
    const owner = await testbed.createUser({ verified: true });
    const invitee = await signInNewUser({ verified: true });
    await seedVehicle(owner);
    const invite = await seedInvite('inv_once', owner, invitee.email);
    await acceptInvite(invite);
    await leaveVehicle(VID);
    await expect(acceptInvite(invite)).rejects.toThrow();
    expect(await allowed()).toEqual([owner.uid]);
    expect(Object.keys(await members())).toEqual([owner.uid]);
  });

  it('removing a shared vehicle from one’s own list ends its documents too', async () => {
    const owner = await testbed.createUser({ verified: true });
    const monitor = await signInNewUser({ verified: true });
    await seedVehicle(owner, [[monitor, 'monitor']]);
    await testbed.seedDoc(`${PATH}/locationShares/pub_1`, {
      kind: 'public',
      token: 'x'.repeat(43),
      startedAt: 1,
      expiresAt: null,
      createdBy: owner.uid,
    });
    expect(await listCollection(['vehicles', VID, 'locationShares'])).toHaveLength(1);
    await deleteVehicleConfig(VID);
    expect(await allowed()).toEqual([owner.uid]);
    expect(Object.keys(await members())).toEqual([owner.uid]);
    await expect(listCollection(['vehicles', VID, 'locationShares'])).rejects.toThrow();
  });

  it('transfer: the new owner with the entry role admin, the old owner’s entry unchanged', async () => {
    const owner = await signInNewUser({ verified: true });
    const monitor = await testbed.createUser({ verified: true });
    await seedVehicle(owner, [[monitor, 'monitor']]);
    await transferOwnership(VID, monitor.uid, monitor.email.toUpperCase());
    const doc = await testbed.readDoc(PATH);
    expect(doc?.owner).toBe(monitor.uid);
    expect(doc?.allowedUsers).toEqual([owner.uid, monitor.uid]);
    expect(await members()).toEqual({
      [owner.uid]: { role: 'coowner', email: owner.email },
      [monitor.uid]: { role: 'admin', email: monitor.email },
    });
    await waitForRequests((l) => apiCalls(l, '/api/hub/keys/refresh').length > 0);
  });
});
