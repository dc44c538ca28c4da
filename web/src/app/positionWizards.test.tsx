// The GPS and camera wizards as the app ties them in: opened from their tiles on the Settings
// page, closed back to a reloaded device list, where a GPS source's row opens its editor.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { Suspense, type ComponentType } from 'react';
import { describe, expect, it } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle, getDevices } from '../core/VehicleManager';
import { VIEW_PAGES, type ViewPageProps } from './pages';

setupProfile();

async function openAddView() {
  createLocalVehicle('Alpha', 'boat');
  const Settings = VIEW_PAGES.settings as ComponentType<ViewPageProps>;
  render(
    <Suspense fallback={null}>
      <Settings user={null} tab="devices" />
    </Suspense>,
  );
  // The page loads on demand, which takes long on a loaded machine.
  fireEvent.click(await screen.findByRole('tab', { name: '+ Add a device' }, { timeout: 30_000 }));
}

const tile = (title: string) =>
  screen.getByText(title, { selector: '.tile-btn span' }).closest('button') as HTMLElement;

describe('the position and camera tiles', () => {
  it('"GPS / Location" adds an NMEA source that the list shows with its editor', async () => {
    await openAddView();
    fireEvent.click(tile('GPS / Location'));
    const dialog = within(screen.getByRole('dialog'));
    fireEvent.click(dialog.getByText('NMEA 0183 over TCP/UDP').closest('button') as HTMLElement);
    fireEvent.change(dialog.getByLabelText('Source address'), { target: { value: '10.0.0.5' } });
    fireEvent.click(dialog.getByRole('button', { name: 'Add Source' }));
    fireEvent.click(await dialog.findByRole('button', { name: 'Done' }));
    expect(screen.queryByRole('dialog')).toBeNull();

    const [source] = getDevices().filter((d) => d.type === 'gps_source');
    fireEvent.click(screen.getByRole('tab', { name: 'Configuration' }));
    const row = within(await screen.findByTestId(`device-row-${source?.id}`));
    expect(row.getByText(/GPS Source · 10\.0\.0\.5/)).toBeVisible();
    fireEvent.click(row.getByTitle('Device Settings'));
    expect(row.getByRole('button', { name: '🧪 Test GPS' })).toBeVisible();
    expect((row.getByLabelText('Port') as HTMLInputElement).value).toBe('10110');
  }, 60_000);

  it('"Camera" adds a camera; closing the wizard reloads the list with it', async () => {
    await openAddView();
    fireEvent.click(tile('Camera'));
    const dialog = within(screen.getByRole('dialog'));
    fireEvent.change(dialog.getByLabelText('Name'), { target: { value: 'Stern' } });
    fireEvent.click(dialog.getByRole('button', { name: 'Create camera' }));
    fireEvent.click(await dialog.findByRole('button', { name: 'Done' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'Configuration' }));
    const cams = getDevices().filter((d) => d.type === 'camera');
    expect(cams.map((c) => c.name)).toEqual(['Stern']);
    expect(await screen.findByTestId(`device-row-${cams[0]?.id}`)).toHaveTextContent('Stern');
  }, 60_000);
});
