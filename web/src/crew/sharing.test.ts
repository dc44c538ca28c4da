// The member list as the panel shows it, from whatever a vehicle document holds.
import { describe, expect, it } from 'vitest';
import { inviteFrom, isOpenInvite, listMembers } from './sharing';

describe('listMembers', () => {
  it('lists the entries in the map’s order, with a role and an address for each', () => {
    expect(
      listMembers({
        members: {
          b: { role: 'admin', email: 'b@x.test' },
          a: { email: 'a@x.test' },
          c: { role: 'captain' },
          d: 'junk',
        },
      }),
    ).toEqual([
      { uid: 'b', role: 'admin', email: 'b@x.test' },
      { uid: 'a', role: 'monitor', email: 'a@x.test' },
      { uid: 'c', role: 'monitor', email: '(unknown)' },
      { uid: 'd', role: 'monitor', email: '(unknown)' },
    ]);
  });

  it.each([[null], [{}], [{ members: ['a'] }], [{ members: 'x' }]])('is empty for %j', (doc) => {
    expect(listMembers(doc)).toEqual([]);
  });
});

describe('an invite as read', () => {
  it('is open only while pending and before its expiry', () => {
    const invite = inviteFrom('i', { status: 'pending', expiresAt: 2000, role: 'boss' });
    expect(invite.role).toBe('monitor');
    expect(isOpenInvite(invite, 1999)).toBe(true);
    expect(isOpenInvite(invite, 2000)).toBe(false);
    expect(isOpenInvite(inviteFrom('i', { status: 'accepted', expiresAt: 2000 }), 0)).toBe(false);
    expect(isOpenInvite(inviteFrom('i', { status: 'pending' }), 0)).toBe(false);
  });
});
