// The invitations waiting for the signed-in user, live from the document store under the
// rules: the account address's (once confirmed) and the confirmed alternative address's, the
// invitation link's first, each once.
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { currentUser } from '../core/auth';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import {
  settle,
  setupFirebaseSession,
  signInNewUser,
  until,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { PENDING_INVITE_KEY, usePendingInvites, type InviteeUser } from './pendingInvites';
import { INVITE_TTL_MS } from './sharing';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

const OWNER = 'owner-uid-0001';

async function seedInvite(id: string, inviteeEmail: string, over: Record<string, unknown> = {}) {
  const now = Date.now();
  await testbed.seedDoc(`invites/${id}`, {
    vehicleId: 'v_invboat01',
    vehicleName: 'Invite Boat',
    role: 'monitor',
    invitedBy: OWNER,
    invitedByEmail: 'owner@x.test',
    inviteeEmail,
    status: 'pending',
    createdAt: now,
    expiresAt: now + INVITE_TTL_MS,
    ...over,
  });
}

function me(): InviteeUser {
  const user = currentUser();
  if (!user) throw new Error('nobody signed in');
  return { uid: user.uid, email: user.email, emailVerified: user.emailVerified };
}

const same = (a: string[], b: string[]) => JSON.stringify(a) === JSON.stringify(b);
const ids = (r: { current: { invites: { id: string }[] } }) => r.current.invites.map((i) => i.id);

describe('usePendingInvites', () => {
  it('lists the account address’s and the alternative address’s open invitations, the linked one first, each once', async () => {
    const user = await signInNewUser({ verified: true });
    await testbed.seedDoc(`verifiedContacts/${user.uid}`, { altEmail: ' Real@X.test' });
    await seedInvite('inv_own', user.email);
    await seedInvite('inv_alt', 'real@x.test');
    await seedInvite('inv_old', user.email, { createdAt: 1, expiresAt: Date.now() - 1000 });
    await seedInvite('inv_done', user.email, { status: 'accepted' });
    window.history.replaceState(null, '', '/?invite=inv_alt');

    const { result } = renderHook(() => usePendingInvites(me()));
    const both = ['inv_alt', 'inv_own'];
    await until(() => same(ids(result), both), 'both open invitations, the linked one first');
    await settle();
    expect(ids(result)).toEqual(both);
    expect(result.current.error).toBe('');
    expect(result.current.linkError).toBe('');
    expect(window.location.search).toBe('');

    // A new one arrives by itself.
    await act(() => seedInvite('inv_new', user.email));
    await until(() => ids(result).length === 3, 'the new invitation');
    expect(ids(result)[0]).toBe('inv_alt');
    expect(ids(result).sort()).toEqual(['inv_alt', 'inv_new', 'inv_own']);
  });

  it('makes no query for an unconfirmed account address', async () => {
    const user = await signInNewUser();
    await testbed.seedDoc(`verifiedContacts/${user.uid}`, { altEmail: 'real@x.test' });
    await seedInvite('inv_own', user.email);
    await seedInvite('inv_alt', 'real@x.test');
    const { result } = renderHook(() => usePendingInvites(me()));
    await until(() => ids(result).length > 0, 'the alternative address’s invitation');
    await settle();
    // A refused query of the account address would have set the error.
    expect(result.current).toMatchObject({ error: '', linkError: '' });
    expect(ids(result)).toEqual(['inv_alt']);
  });

  it("sets linkError for someone else's linked invitation", async () => {
    await signInNewUser({ verified: true });
    await seedInvite('inv_theirs', 'other@x.test');
    window.history.replaceState(null, '', '/?invite=inv_theirs');
    const { result } = renderHook(() => usePendingInvites(me()));
    await until(() => result.current.linkError !== '', 'the link error');
    expect(result.current.linkError).toMatch(/Missing or insufficient permissions/);
    expect(result.current.invites).toEqual([]);
  });

  it('forgets a linked invitation that is no longer open', async () => {
    const user = await signInNewUser({ verified: true });
    await seedInvite('inv_gone', user.email, { status: 'declined' });
    sessionStorage.setItem(PENDING_INVITE_KEY, 'inv_gone');
    renderHook(() => usePendingInvites(me()));
    await until(() => sessionStorage.getItem(PENDING_INVITE_KEY) === null, 'the stored id dropped');
  });
});
