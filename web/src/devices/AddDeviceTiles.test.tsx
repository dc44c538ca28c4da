import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { AddDeviceTiles } from './AddDeviceTiles';

function tiles() {
  return screen.getAllByRole('button');
}

describe('AddDeviceTiles', () => {
  it('shows the six tiles in order; one without its wizard is disabled with "Not built yet"', () => {
    const onAddShelly = vi.fn();
    render(<AddDeviceTiles onAddShelly={onAddShelly} localDeviceHttp />);
    expect(screen.getByText('Add a New Device')).toBeInTheDocument();
    expect(
      screen.getByText('Select the type of device you want to add to this vehicle.'),
    ).toBeInTheDocument();
    expect(tiles().map((t) => t.querySelector('span:nth-child(2)')?.textContent)).toEqual([
      'Hub',
      'Shelly Sensor',
      'LinkTap Valve',
      'GPS / Location',
      'Router / Connectivity',
      'Camera',
    ]);
    const [hub, shelly, , , , camera] = tiles();
    expect(hub).toBeDisabled();
    expect(hub).toHaveTextContent('Not built yet');
    expect(camera).toHaveTextContent('Reolink wired PoE · motion alerts');
    expect(shelly).toBeEnabled();
    expect(shelly).not.toHaveTextContent('Not built yet');
    fireEvent.click(shelly as HTMLElement);
    expect(onAddShelly).toHaveBeenCalledOnce();
  });

  it('in a build without the local network, the hub, Shelly and router tiles say why', () => {
    const handlers = {
      onAddHub: vi.fn(),
      onAddShelly: vi.fn(),
      onAddLinktap: vi.fn(),
      onAddGps: vi.fn(),
      onAddRouter: vi.fn(),
      onAddCamera: vi.fn(),
    };
    render(<AddDeviceTiles {...handlers} localDeviceHttp={false} />);
    const [hub, shelly, linktap, gps, router, camera] = tiles();
    expect(hub).toHaveTextContent('Setting up a hub needs the desktop or mobile app');
    expect(shelly).toHaveTextContent('Adding a Shelly sensor needs the desktop or mobile app');
    expect(router).toHaveTextContent('Adding a router needs the desktop or mobile app');
    for (const t of [hub, shelly, router]) expect(t).toBeDisabled();
    for (const t of [linktap, gps, camera]) expect(t).toBeEnabled();
    fireEvent.click(shelly as HTMLElement);
    expect(handlers.onAddShelly).not.toHaveBeenCalled();
    expect(screen.getByText(/LinkTap valves can be added right here in the browser/)).toBeVisible();
  });
});
