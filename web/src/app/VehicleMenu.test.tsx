import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { dispatchSettingsUpdated, onWindowEvent } from '../core/windowEvents';
import { menuVehicles, VehicleMenu } from './VehicleMenu';

setupProfile();

let stops: (() => void)[] = [];
afterEach(() => {
  stops.forEach((s) => s());
  stops = [];
});

function seed(vehicles: Record<string, { name?: string; type?: string }>, active = '') {
  const map = Object.fromEntries(
    Object.entries(vehicles).map(([id, v]) => [
      id,
      { id, config: { lt_vessel_name: v.name ?? '', lt_vehicle_type: v.type ?? '' } },
    ]),
  );
  setItem('lt_vehicles', JSON.stringify(map));
  setItem('lt_active_vehicle_id', active);
}

function record(event: 'navigate_view' | 'exit_social_member') {
  const seen: unknown[] = [];
  stops.push(onWindowEvent(event, (d) => seen.push(d ?? event)));
  return seen;
}

const button = () => screen.getByRole('button', { name: 'Vehicle and account menu' });
const openMenu = () => {
  fireEvent.click(button());
  return screen.getByRole('menu');
};

describe('VehicleMenu', () => {
  it.each([
    ['no vehicle', {}, '', 'No vehicle'],
    ['an active boat', { v_a: { name: '  Sea Breeze ', type: 'boat' } }, 'v_a', '⛵ Sea Breeze'],
    ['an active RV without a name', { v_b: { type: 'rv' } }, 'v_b', '📍 Unnamed vehicle'],
    ['none active', { v_a: { name: 'A' } }, '', 'Select vehicle'],
  ])('tooltip with %s', (_, vehicles, active, title) => {
    seed(vehicles, active);
    render(<VehicleMenu />);
    expect(button()).toHaveAttribute('title', title);
  });

  it('lists the vehicles by lower-cased name', () => {
    seed(
      { v_1: { name: 'zephyr', type: 'boat' }, v_2: { name: 'Alba' }, v_3: { name: ' beta ' } },
      'v_3',
    );
    expect(menuVehicles()).toEqual([
      { id: 'v_2', name: 'Alba', type: '', active: false },
      { id: 'v_3', name: 'beta', type: '', active: true },
      { id: 'v_1', name: 'zephyr', type: 'boat', active: false },
    ]);
  });

  it('marks the active vehicle and refreshes on settings_updated', () => {
    seed({ v_1: { name: 'zephyr', type: 'boat' }, v_2: { name: 'Alba' } }, 'v_1');
    render(<VehicleMenu />);
    expect(within(openMenu()).getByRole('menuitem', { current: true })).toHaveTextContent(
      '⛵zephyr✓',
    );
    seed({ v_1: { name: 'zephyr', type: 'boat' }, v_2: { name: 'Alba' } }, 'v_2');
    act(() => dispatchSettingsUpdated());
    expect(
      within(screen.getByRole('menu')).getByRole('menuitem', { current: true }),
    ).toHaveTextContent('📍Alba✓');
  });

  it('offers the coming modes disabled and navigates to the account and the vehicle', () => {
    seed({ v_a: { name: 'A', type: 'boat' } }, 'v_a');
    const seen = record('navigate_view');
    render(<VehicleMenu />);
    const menu = openMenu();
    for (const label of ['Away Mode', 'Anchor Watch Mode', 'Underway Mode']) {
      const item = within(menu).getByRole('menuitem', { name: new RegExp(label) });
      expect(item).toBeDisabled();
      expect(item).toHaveTextContent('Soon');
    }
    fireEvent.click(within(menu).getByRole('menuitem', { name: /Account Profile/ }));
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(within(openMenu()).getByRole('menuitem', { name: /Manage Vehicle/ }));
    expect(seen).toEqual(['account', 'vehicles']);
  });

  it('without a vehicle offers Add a vehicle, which leaves social-member mode', () => {
    seed({});
    const seen = record('exit_social_member');
    render(<VehicleMenu />);
    const menu = openMenu();
    expect(within(menu).queryByRole('menuitem', { name: /Manage Vehicle/ })).toBeNull();
    fireEvent.click(within(menu).getByRole('menuitem', { name: '🚤 Add a vehicle' }));
    expect(seen).toEqual(['exit_social_member']);
  });

  it('closes on a press outside, not inside', () => {
    seed({});
    render(<VehicleMenu />);
    const menu = openMenu();
    fireEvent.mouseDown(menu);
    expect(screen.getByRole('menu')).toBeInTheDocument();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
