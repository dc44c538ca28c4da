// The Settings page's slots as the app fills them for hubs and agents: removing a device in the
// Devices tab revokes its cloud credential for its vehicle, and a hub left by the Hub Service
// page is taken once.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { Suspense, type ComponentType } from 'react';
import { describe, expect, it } from 'vitest';
import { agentEnrolments } from 'testbed/lib/client';
import { apiCalls, setupCloudStandIn, signIn, waitForRequests } from '../core/testing/cloudStandIn';
import { ownerMerge } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle, getDevices, saveDevices } from '../core/VehicleManager';
import { enrollAgent } from '../hub/deviceDeepLink';
import { setPendingHub } from '../hub/hubSetup';
import { slots } from '../settings/slots';
import { VIEW_PAGES, type ViewPageProps } from './pages';

setupProfile();
setupCloudStandIn();

const HUB = 'hub_standin01';

describe('the hub and agent slots', () => {
  it('removing a hub revokes the credential the cloud issued for it', async () => {
    const owner = await signIn();
    const vid = createLocalVehicle('Alpha', 'boat');
    await ownerMerge(`vehicles/${vid}`, { owner: owner.uid, allowedUsers: [owner.uid] });
    expect((await enrollAgent(HUB)).ok).toBe(true);
    saveDevices([
      { id: HUB, type: 'network_device', role: 'Hub', name: 'Saloon hub', hubRole: true },
    ]);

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
      apiCalls(l, '/api/agent/enroll').some((r) => r.method === 'DELETE'),
    );
    expect(getDevices()).toEqual([]);
    expect(apiCalls(log, '/api/agent/enroll').map((r) => [r.method, r.query, r.status])).toEqual([
      ['POST', {}, 200],
      ['DELETE', { vid, device: HUB }, 200],
    ]);
    expect((await agentEnrolments()).map((e) => [e.deviceId, e.revoked])).toEqual([[HUB, true]]);

    setPendingHub(HUB);
    expect([slots.takePendingHub(), slots.takePendingHub()]).toEqual([HUB, null]);
  }, 60_000);
});
