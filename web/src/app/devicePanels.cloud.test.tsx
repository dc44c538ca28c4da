// The settings page with the app's panels against the Shelly stand-in: a scan that finds the
// device at a new address writes it, and the Shelly panel's address field shows it at once.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { Suspense, type ComponentType } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle, getDevices, saveDevices } from '../core/VehicleManager';
import { cacheDevicePassword } from '../core/vehicleSecretsClient';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { setupShellyStandIn } from '../test/shellyStandIn';
import { VIEW_PAGES, type ViewPageProps } from './pages';

const { shell } = setupProfile();
// The device reports an address other than the one it was reached at: it moved (an address
// that is only named here, never dialled).
const MOVED = '192.168.50.9';
const devices = setupShellyStandIn([{ profile: 'switch', password: 'Moor-Key 4', staIp: MOVED }]);

beforeEach(() => {
  answerLanHttpNatively(shell);
  // The page's update check has nothing to find here.
  shell.answer('plugin:updater|check', null);
});

describe('the device list with the app’s panels', () => {
  it('a scan that finds a new address shows it in the Local IP field', async () => {
    cacheDevicePassword(createLocalVehicle('Alpha', 'boat'), 'Moor-Key 4');
    const id = 'tqm_sh_moved0001';
    saveDevices([
      {
        id,
        type: 'shelly_sensor',
        role: 'Switch',
        name: 'Deck lights',
        shellyDeviceId: devices.id(0),
        localIp: devices.host(0),
        webhookCloudBase: 'http://127.0.0.1:1',
      },
    ]);
    const Settings = VIEW_PAGES.settings as ComponentType<ViewPageProps>;
    render(
      <Suspense fallback={null}>
        <Settings user={null} tab="devices" />
      </Suspense>,
    );
    fireEvent.click(await screen.findByRole('tab', { name: 'Configuration' }, { timeout: 30_000 }));
    const row = within(screen.getByTestId(`device-row-${id}`));
    fireEvent.click(row.getByTitle('Device Settings'));
    const field = row.getByRole('textbox', { name: 'Local IP Address' });
    expect(field).toHaveValue(devices.host(0));
    fireEvent.click(row.getByRole('button', { name: '🩺 Scan for issues' }));
    expect(await row.findByText('Stored IP is stale', {}, { timeout: 30_000 })).toBeVisible();
    expect(getDevices()[0]?.localIp).toBe(MOVED);
    expect(field).toHaveValue(MOVED);
    expect(row.queryByText('Unsaved changes')).toBeNull();
  }, 60_000);
});
