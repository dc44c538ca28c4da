// The float plans shared with the user over injected operations and the fake map engine: when
// the card shows, each plan's texts, the 30 s clock against the share's end, and the map with its
// numbered badges and waypoint list.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { setupFakeMapEngine } from '../map/testing/fakeMapEngine';
import type { RouteWaypoint, TripRoute } from './route';
import {
  planTitle,
  planView,
  SHARED_PLANS_NOTE,
  SharedFloatPlansCard,
  type SharedFloatPlanOps,
} from './SharedFloatPlansCard';

setupProfile();
const engine = setupFakeMapEngine();

const NOW = Date.UTC(2026, 5, 1, 12);
const MIN = 60_000;
const HOUR = 60 * MIN;

const wp = (id: string, lat: number, lon: number, name = ''): RouteWaypoint => ({
  id,
  name,
  lat,
  lon,
  via: 'placed',
});

const bay: TripRoute = {
  id: 'r1',
  name: 'Bay run',
  waypoints: [wp('a', 44, -83.5, 'Dock'), wp('b', 44.05, -83.45), wp('c', 44.1, -83.4, 'Point')],
  plannedSpeedKts: 6,
  departAt: NOW + HOUR,
  updatedAt: NOW - HOUR,
};
const bare: TripRoute = {
  ...bay,
  id: 'r2',
  name: '',
  plannedSpeedKts: null,
  departAt: null,
  waypoints: [wp('d', 10, 20), wp('e', 10.1, 20)],
};

type Plans = Record<string, { plan: TripRoute | null | Error; end: number | null }>;

function opsFor(
  plans: Plans,
  vehicles = [
    { vehicleId: 'v_a', vehicleName: 'Dev Boat' },
    { vehicleId: 'v_b', vehicleName: '' },
  ],
): SharedFloatPlanOps & Record<string, ReturnType<typeof vi.fn>> {
  return {
    listFriendOfVehicles: vi.fn(async () => vehicles),
    getFloatPlan: vi.fn(async (vid: string) => {
      const p = plans[vid]?.plan ?? null;
      if (p instanceof Error) throw p;
      return p;
    }),
    getMyFloatPlanShareEnd: vi.fn(async (vid: string) => plans[vid]?.end ?? null),
  };
}

const flush = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
const wait = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  vi.setSystemTime(NOW);
  setItem('lt_tz', 'UTC');
  vi.stubGlobal('fetch', () => Promise.resolve(new Response('', { status: 404 })));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('SharedFloatPlansCard', () => {
  it('is hidden while loading and with nothing to show', async () => {
    const ops = opsFor({
      v_a: { plan: bay, end: null },
      v_b: { plan: new Error('Missing or insufficient permissions.'), end: NOW + HOUR },
    });
    const { container } = render(<SharedFloatPlansCard ops={ops} />);
    expect(container.innerHTML).toBe('');
    await flush();
    // A plan without an active share of the user's is not shown.
    expect(container.innerHTML).toBe('');
    expect(ops.getFloatPlan).toHaveBeenCalledTimes(2);
  });

  it('shows each plan with its texts, until the share ends at a tick of the clock', async () => {
    setItem('lt_planner_settings', JSON.stringify({ distanceUnit: 'nautical' }));
    const ops = opsFor({
      v_a: { plan: bay, end: NOW + 45_000 },
      v_b: { plan: bare, end: NOW + 2 * HOUR },
    });
    render(<SharedFloatPlansCard ops={ops} />);
    await flush();
    screen.getByText('Float plans shared with you');
    screen.getByText('2');
    screen.getByText(SHARED_PLANS_NOTE);
    screen.getByText('Bay run');
    screen.getByText('Dev Boat · published 6/1/2026, 11:00:00 AM');
    screen.getByText(/^7\.\d nm · 1h \d+m running · at 6\.0 kn$/);
    screen.getByText(/^To Point · expected 6\/1\/2026, 2:1\d:\d\d PM$/);
    screen.getByText('Your access to this plan ends 6/1/2026, 12:00:45 PM.');
    // The other plan: no name, no speed, no departure.
    screen.getByText('10.0000° N, 20.0000° E → 10.1000° N, 20.0000° E');
    screen.getByText(/^A friend’s boat · published /);
    screen.getByText(/^\d+\.\d nm · No passage time in this plan$/);
    screen.getByText('To 10.1000° N, 20.0000° E · expected arrival not given in this plan');

    await wait(30_000);
    screen.getByText('Bay run');
    await wait(30_000);
    expect(screen.queryByText('Bay run')).toBeNull();
    screen.getByText('1');
  });

  it('reads again every 5 minutes', async () => {
    const plans: Plans = { v_a: { plan: null, end: null } };
    const ops = opsFor(plans);
    const { container } = render(<SharedFloatPlansCard ops={ops} />);
    await flush();
    expect(container.innerHTML).toBe('');
    plans.v_a = { plan: bay, end: NOW + HOUR };
    await wait(4 * MIN);
    expect(container.innerHTML).toBe('');
    await wait(MIN);
    screen.getByText('Bay run');
  });

  it('opens the route on a map without the vessel, with numbered badges and the list', async () => {
    const ops = opsFor({ v_a: { plan: bay, end: NOW + HOUR } });
    render(<SharedFloatPlansCard ops={ops} />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Show route' }));
    await flush();
    const map = engine.map();
    expect(map.options.center).toEqual([-83.45, 44.05]);
    map.emit('load');
    const badges = [...document.querySelectorAll<HTMLElement>('.float-plan-badge')];
    expect(badges.map((b) => [b.textContent, b.title])).toEqual([
      ['1', 'Dock'],
      ['2', '44.0500° N, 83.4500° W'],
      ['3', 'Point'],
    ]);
    expect(badges[0]?.style.width).toBe('22px');
    expect(document.querySelector('.map-marker-dot')).toBeNull();
    const rows = [...document.querySelectorAll('.float-plan-waypoints li')].map((li) =>
      [...li.children].map((c) => c.textContent),
    );
    expect(rows).toEqual([
      ['1', 'Dock', '44.0000° N, 83.5000° W'],
      ['2', '—', '44.0500° N, 83.4500° W'],
      ['3', 'Point', '44.1000° N, 83.4000° W'],
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Hide route' }));
    expect(document.querySelector('.float-plan-badge')).toBeNull();
  });
});

describe('planView and planTitle', () => {
  it.each([
    ['0.1° of longitude at 44° N', [wp('a', 44, -83.5), wp('b', 44, -83.4)], 12],
    ['one waypoint', [wp('a', 44, -83.5)], 15],
    ['an ocean', [wp('a', 10, -80), wp('b', 40, -10)], 4],
    ['no waypoints', [], 10],
  ])('%s opens at zoom %#', (_what, points, zoom) => {
    expect(planView(points).zoom).toBe(zoom);
  });

  it.each([
    [{ name: ' Bay run ' }, 'Bay run'],
    [
      { name: '', waypoints: [wp('a', 1, 2, 'Dock'), wp('b', 3, 4)] },
      'Dock → 3.0000° N, 4.0000° E',
    ],
    [{ name: '', waypoints: [wp('a', 1, 2)] }, '1.0000° N, 2.0000° E'],
    [{ name: '', waypoints: [] }, 'Float plan'],
  ])('title of %j', (over, want) => {
    expect(planTitle({ ...bay, ...over })).toBe(want);
  });
});
