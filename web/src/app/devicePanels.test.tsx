// The device list as the app fills it: the health panel for Shelly and valve rows, the Shelly
// panel under it, and the add-device tiles enabled by the wizards the app registers.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { Suspense, type ComponentType } from 'react';
import { describe, expect, it } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle, saveDevices } from '../core/VehicleManager';
import { ADD_DEVICE_TILES } from '../devices/AddDeviceTiles';
import { ADD_DEVICE_WIZARDS } from './addDeviceWizards';
import { VIEW_PAGES, type ViewPageProps } from './pages';

setupProfile();

const SHELLY = {
  id: 'tqm_sh_uni000001',
  type: 'shelly_sensor',
  role: 'Low Power Sensor',
  name: 'House bank',
  shellyDeviceId: 'shellyplusuni-0a0b0c',
  localIp: '10.0.0.22',
  webhookCloudBase: 'http://127.0.0.1:1',
};
const VALVE = { id: 'tqm_lt_1', type: 'linktap_valve', name: 'Fresh', linktapDeviceId: 'D1' };
const CAMERA = { id: 'tqm_cam_1', type: 'camera', name: 'Deck' };

async function openDevicesTab() {
  createLocalVehicle('Alpha', 'boat');
  saveDevices([SHELLY, VALVE, CAMERA]);
  const Settings = VIEW_PAGES.settings as ComponentType<ViewPageProps>;
  render(
    <Suspense fallback={null}>
      <Settings user={null} tab="devices" />
    </Suspense>,
  );
  // The page loads on demand, which takes long on a loaded machine.
  return screen.findByRole('tab', { name: '+ Add a device' }, { timeout: 30_000 });
}

const row = (id: string) => within(screen.getByTestId(`device-row-${id}`));

function inOrder(nodes: HTMLElement[]) {
  for (let i = 1; i < nodes.length; i++) {
    expect(nodes[i - 1]?.compareDocumentPosition(nodes[i] as Node)).toBe(
      Node.DOCUMENT_POSITION_FOLLOWING,
    );
  }
}

describe('the device list with the app’s panels', () => {
  it('a Shelly row: the switch, the health panel, the Shelly blocks, the removal', async () => {
    await openDevicesTab();
    fireEvent.click(screen.getByRole('tab', { name: 'Configuration' }));
    fireEvent.click(row(SHELLY.id).getByTitle('Device Settings'));
    inOrder([
      row(SHELLY.id).getByRole('switch', { name: 'Device Enabled' }),
      row(SHELLY.id).getByRole('region', { name: 'Health Check' }),
      row(SHELLY.id).getByRole('region', { name: 'Firmware' }),
      row(SHELLY.id).getByRole('region', { name: '🎯 Voltage calibration' }),
      row(SHELLY.id).getByRole('button', { name: '🗑️ Remove device' }),
    ]);
    expect(row(SHELLY.id).getByRole('button', { name: '🩺 Scan for issues' })).toBeEnabled();

    fireEvent.click(row(VALVE.id).getByTitle('Device Settings'));
    inOrder([
      row(VALVE.id).getByRole('region', { name: 'Health Check' }),
      row(VALVE.id).getByRole('group', { name: 'Normal Run Profile' }),
    ]);
    expect(screen.queryByRole('region', { name: 'Firmware' })).toBeNull();

    // Only Shelly and valve rows carry the health panel.
    fireEvent.click(row(CAMERA.id).getByTitle('Device Settings'));
    expect(screen.queryByRole('region', { name: 'Health Check' })).toBeNull();
  }, 60_000);

  it('the desktop build enables every tile whose wizard is registered', async () => {
    fireEvent.click(await openDevicesTab());
    for (const tile of ADD_DEVICE_TILES) {
      const button = screen.getByRole('button', {
        name: new RegExp(tile.title.replace('/', '\\/')),
      });
      expect(button.hasAttribute('disabled')).toBe(ADD_DEVICE_WIZARDS[tile.kind] === undefined);
    }
    expect(screen.queryByText(/LinkTap valves can be added right here/)).toBeNull();
  }, 60_000);
});
