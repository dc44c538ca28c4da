// Friends and watch requests with the real SDK under the document rules: two real accounts in
// turn (the inviting vehicle's owner and the friend), and the stand-in's log for the
// friend-accepted notice.
import { beforeEach, describe, expect, it } from 'vitest';
import { signOut } from '../core/auth';
import { setItem } from '../core/profileStorage';
import {
  apiCalls,
  setupCloudStandIn,
  testbed,
  waitForRequests,
} from '../core/testing/cloudStandIn';
import { setupFirebaseSession, signInAs } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import {
  acceptFriendInvite,
  acceptWatchAsk,
  autoAcceptWatchAsks,
  createWatchAsk,
  INVITATION_EXPIRED,
  listFriendOfVehicles,
  listMyPendingFriendInvites,
  listMyPendingWatchAsks,
  notFriendAddresseeText,
  PICK_ONE_ALERT,
  removeFriend,
  REQUEST_EXPIRED,
  type FriendInvite,
  type WatchAsk,
} from './friends';

const { shell } = setupProfile();
setupCloudStandIn();
setupFirebaseSession();
beforeEach(() => answerLanHttpNatively(shell));

const VID = 'v_friendbt1';
const MY_VID = 'v_mateboat1';
const HOUR = 3_600_000;
type User = testbed.TestUser;

async function seedVehicle(vid: string, owner: User): Promise<void> {
  await testbed.seedDoc(`vehicles/${vid}`, {
    lt_vessel_name: 'Dev Boat',
    allowedUsers: [owner.uid],
    owner: owner.uid,
  });
}

async function seedInvite(id: string, owner: User, to: string, over: Partial<FriendInvite> = {}) {
  const now = Date.now();
  const invite: FriendInvite = {
    id,
    vehicleId: VID,
    vehicleName: 'Dev Boat',
    invitedBy: owner.uid,
    friendEmail: to.toLowerCase(),
    status: 'pending',
    expiresAt: now + 7 * 24 * HOUR,
    ...over,
  };
  const fields: Record<string, unknown> = { ...invite };
  delete fields.id;
  await testbed.seedDoc(`friendInvites/${id}`, fields);
  return invite;
}

const record = (uid: string) => testbed.readDoc(`vehicles/${VID}/friends/${uid}`);

describe('acceptFriendInvite', () => {
  it.each([
    ['an expired invite', true, -1000, INVITATION_EXPIRED],
    ['an unconfirmed address', false, HOUR, null],
  ])('refuses %s, writing nothing', async (_name, verified, expiresIn, text) => {
    const owner = await testbed.createUser({ verified: true });
    const mate = await testbed.createUser({ verified });
    await seedVehicle(VID, owner);
    const invite = await seedInvite('fi_1', owner, mate.email, {
      expiresAt: Date.now() + expiresIn,
    });
    await signInAs(mate);
    await expect(acceptFriendInvite(invite)).rejects.toThrow(
      text ?? notFriendAddresseeText(invite.friendEmail),
    );
    expect(await record(mate.uid)).toBeNull();
    expect((await testbed.readDoc('friendInvites/fi_1'))?.status).toBe('pending');
  });

  it('writes the record, accepts the invite and tells the cloud for the active vehicle', async () => {
    const owner = await testbed.createUser({ verified: true });
    const mate = await testbed.createUser({ verified: true });
    await seedVehicle(VID, owner);
    await seedVehicle(MY_VID, mate);
    const invite = await seedInvite('fi_2', owner, mate.email);
    setItem('lt_active_vehicle_id', MY_VID);
    await signInAs(mate);
    const before = Date.now();
    await acceptFriendInvite(invite);
    const written = await record(mate.uid);
    expect(written).toMatchObject({
      uid: mate.uid,
      email: mate.email.toLowerCase(),
      categories: [],
      categoriesExpireAt: 0,
      autoAccept: false,
      inviteId: 'fi_2',
    });
    expect(written?.addedAt).toBeGreaterThanOrEqual(before);
    expect(await testbed.readDoc('friendInvites/fi_2')).toMatchObject({
      status: 'accepted',
      acceptedBy: mate.uid,
    });
    const log = await waitForRequests(
      (l) => apiCalls(l, '/api/messaging/friend-accepted').length > 0,
    );
    expect(apiCalls(log, '/api/messaging/friend-accepted').map((r) => [r.body, r.status])).toEqual([
      [{ vid: MY_VID, friendVehicleId: VID }, 200],
    ]);
  });
});

describe('an invitation is used once', () => {
  it('a friend the owner removed cannot come back through the invite they accepted', async () => {
    const owner = await testbed.createUser({ verified: true });
    const mate = await testbed.createUser({ verified: true });
    await seedVehicle(VID, owner);
    const invite = await seedInvite('fi_once', owner, mate.email);
    await signInAs(mate);
    await acceptFriendInvite(invite);
    await signInAs(owner);
    await removeFriend(VID, mate.uid);
    expect(await record(mate.uid)).toBeNull();

    await signInAs(mate);
    await expect(acceptFriendInvite(invite)).rejects.toThrow();
    expect(await record(mate.uid)).toBeNull();
  });
});

describe('friend lists', () => {
  it('one entry per vehicle; expired pending invites left out; nothing while unconfirmed', async () => {
    const owner = await testbed.createUser({ verified: true });
    const mate = await testbed.createUser({ verified: true });
    await seedVehicle(VID, owner);
    await seedInvite('fi_a', owner, mate.email, { status: 'accepted', vehicleName: 'First' });
    await seedInvite('fi_b', owner, mate.email, { status: 'accepted', vehicleName: 'Second' });
    await seedInvite('fi_open', owner, mate.email);
    await seedInvite('fi_old', owner, mate.email, { expiresAt: Date.now() - 1000 });
    await signInAs(mate);
    const friendOf = await listFriendOfVehicles();
    expect(friendOf).toHaveLength(1);
    expect(friendOf[0]?.vehicleId).toBe(VID);
    expect((await listMyPendingFriendInvites()).map((i) => i.id)).toEqual(['fi_open']);

    await signOut();
    const unconfirmed = await testbed.createUser();
    await seedInvite('fi_u', owner, unconfirmed.email, { status: 'accepted' });
    await signInAs(unconfirmed);
    expect(await listFriendOfVehicles()).toEqual([]);
    expect(await listMyPendingFriendInvites()).toEqual([]);
  });
});

describe('watch requests', () => {
  /** The owner asks the friend (already a friend) for `categories` over `windowMs`. */
  async function ask(categories: ('anchor' | 'flood')[], windowMs: number, autoAccept = false) {
    const owner = await testbed.createUser({ verified: true });
    const mate = await testbed.createUser({ verified: true });
    await seedVehicle(VID, owner);
    await testbed.seedDoc(`vehicles/${VID}/friends/${mate.uid}`, {
      uid: mate.uid,
      email: mate.email.toLowerCase(),
      categories: [],
      categoriesExpireAt: 0,
      autoAccept,
      inviteId: 'fi_x',
      addedAt: Date.now(),
    });
    await signInAs(owner);
    const made = await createWatchAsk(
      VID,
      'Dev Boat',
      { uid: mate.uid, email: mate.email },
      categories,
      windowMs,
    );
    await signOut();
    await signInAs(mate);
    return { mate, made };
  }

  it('accepted 10 hours into a 24-hour window watches what is left, only what was asked', async () => {
    const { mate, made } = await ask(['anchor', 'flood'], 24 * HOUR);
    // The ask as if made 10 hours ago: the owner's window, seen later by the friend.
    const createdAt = Date.now() - 10 * HOUR;
    await testbed.seedDoc(`friendWatchAsks/${made.id}`, {
      ...Object.fromEntries(Object.entries(made).filter(([k]) => k !== 'id')),
      createdAt,
      expiresAt: createdAt + 24 * HOUR,
    });
    const [pending] = await listMyPendingWatchAsks();
    expect(pending?.id).toBe(made.id);
    await expect(acceptWatchAsk(pending as WatchAsk, ['battery'])).rejects.toThrow(PICK_ONE_ALERT);
    await acceptWatchAsk(pending as WatchAsk, ['anchor', 'battery']);
    const mine = await record(mate.uid);
    expect(mine).toMatchObject({ categories: ['anchor'], watchAskId: made.id, autoAccept: false });
    const left = (mine?.categoriesExpireAt as number) - Date.now();
    expect(left).toBeGreaterThan(13.9 * HOUR);
    expect(left).toBeLessThanOrEqual(14 * HOUR);
    expect(await testbed.readDoc(`friendWatchAsks/${made.id}`)).toMatchObject({
      status: 'accepted',
      acceptedCategories: ['anchor'],
    });
  });

  it('an expired request is refused; "always" sets autoAccept', async () => {
    const { mate, made } = await ask(['anchor'], HOUR);
    await expect(
      acceptWatchAsk({ ...made, expiresAt: Date.now() - 1 }, ['anchor']),
    ).rejects.toThrow(REQUEST_EXPIRED);
    await acceptWatchAsk(made, ['anchor'], { always: true });
    expect((await record(mate.uid))?.autoAccept).toBe(true);
  });

  it('autoAcceptWatchAsks takes the open asks of a vehicle set to accept, whole', async () => {
    const { mate, made } = await ask(['anchor', 'flood'], 2 * HOUR, true);
    const asks = await listMyPendingWatchAsks();
    const stale: WatchAsk = { ...made, id: 'fa_gone', expiresAt: Date.now() - 1 };
    expect(await autoAcceptWatchAsks([...asks, stale])).toBe(1);
    expect(await record(mate.uid)).toMatchObject({
      categories: ['anchor', 'flood'],
      categoriesExpireAt: made.expiresAt,
    });
    expect(await listMyPendingWatchAsks()).toEqual([]);
  });
});
