// The sharing card over a stubbed data layer: its rows and texts, what each action sends, the
// mark it keeps, and its failure texts.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import * as friends from './friends';
import * as shares from './locationShares';
import { LocationShareCard } from './LocationShareCard';

vi.mock('./friends', async (original) => ({
  ...(await original<typeof import('./friends')>()),
  listFriends: vi.fn(),
}));
vi.mock('./locationShares', async (original) => {
  const real = await original<typeof import('./locationShares')>();
  const stubs = [
    'listShares',
    'startFriendShare',
    'revokeFriendShare',
    'revokePublicLink',
    'createPublicLink',
    'clearPosition',
  ].map((name) => [name, vi.fn()]);
  const stubbed = { ...real, ...Object.fromEntries(stubs) };
  // The real loadShares, over the stubbed list.
  stubbed.loadShares = vi.fn(async (vid: string) => {
    const list = await stubbed.listShares(vid);
    real.writeShareUntil(real.latestShareEnd(list));
    return list;
  });
  return stubbed;
});

setupProfile();
const f = vi.mocked(friends);
const s = vi.mocked(shares);
const NOW = Date.UTC(2026, 5, 1, 12);
const MIN = 60_000;
const HOUR = 60 * MIN;
const VID = 'v_mine0001';

const mate: friends.FriendRecord = {
  uid: 'u_mate',
  email: 'mate@x.test',
  categories: [],
  categoriesExpireAt: 0,
  autoAccept: false,
  inviteId: 'fi_1',
  addedAt: NOW,
};
const other = { ...mate, uid: 'u_other', email: 'other@x.test' };

const friendShare = (over: Partial<shares.LocationShare> = {}): shares.LocationShare => ({
  id: 'u_mate',
  kind: 'friend',
  startedAt: NOW - HOUR,
  expiresAt: null,
  createdBy: 'u_me',
  email: 'mate@x.test',
  ...over,
});
const linkShare = (over: Partial<shares.LocationShare> = {}): shares.LocationShare => ({
  id: 'p1',
  kind: 'public',
  startedAt: NOW - HOUR,
  expiresAt: NOW + 90 * MIN,
  token: 'tok_1',
  ...over,
});

const flush = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });

async function show(list: shares.LocationShare[], friendList = [mate, other]) {
  s.listShares.mockResolvedValue(list);
  f.listFriends.mockResolvedValue(friendList);
  render(<LocationShareCard />);
  await flush();
}

const click = async (name: string | RegExp, index = 0) => {
  fireEvent.click(screen.getAllByRole('button', { name })[index] as HTMLElement);
  await flush();
};

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  vi.setSystemTime(NOW);
  setItem('lt_active_vehicle_id', VID);
  setItem('lt_tz', 'UTC');
  vi.clearAllMocks();
  s.clearPosition.mockResolvedValue(undefined);
});
afterEach(() => vi.useRealTimers());

describe('LocationShareCard', () => {
  it('says "not sharing" and offers the friends, 24 hours preselected', async () => {
    await show([friendShare({ expiresAt: NOW - 1 })]);
    screen.getByText('not sharing');
    expect(
      (screen.getByRole('combobox') as HTMLSelectElement).selectedOptions[0]?.textContent,
    ).toBe('24 hours');
    expect(screen.getAllByRole('button', { name: 'Share' })).toHaveLength(2);
    expect(getItem('lt_location_share_until')).toBeNull();
  });

  it('lists live shares with their ends, and the mark says "indefinite"', async () => {
    await show([friendShare(), linkShare()]);
    screen.getByText('2 active');
    screen.getByText('mate@x.test');
    screen.getByText('Public link');
    screen.getByText('Shares until you turn it off');
    screen.getByText(/^2 h left · ends .*(1:30|13:30)/);
    // The mate is shared with already: only the other friend is offered.
    expect(screen.getAllByRole('button', { name: 'Share' })).toHaveLength(1);
    expect(getItem('lt_location_share_until')).toBe('indefinite');
    // One link at a time.
    expect(screen.getByRole('button', { name: 'Create a public link' })).toHaveProperty(
      'disabled',
      true,
    );
    screen.getByText('One link at a time — stop the current one first.');
  });

  it('the time texts follow the minute clock', async () => {
    await show([linkShare({ expiresAt: NOW + 61 * MIN })]);
    screen.getByText(/^1 h left/);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2 * MIN);
    });
    screen.getByText(/^59 min left/);
  });

  it('shares with a friend for the chosen duration and updates the mark', async () => {
    await show([]);
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '0' } });
    s.startFriendShare.mockImplementation(async (_vid, uid, email, expiresAt) =>
      friendShare({ id: uid, email, expiresAt, startedAt: NOW }),
    );
    await click('Share', 1);
    // The start and the end come from one clock reading: the share lasts exactly its length.
    expect(s.startFriendShare).toHaveBeenCalledWith(
      VID,
      'u_other',
      'other@x.test',
      NOW + HOUR,
      NOW,
    );
    screen.getByText('1 active');
    screen.getByText('other@x.test', { selector: 'strong' });
    expect(getItem('lt_location_share_until')).toBe(String(NOW + HOUR));
  });

  it('"Until I turn it off" shares without an end', async () => {
    await show([]);
    fireEvent.change(screen.getByRole('combobox'), {
      target: { value: String(shares.SHARE_DURATIONS.length - 1) },
    });
    s.startFriendShare.mockResolvedValue(friendShare());
    await click('Share');
    expect(s.startFriendShare).toHaveBeenCalledWith(VID, 'u_mate', 'mate@x.test', null, NOW);
  });

  it('stopping the only live share clears the mark and deletes the live position', async () => {
    await show([friendShare()]);
    s.revokeFriendShare.mockResolvedValue(undefined);
    await click('Stop');
    expect(s.revokeFriendShare).toHaveBeenCalledWith(VID, 'u_mate');
    expect(s.clearPosition).toHaveBeenCalledWith(VID);
    screen.getByText('not sharing');
    expect(getItem('lt_location_share_until')).toBeNull();
  });

  it('stopping one of two keeps the position', async () => {
    await show([friendShare(), linkShare()]);
    s.revokePublicLink.mockResolvedValue({ revoked: true });
    await click('Stop', 1);
    expect(s.revokePublicLink).toHaveBeenCalledWith(VID, 'tok_1');
    expect(s.clearPosition).not.toHaveBeenCalled();
    screen.getByText('1 active');
  });

  it.each([
    [{ revoked: false, error: 'not found' }, 'not found'],
    [{ revoked: false }, 'Could not revoke the link.'],
  ])('a revoke answering %j shows its error and keeps the row', async (answer, text) => {
    await show([linkShare()]);
    s.revokePublicLink.mockResolvedValue(answer);
    await click('Stop');
    screen.getByText(text);
    screen.getByText('Public link');
    expect(s.clearPosition).not.toHaveBeenCalled();
  });

  it('creates a public link and reloads; failures have their texts', async () => {
    await show([]);
    s.createPublicLink.mockResolvedValueOnce({ ok: false, error: 'HTTP 500' });
    await click('Create a public link');
    screen.getByText('HTTP 500');
    s.createPublicLink.mockResolvedValueOnce({ ok: true, token: '', url: '', expiresAt: null });
    await click('Create a public link');
    screen.getByText('Could not create the link.');

    s.createPublicLink.mockResolvedValueOnce({
      ok: true,
      token: 'tok_1',
      url: 'https://h/s/tok_1',
      expiresAt: NOW + 24 * HOUR,
    });
    s.listShares.mockResolvedValue([linkShare({ expiresAt: NOW + 24 * HOUR })]);
    await click('Create a public link');
    expect(s.createPublicLink).toHaveBeenLastCalledWith(VID, 24 * HOUR);
    screen.getByText('Public link');
    expect(screen.queryByText('Could not create the link.')).toBeNull();
  });

  it('copies the link, reads "Copied" for 2 s, and words a failed copy', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await show([linkShare()]);
    await click('Copy link');
    expect(writeText).toHaveBeenCalledWith(shares.shareLinkUrl('tok_1'));
    screen.getByRole('button', { name: 'Copied' });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2000);
    });
    screen.getByRole('button', { name: 'Copy link' });

    writeText.mockRejectedValueOnce(new Error('denied'));
    await click('Copy link');
    screen.getByText('Could not copy — select the link and copy it manually.');
  });

  it('holds every button while an action runs', async () => {
    await show([friendShare()]);
    let release: () => void = () => undefined;
    s.revokeFriendShare.mockReturnValue(new Promise<void>((r) => (release = r)));
    await click('Stop');
    for (const b of screen.getAllByRole('button')) expect(b).toHaveProperty('disabled', true);
    expect(screen.getByRole('combobox')).toHaveProperty('disabled', true);
    release();
    await flush();
    expect(screen.getAllByRole('button', { name: 'Share' })[0]).toHaveProperty('disabled', false);
  });

  it('without friends points to Settings; a failed load has its text', async () => {
    s.listShares.mockRejectedValue(new Error(''));
    f.listFriends.mockRejectedValue(new Error('offline'));
    render(<LocationShareCard />);
    await flush();
    screen.getByText('Add friends in Settings → Friends to share your location with them.');
    screen.getByText('Could not load shares.');
  });
});
