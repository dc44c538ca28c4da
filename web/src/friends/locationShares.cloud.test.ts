// Location shares and the live position with the real SDK under the document rules, the two
// link calls against the cloud stand-in, and the publisher following shares that another
// computer starts.
import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { listCollection, subscribeCollection, type QueryRow } from '../core/docs';
import { setItem } from '../core/profileStorage';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import {
  memberMerge,
  setupFirebaseSession,
  signInAs,
  until,
  untilAsync,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { writeVehicleLocation } from '../position';
import {
  clearPosition,
  createPublicLink,
  loadShares,
  publishLivePosition,
  readLivePosition,
  readShareUntil,
  revokeFriendShare,
  revokePublicLink,
  startFriendShare,
} from './locationShares';
import { useLivePositionPublisher } from './useLivePositionPublisher';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

// Each case its own vehicle: the SDK's cache outlives the emulators' reset between cases.
let VID = '';
let LIVE = '';
let cases = 0;
const HOUR = 3_600_000;
type User = testbed.TestUser;

async function crew(): Promise<{ owner: User; mate: User }> {
  VID = `v_shareb${String(++cases).padStart(3, '0')}`;
  LIVE = `vehicles/${VID}/livePosition/current`;
  const [owner, mate] = await Promise.all([
    testbed.createUser({ verified: true }),
    testbed.createUser({ verified: true }),
  ]);
  await testbed.seedDoc(`vehicles/${VID}`, {
    lt_vessel_name: 'Dev Boat',
    owner: owner.uid,
    allowedUsers: [owner.uid],
  });
  await testbed.seedDoc(`vehicles/${VID}/friends/${mate.uid}`, {
    uid: mate.uid,
    email: mate.email,
  });
  return { owner, mate };
}

describe('the documents', () => {
  it('a friend share lets exactly that friend read the position, until it is stopped', async () => {
    const { owner, mate } = await crew();
    await signInAs(owner);
    await startFriendShare(VID, mate.uid, mate.email, Date.now() + HOUR);
    expect(await publishLivePosition(VID, 43.5, -70.25, 1000)).toBe(true);
    expect(await publishLivePosition(VID, 91, -70.25, 1000)).toBe(false);
    const shares = await loadShares(VID);
    expect(shares.map((s) => [s.id, s.kind, s.email])).toEqual([[mate.uid, 'friend', mate.email]]);
    expect(readShareUntil()).toBe(shares[0]?.expiresAt);

    await signInAs(mate);
    expect(await readLivePosition(VID)).toEqual({ lat: 43.5, lon: -70.25, ts: 1000 });
    await expect(listCollection(['vehicles', VID, 'locationShares'])).rejects.toThrow(
      'Missing or insufficient permissions.',
    );

    await signInAs(owner);
    await revokeFriendShare(VID, mate.uid);
    await signInAs(mate);
    await expect(readLivePosition(VID)).rejects.toThrow('Missing or insufficient permissions.');

    await signInAs(owner);
    await clearPosition(VID);
    expect(await testbed.readDoc(LIVE)).toBeNull();
  });

  it('subscribeCollection follows the collection and needs a user', async () => {
    const { owner, mate } = await crew();
    const refused = await new Promise<Error>((resolve) =>
      subscribeCollection(['vehicles', VID, 'locationShares'], () => undefined, resolve),
    );
    expect(refused.message).toBe('Must be logged in');

    await signInAs(owner);
    const answers: QueryRow[][] = [];
    const stop = subscribeCollection(
      ['vehicles', VID, 'locationShares'],
      (rows) => answers.push(rows),
      (e) => {
        throw e;
      },
    );
    try {
      await until(() => answers.length > 0, 'the first answer');
      expect(answers.at(-1)).toEqual([]);
      await startFriendShare(VID, mate.uid, mate.email, null);
      await until(() => answers.at(-1)?.length === 1, 'the new share');
      expect(answers.at(-1)?.[0]?.data).toMatchObject({ kind: 'friend', expiresAt: null });
    } finally {
      stop();
    }
  });
});

describe('public links', () => {
  it('creates a link that serves the position, and revokes it', async () => {
    const { owner } = await crew();
    await signInAs(owner);
    await publishLivePosition(VID, 10, 20, 5000);
    const link = await createPublicLink(VID, 30 * 60_000);
    if (!link.ok) throw new Error(link.error);
    expect(link.url).toMatch(new RegExp(`^https://.+/s/${link.token}$`));
    expect((await testbed.cloud(`/s/${link.token}`)).body).toEqual({ lat: 10, lon: 20, ts: 5000 });
    expect((await loadShares(VID)).map((s) => [s.kind, s.token])).toEqual([['public', link.token]]);

    expect(await revokePublicLink(VID, link.token)).toEqual({ revoked: true });
    expect(await revokePublicLink(VID, link.token)).toEqual({ revoked: false, error: 'not found' });
    expect((await testbed.cloud(`/s/${link.token}`)).status).toBe(404);
  });

  it('a stranger is refused', async () => {
    await crew();
    await signInAs(await testbed.createUser({ verified: true }));
    expect(await createPublicLink(VID, HOUR)).toEqual({
      ok: false,
      error: 'not a member of this vehicle',
    });
  });
});

describe('the publisher', () => {
  it('starts writing for a share another computer started, with the card never opened', async () => {
    const { owner, mate } = await crew();
    setItem('lt_active_vehicle_id', VID);
    await signInAs(owner);
    renderHook(() => useLivePositionPublisher());

    writeVehicleLocation({ lat: 1, lon: 2, ts: Date.now(), src: 'nmea' });
    // Nothing is shared yet: no write.
    await new Promise((r) => setTimeout(r, 500));
    expect(await testbed.readDoc(LIVE)).toBeNull();

    // Another computer's client shares with the mate, under the rules.
    const status = await memberMerge(
      `vehicles/${VID}/locationShares/${mate.uid}`,
      {
        kind: 'friend',
        startedAt: Date.now(),
        expiresAt: Date.now() + HOUR,
        createdBy: owner.uid,
        email: mate.email,
      },
      owner.idToken,
    );
    expect(status).toBe(200);
    await until(() => readShareUntil() !== 0, 'the mark from the shares');

    const ts = Date.now() + 1;
    writeVehicleLocation({ lat: 3, lon: 4, ts, src: 'nmea' });
    await untilAsync(
      async () => (await testbed.readDoc(LIVE))?.ts === ts,
      'the live position of the next fix',
    );
    expect(await testbed.readDoc(LIVE)).toMatchObject({ lat: 3, lon: 4, ts });
  });
});
