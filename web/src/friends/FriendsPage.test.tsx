// The Friends view's modes: a toolbar button only for a filled mode, which replaces the list
// until its back button; empty slots render nothing.
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import { FriendsPage } from './FriendsPage';
import { fillFriendsSlots, type FriendsModeProps } from './friendsSlots';

vi.mock('./FriendsCard', () => ({ FriendsCard: () => <p>friends cards</p> }));

setupProfile();

describe('FriendsPage', () => {
  it('shows only filled modes and slots, and comes back from a mode', () => {
    const { unmount } = render(<FriendsPage user={null} menu={<span>menu</span>} />);
    screen.getByText('friends cards');
    screen.getByText('menu');
    expect(screen.queryAllByRole('button')).toEqual([]);
    unmount();

    fillFriendsSlots({
      SharedWithYouCard: () => <p>shared positions</p>,
      FriendsMap: ({ onBack }: FriendsModeProps) => <button onClick={onBack}>Back from map</button>,
    });
    render(<FriendsPage user={{ uid: 'u1' }} />);
    screen.getByText('shared positions');
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['🧭 Friends Map']);
    fireEvent.click(screen.getByRole('button', { name: '🧭 Friends Map' }));
    expect(screen.queryByText('friends cards')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Back from map' }));
    screen.getByText('friends cards');
  });
});
