// Social settings over a stubbed cloud: what each card sends and shows, the names it falls back
// to, and the one busy flag.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_WORKER_URL } from '../bridge/workerBase';
import { setIdTokenSource } from '../core/cloudAuth';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { SocialSettingsPage } from './SocialSettingsPage';

const user = vi.hoisted(() => ({ displayName: '  Skip Jones ' as string | null }));
vi.mock('../core/auth', async (original) => ({
  ...(await original<typeof import('../core/auth')>()),
  currentUser: () => user,
}));
// The photo is made by the canvas in the real program; here its encoding is fixed.
vi.mock('./photo', async (original) => {
  const real = await original<typeof import('./photo')>();
  return {
    ...real,
    resizePhoto: (file: Blob) =>
      real.resizePhoto(file, {
        decode: async () => ({ width: 4000, height: 3000 }),
        draw: () => ({}),
        encode: async () => new Blob([new Uint8Array([0xff, 0xd8, 0xff])]),
      }),
  };
});

setupProfile();
const VID = 'v_devboat01';

interface Sent {
  method: string;
  path: string;
  body: unknown;
}
let sent: Sent[];
let profile: Record<string, unknown>;
/** Answers by "METHOD path"; a function may hold the answer back. */
let answers: Record<string, () => Promise<Response> | Response>;

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

beforeEach(() => {
  sent = [];
  profile = { publicName: '', messagingName: '', visibility: 'private', radiusMiles: 1 };
  answers = {};
  setItem('lt_active_vehicle_id', VID);
  setItem(
    'lt_vehicles',
    JSON.stringify({ [VID]: { id: VID, config: { lt_vessel_name: ' Dev Boat ' } } }),
  );
  setIdTokenSource(() => 'tok');
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const u = new URL(url);
    const method = init.method ?? 'GET';
    const path = u.pathname;
    sent.push({
      method,
      path,
      body: typeof init.body === 'string' ? JSON.parse(init.body) : init.body,
    });
    const answer = answers[`${method} ${path}`];
    if (answer) return answer();
    if (method === 'GET' && path === '/api/vessel/profile') return json(200, profile);
    return json(200, { ok: true });
  });
  expect(DEFAULT_WORKER_URL).not.toBe('');
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const posts = (path: string) =>
  sent.filter((s) => s.method === 'POST' && s.path === path).map((s) => s.body);
const loads = () => sent.filter((s) => s.method === 'GET').length;

async function show() {
  const onBack = vi.fn();
  render(<SocialSettingsPage onBack={onBack} />);
  await screen.findByText('Social settings');
  return onBack;
}

describe('SocialSettingsPage', () => {
  it('shows "Loading…" until the first load, and goes back from there', async () => {
    let release: () => void = () => {};
    answers['GET /api/vessel/profile'] = () =>
      new Promise((resolve) => {
        release = () => resolve(json(200, profile));
      });
    const onBack = vi.fn();
    render(<SocialSettingsPage onBack={onBack} />);
    screen.getByText('Loading…');
    fireEvent.click(screen.getByRole('button', { name: '← Back' }));
    expect(onBack).toHaveBeenCalled();
    await waitFor(() => expect(sent).toHaveLength(1));
    await act(async () => release());
    await screen.findByText('Social settings');
    expect(screen.queryByText('Loading…')).toBeNull();
  });

  it('fills empty names from the vehicle and the account, trimmed', async () => {
    await show();
    expect(screen.getByLabelText('Vessel’s public name')).toHaveValue('Dev Boat');
    expect(screen.getByLabelText('Your name in messages')).toHaveValue('Skip Jones');
    cleanup();
    profile = { ...profile, publicName: 'Sea Otter', messagingName: 'Skipper' };
    await show();
    expect(screen.getByLabelText('Vessel’s public name')).toHaveValue('Sea Otter');
    expect(screen.getByLabelText('Your name in messages')).toHaveValue('Skipper');
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['Private', { vid: VID, discoverable: false }, 'Your vessel is private.'],
    [
      'Nearby boats only',
      { vid: VID, discoverable: true, visibility: 'radius', radiusMiles: 5 },
      'Visible to boats within 5 miles.',
    ],
    [
      'Public',
      { vid: VID, discoverable: true, visibility: 'public', radiusMiles: 5 },
      'Your vessel is public.',
    ],
  ])('saves %s at once', async (label, body, text) => {
    profile = {
      ...profile,
      visibility: label === 'Private' ? 'public' : 'private',
      radiusMiles: 5,
    };
    await show();
    const before = loads();
    fireEvent.click(screen.getByRole('radio', { name: label }));
    await screen.findByText(text);
    expect(posts('/api/location/discovery/opt-in')).toEqual([body]);
    expect(loads()).toBe(before + 1);
  });

  it('offers the radii with a nearby-only vessel, and saves a new one at once', async () => {
    profile = { ...profile, visibility: 'radius', radiusMiles: 2 };
    await show();
    const select = screen.getByRole('combobox', { name: 'Visible within' });
    expect([...select.querySelectorAll('option')].map((o) => o.textContent)).toEqual([
      '1 mile',
      '2 miles',
      '5 miles',
      '10 miles',
      '25 miles',
      '50 miles',
    ]);
    screen.getByText(
      'Measured from your boat. Someone searching a wider area still won’t see you.',
    );
    fireEvent.change(select, { target: { value: '10' } });
    await screen.findByText('Visible to boats within 10 miles.');
    expect(posts('/api/location/discovery/opt-in')).toEqual([
      { vid: VID, discoverable: true, visibility: 'radius', radiusMiles: 10 },
    ]);
  });

  it('saves how the vessel appears, with every input disabled meanwhile', async () => {
    await show();
    let release: () => void = () => {};
    answers['POST /api/vessel/profile'] = () =>
      new Promise((resolve) => {
        release = () => resolve(json(200, { ok: true }));
      });
    fireEvent.change(screen.getByLabelText('Vessel’s public name'), {
      target: { value: 'Sea Otter' },
    });
    fireEvent.change(screen.getByLabelText('Home port'), { target: { value: 'Portsmouth' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByRole('button', { name: 'Saving…' });
    for (const input of [...screen.getAllByRole('textbox'), ...screen.getAllByRole('radio')])
      expect(input).toBeDisabled();
    expect(screen.getByLabelText('Choose a vessel photo')).toBeDisabled();
    profile = { ...profile, publicName: 'Sea Otter', homePort: 'Portsmouth' };
    await waitFor(() => expect(posts('/api/vessel/profile')).toHaveLength(1));
    await act(async () => release());
    await screen.findByText('Saved.');
    expect(posts('/api/vessel/profile')).toEqual([
      { vid: VID, publicName: 'Sea Otter', homePort: 'Portsmouth', messagingName: 'Skip Jones' },
    ]);
    expect(screen.getByLabelText('Home port')).toBeEnabled();
  });

  it('lets a crew member without the vessel’s settings save only their own name', async () => {
    setItem('lt_my_role', 'monitor');
    await show();
    expect(screen.getByLabelText('Vessel’s public name')).toBeDisabled();
    expect(screen.getByLabelText('Home port')).toBeDisabled();
    fireEvent.change(screen.getByLabelText('Your name in messages'), {
      target: { value: 'Deckhand' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('Saved.');
    expect(posts('/api/vessel/profile')).toEqual([{ vid: VID, messagingName: 'Deckhand' }]);
  });

  it.each<[string, () => Response, string]>([
    [
      'a refusal’s own error',
      () => json(403, { error: 'Only an admin of this vessel can change its profile.' }),
      'Only an admin of this vessel can change its profile.',
    ],
    ['the fallback of a bare failure', () => json(500, {}), 'Save failed (500)'],
  ])('shows %s', async (_name, answer, text) => {
    await show();
    answers['POST /api/vessel/profile'] = answer;
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText(text);
    expect(screen.queryByText('Saved.')).toBeNull();
  });

  it('shows "Something went wrong." when an action fails without words', async () => {
    await show();
    answers['POST /api/friends/pairing-code'] = () => json(200, {});
    fireEvent.click(screen.getByRole('button', { name: 'Show my pairing code' }));
    await screen.findByText('Something went wrong.');
  });

  it('uploads a chosen photo, clears the chooser and shows the new state', async () => {
    await show();
    screen.getByText(/No photo yet\./);
    const input = screen.getByLabelText('Choose a vessel photo') as HTMLInputElement;
    profile = { ...profile, hasPhoto: true };
    const file = new File([new Uint8Array([0x89, 0x50])], 'boat.png', { type: 'image/png' });
    fireEvent.change(input, { target: { files: [file] } });
    await screen.findByText('Photo updated.');
    expect(input.value).toBe('');
    screen.getByText(/A photo is set\./);
    const upload = sent.find((s) => s.path === '/api/vessel/photo');
    expect(upload?.body).toBeInstanceOf(Blob);
  });

  describe('the pairing code', () => {
    const flow = async (nav: { share?: unknown; clipboard?: unknown }) => {
      vi.stubGlobal('navigator', { ...navigator, ...nav });
      let n = 0;
      answers['POST /api/friends/pairing-code'] = () =>
        json(200, { code: ['K7QM2XPA', 'K7QM2XPA', 'ZZ23ABCD'][n++], expiresAt: 1 });
      await show();
      fireEvent.click(screen.getByRole('button', { name: 'Show my pairing code' }));
      await screen.findByText('Code ready.');
      expect(screen.getByTestId('pairing-code')).toHaveTextContent('K7QM2XPA');
    };

    it('shares it with a sheet, renews it', async () => {
      const share = vi.fn(async () => {});
      await flow({ share });
      fireEvent.click(screen.getByRole('button', { name: 'Share' }));
      await screen.findByText('Shared.');
      expect(share).toHaveBeenCalledWith({
        text: 'Add Dev Boat on Berthlark with pairing code K7QM2XPA',
      });
      fireEvent.click(screen.getByRole('button', { name: 'New code' }));
      await screen.findByText('New code — the old one no longer works.');
      expect(posts('/api/friends/pairing-code')).toEqual([
        { vid: VID, rotate: false },
        { vid: VID, rotate: true },
      ]);
    });

    it.each<[string, () => Promise<void>, string]>([
      ['copies it without a sheet', async () => {}, 'Code copied.'],
      [
        'says so when the clipboard refuses',
        () => Promise.reject(new Error('denied')),
        'Could not copy — select the code and copy it by hand.',
      ],
    ])('%s', async (_name, writeText, text) => {
      const clipboard = { writeText: vi.fn(writeText) };
      await flow({ share: undefined, clipboard });
      fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
      await screen.findByText(text);
      expect(clipboard.writeText).toHaveBeenCalledWith('K7QM2XPA');
      expect(screen.queryByRole('button', { name: 'Share' })).toBeNull();
    });
  });

  it('leaves the messaging cards out until they are filled', async () => {
    await show();
    await waitFor(() =>
      expect(screen.getAllByRole('heading', { level: 3 }).map((h) => h.textContent)).toEqual([
        'Who can see your vessel',
        'How you appear',
        'Vessel photo',
        'Private pairing code',
      ]),
    );
  });
});
