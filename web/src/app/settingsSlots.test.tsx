// The Settings page as the app loads it: the Shelly and valve wizards, the valve panel and its
// Normal Run are in its slots.
import { fireEvent, render, screen } from '@testing-library/react';
import { Suspense, type ComponentType } from 'react';
import { describe, expect, it } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle, saveDevices } from '../core/VehicleManager';
import { VIEW_PAGES, type ViewPageProps } from './pages';

setupProfile();

describe('the settings view', () => {
  it('has the Shelly and LinkTap wizards on their tiles and the valve panel with its Normal Run in the list', async () => {
    createLocalVehicle('Alpha', 'boat');
    saveDevices([{ id: 'tqm_lt_1', type: 'linktap_valve', name: 'Fresh', linktapDeviceId: 'D1' }]);
    const Settings = VIEW_PAGES.settings as ComponentType<ViewPageProps>;
    render(
      <Suspense fallback={null}>
        <Settings user={null} tab="devices" />
      </Suspense>,
    );
    // The page loads on demand, which takes long on a loaded machine.
    const add = await screen.findByRole('tab', { name: '+ Add a device' }, { timeout: 30_000 });
    fireEvent.click(add);
    const shelly = screen.getByRole('button', { name: /Shelly Sensor/ });
    expect(shelly).toBeEnabled();
    fireEvent.click(shelly);
    expect(await screen.findByText('How would you like to set up your device?')).toBeVisible();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    const tile = screen.getByRole('button', { name: /LinkTap Valve/ });
    expect(tile).toBeEnabled();
    expect(tile.textContent).not.toContain('Not built yet');
    fireEvent.click(screen.getByRole('tab', { name: 'Configuration' }));
    fireEvent.click(screen.getByTitle('Device Settings'));
    expect(await screen.findByText('Normal Run Profile', { exact: false })).toBeVisible();
  }, 60_000);
});
