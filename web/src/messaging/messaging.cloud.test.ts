// The messaging documents with the real SDK under the document rules, two accounts in turn: a
// message the cloud writes reaches the other side's open list at once, hiding stays with the one
// who hid, and the per-user mute lists, direct-message setting and blocks round-trip.
import { describe, expect, it } from 'vitest';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import { setupFirebaseSession, signInAs, until } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { loadVesselProfile } from '../friends';
import {
  blockVessel,
  EMPTY_MUTES,
  hideMessageForMe,
  isVisibleTo,
  listBlockedVessels,
  loadMutes,
  resolveMessagingTarget,
  setAllowDm,
  subscribeMessages,
  subscribeThreads,
  toggleMute,
  type Message,
  type Thread,
} from './messaging';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

// Each case its own vehicles: the SDK's cache outlives the emulators' reset between cases.
let cases = 0;
type User = testbed.TestUser;

async function vessels(): Promise<{ a: string; b: string; owner: User; mate: User }> {
  const n = String(++cases).padStart(3, '0');
  const a = `v_msga${n}`;
  const b = `v_msgb${n}`;
  const [owner, mate] = await Promise.all([
    testbed.createUser({ verified: true }),
    testbed.createUser({ verified: true }),
  ]);
  await testbed.seedDoc(`vehicles/${a}`, {
    lt_vessel_name: 'Dev Boat',
    owner: owner.uid,
    allowedUsers: [owner.uid],
  });
  await testbed.seedDoc(`vehicles/${b}`, {
    lt_vessel_name: 'Mate Boat',
    owner: mate.uid,
    allowedUsers: [mate.uid],
  });
  await testbed.seedDoc(`vehicles/${a}/friends/${mate.uid}`, { uid: mate.uid, email: mate.email });
  return { a, b, owner, mate };
}

describe('live conversations', () => {
  it('deliver a message at once, and hiding stays with who hid it', async () => {
    const { a, b, owner, mate } = await vessels();
    await signInAs(owner);
    const resolved = await resolveMessagingTarget(a, b);
    expect(resolved).toMatchObject({ ok: true, name: 'Mate Boat' });
    const threadId = resolved.threadId ?? '';

    let threads: Thread[] = [];
    const stopThreads = subscribeThreads((t) => (threads = t));
    let messages: Message[] = [];
    const stopMessages = subscribeMessages(threadId, (m) => (messages = m));
    await until(() => threads.some((t) => t.id === threadId), 'the thread listed');

    for (const text of ['first', 'second']) {
      const sent = await testbed.cloud('/api/messaging/send', {
        token: mate.idToken,
        body: { vid: b, kind: 'vessel', targetVehicleId: a, text },
      });
      expect(sent.status, sent.text).toBe(200);
    }
    await until(() => messages.length === 2, 'both messages');
    expect(messages.map((m) => [m.text, m.authorUid, m.vesselName])).toEqual([
      ['first', mate.uid, 'Mate Boat'],
      ['second', mate.uid, 'Mate Boat'],
    ]);

    const first = messages[0]?.id ?? '';
    await hideMessageForMe(threadId, first);
    await until(() => messages.some((m) => m.id === first && !isVisibleTo(m, owner.uid)), 'hidden');
    stopMessages();
    stopThreads();

    await signInAs(mate);
    let theirs: Message[] = [];
    const stop = subscribeMessages(threadId, (m) => (theirs = m));
    await until(() => theirs.length === 2, 'the mate’s view');
    expect(theirs.filter((m) => isVisibleTo(m, mate.uid)).map((m) => m.text)).toEqual([
      'first',
      'second',
    ]);
    stop();
  });

  it('deliver nothing to an account outside the thread', async () => {
    const { a, b, owner } = await vessels();
    await signInAs(owner);
    const { threadId = '' } = await resolveMessagingTarget(a, b);
    const outsider = await testbed.createUser();
    await signInAs(outsider);
    let got: Message[] | null = null;
    const stop = subscribeMessages(threadId, (m) => (got = m));
    await until(() => got !== null, 'the refused listener');
    expect(got).toEqual([]);
    stop();
  });
});

describe('per-user settings', () => {
  it('keep mutes, the direct-message setting and the blocks', async () => {
    const { a, b, owner } = await vessels();
    await signInAs(owner);
    expect(await loadMutes()).toEqual(EMPTY_MUTES);
    const muted = await toggleMute(await loadMutes(), 'threadIds', 'crew_x');
    expect(await loadMutes()).toEqual(muted);
    expect(muted.threadIds).toEqual(['crew_x']);

    await setAllowDm(a, true);
    expect((await loadVesselProfile(a)).allowDm).toBe(true);
    await expect(setAllowDm(b, true)).rejects.toThrow();

    expect(await listBlockedVessels(a)).toEqual([]);
    expect(await blockVessel(a, b, true, 'spam')).toMatchObject({ ok: true });
    expect(await listBlockedVessels(a)).toEqual([
      { vehicleId: b, blockedAt: expect.any(Number), reported: true },
    ]);
    expect(await listBlockedVessels(b)).toEqual([]);
  });
});
