// The share button: shown only with a link, what it copies and says, and the trip form.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RouteWaypoint, TripRoute } from './route';
import { routeShareLink } from './shareLink';
import {
  COPY_REFUSED,
  ShareLinkButton,
  TRIP_HOLES_NOTE,
  TripShareLinkButton,
} from './ShareLinkButton';
import { resolveTrip } from './tripLibrary';

const wp = (id: string, lat: number): RouteWaypoint => ({
  id,
  name: '',
  lat,
  lon: -83,
  via: 'placed',
});
const route = (id: string, waypoints: RouteWaypoint[]): TripRoute => ({
  id,
  name: '',
  waypoints,
  plannedSpeedKts: null,
  departAt: null,
  updatedAt: 0,
});
const r1 = route('r1', [wp('a', 44), wp('b', 44.1)]);

let writeText: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  writeText = vi.fn().mockResolvedValue(undefined);
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
});
afterEach(() => vi.useRealTimers());

const press = async (name: string) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
};
const wait = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

describe('ShareLinkButton', () => {
  it('is absent without a link', () => {
    const { container } = render(<ShareLinkButton route={route('e', [])} />);
    expect(container.innerHTML).toBe('');
  });

  it.each([
    [undefined, 'Link copied'],
    ['Mind the gap.', 'Link copied. Mind the gap.'],
  ])('copies the link and says so for 6 s (note %j)', async (note, said) => {
    render(<ShareLinkButton route={r1} note={note} />);
    await press('🔗 Share');
    expect(writeText).toHaveBeenCalledWith(routeShareLink(r1));
    screen.getByText(said);
    await wait(5_900);
    screen.getByText(said);
    await wait(200);
    expect(screen.queryByText(said)).toBeNull();
  });

  it('says the browser refused when the clipboard rejects', async () => {
    writeText.mockRejectedValue(new Error('denied'));
    render(<ShareLinkButton route={r1} label="Share trip" />);
    await press('🔗 Share trip');
    screen.getByText(COPY_REFUSED);
    await wait(6_000);
    expect(screen.queryByText(COPY_REFUSED)).toBeNull();
  });

  it('shares a trip as one route, with the holes note only when it has holes', async () => {
    const far = route('r2', [wp('c', 44.2), wp('d', 44.3)]);
    const lib = { routes: [r1, far], trips: [] };
    const holed = resolveTrip(lib, { id: 't', name: '', routeIds: ['r1', 'r2'], updatedAt: 0 });
    const { unmount } = render(<TripShareLinkButton resolved={holed} />);
    await press('🔗 Share');
    screen.getByText(`Link copied. ${TRIP_HOLES_NOTE}`);
    expect(String(writeText.mock.calls[0]?.[0])).toMatch(
      /^https:\/\/plan\.berthlark\.invalid\/#r=1\./,
    );
    unmount();

    const whole = resolveTrip(lib, { id: 't', name: '', routeIds: ['r1'], updatedAt: 0 });
    render(<TripShareLinkButton resolved={whole} />);
    await press('🔗 Share');
    screen.getByText('Link copied');
  });
});
