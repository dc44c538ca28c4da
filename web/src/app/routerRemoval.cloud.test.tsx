// Removing a router in the Devices tab, as the app fills the page's slots: its credentials go
// from this computer and from the cloud stand-in.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { Suspense, type ComponentType } from 'react';
import { describe, expect, it } from 'vitest';
import { getItem } from '../core/profileStorage';
import {
  apiCalls,
  setupCloudStandIn,
  signIn,
  testbed,
  waitForRequests,
} from '../core/testing/cloudStandIn';
import { ownerMerge } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { saveRouterCredentials } from '../core/vehicleSecretsClient';
import { createLocalVehicle, getDevices, saveDevices } from '../core/VehicleManager';
import { VIEW_PAGES, type ViewPageProps } from './pages';

setupProfile();
setupCloudStandIn();

const ID = 'tqm_net_0a1b2c3d4e5f';

describe('removing a router', () => {
  it('deletes its credentials here and in the cloud', async () => {
    const owner = await signIn();
    const vid = createLocalVehicle('Alpha', 'boat');
    await ownerMerge(`vehicles/${vid}`, { owner: owner.uid, allowedUsers: [owner.uid] });
    saveDevices([{ id: ID, type: 'network_device', name: 'Cabin router', netVendor: 'glinet' }]);
    expect(await saveRouterCredentials(ID, { username: 'root', password: 'pw1' })).toBe(true);

    const Settings = VIEW_PAGES.settings as ComponentType<ViewPageProps>;
    render(
      <Suspense fallback={null}>
        <Settings user={null} tab="devices" />
      </Suspense>,
    );
    // The page loads on demand, which takes long on a loaded machine.
    fireEvent.click(await screen.findByTitle('Device Settings', {}, { timeout: 30_000 }));
    fireEvent.click(screen.getByRole('button', { name: '🗑️ Remove device' }));
    const dialog = within(screen.getByRole('dialog', { name: 'Remove Device' }));
    fireEvent.click(dialog.getByRole('button', { name: 'Remove' }));

    const log = await waitForRequests((l) =>
      apiCalls(l, '/api/netcred').some((r) => r.method === 'DELETE'),
    );
    expect(getDevices()).toEqual([]);
    expect(getItem(`net_cred_${ID}`)).toBeNull();
    expect(
      apiCalls(log, '/api/netcred').map((r) => [r.method, r.query.vid, r.query.device, r.status]),
    ).toEqual([
      ['POST', undefined, undefined, 200],
      ['DELETE', vid, ID, 200],
    ]);
    const left = await testbed.cloud(`/api/netcred?vid=${vid}&device=${ID}`, {
      token: owner.idToken,
    });
    expect(left.status).toBe(404);
  }, 60_000);
});
