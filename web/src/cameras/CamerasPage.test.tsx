// The Cameras page over the local profile (signed out: the cards follow no document).
import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { addDevice, type DeviceRecord } from '../core/VehicleManager';
import { CamerasPage } from './CamerasPage';

setupProfile();

const camera = (id: string, name: string, extra: Partial<DeviceRecord> = {}): DeviceRecord => ({
  id,
  type: 'camera',
  role: 'Camera',
  name,
  ...extra,
});

const cardNames = () => screen.queryAllByRole('heading', { level: 3 }).map((h) => h.textContent);

const EMPTY =
  '📷 No cameras yet. Add a wired Reolink PoE camera in Settings → Devices → Camera — motion becomes a security alert here.';

describe('CamerasPage', () => {
  it('one card per enabled camera record, in record order', () => {
    setItem(
      'lt_devices',
      JSON.stringify([
        camera('tqm_cam_aft000001', 'Aft deck', { enabled: true }),
        { id: 'tqm_sh_x', type: 'shelly_sensor', role: 'Camera', name: 'Not a camera' },
        camera('tqm_cam_off000001', 'Switched off', { enabled: false }),
        camera('tqm_cam_bow000001', 'Bow'),
      ]),
    );
    render(<CamerasPage />);
    expect(cardNames()).toEqual(['📷 Aft deck', '📷 Bow']);
    expect(screen.queryByText(/No cameras yet/)).toBeNull();
    // Signed out, no document is followed: no event.
    expect(screen.getAllByTestId('camera-badge').map((b) => b.textContent)).toEqual([
      'no events yet',
      'no events yet',
    ]);
  });

  it('without cameras, the empty card; a record added and announced brings its card', () => {
    setItem('lt_devices', JSON.stringify([camera('tqm_cam_off000002', 'Off', { enabled: false })]));
    render(<CamerasPage />);
    const empty = screen.getByText(/No cameras yet/);
    expect(empty.textContent).toBe(EMPTY);
    expect(empty.querySelector('b')?.textContent).toBe('wired Reolink PoE camera');
    expect(cardNames()).toEqual([]);

    // addDevice stores the list and dispatches settings_updated.
    act(() => addDevice(camera('tqm_cam_new000001', 'Cockpit')));
    expect(cardNames()).toEqual(['📷 Cockpit']);
    expect(screen.queryByText(/No cameras yet/)).toBeNull();
  });
});
