// The friends card over a stubbed data layer: what it shows, what it sends, its timing (the
// search delay, the minute clock) and the permission that the vehicle's own actions need.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import * as friends from './friends';
import { FriendsCard } from './FriendsCard';

vi.mock('./friends', async (original) => {
  const real = await original<typeof import('./friends')>();
  const stubs = Object.fromEntries(
    [
      'listFriends',
      'listSentFriendInvites',
      'listMyPendingFriendInvites',
      'listWatchAsks',
      'listMyPendingWatchAsks',
      'listAutoAcceptVehicles',
      'acceptFriendInvite',
      'declineFriendInvite',
      'acceptWatchAsk',
      'declineWatchAsk',
      'removeFriend',
      'createWatchAsk',
      'searchVessels',
      'inviteVesselByToken',
      'requestFriendByCode',
      'setWatchAutoAccept',
    ].map((name) => [name, vi.fn()]),
  );
  return { ...real, ...stubs, autoAcceptWatchAsks: vi.fn(async () => 0) };
});

setupProfile();
const m = vi.mocked(friends);
const NOW = Date.UTC(2026, 5, 1, 12);
const MIN = 60_000;

const ask = (over: Partial<friends.WatchAsk> = {}): friends.WatchAsk => ({
  id: 'fa_1',
  vehicleId: 'v_other001',
  vehicleName: 'Dev Boat',
  askedBy: 'u_dev',
  friendUid: 'u_me',
  friendEmail: 'me@x.test',
  categories: ['anchor', 'flood'],
  status: 'pending',
  createdAt: NOW,
  expiresAt: NOW + 125 * MIN,
  ...over,
});

const friend: friends.FriendRecord = {
  uid: 'u_mate',
  email: 'mate@x.test',
  categories: [],
  categoriesExpireAt: 0,
  autoAccept: false,
  inviteId: 'fi_1',
  addedAt: NOW,
};

function lists(over: { friends?: friends.FriendRecord[]; myAsks?: friends.WatchAsk[] } = {}) {
  m.listFriends.mockResolvedValue(over.friends ?? []);
  m.listSentFriendInvites.mockResolvedValue([]);
  m.listMyPendingFriendInvites.mockResolvedValue([]);
  m.listWatchAsks.mockResolvedValue([]);
  m.listMyPendingWatchAsks.mockResolvedValue(over.myAsks ?? []);
  m.listAutoAcceptVehicles.mockResolvedValue([]);
}

/** Lets the refresh's promises settle under fake timers. */
const flush = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  vi.setSystemTime(NOW);
  setItem('lt_active_vehicle_id', 'v_mine0001');
  setItem('lt_vessel_name', 'Mine');
  setItem('lt_is_owner', '1');
  vi.clearAllMocks();
  lists();
});
afterEach(() => vi.useRealTimers());

describe('FriendsCard', () => {
  it('shows the empty texts and nothing for a signed-out user', async () => {
    const { rerender } = render(<FriendsCard signedIn={false} />);
    expect(m.listFriends).not.toHaveBeenCalled();
    rerender(<FriendsCard signedIn />);
    await flush();
    screen.getByText('Mine’s friends');
    screen.getByText(/^No friends yet\. Friends can see where you are/);
    screen.getByText(/^Add a friend first — a watch can only be asked/);
    expect(screen.queryByText('Friend requests')).toBeNull();
    expect(screen.queryByText('Watch requests')).toBeNull();
  });

  it('hides the vehicle’s actions without add_friend', async () => {
    setItem('lt_is_owner', '0');
    setItem('lt_my_role', 'monitor');
    lists({ friends: [friend] });
    render(<FriendsCard signedIn />);
    await flush();
    screen.getByText('mate@x.test');
    expect(screen.queryByRole('button', { name: 'Remove' })).toBeNull();
    expect(screen.queryByText('Add a friend')).toBeNull();
    expect(screen.queryByText('Have a pairing code?')).toBeNull();
  });

  it('searches 300 ms after the last change, drops an older answer, shows miles', async () => {
    render(<FriendsCard signedIn />);
    await flush();
    const field = screen.getByPlaceholderText('Vessel name…');
    fireEvent.change(field, { target: { value: 'se' } });
    screen.getByText('Keep typing — 3 characters minimum.');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(m.searchVessels).not.toHaveBeenCalled();

    let answerOld: (v: friends.VesselResult[]) => void = () => undefined;
    m.searchVessels.mockImplementationOnce(() => new Promise((r) => (answerOld = r)));
    m.searchVessels.mockResolvedValueOnce([
      { id: 'v_a', name: 'Near One', distanceMeters: 1200, token: 't1' },
      { id: 'v_b', name: 'Far One', distanceMeters: 5000, token: 't2' },
    ]);
    fireEvent.change(field, { target: { value: 'sea' } });
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(m.searchVessels).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    fireEvent.change(field, { target: { value: 'sea b' } });
    screen.getByText('Searching…');
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(m.searchVessels.mock.calls.map((c) => c[0])).toEqual(['sea', 'sea b']);
    await act(async () =>
      answerOld([{ id: 'v_z', name: 'Stale', distanceMeters: null, token: 'tz' }]),
    );
    expect(screen.queryByText('Stale')).toBeNull();
    screen.getByText('0.7 mi away');
    screen.getByText('3 mi away');

    m.inviteVesselByToken.mockResolvedValueOnce({ ok: true, invited: true });
    fireEvent.click(screen.getAllByRole('button', { name: 'Add' })[0] as HTMLElement);
    await flush();
    expect(m.inviteVesselByToken).toHaveBeenCalledWith('v_mine0001', 't1');
    expect(screen.getByText('Invitation sent to Near One.').closest('section')).toBe(
      field.closest('section'),
    );
    expect(field).toHaveValue('');
  });

  it('sends the pairing code as typed, from 4 characters after trimming', async () => {
    render(<FriendsCard signedIn />);
    await flush();
    const field = screen.getByPlaceholderText('SE4G');
    const send = screen.getByRole('button', { name: 'Send request' });
    fireEvent.change(field, { target: { value: ' se4 ' } });
    expect(send).toBeDisabled();
    fireEvent.change(field, { target: { value: ' se4g ' } });
    expect(send).toBeEnabled();
    m.requestFriendByCode.mockResolvedValueOnce({
      ok: false,
      error: 'Request failed (404)',
      unexplained: true,
    });
    fireEvent.click(send);
    await flush();
    expect(m.requestFriendByCode).toHaveBeenCalledWith('v_mine0001', ' se4g ');
    // The answer sits in the code's own card, as an alert, not at the foot of the page.
    const wrong = screen.getByText('That code isn’t right.');
    expect(wrong.closest('section')).toBe(field.closest('section'));
    expect(wrong).toHaveAttribute('role', 'alert');
    m.requestFriendByCode.mockResolvedValueOnce({ ok: true, invited: true });
    fireEvent.click(send);
    await flush();
    screen.getByText('Request sent.');
    expect(field).toHaveValue('');
  });

  it('a watch request: time left ticking with the clock, chips, accept and decline', async () => {
    lists({ myAsks: [ask()] });
    render(<FriendsCard signedIn />);
    await flush();
    screen.getByText('Dev Boat asks you to watch (2h left)');
    await act(() => vi.advanceTimersByTimeAsync(66 * MIN + 30_000));
    screen.getByText('Dev Boat asks you to watch (59m left)');

    const once = screen.getByRole('button', { name: 'Accept once' });
    const always = screen.getByRole('button', { name: 'Always accept from this vehicle' });
    fireEvent.click(screen.getByLabelText('Flood & water intrusion'));
    fireEvent.click(screen.getByLabelText(/^Anchor/));
    expect([once, always].map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true]);
    expect(screen.getByRole('button', { name: 'Decline' })).toBeEnabled();

    fireEvent.click(screen.getByLabelText(/^Anchor/));
    m.acceptWatchAsk.mockResolvedValueOnce(undefined);
    fireEvent.click(always);
    await flush();
    expect(m.acceptWatchAsk).toHaveBeenCalledWith(ask(), ['anchor'], { always: true });
    screen.getByText('Accepted. You won’t be asked again for this vehicle.');

    m.acceptWatchAsk.mockRejectedValueOnce(new Error(friends.REQUEST_EXPIRED));
    fireEvent.click(once);
    await flush();
    screen.getByText(friends.REQUEST_EXPIRED);
  });

  it('asks for a watch: refuses at once without a friend, then one ask per chosen friend', async () => {
    lists({ friends: [friend] });
    m.createWatchAsk.mockResolvedValue(ask());
    render(<FriendsCard signedIn />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Ask for a watch' }));
    screen.getByText('Pick a friend to ask.');
    expect(m.createWatchAsk).not.toHaveBeenCalled();
    fireEvent.click(screen.getByLabelText('mate@x.test'));
    fireEvent.click(screen.getByLabelText(/^Anchor/));
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '3600000' } });
    fireEvent.click(screen.getByRole('button', { name: 'Ask for a watch' }));
    await flush();
    expect(m.createWatchAsk).toHaveBeenCalledWith(
      'v_mine0001',
      'Mine',
      friend,
      ['anchor'],
      3_600_000,
    );
    screen.getByText('Watch requested.');
    expect(screen.getByRole('combobox')).toHaveValue('86400000');
  });
});
