// The crew tab's state over vehicle documents as the live list gives them, with the crew
// operations replaced by recording stubs (the suites against the stand-ins run the real ones).
import { act, renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import type { CloudVehicle } from '../core/useCloudConfig';
import type { Invite } from '../crew';
import { NOT_ADMIN_TEXT, useCrewSharing, type CrewSharingArgs } from './useCrewSharing';

const ops = vi.hoisted(() => ({
  createInvite: vi.fn(),
  listSentInvites: vi.fn(),
  ensureMembership: vi.fn(),
  removeMember: vi.fn(),
  cancelInvite: vi.fn(),
  transferOwnership: vi.fn(),
}));
vi.mock('../crew', async (original) => ({ ...(await original<object>()), ...ops }));

setupProfile();

const ME = { uid: 'me', email: 'me@x.test' };

function invite(id: string, vid: string, status: Invite['status'] = 'pending'): Invite {
  return {
    id,
    vehicleId: vid,
    vehicleName: 'Boat',
    role: 'monitor',
    invitedBy: 'me',
    invitedByEmail: 'me@x.test',
    inviteeEmail: `${id}@x.test`,
    status,
    createdAt: 1,
    expiresAt: 2,
  };
}

const vehicle = (id: string, fields: Record<string, unknown>): CloudVehicle => ({ id, ...fields });
const crewEntry = (role: string, email = `${role}@x.test`) => ({ role, email });

function mount(over: Partial<CrewSharingArgs> = {}) {
  const args: CrewSharingArgs = {
    user: ME,
    cloudVehicles: [],
    activeVid: 'v_1',
    activeTab: 'crew',
    confirm: async () => true,
    ...over,
  };
  return renderHook((a: CrewSharingArgs) => useCrewSharing(a), { initialProps: args });
}

beforeEach(() => {
  for (const op of Object.values(ops)) op.mockReset();
  ops.listSentInvites.mockResolvedValue([]);
  ops.ensureMembership.mockResolvedValue(undefined);
});

describe('who owns and who manages the active vehicle', () => {
  it.each<[string, Record<string, unknown>, { owner: boolean; admin: boolean }]>([
    ['the owner', { owner: 'me', allowedUsers: ['me', 'b'] }, { owner: true, admin: true }],
    [
      'a co-owner under another owner',
      { owner: 'b', allowedUsers: ['me', 'b'], members: { me: crewEntry('coowner') } },
      { owner: false, admin: true },
    ],
    [
      'a co-owner of a vehicle that names no owner',
      { allowedUsers: ['me', 'b'], members: { me: crewEntry('coowner') } },
      { owner: true, admin: true },
    ],
    [
      'the one member of a vehicle without owner',
      { allowedUsers: ['me'] },
      { owner: true, admin: true },
    ],
    [
      'an admin of a vehicle that names no owner',
      { allowedUsers: ['me', 'b'], members: { me: crewEntry('admin') } },
      { owner: false, admin: false },
    ],
    [
      'a member whose entry holds no known role',
      { owner: 'b', allowedUsers: ['me', 'b'], members: { me: crewEntry('captain') } },
      { owner: false, admin: false },
    ],
  ])('%s', (_name, doc, expected) => {
    const { result } = mount({ cloudVehicles: [vehicle('v_1', doc)] });
    expect({ owner: result.current.isActiveOwner, admin: result.current.isActiveAdmin }).toEqual(
      expected,
    );
    expect(result.current.adminVehicles.map((v) => v.id)).toEqual(expected.admin ? ['v_1'] : []);
  });

  it('lists a co-owner by fallback first, as Co-owner, "(you)" without an address', () => {
    const doc = vehicle('v_1', {
      owner: 'b',
      allowedUsers: ['me', 'b'],
      members: { b: crewEntry('coowner', 'b@x.test') },
    });
    const { result } = mount({ user: { uid: 'me', email: null }, cloudVehicles: [doc] });
    expect(result.current.activeMembers).toEqual([
      { uid: 'me', role: 'coowner', email: '(you)' },
      { uid: 'b', role: 'coowner', email: 'b@x.test' },
    ]);
  });

  it('names the vehicle from its document, else the profile, else "this vehicle"', () => {
    const { result, rerender } = mount({
      cloudVehicles: [vehicle('v_1', { owner: 'me', lt_vessel_name: 'Doc Name' })],
    });
    expect(result.current.activeVehicleName).toBe('Doc Name');
    const args = { user: ME, activeVid: 'v_1', activeTab: 'crew', confirm: async () => true };
    rerender({ ...args, cloudVehicles: [vehicle('v_1', { owner: 'me' })] });
    expect(result.current.activeVehicleName).toBe('this vehicle');
    setItem('lt_vessel_name', 'Local Name');
    rerender({ ...args, cloudVehicles: [vehicle('v_1', { owner: 'me', allowedUsers: ['me'] })] });
    expect(result.current.activeVehicleName).toBe('Local Name');
  });
});

describe('opening the tab', () => {
  it('loads the pending invites of every vehicle the user manages and ensures the own entry', async () => {
    ops.listSentInvites.mockImplementation(async (vid: string) => {
      if (vid === 'v_2') throw new Error('refused');
      return [invite('a', vid), invite('b', vid, 'declined')];
    });
    const { result } = mount({
      cloudVehicles: [
        vehicle('v_1', { owner: 'me' }),
        vehicle('v_2', { owner: 'me' }),
        vehicle('v_3', {
          owner: 'x',
          allowedUsers: ['me', 'x'],
          members: { me: crewEntry('monitor') },
        }),
      ],
    });
    await waitFor(() => expect(Object.keys(result.current.sentInvites)).toEqual(['v_1']));
    expect(result.current.sentInvites.v_1?.map((i) => i.id)).toEqual(['a']);
    expect(ops.listSentInvites.mock.calls.map(([vid]) => vid).sort()).toEqual(['v_1', 'v_2']);
    expect(ops.ensureMembership).toHaveBeenCalledWith('v_1');
  });

  it('does nothing on another tab, or for a vehicle the user does not manage', async () => {
    mount({ activeTab: 'vehicle', cloudVehicles: [vehicle('v_1', { owner: 'me' })] });
    mount({
      cloudVehicles: [
        vehicle('v_1', {
          owner: 'x',
          allowedUsers: ['me', 'x'],
          members: { me: crewEntry('admin') },
        }),
      ],
    });
    await act(async () => undefined);
    expect(ops.listSentInvites).not.toHaveBeenCalled();
    expect(ops.ensureMembership).not.toHaveBeenCalled();
  });
});

describe('the handlers', () => {
  it('creating an invite: the vehicle’s name ("Vehicle" at last), the result kept, the address cleared', async () => {
    const made = invite('new', 'v_1');
    ops.createInvite.mockResolvedValue(made);
    const { result } = mount({ cloudVehicles: [vehicle('v_1', { owner: 'me' })] });
    act(() => {
      result.current.setShareEmail('mate@x.test');
      result.current.setShareRole('control');
    });
    await act(() => result.current.handleCreateInvite());
    expect(ops.createInvite).toHaveBeenCalledWith('v_1', 'Vehicle', 'mate@x.test', 'control');
    expect(result.current.lastInvite).toBe(made);
    expect(result.current.shareEmail).toBe('');
    expect(result.current.shareMsg).toEqual({
      type: 'success',
      text: 'Invite created — share the message below with your friend.',
    });
    expect(result.current.friendsBusy).toBe(false);
  });

  it.each<[string, unknown, string]>([
    ['its message', new Error("You can't invite yourself"), "You can't invite yourself"],
    ['a fallback', 'odd', 'Failed to create invite'],
  ])('a failed invite shows %s', async (_name, failure, text) => {
    ops.createInvite.mockRejectedValue(failure);
    const { result } = mount({ cloudVehicles: [vehicle('v_1', { owner: 'me' })] });
    await act(() => result.current.handleCreateInvite());
    expect(result.current.shareMsg).toEqual({ type: 'error', text });
  });

  it('without admin rights nothing is created', async () => {
    const { result } = mount({
      cloudVehicles: [
        vehicle('v_1', {
          owner: 'x',
          allowedUsers: ['me', 'x'],
          members: { me: crewEntry('control') },
        }),
      ],
    });
    await act(() => result.current.handleCreateInvite());
    expect(result.current.shareMsg).toEqual({ type: 'error', text: NOT_ADMIN_TEXT });
    expect(ops.createInvite).not.toHaveBeenCalled();
  });

  it('a transfer asks first, and goes ahead only when confirmed', async () => {
    const asked: string[] = [];
    let answer = false;
    const confirm = async (q: string) => {
      asked.push(q);
      return answer;
    };
    ops.transferOwnership.mockResolvedValue(undefined);
    const member = { uid: 'crew', role: 'monitor' as const, email: 'crew@x.test' };
    const { result } = mount({
      confirm,
      cloudVehicles: [vehicle('v_1', { owner: 'me', lt_vessel_name: 'Sea Breeze' })],
    });
    await act(() => result.current.handleTransferOwnership(member));
    expect(asked).toEqual([
      'Transfer ownership of "Sea Breeze" to crew@x.test? They become the owner (Full Admin); you stay an admin until removed.',
    ]);
    expect(ops.transferOwnership).not.toHaveBeenCalled();
    answer = true;
    await act(() => result.current.handleTransferOwnership(member));
    expect(ops.transferOwnership).toHaveBeenCalledWith('v_1', 'crew', 'crew@x.test');
    expect(result.current.shareMsg).toEqual({
      type: 'success',
      text: 'Ownership transferred to crew@x.test.',
    });
  });

  it('a refused removal shows why', async () => {
    ops.removeMember.mockRejectedValue(
      new Error("The owner can't be removed. Transfer ownership first."),
    );
    const { result } = mount({ cloudVehicles: [vehicle('v_1', { owner: 'me' })] });
    await act(() =>
      result.current.handleRemoveMember('v_1', { uid: 'b', role: 'coowner', email: 'b@x.test' }),
    );
    expect(result.current.shareMsg).toEqual({
      type: 'error',
      text: "The owner can't be removed. Transfer ownership first.",
    });
  });
});
