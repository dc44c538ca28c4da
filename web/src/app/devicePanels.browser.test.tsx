// The add-device tiles of the browser build, whose page cannot reach the local network.
import { fireEvent, render, screen } from '@testing-library/react';
import { Suspense, type ComponentType } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle } from '../core/VehicleManager';
import { VIEW_PAGES, type ViewPageProps } from './pages';

vi.mock('../bridge/target', () => ({ BUILD_TARGET: 'browser' }));

setupProfile();

describe('the add-device tiles in a browser', () => {
  it('disable "Hub", "Shelly Sensor" and "Router / Connectivity" with their hints, and say why', async () => {
    createLocalVehicle('Alpha', 'boat');
    const Settings = VIEW_PAGES.settings as ComponentType<ViewPageProps>;
    render(
      <Suspense fallback={null}>
        <Settings user={null} tab="devices" />
      </Suspense>,
    );
    fireEvent.click(
      await screen.findByRole('tab', { name: '+ Add a device' }, { timeout: 30_000 }),
    );
    const tile = (name: RegExp) => screen.getByRole('button', { name });
    for (const [name, hint] of [
      [/^Hub/, 'Setting up a hub needs the desktop or mobile app'],
      [/Shelly Sensor/, 'Adding a Shelly sensor needs the desktop or mobile app'],
      [/Router \/ Connectivity/, 'Adding a router needs the desktop or mobile app'],
    ] as const) {
      expect(tile(name)).toBeDisabled();
      expect(tile(name)).toHaveTextContent(hint);
    }
    expect(tile(/LinkTap Valve/)).toBeEnabled();
    expect(
      screen.getByText(
        'Shelly sensors, hubs and routers are set up over your local network, so they need the desktop or mobile app. LinkTap valves can be added right here in the browser.',
      ),
    ).toBeVisible();
  }, 60_000);
});
