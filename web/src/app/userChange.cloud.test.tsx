// The app root over the real Auth client, document store and cloud sync while the data-owner
// wipe waits on the keyring (its clear held open, as an unanswered keyring prompt holds it):
// the previous user's screens and sync must go at once, so nothing follows their documents
// under the next sign-in. Pages and loops are doubles.
import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { signOut } from '../core/auth';
import { getItem, setItem } from '../core/profileStorage';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import {
  settle,
  setupFirebaseSession,
  signInAs,
  signInNewUser,
  until,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { getActiveVehicleId } from '../core/VehicleManager';
import { AppRoot } from './AppRoot';

const keyring = vi.hoisted(() => {
  let release: () => void = () => {};
  let held: Promise<void> | null = null;
  return {
    hold() {
      held = new Promise((r) => (release = r));
    },
    release() {
      release();
      held = null;
    },
    clear: () => held ?? Promise.resolve(),
  };
});

vi.mock('../bridge/secretStore', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../bridge/secretStore')>()),
  clearSecrets: () => keyring.clear(),
}));
vi.mock('./loops', () => ({ GLOBAL_LOOPS: [] }));
vi.mock('./pages', async () => {
  const d = await import('./testing/pageDoubles');
  return {
    VIEW_PAGES: { account: d.viewDouble('account'), friends: d.viewDouble('friends') },
    FRESH_WATER_PAGE: d.FreshWaterDouble,
    POWER_PAGES: [],
    SECTION_PAGES: { dashboard: d.sectionDouble('dashboard') },
    EVENT_SIMULATOR_BAR: null,
  };
});

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

const PAUSED = /Cloud sync is paused/;

describe('a change of user while the wipe waits on the keyring', () => {
  it('takes the previous user’s screens and sync away at once, for a sign-out and the next sign-in', async () => {
    const other = await testbed.createUser({ verified: true });
    const me = await signInNewUser({ verified: true });
    await testbed.seedDoc('vehicles/v_mine00001', {
      lt_vessel_name: 'Mine',
      owner: me.uid,
      allowedUsers: [me.uid],
    });
    setItem('lt_data_owner_uid', me.uid);
    const reload = vi.fn();
    render(<AppRoot reload={reload} />);
    await until(() => getActiveVehicleId() === 'v_mine00001', 'my vehicle from the cloud');
    await screen.findByRole('heading', { name: 'BERTHLARK' });

    keyring.hold();
    await signOut();
    await until(
      () => screen.queryByRole('heading', { name: 'BERTHLARK' }) === null,
      'the header gone',
    );
    expect(screen.getByText('Loading...')).toBeInTheDocument();
    // Long enough for a refused read of the signed-out user's documents to reach the banner.
    await settle(1500);
    expect(screen.queryByText(PAUSED)).toBeNull();

    await signInAs(other);
    await settle(1500);
    expect(screen.queryByText(PAUSED)).toBeNull();
    expect(screen.queryByText(/How do you want to start/)).toBeNull();
    expect(reload).not.toHaveBeenCalled();

    keyring.release();
    await until(() => reload.mock.calls.length === 1, 'the reload after the wipe');
    expect(getItem('lt_data_owner_uid')).toBe(other.uid);
    expect(getItem('lt_vehicles')).toBeNull();
  });
});
