// The Crew Sharing panel as each kind of user sees it, from its props alone.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Invite, MemberItem } from '../crew';
import { CrewSharingPanel, type CrewSharingPanelProps } from './CrewSharingPanel';

const ME = { uid: 'me', email: 'me@x.test' };
const INVITE: Invite = {
  id: 'inv_1',
  vehicleId: 'v_1',
  vehicleName: 'Sea Breeze',
  role: 'control',
  invitedBy: 'me',
  invitedByEmail: 'me@x.test',
  inviteeEmail: 'mate@x.test',
  status: 'pending',
  createdAt: 1,
  expiresAt: 2,
};
const MEMBERS: MemberItem[] = [
  { uid: 'me', role: 'coowner', email: 'me@x.test' },
  { uid: 'boss', role: 'coowner', email: 'boss@x.test' },
  { uid: 'crew', role: 'monitor', email: 'crew@x.test' },
];

function props(over: Partial<CrewSharingPanelProps> = {}): CrewSharingPanelProps {
  return {
    user: ME,
    showLogin: false,
    onShowLogin: vi.fn(),
    shareMsg: null,
    onShareMsg: vi.fn(),
    friendsBusy: false,
    activeVehicleName: 'Sea Breeze',
    isActiveAdmin: true,
    hasActiveCloudVehicle: true,
    shareEmail: '',
    onShareEmailChange: vi.fn(),
    shareRole: 'monitor',
    onShareRoleChange: vi.fn(),
    onCreateInvite: vi.fn(),
    lastInvite: null,
    activeMembers: MEMBERS,
    activeVid: 'v_1',
    onRemoveMember: vi.fn(),
    activeOwner: 'boss',
    isActiveOwner: false,
    onTransferOwnership: vi.fn(),
    sentInvitesForActive: [],
    onCancelInvite: vi.fn(),
    ...over,
  };
}

const row = (text: string) => screen.getByText(text, { exact: false }).closest('li') as HTMLElement;

describe('CrewSharingPanel', () => {
  it('signed out: the card, and the sign-in form with "Cancel" once asked for', () => {
    const onShowLogin = vi.fn();
    const { rerender } = render(<CrewSharingPanel {...props({ user: null, onShowLogin })} />);
    expect(screen.getByRole('heading', { name: 'Crew Access' })).toBeInTheDocument();
    screen.getByText(
      'Sign in to give crew access to this vehicle — the people who help you run it.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Log into your account' }));
    expect(onShowLogin).toHaveBeenCalledWith(true);
    rerender(<CrewSharingPanel {...props({ user: null, showLogin: true, onShowLogin })} />);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onShowLogin).toHaveBeenLastCalledWith(false);
    expect(screen.queryByText('People With Access', { exact: false })).toBeNull();
  });

  it.each([
    [true, 'Only an admin of the active vehicle can share it.'],
    [false, 'The active vehicle isn’t synced to the cloud yet. Sign in and sync it to share.'],
  ])('without admin rights (cloud document %s): says why, offers nothing', (has, text) => {
    render(<CrewSharingPanel {...props({ isActiveAdmin: false, hasActiveCloudVehicle: has })} />);
    screen.getByText(text);
    expect(screen.queryByRole('button', { name: 'Create Invite' })).toBeNull();
    expect(screen.queryByText('People With Access', { exact: false })).toBeNull();
  });

  it.each([
    [
      'admin',
      'They won’t be able to transfer the vehicle, invite or remove people, add friends, add devices, see passwords, change the router’s network, rename the Wi-Fi.',
    ],
    [
      'monitor_quiet',
      'They won’t be able to transfer the vehicle, invite or remove people, add friends, add devices, remove devices, see passwords, change the router’s network, rename the Wi-Fi, change settings, operate valves or relays.',
    ],
    ['coowner', 'They won’t be able to transfer the vehicle.'],
  ] as const)('names what a %s cannot do', (role, text) => {
    render(<CrewSharingPanel {...props({ shareRole: role })} />);
    screen.getByText(text);
  });

  it('"Create Invite" waits for an address and is "Working…" while busy', () => {
    const onCreateInvite = vi.fn();
    const { rerender } = render(<CrewSharingPanel {...props({ onCreateInvite })} />);
    expect(screen.getByRole('button', { name: 'Create Invite' })).toBeDisabled();
    rerender(<CrewSharingPanel {...props({ onCreateInvite, shareEmail: 'mate@x.test' })} />);
    fireEvent.click(screen.getByRole('button', { name: 'Create Invite' }));
    expect(onCreateInvite).toHaveBeenCalledOnce();
    rerender(<CrewSharingPanel {...props({ shareEmail: 'mate@x.test', friendsBusy: true })} />);
    expect(screen.getByRole('button', { name: 'Working…' })).toBeDisabled();
  });

  it('shows the invitation message to pass on, and copies it', async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const onShareMsg = vi.fn();
    render(<CrewSharingPanel {...props({ lastInvite: INVITE, onShareMsg })} />);
    screen.getByText('Send this to mate@x.test (no email is sent automatically):');
    const message =
      'You\'ve been invited to "Sea Breeze" on Berthlark as "Monitor & Control". To accept: 1) Install Berthlark, 2) Sign in with mate@x.test, 3) open Settings → Sharing and accept the pending invitation.';
    const box = screen.getByRole('textbox', { name: 'Invitation message' });
    expect(box).toHaveValue(message);
    expect(box).toHaveAttribute('readonly');
    expect(box).toHaveAttribute('rows', '4');
    fireEvent.click(screen.getByRole('button', { name: '📋 Copy invitation message' }));
    expect(writeText).toHaveBeenCalledWith(message);
    await vi.waitFor(() =>
      expect(onShareMsg).toHaveBeenCalledWith({
        type: 'success',
        text: 'Invitation message copied to clipboard.',
      }),
    );
  });

  it('a clipboard that refuses shows nothing', async () => {
    const writeText = vi.fn(async () => Promise.reject(new Error('denied')));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const onShareMsg = vi.fn();
    render(<CrewSharingPanel {...props({ lastInvite: INVITE, onShareMsg })} />);
    fireEvent.click(screen.getByRole('button', { name: '📋 Copy invitation message' }));
    await vi.waitFor(() => expect(writeText).toHaveBeenCalled());
    await new Promise((r) => setTimeout(r, 0));
    expect(onShareMsg).not.toHaveBeenCalled();
  });

  it('lists who has access: the owner crowned and never revocable, my own row without actions', () => {
    const onRemoveMember = vi.fn();
    render(<CrewSharingPanel {...props({ onRemoveMember, sentInvitesForActive: [INVITE] })} />);
    screen.getByRole('heading', { name: 'People With Access — Sea Breeze' });
    expect(row('boss@x.test')).toHaveTextContent('boss@x.test — Owner');
    expect(within(row('boss@x.test')).getByTitle('Owner')).toBeInTheDocument();
    expect(within(row('boss@x.test')).queryByRole('button')).toBeNull();
    expect(row('me@x.test')).toHaveTextContent('me@x.test (you) — Co-owner');
    expect(within(row('me@x.test')).queryByRole('button')).toBeNull();
    // Not the owner: no "Make owner" anywhere.
    expect(screen.queryByRole('button', { name: 'Make owner' })).toBeNull();
    fireEvent.click(within(row('crew@x.test')).getByRole('button', { name: 'Revoke' }));
    expect(onRemoveMember).toHaveBeenCalledWith('v_1', MEMBERS[2]);
    expect(row('mate@x.test')).toHaveTextContent('mate@x.test — Monitor & Control (pending)');
  });

  it('the owner may hand the vehicle to another member', () => {
    const onTransferOwnership = vi.fn();
    const mine = [{ uid: 'me', role: 'coowner', email: 'me@x.test' }, MEMBERS[2]] as MemberItem[];
    render(
      <CrewSharingPanel
        {...props({
          activeMembers: mine,
          activeOwner: 'me',
          isActiveOwner: true,
          onTransferOwnership,
        })}
      />,
    );
    expect(row('me@x.test')).toHaveTextContent('me@x.test (you) — Owner');
    expect(screen.getAllByRole('button', { name: 'Make owner' })).toHaveLength(1);
    fireEvent.click(within(row('crew@x.test')).getByRole('button', { name: 'Make owner' }));
    expect(onTransferOwnership).toHaveBeenCalledWith(MEMBERS[2]);
  });

  it('shows the message under the invite form it answers, as a success or an error', () => {
    render(<CrewSharingPanel {...props({ shareMsg: { type: 'error', text: 'Nope' } })} />);
    const note = screen.getByRole('status');
    expect(note).toHaveTextContent('Nope');
    expect(note).toHaveClass('status-line-error');
    const invite = screen.getByRole('button', { name: 'Create Invite' });
    expect(note.closest('.glass-card')).toBe(invite.closest('.glass-card'));
    expect(invite.compareDocumentPosition(note) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });
});
