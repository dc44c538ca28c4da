// The positions shared with the user over a stubbed data layer and map: when the card shows,
// its rows and age texts, the refresh, and the map with its zoom carried from row to row.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import type { VesselMapProps } from '../map';
import * as friends from './friends';
import * as shares from './locationShares';
import { SharedWithYouCard } from './SharedWithYouCard';

vi.mock('./friends', async (original) => ({
  ...(await original<typeof import('./friends')>()),
  listFriendOfVehicles: vi.fn(),
}));
vi.mock('./locationShares', async (original) => ({
  ...(await original<typeof import('./locationShares')>()),
  readLivePosition: vi.fn(),
}));
// The map stand-in shows what it was given and lets the test zoom it.
vi.mock('../map', () => ({
  VesselMap: ({ lat, lon, zoom, onZoom }: VesselMapProps) => (
    <div data-testid="map" data-at={`${lat},${lon}`} data-zoom={zoom}>
      <button onClick={() => onZoom?.(15)}>zoom in</button>
    </div>
  ),
}));

setupProfile();
const f = vi.mocked(friends);
const s = vi.mocked(shares);
const NOW = Date.UTC(2026, 5, 1, 12);
const MIN = 60_000;

const flush = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });

function positions(byVid: Record<string, shares.LivePosition | null | Error>) {
  s.readLivePosition.mockImplementation(async (vid) => {
    const p = byVid[vid];
    if (p instanceof Error) throw p;
    return p ?? null;
  });
}

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  vi.setSystemTime(NOW);
  vi.clearAllMocks();
  f.listFriendOfVehicles.mockResolvedValue([
    { vehicleId: 'v_a', vehicleName: 'Dev Boat' },
    { vehicleId: 'v_b', vehicleName: '' },
    { vehicleId: 'v_c', vehicleName: 'Gone' },
    { vehicleId: 'v_d', vehicleName: 'Refused' },
  ]);
});
afterEach(() => vi.useRealTimers());

describe('SharedWithYouCard', () => {
  it('shows nothing while loading, or when no position is readable', async () => {
    positions({ v_c: null, v_d: new Error('Missing or insufficient permissions.') });
    const { container } = render(<SharedWithYouCard />);
    expect(container.innerHTML).toBe('');
    await flush();
    expect(container.innerHTML).toBe('');
    f.listFriendOfVehicles.mockRejectedValue(new Error('offline'));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(60_000);
    });
    expect(container.innerHTML).toBe('');
  });

  it('lists the readable positions with their ages, refreshed every minute', async () => {
    positions({
      v_a: { lat: 43.5, lon: -70.25, ts: NOW - 10 * MIN },
      v_b: { lat: -33.85, lon: 151.2, ts: NOW - 1000 },
      v_d: new Error('Missing or insufficient permissions.'),
    });
    render(<SharedWithYouCard />);
    await flush();
    screen.getByText('Shared with you');
    screen.getByText('2');
    screen.getByText('Dev Boat');
    screen.getByText('A friend’s boat');
    screen.getByText('43.5000° N, 70.2500° W · 10 min ago');
    screen.getByText('33.8500° S, 151.2000° E · just now');

    // The share of v_b ends: gone at the next refresh.
    positions({ v_a: { lat: 43.5, lon: -70.25, ts: NOW - 10 * MIN } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(60_000);
    });
    expect(screen.queryByText('A friend’s boat')).toBeNull();
    screen.getByText('43.5000° N, 70.2500° W · 11 min ago');
  });

  it('opens a map under the list at zoom 12, carries the zoom, and closes it', async () => {
    positions({
      v_a: { lat: 43.5, lon: -70.25, ts: NOW },
      v_b: { lat: 10, lon: 20, ts: NOW },
    });
    render(<SharedWithYouCard />);
    await flush();
    expect(screen.queryByTestId('map')).toBeNull();
    fireEvent.click(screen.getByText('Dev Boat'));
    const map = screen.getByTestId('map');
    expect([map.dataset.at, map.dataset.zoom]).toEqual(['43.5,-70.25', '12']);
    screen.getByRole('button', { name: 'Hide' });
    fireEvent.click(screen.getByRole('button', { name: 'zoom in' }));

    fireEvent.click(screen.getByText('A friend’s boat'));
    const next = screen.getByTestId('map');
    expect([next.dataset.at, next.dataset.zoom]).toEqual(['10,20', '15']);
    expect(screen.getAllByRole('button', { name: 'Map' })).toHaveLength(1);

    fireEvent.click(screen.getByRole('button', { name: 'Hide' }));
    expect(screen.queryByTestId('map')).toBeNull();
  });
});
