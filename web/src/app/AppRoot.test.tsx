// The app root over the real resolver, profile and vehicle store; the sign-in state is replaced
// at the auth module, and pages, loops and the cloud sync by doubles.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  markFederatedPending,
  markUnconfirmedSignup,
  clearFederatedPending,
} from '../account/federated';
import { clearWatchAlarms, setWatchAlarm } from '../alarms/watchAlarms';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle, getActiveVehicleId, getVehiclesMap } from '../core/VehicleManager';
import { dispatchSettingsUpdated, emitWindowEvent } from '../core/windowEvents';
import { AppRoot, STALL_MS } from './AppRoot';
import { counts, floodAlarms, resetDoubles } from './testing/pageDoubles';

interface FakeUser {
  uid: string;
  email: string;
  displayName: string | null;
  emailVerified: boolean;
  providerData: { providerId: string }[];
}

const auth = vi.hoisted(() => {
  type Listener = (user: unknown) => void;
  const listeners = new Set<Listener>();
  let state: { user: unknown } | null = null;
  return {
    /** Resolves the sign-in state (null: signed out); until then it never arrives. */
    set(user: unknown) {
      state = { user };
      for (const l of [...listeners]) l(user);
    },
    reset() {
      state = null;
      listeners.clear();
    },
    onUser(listener: Listener) {
      listeners.add(listener);
      if (state) {
        const { user } = state;
        queueMicrotask(() => {
          if (listeners.has(listener)) listener(user);
        });
      }
      return () => listeners.delete(listener);
    },
    currentUser: () => state?.user ?? null,
  };
});
const calls = vi.hoisted(() => ({ welcome: 0, profiles: [] as string[], loops: 0, signOut: 0 }));

vi.mock('../core/auth', () => ({
  onUser: auth.onUser,
  currentUser: auth.currentUser,
  getIdToken: async () => 'token',
  signOut: async () => {
    calls.signOut += 1;
    auth.set(null);
  },
}));
vi.mock('../account/welcome', () => ({
  requestWelcomeEmail: async () => {
    calls.welcome += 1;
  },
}));
vi.mock('../core/dataOwner', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../core/dataOwner')>()),
  syncUserProfile: async (user: { uid: string }) => {
    calls.profiles.push(user.uid);
  },
}));
vi.mock('../core/CloudConfigSync', () => ({ CloudConfigSync: () => null }));
vi.mock('../account/ConfirmEmailPage', () => ({
  ConfirmEmailPage: () => <h2>Confirm your email</h2>,
}));
vi.mock('../account/Login', () => ({ default: () => <form aria-label="sign-in form" /> }));
vi.mock('./loops', () => ({
  GLOBAL_LOOPS: [
    () => {
      calls.loops += 1;
    },
  ],
}));
vi.mock('./pages', async () => {
  const d = await import('./testing/pageDoubles');
  return {
    VIEW_PAGES: {
      alerts: d.viewDouble('alerts'),
      friends: d.viewDouble('friends'),
      trips: d.viewDouble('trips'),
      'trip-settings': d.viewDouble('trip-settings'),
      settings: d.viewDouble('settings'),
      account: d.viewDouble('account'),
      hub: d.viewDouble('hub'),
    },
    FRESH_WATER_PAGE: d.FreshWaterDouble,
    POWER_PAGES: [d.sectionDouble('batteries'), d.sectionDouble('shore_power')],
    SECTION_PAGES: {
      dashboard: d.sectionDouble('dashboard'),
      flood: null,
      environment: null,
      switches: null,
      location: null,
      presence: null,
      cameras: null,
      connectivity: null,
    },
    EVENT_SIMULATOR_BAR: null,
  };
});

const { shell } = setupProfile();
// Unmount while the fake shell is still there, so the pages' native listeners unsubscribe.
afterEach(() => cleanup());

function user(over: Partial<FakeUser> = {}): FakeUser {
  return {
    uid: 'u1',
    email: 'skipper@example.com',
    displayName: null,
    emailVerified: true,
    providerData: [{ providerId: 'password' }],
    ...over,
  };
}

let reload: ReturnType<typeof vi.fn>;

beforeEach(() => {
  auth.reset();
  resetDoubles();
  calls.welcome = 0;
  calls.profiles = [];
  calls.loops = 0;
  calls.signOut = 0;
  reload = vi.fn();
  window.history.replaceState(null, '', '/');
  window.innerWidth = 1024;
});
afterEach(() => vi.useRealTimers());

/** The profile already belongs to `uid`, so signing in as them wipes nothing. */
function ownedBy(uid: string) {
  setItem('lt_data_owner_uid', uid);
}

function withVehicle(uid = 'u1') {
  ownedBy(uid);
  createLocalVehicle('Sea Breeze', 'boat');
}

function mount(signedIn: FakeUser | null | 'never' = user(), search = '') {
  if (search) window.history.replaceState(null, '', `/${search}`);
  if (signedIn !== 'never') auth.set(signedIn);
  return render(<AppRoot reload={reload} />);
}

const tab = (name: string) =>
  within(screen.getByRole('navigation', { name: 'Views' })).getByRole('button', {
    name: new RegExp(name),
  });
const subnav = (name: string) =>
  within(screen.getByRole('navigation', { name: 'Systems' })).getByRole('button', {
    name: new RegExp(name),
  });

describe('loading', () => {
  it('shows Loading... with the loops already started, then after 20 s offers a reload', async () => {
    vi.useFakeTimers();
    mount('never');
    expect(screen.getByText('Loading...')).toBeInTheDocument();
    expect(calls.loops).toBeGreaterThan(0);
    act(() => vi.advanceTimersByTime(STALL_MS - 1));
    expect(screen.queryByText(/Still trying/)).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(
      screen.getByText(
        "Still trying to sign you in. This usually clears on its own — if it doesn't, try again.",
      ),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe('signed out', () => {
  it('shows the line, the form, OR and the demo button', async () => {
    mount(null);
    expect(
      await screen.findByText(/^Sign in to access your vehicles\. Your data is tied/),
    ).toBeInTheDocument();
    expect(await screen.findByRole('form', { name: 'sign-in form' })).toBeInTheDocument();
    expect(screen.getByText('OR')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '🎬 Try the live demo — no sign-up' })).toBeEnabled();
    expect(calls.welcome).toBe(0);
  });
});

describe('sign-in gates', () => {
  it('a user who needs confirmation sees only the confirmation page', async () => {
    withVehicle();
    mount(user({ emailVerified: false }));
    expect(await screen.findByRole('heading', { name: 'Confirm your email' })).toBeInTheDocument();
    expect(screen.queryByRole('navigation')).toBeNull();
    expect(screen.queryByText(/How do you want to start/)).toBeNull();
  });

  it.each([
    ['federated sign-in pending', () => markFederatedPending()],
    ['unconfirmed federated sign-up', () => markUnconfirmedSignup('u2')],
  ])('%s: the sign-in screen stays; no welcome, profile or wipe', async (_, mark) => {
    ownedBy('u1');
    setItem('lt_vehicles', '{}');
    mark();
    mount(user({ uid: 'u2', providerData: [{ providerId: 'google.com' }] }));
    expect(await screen.findByRole('form', { name: 'sign-in form' })).toBeInTheDocument();
    await act(async () => {});
    expect(calls.welcome).toBe(0);
    expect(calls.profiles).toEqual([]);
    expect(getItem('lt_data_owner_uid')).toBe('u1');
    expect(getItem('lt_vehicles')).toBe('{}');
    expect(reload).not.toHaveBeenCalled();
  });

  it('takes the user over once the federated sign-in resolves', async () => {
    withVehicle();
    markFederatedPending();
    mount(user({ providerData: [{ providerId: 'google.com' }] }));
    await screen.findByRole('form', { name: 'sign-in form' });
    clearFederatedPending();
    act(() => emitWindowEvent('federated_signin_resolved'));
    expect(await screen.findByRole('heading', { name: 'BERTHLARK' })).toBeInTheDocument();
    await waitFor(() => expect(calls.profiles).toEqual(['u1']));
    expect(calls.welcome).toBe(1);
  });

  it('a confirmed sign-in asks for the welcome e-mail once and writes the profile', async () => {
    withVehicle();
    mount();
    await screen.findByRole('heading', { name: 'BERTHLARK' });
    await waitFor(() => expect(calls.profiles).toEqual(['u1']));
    expect(calls.welcome).toBe(1);
    expect(reload).not.toHaveBeenCalled();
  });

  it("another user's profile is wiped and the page reloads before anything shows", async () => {
    withVehicle('someone-else');
    mount();
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(getItem('lt_vehicles')).toBeNull();
    expect(getItem('lt_data_owner_uid')).toBe('u1');
    expect(calls.welcome).toBe(0);
    expect(screen.queryByText(/How do you want to start/)).toBeNull();
  });
});

describe('start choices', () => {
  beforeEach(() => ownedBy('u1'));

  it('lists the three choices with name, title and note', async () => {
    mount();
    expect(
      await screen.findByText("You're signed in. How do you want to start?"),
    ).toBeInTheDocument();
    const slip = screen.getByRole('button', { name: /^Slip Holder/ });
    expect(slip).toHaveTextContent('Add a vehicle');
    expect(slip).toHaveTextContent('Set up your own boat or RV, then add its sensors and valve.');
    const social = screen.getByRole('button', { name: /^Social Member/ });
    expect(social).toHaveTextContent('No vehicle — shared with me only');
    expect(social).toHaveTextContent(
      /Systems and Alerts stay hidden until a vehicle is yours or shared with you\.$/,
    );
    const demo = screen.getByRole('button', { name: /^Tour the facilities/ });
    expect(demo).toHaveTextContent('Add the demo vehicle');
    expect(demo).toHaveTextContent(/because the demo boat has no members to notify\.$/);
  });

  it('Slip Holder creates the trimmed vehicle, then the header follows the width', async () => {
    mount();
    fireEvent.click(await screen.findByRole('button', { name: /^Slip Holder/ }));
    expect(screen.getByRole('heading', { name: 'Add your first vehicle' })).toBeInTheDocument();
    const name = screen.getByPlaceholderText('e.g. Sea Breeze');
    const create = screen.getByRole('button', { name: 'Create vehicle' });
    fireEvent.change(name, { target: { value: '   ' } });
    expect(create).toBeDisabled();
    fireEvent.change(name, { target: { value: '  Sea Breeze  ' } });
    fireEvent.click(create);
    const entry = getVehiclesMap()[getActiveVehicleId()];
    expect(entry?.config).toMatchObject({ lt_vessel_name: 'Sea Breeze', lt_vehicle_type: 'boat' });
    expect(await screen.findByRole('heading', { name: 'BERTHLARK' })).toBeInTheDocument();
    act(() => {
      window.innerWidth = 600;
      window.dispatchEvent(new Event('resize'));
    });
    expect(screen.getByRole('heading', { name: 'Berthlark' })).toBeInTheDocument();
  });

  it('← Back returns to the choices', async () => {
    mount();
    fireEvent.click(await screen.findByRole('button', { name: /^Slip Holder/ }));
    fireEvent.click(screen.getByRole('button', { name: '← Back' }));
    expect(screen.getByRole('button', { name: /^Social Member/ })).toBeInTheDocument();
  });

  it('Social Member opens Friends with only the social tabs', async () => {
    mount();
    fireEvent.click(await screen.findByRole('button', { name: /^Social Member/ }));
    expect(getItem('lt_social_member')).toBe('1');
    expect(screen.getByRole('region', { name: 'friends' })).toBeInTheDocument();
    const items = within(screen.getByRole('navigation', { name: 'Views' })).getAllByRole('button');
    expect(items.map((b) => b.textContent)).toEqual(['🧭Social', '🗺️Trip Planner']);
    expect(counts.get('water')).toBeUndefined();
  });

  it('Tour the facilities makes the demo vehicle active', async () => {
    mount();
    fireEvent.click(await screen.findByRole('button', { name: /^Tour the facilities/ }));
    expect(getActiveVehicleId()).toBe('demo-vehicle');
    expect(await screen.findByRole('heading', { name: 'BERTHLARK' })).toBeInTheDocument();
  });

  it('Sign out wipes the profile and reloads', async () => {
    mount();
    fireEvent.click(await screen.findByRole('button', { name: 'Sign out' }));
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(calls.signOut).toBe(1);
    expect(getItem('lt_data_owner_uid')).toBeNull();
  });

  it('a user the reload brings back before their sign-out was stored is signed out again', async () => {
    mount();
    fireEvent.click(await screen.findByRole('button', { name: 'Sign out' }));
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    // The next page: the auth client's store still had the user.
    cleanup();
    auth.reset();
    mount(user());
    await waitFor(() => expect(calls.signOut).toBe(2));
    expect(await screen.findByRole('form', { name: 'sign-in form' })).toBeInTheDocument();
    expect(calls.profiles).toEqual(['u1']);
    // Signing in again afterwards is taken as it comes.
    act(() => auth.set(user()));
    await waitFor(() => expect(getItem('lt_data_owner_uid')).toBe('u1'));
    expect(calls.signOut).toBe(2);
  });
});

describe('navigation', () => {
  beforeEach(() => withVehicle());

  it('?view=crew opens Settings on the crew tab', async () => {
    mount(user(), '?view=crew');
    const page = await screen.findByRole('region', { name: 'settings' });
    expect(page).toHaveAttribute('data-tab', 'crew');
    expect(
      within(screen.getByRole('navigation', { name: 'Views' })).queryByRole('button', {
        current: 'page',
      }),
    ).toBeNull();
  });

  it('?view=water is no alias: the dashboard shows', async () => {
    mount(user(), '?view=water');
    await screen.findByRole('region', { name: 'dashboard' });
    expect(subnav('Dashboard')).toHaveAttribute('aria-current', 'page');
    expect(tab('Vessel')).toHaveAttribute('aria-current', 'page');
  });

  it('navigate_view opens Trip Settings under Trip Planner; an unknown key changes nothing', async () => {
    mount();
    await screen.findByRole('region', { name: 'dashboard' });
    act(() => emitWindowEvent('navigate_view', 'trip_settings'));
    expect(screen.getByRole('region', { name: 'trip-settings' })).toBeInTheDocument();
    expect(tab('Trip Planner')).toHaveAttribute('aria-current', 'page');
    act(() => emitWindowEvent('navigate_view', 'Settings'));
    expect(screen.getByRole('region', { name: 'trip-settings' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'back from trip-settings' }));
    expect(screen.getByRole('region', { name: 'trips' })).toBeInTheDocument();
  });

  it('the Hub Service page is padded and goes back to Settings on the vehicle tab', async () => {
    mount(user(), '?view=devices');
    await screen.findByRole('region', { name: 'settings' });
    act(() => emitWindowEvent('navigate_view', 'hub'));
    const hub = screen.getByRole('region', { name: 'hub' });
    expect(hub.parentElement).toHaveStyle({ padding: '16px' });
    fireEvent.click(screen.getByRole('button', { name: 'back from hub' }));
    expect(screen.getByRole('region', { name: 'settings' })).toHaveAttribute('data-tab', 'vehicle');
  });

  it('"notifications" opens Settings on its tab, whatever tab was last shown', async () => {
    mount(user(), '?view=crew');
    await screen.findByRole('region', { name: 'settings' });
    act(() => emitWindowEvent('navigate_view', 'alerts'));
    act(() => emitWindowEvent('navigate_view', 'notifications'));
    expect(screen.getByRole('region', { name: 'settings' })).toHaveAttribute(
      'data-tab',
      'notifications',
    );
  });

  it('a watch alarm puts its banner over the layout, above the header', async () => {
    setWatchAlarm('anchor', 'Dragging.', Date.now());
    mount();
    await screen.findByRole('region', { name: 'dashboard' });
    const banner = document.querySelector('.main-layout > .fixed-top-banner');
    const header = document.querySelector('.main-layout > header');
    expect(banner?.textContent).toContain('Anchor alarm:');
    expect(banner && header && banner.compareDocumentPosition(header)).toBe(
      Node.DOCUMENT_POSITION_FOLLOWING,
    );
    act(() => clearWatchAlarms());
    expect(document.querySelector('.fixed-top-banner')).toBeNull();
  });
});

describe('the systems view stays mounted', () => {
  beforeEach(() => withVehicle());

  it('keeps the Fresh Water page and its flood-alarm listener across views', async () => {
    mount();
    await screen.findByRole('region', { name: 'dashboard' });
    await waitFor(() => expect(shell.listenerCount('flood-alarm')).toBe(1));
    fireEvent.click(tab('Social'));
    expect(screen.getByRole('region', { name: 'friends' })).toBeInTheDocument();
    act(() => shell.emit('flood-alarm', null));
    expect(floodAlarms.heard).toBe(1);
    act(() => emitWindowEvent('navigate_view', 'settings'));
    fireEvent.click(tab('Vessel'));
    expect(screen.getByRole('region', { name: 'dashboard' })).toBeInTheDocument();
    expect(counts.get('water')).toEqual({ mounts: 1, unmounts: 0 });
    expect(screen.getByRole('region', { name: 'water', hidden: true })).not.toBeVisible();
  });

  it('unmounts the dashboard for Power, which shows batteries above shore power', async () => {
    mount();
    await screen.findByRole('region', { name: 'dashboard' });
    fireEvent.click(subnav('Power'));
    expect(counts.get('dashboard')).toEqual({ mounts: 1, unmounts: 1 });
    const batteries = screen.getByRole('region', { name: 'batteries' });
    const shore = screen.getByRole('region', { name: 'shore_power' });
    expect(
      batteries.compareDocumentPosition(shore) & Node.DOCUMENT_POSITION_FOLLOWING,
    ).toBeTruthy();
    fireEvent.click(subnav('Water'));
    expect(screen.getByRole('region', { name: 'water' })).toBeVisible();
    expect(screen.queryByRole('region', { name: 'batteries' })).toBeNull();
  });
});

describe('social-member mode', () => {
  it('ends on the next settings_updated once a vehicle is active', async () => {
    ownedBy('u1');
    setItem('lt_social_member', '1');
    mount();
    expect(await screen.findByRole('region', { name: 'friends' })).toBeInTheDocument();
    act(() => emitWindowEvent('navigate_view', 'alerts'));
    expect(screen.getByRole('region', { name: 'friends' })).toBeInTheDocument();
    act(() => {
      createLocalVehicle('Shared', 'boat');
      dispatchSettingsUpdated();
    });
    expect(getItem('lt_social_member')).toBeNull();
    expect(screen.getByRole('region', { name: 'alerts' })).toBeInTheDocument();
    expect(tab('Vessel')).toHaveAttribute('aria-current', 'page');
  });

  it('exit_social_member leaves the mode for the start screen', async () => {
    ownedBy('u1');
    setItem('lt_social_member', '1');
    mount();
    await screen.findByRole('region', { name: 'friends' });
    act(() => emitWindowEvent('exit_social_member'));
    expect(getItem('lt_social_member')).toBeNull();
    expect(screen.getByText("You're signed in. How do you want to start?")).toBeInTheDocument();
  });
});
