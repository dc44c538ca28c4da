import { act, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import { addDevice, saveDevices, type DeviceRecord } from '../core/VehicleManager';
import { SHELLY_CATEGORIES } from './shellyCategories';
import { ShellyCategoryPage } from './ShellyCategoryPage';
import type { ShellyCategory } from './shellyRoles';

setupProfile();

const shelly = (id: string, role: string, name: string): DeviceRecord => ({
  id,
  type: 'shelly_sensor',
  role,
  name,
  localIp: '',
});

describe('ShellyCategoryPage', () => {
  it.each<[ShellyCategory, string, string]>([
    ['shore_power', 'Shore Power (120v/240v)', 'high power sensors'],
    ['batteries', 'Batteries (10-26v)', 'low power sensors'],
    ['flood', 'High Water / Flood Sensors', 'flood sensors'],
    ['environment', 'Environment (Temp / Humidity)', 'environmental sensors'],
    ['switches', 'Control', 'controls'],
  ])('%s without devices: its title and what to add', (category, title, word) => {
    render(<ShellyCategoryPage category={category} />);
    const page = screen.getByRole('region', { name: title });
    expect(within(page).getByRole('heading', { name: title })).toHaveStyle({
      color: SHELLY_CATEGORIES[category].color,
    });
    expect(
      within(page).getByText(
        `No ${word} configured yet. Add one in Settings → Devices → Add Device.`,
      ),
    ).toBeVisible();
  });

  it('lists the Shelly records of its role, and a new one once settings change', () => {
    saveDevices([
      shelly('tqm_sh_flood0001', 'Flood Sensor', 'Bilge'),
      shelly('tqm_sh_pm0000001', 'High Power Sensor', 'Shore'),
      { id: 'tqm_lt_valve0001', type: 'linktap_valve', role: 'Flood Sensor', name: 'Valve' },
    ]);
    render(<ShellyCategoryPage category="flood" />);
    expect(screen.getAllByRole('article').map((a) => a.getAttribute('aria-label'))).toEqual([
      'Bilge',
    ]);
    act(() => addDevice(shelly('tqm_sh_flood0002', 'Flood Sensor', 'Forward locker')));
    expect(screen.getAllByRole('article').map((a) => a.getAttribute('aria-label'))).toEqual([
      'Bilge',
      'Forward locker',
    ]);
  });
});
