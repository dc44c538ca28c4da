// The event simulator bar in the app root, with the real dashboard and Alerts page on the demo
// vehicle and its seeded devices. The sign-in state is replaced at the auth module; the other
// pages, the loops and the cloud sync are doubles.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEMO_EMAIL } from '../account/demoAccount';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { addDemoVehicle, createLocalVehicle } from '../core/VehicleManager';
import { SIM_EVENTS } from '../demo';
import { DEMO_VEHICLE_DOC } from '../demo/testing/demoVehicle';
import { setupFakeMapEngine } from '../map/testing/fakeMapEngine';
import { AppRoot } from './AppRoot';

const auth = vi.hoisted(() => {
  let user: unknown = null;
  return {
    set(u: unknown) {
      user = u;
    },
    onUser(listener: (u: unknown) => void) {
      queueMicrotask(() => listener(user));
      return () => undefined;
    },
    currentUser: () => user,
  };
});

vi.mock('../core/auth', () => ({
  onUser: auth.onUser,
  currentUser: auth.currentUser,
  getIdToken: async () => 'token',
  signOut: async () => undefined,
}));
vi.mock('../account/welcome', () => ({ requestWelcomeEmail: async () => undefined }));
vi.mock('../core/dataOwner', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../core/dataOwner')>()),
  syncUserProfile: async () => undefined,
}));
vi.mock('../core/CloudConfigSync', () => ({ CloudConfigSync: () => null }));
vi.mock('./loops', () => ({ GLOBAL_LOOPS: [] }));
// No device answers: the tiles have no reading, so only the logs speak.
vi.mock('../core/useSensorStateDoc', () => ({
  useSensorStateDoc: () => ({ vid: 'v', value: null }),
}));
// The real bar, dashboard and Alerts page; doubles for the pages that would poll devices.
vi.mock('./pages', async (importOriginal) => {
  const real = await importOriginal<typeof import('./pages')>();
  const d = await import('./testing/pageDoubles');
  return {
    ...real,
    VIEW_PAGES: { ...real.VIEW_PAGES, settings: d.viewDouble('settings'), account: null },
    FRESH_WATER_PAGE: d.FreshWaterDouble,
    POWER_PAGES: [],
    SECTION_PAGES: { ...real.SECTION_PAGES, flood: null, environment: null, switches: null },
  };
});

setupProfile();
setupFakeMapEngine();

beforeEach(() => {
  window.history.replaceState(null, '', '/');
  window.innerWidth = 1024;
});
afterEach(() => cleanup());

function signedIn(email: string, uid = 'u1') {
  setItem('lt_data_owner_uid', uid);
  auth.set({
    uid,
    email,
    displayName: null,
    emailVerified: true,
    providerData: [{ providerId: 'password' }],
  });
}

/** The demo vehicle active, its devices applied from its document as the sync does. */
function onDemoVehicle() {
  addDemoVehicle();
  setItem('lt_devices', String(DEMO_VEHICLE_DOC.lt_devices));
}

async function mount() {
  render(<AppRoot reload={() => undefined} />);
  await screen.findByText('Live systems dashboard');
}

const bar = () => screen.queryByRole('region', { name: 'Event simulator' });

describe('whether the bar shows', () => {
  it.each([
    ['unset', null, 'skipper@example.com', false],
    ['"0"', '0', 'skipper@example.com', false],
    ['"1"', '1', 'skipper@example.com', true],
    ['"1" for the demo login', '1', DEMO_EMAIL, false],
  ])('lt_event_sim %s', async (_, flag, email, shown) => {
    if (flag !== null) setItem('lt_event_sim', flag);
    signedIn(email);
    onDemoVehicle();
    await mount();
    expect(bar() !== null).toBe(shown);
  });

  it('off on the demo vehicle, a visible control offers it and shows it; nowhere else', async () => {
    signedIn('skipper@example.com');
    onDemoVehicle();
    await mount();
    expect(bar()).toBeNull();
    const offer = screen.getByRole('region', { name: 'Event simulator offer' });
    fireEvent.click(within(offer).getByRole('button', { name: 'Show the event simulator' }));
    expect(await screen.findByRole('region', { name: 'Event simulator' })).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Event simulator offer' })).toBeNull();
    expect(getItem('lt_event_sim')).toBe('1');
  });

  it.each([
    ['on an own vehicle', 'skipper@example.com', false],
    ['for the demo login', DEMO_EMAIL, true],
  ])('offers nothing %s', async (_n, email, demo) => {
    signedIn(email);
    if (demo) onDemoVehicle();
    else createLocalVehicle('Sea Breeze', 'boat');
    await mount();
    expect(screen.queryByRole('region', { name: 'Event simulator offer' })).toBeNull();
  });

  it('sits under the header, above the content', async () => {
    setItem('lt_event_sim', '1');
    signedIn('skipper@example.com');
    createLocalVehicle('Sea Breeze', 'boat');
    await mount();
    const header = document.querySelector('header') as HTMLElement;
    const main = document.querySelector('main') as HTMLElement;
    const simBar = bar() as HTMLElement;
    expect(header.compareDocumentPosition(simBar) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(simBar.compareDocumentPosition(main) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });
});

describe('"⚡ Fire all" on the demo vehicle', () => {
  it('turns the chip to 6 need attention or more, the valve heads the activity, Alerts lists the six', async () => {
    setItem('lt_event_sim', '1');
    signedIn('skipper@example.com');
    onDemoVehicle();
    await mount();
    // No tile has a reading here: the chip says so rather than "All systems normal".
    expect(screen.getByText('No data from 7 of 7')).toBeTruthy();
    const devices = getItem('lt_devices');

    fireEvent.click(within(bar() as HTMLElement).getByRole('button', { name: '⚡ Fire all' }));
    const chip = await screen.findByText(/^\d+ need attention$/);
    expect(Number.parseInt(chip.textContent ?? '', 10)).toBeGreaterThanOrEqual(6);
    const recent = screen.getByText('Recent activity').closest('.glass-card') as HTMLElement;
    const first = recent.querySelector('.activity-row .status-row-name');
    expect(first?.textContent).toBe(
      'Fresh-water valve Fresh-water valve opened — flowing 7.9 L/min.',
    );
    expect(getItem('lt_devices')).toBe(devices);

    fireEvent.click(chip);
    const issues = await screen.findByRole('region', { name: 'Needs attention' });
    const rows = [...issues.querySelectorAll('.status-row')].map((r) => r.textContent ?? '');
    const alarms = ['flood-on', 'shore-lost', 'house-low', 'engine-low', 'freeze', 'reefer-warm'];
    for (const id of alarms) {
      const e = SIM_EVENTS.find((x) => x.id === id);
      expect(rows.some((r) => r.includes(e?.message ?? '?'))).toBe(true);
    }
    expect(rows.some((r) => r.includes('Fresh-water valve opened'))).toBe(false);
  });

  it('"Flood clear" after "Flood alarm" takes the flood sensor off the chip', async () => {
    setItem('lt_event_sim', '1');
    signedIn('skipper@example.com');
    onDemoVehicle();
    await mount();
    const click = (name: string) =>
      fireEvent.click(within(bar() as HTMLElement).getByRole('button', { name }));
    click('🚨 Flood alarm');
    expect(await screen.findByText('1 needs attention')).toBeTruthy();
    // A later clock tick, so the clear is the newer entry.
    await act(async () => new Promise((r) => setTimeout(r, 5)));
    click('✅ Flood clear');
    expect(await screen.findByText('No data from 7 of 7')).toBeTruthy();
  });
});
