// The Messaging and Blocked vessels cards in the Social settings page, over a stubbed cloud and
// a recorded direct-message setting: what stays enabled, what the save sends and in which order,
// and unblocking.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setIdTokenSource } from '../core/cloudAuth';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { fillSocialSettingsSlots, SocialSettingsPage } from '../friends';
import { BlockedVesselsCard } from './BlockedVesselsCard';
import { MessagingCard } from './MessagingCard';

const VID = 'v_devboat01';
const log = vi.hoisted(() => ({
  calls: [] as string[],
  allowDm: [] as [string, boolean][],
  allowDmFails: false,
  blocks: [] as { vehicleId: string; blockedAt: number; reported: boolean }[],
}));

vi.mock('../core/auth', async (original) => ({
  ...(await original<typeof import('../core/auth')>()),
  currentUser: () => ({ uid: 'u_me', displayName: 'Skip' }),
}));
vi.mock('./messaging', async (original) => ({
  ...(await original<typeof import('./messaging')>()),
  setAllowDm: async (vid: string, allow: boolean) => {
    log.calls.push('setAllowDm');
    if (log.allowDmFails) throw new Error('');
    log.allowDm.push([vid, allow]);
  },
  listBlockedVessels: async () => log.blocks,
}));

setupProfile();
fillSocialSettingsSlots({ MessagingCard, BlockedVesselsCard });

let profile: Record<string, unknown>;
let posts: { path: string; body: Record<string, unknown> }[];
let profileAnswer: { status: number; body: unknown };

beforeEach(() => {
  profile = { publicName: '', homePort: 'Hamble', messagingName: '', allowMessagesFrom: 'friends' };
  posts = [];
  profileAnswer = { status: 200, body: { ok: true } };
  Object.assign(log, { calls: [], allowDm: [], allowDmFails: false, blocks: [] });
  setItem('lt_active_vehicle_id', VID);
  setItem(
    'lt_vehicles',
    JSON.stringify({ [VID]: { id: VID, config: { lt_vessel_name: 'Dev Boat' } } }),
  );
  setIdTokenSource(() => 'tok');
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const path = new URL(url).pathname;
    if ((init.method ?? 'GET') === 'GET') return new Response(JSON.stringify(profile));
    const body = JSON.parse(String(init.body));
    posts.push({ path, body });
    if (path === '/api/vessel/profile') {
      log.calls.push('save');
      return new Response(JSON.stringify(profileAnswer.body), { status: profileAnswer.status });
    }
    return new Response(JSON.stringify({ ok: true }));
  });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const switchOf = (name: string) => screen.getByRole('switch', { name }) as HTMLInputElement;
const radios = () =>
  screen
    .getAllByRole('radio')
    .filter((r) => (r as HTMLInputElement).name === 'messages-from') as HTMLInputElement[];

async function page() {
  render(<SocialSettingsPage onBack={() => {}} />);
  await screen.findByRole('heading', { name: 'Messaging' });
}

describe('the Messaging card', () => {
  it('with all messaging off disables the choices, crew-only and direct messages', async () => {
    profile.messagingAllOff = true;
    await page();
    expect(radios().map((r) => r.disabled)).toEqual([true, true, true, true]);
    expect(switchOf('Disable all but crew messaging').disabled).toBe(true);
    expect(switchOf('Disable external vessel messaging').disabled).toBe(true);
    expect(switchOf('Allow direct messages to me from friends’ crew').disabled).toBe(true);
    fireEvent.click(switchOf('Disable all messaging'));
    expect(radios().map((r) => r.disabled)).toEqual([false, false, false, false]);
    expect(switchOf('Allow direct messages to me from friends’ crew').disabled).toBe(false);
  });

  it('leaves “Nobody” undoable', async () => {
    profile.allowMessagesFrom = 'nobody';
    await page();
    expect(radios().every((r) => !r.disabled)).toBe(true);
  });

  it('saves the stored names with its switches, then the direct-message setting', async () => {
    await page();
    // What the appearance card shows (the vessel's own name) and unsaved edits stay out.
    fireEvent.change(screen.getByLabelText('Home port'), { target: { value: 'Unsaved' } });
    fireEvent.click(screen.getByLabelText('Vessels nearby'));
    fireEvent.change(screen.getByRole('combobox', { name: /Within/ }), { target: { value: '5' } });
    fireEvent.click(switchOf('Allow direct messages to me from friends’ crew'));
    fireEvent.click(screen.getByRole('button', { name: 'Save messaging settings' }));
    expect(await screen.findByText('Messaging settings saved.')).toBeTruthy();
    expect(posts.find((p) => p.path === '/api/vessel/profile')?.body).toEqual({
      vid: VID,
      publicName: '',
      homePort: 'Hamble',
      messagingName: '',
      allowMessagesFrom: 'radius',
      messagingRadiusMiles: 5,
      disableExternalVessel: false,
      messagingCrewOnly: false,
      messagingAllOff: false,
    });
    expect(log.calls).toEqual(['save', 'setAllowDm']);
    expect(log.allowDm).toEqual([[VID, true]]);
  });

  it.each([
    [
      'a refused save stops before the setting',
      { status: 403, body: { error: 'Only an admin of this vessel can change its profile.' } },
      false,
      'Only an admin of this vessel can change its profile.',
      ['save'],
    ],
    [
      'a failed setting says so',
      { status: 200, body: {} },
      true,
      'Could not save your direct-message setting.',
      ['save', 'setAllowDm'],
    ],
  ])('%s', async (_name, answer, allowDmFails, text, calls) => {
    profileAnswer = answer;
    log.allowDmFails = allowDmFails;
    await page();
    fireEvent.click(screen.getByRole('button', { name: 'Save messaging settings' }));
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(log.calls).toEqual(calls);
  });
});

describe('the Blocked vessels card', () => {
  it('is absent without blocks', async () => {
    await page();
    expect(screen.queryByRole('heading', { name: 'Blocked vessels' })).toBeNull();
  });

  it('lists the blocks and unblocks one', async () => {
    log.blocks = [
      { vehicleId: 'v_rude0001', blockedAt: 2, reported: true },
      { vehicleId: 'v_loud0001', blockedAt: 1, reported: false },
    ];
    await page();
    expect(await screen.findByText('v_rude0001 · reported')).toBeTruthy();
    expect(screen.getByText('v_loud0001')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Unblock' })[0] as HTMLElement);
    expect(await screen.findByText('Unblocked.')).toBeTruthy();
    await waitFor(() => expect(screen.queryByText('v_rude0001 · reported')).toBeNull());
    expect(posts.find((p) => p.path === '/api/messaging/unblock')?.body).toEqual({
      vid: VID,
      blockedVid: 'v_rude0001',
    });
  });
});
