// The Trip Planner page on the fake shell: the warning, the library, the place-name form, a trip
// and a route, with the pieces' own seams (a routing host the test finishes, a scripted place
// search, float-plan operations) and the depth check answered by the fake shell.
import { speedErrorText } from './RouteView';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle } from '../core/VehicleManager';
import { dispatchSettingsUpdated, onWindowEvent } from '../core/windowEvents';
import { setupFakeMapEngine } from '../map/testing/fakeMapEngine';
import type { FloatPlanOps } from './FloatPlanCard';
import { NAV_ACK_KEY } from './navAck';
import type { PlaceResult, PlaceSearch } from './placeSearch';
import { readPlannerSettings, savePlannerSettings } from './plannerSettingsStore';
import type { RouteWaypoint, TripRoute } from './route';
import { CURRENT_ROUTE_KEY, readCurrentRoute } from './routeStore';
import type { RoutingHost, RoutingOutcome } from './routingHost';
import { legResult, planOf } from './routing/testing/legFixtures';
import * as library from './tripLibrary';
import { TripPlannerView, type TripPlannerViewProps } from './TripPlannerView';

vi.mock('./tripLibrary', async (importOriginal) => {
  const real = await importOriginal<typeof import('./tripLibrary')>();
  return { ...real, readTripLibrary: vi.fn(real.readTripLibrary) };
});

const { shell } = setupProfile();
const engine = setupFakeMapEngine();
const NOW = Date.UTC(2026, 11, 17, 12, 0);

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
  vi.stubGlobal('fetch', () => Promise.resolve(new Response('', { status: 404 })));
  sessionStorage.setItem(NAV_ACK_KEY, '1');
  vi.mocked(library.readTripLibrary).mockClear();
  search.mockClear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const wp = (
  id: string,
  lat: number,
  lon: number,
  name = '',
  via: RouteWaypoint['via'] = 'placed',
) => ({
  id,
  name,
  lat,
  lon,
  via,
});
const route = (
  id: string,
  name: string,
  waypoints: RouteWaypoint[],
  over: Partial<TripRoute> = {},
) => ({
  id,
  name,
  waypoints,
  plannedSpeedKts: null,
  departAt: null,
  updatedAt: 1,
  ...over,
});
const A = wp('a', 44, -83.5, 'Alpha');
const B = wp('b', 44.01, -83.48, 'Bravo');
const C = wp('c', 44.02, -83.46, 'Charlie');
const FAR = wp('f', 44.5, -83, 'Far');

function seed(lib: { routes?: unknown[]; trips?: unknown[] }, current?: TripRoute) {
  setItem(library.TRIP_LIBRARY_KEY, JSON.stringify({ routes: [], trips: [], ...lib }));
  if (current) setItem(CURRENT_ROUTE_KEY, JSON.stringify(current));
}
const stored = () => library.readTripLibrary();

/** A routing host whose runs the test finishes. */
function handHost() {
  const finishes: ((o: RoutingOutcome) => void)[] = [];
  const host: RoutingHost = {
    run() {
      let finish!: (o: RoutingOutcome) => void;
      const result = new Promise<RoutingOutcome>((r) => (finish = r));
      finishes.push(finish);
      return { result, cancel: () => finish({ kind: 'cancelled' }) };
    },
  };
  return { host, finishes };
}

/** Every query answers one place named after it, a little north for each letter. */
const search = vi.fn<PlaceSearch>(async (query) => [
  {
    id: `q#${query}`,
    label: query,
    address: '',
    lat: 44 + query.length / 1000,
    lon: -83.5,
    kind: 'house',
    osmKey: 'leisure',
    osmValue: 'marina',
    countryCode: 'us',
  } satisfies PlaceResult,
]);

const floatOps: FloatPlanOps = {
  publishFloatPlan: vi.fn(async () => undefined),
  withdrawFloatPlan: vi.fn(async () => undefined),
  shareFloatPlan: vi.fn(async () => undefined),
  unshareFloatPlan: vi.fn(async () => undefined),
  listFloatPlanShares: vi.fn(async () => []),
  pruneFloatPlanShares: vi.fn(async () => undefined),
  listFriends: vi.fn(async () => []),
};

function view(props: TripPlannerViewProps = {}) {
  return render(<TripPlannerView search={search} floatPlanOps={floatOps} {...props} />);
}
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const click = (name: string | RegExp) => fireEvent.click(button(name));
const confirmDelete = () =>
  fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));

describe('navigation warning', () => {
  it('stands instead of the planner with its texts, and keeps the focus on its button', () => {
    sessionStorage.clear();
    view();
    expect(screen.queryByText('Trip Planner')).toBeNull();
    const dialog = screen.getByRole('dialog', { name: 'Do not use this for navigation' });
    expect(dialog).toHaveAttribute('aria-modal', 'true');
    expect(dialog.querySelector('b')?.textContent).toBe('not a navigation system');
    expect(dialog.querySelector('i')?.textContent).toBe('recorded');
    expect(dialog.querySelectorAll('li')).toHaveLength(5);
    const ok = button('I understand — this is not for navigation');
    expect(ok).toHaveFocus();
    fireEvent.keyDown(ok, { key: 'Tab' });
    expect(ok).toHaveFocus();
    fireEvent.keyDown(ok, { key: 'Tab', shiftKey: true });
    expect(ok).toHaveFocus();
    expect(screen.getByTestId('nav-warning-backdrop').style.background).toBe(
      'rgba(4, 8, 20, 0.94)',
    );
  });

  it('is asked once per window: the acknowledgement outlives the view', () => {
    sessionStorage.clear();
    view().unmount();
    view();
    click('I understand — this is not for navigation');
    expect(sessionStorage.getItem(NAV_ACK_KEY)).toBe('1');
    expect(screen.getByRole('heading', { name: 'Trip Planner' })).toBeTruthy();
    cleanup();
    view();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows on every mount when the window storage throws', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
      removeItem: () => undefined,
    };
    vi.stubGlobal('sessionStorage', broken);
    view();
    click('I understand — this is not for navigation');
    expect(screen.getByRole('heading', { name: 'Trip Planner' })).toBeTruthy();
    cleanup();
    view();
    expect(screen.getByRole('dialog', { name: 'Do not use this for navigation' })).toBeTruthy();
  });
});

describe('list mode', () => {
  it('introduces an empty library, and the header goes to Trip Settings', () => {
    const seen: string[] = [];
    const off = onWindowEvent('navigate_view', (d) => seen.push(d));
    view();
    expect(
      screen.getByText(/^Nothing planned yet\. A route is where you are leaving from/),
    ).toBeTruthy();
    expect(
      screen.getByText(
        'Several routes can then be grouped into one trip, and a trip adds them up end to end.',
      ),
    ).toBeTruthy();
    click('⚙️ Trip Settings');
    expect(seen).toEqual(['trip-settings']);
    off();
  });

  it.each([
    [
      { routes: ['junk', route('r', '', [A, B])], trips: [5, 'no'] },
      '1 saved route and 2 saved trips could not be read and are not shown. Nothing else was changed.',
    ],
    [
      { routes: [null, route('r', '', [A, B])] },
      '1 saved route could not be read and is not shown. Nothing else was changed.',
    ],
  ])('says what it could not read (%#)', (lib, text) => {
    seed(lib);
    view();
    expect(screen.getByRole('status').textContent).toBe(text);
  });

  it('sums a route up in one line, each part only when it applies', () => {
    const departAt = Date.UTC(2026, 11, 20, 9, 30);
    seed({
      routes: [
        route('full', 'Bay run', [A, wp('s1', 44.005, -83.49), B, C], {
          plannedSpeedKts: 6,
          departAt,
        }),
        route('bare', 'Short', [A, wp('t', 44.005, -83.49, '', 'routed'), B]),
      ],
    });
    setItem('lt_tz', 'UTC');
    view();
    const line = (name: string) =>
      screen.getByRole('button', { name }).nextElementSibling?.textContent;
    expect(line('Bay run')).toMatch(/^\d+\.\d+ nm · 2 stops · \d+m · leaves .*09:30/);
    expect(line('Short')).toMatch(/^\d+\.\d+ nm$/);
  });

  it('asks before deleting a route a trip uses, then keeps the trip with the route missing', () => {
    seed({
      routes: [route('r1', 'Bay run', [A, B]), route('r2', 'Onward', [C, FAR])],
      trips: [{ id: 't1', name: 'Week', routeIds: ['r1', 'r2'], updatedAt: 1 }],
    });
    view();
    const row = screen.getByRole('button', { name: 'Bay run' }).closest('li') as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'Delete' }));
    expect(within(screen.getByRole('dialog')).getByText(/^Delete .*\?/).textContent).toBe(
      'Delete “Bay run”? This cannot be undone. It is a leg of 1 trip, which will be left with a gap.',
    );
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Cancel' }));
    expect(stored().routes).toHaveLength(2);
    fireEvent.click(within(row).getByRole('button', { name: 'Delete' }));
    confirmDelete();
    expect(stored().routes.map((r) => r.id)).toEqual(['r2']);
    expect(stored().trips[0]?.routeIds).toEqual(['r1', 'r2']);
  });

  it('reads a trip with a deleted route and asks before deleting the grouping only', () => {
    seed({
      routes: [route('r1', '', [A, B]), route('r3', '', [FAR, wp('g', 44.6, -83, 'Gull')])],
      trips: [{ id: 't1', name: 'Week', routeIds: ['r1', 'gone', 'r3'], updatedAt: 1 }],
    });
    view();
    const row = screen.getByRole('button', { name: 'Week' }).closest('li') as HTMLElement;
    expect(row.textContent).toMatch(
      /1 route missing\. \d+\.\d nm between routes that no route plans\./,
    );
    fireEvent.click(within(row).getByRole('button', { name: 'Delete' }));
    expect(within(screen.getByRole('dialog')).getByText(/^Delete .*\?/).textContent).toBe(
      'Delete the trip “Week”? The routes in it are kept — only the grouping goes.',
    );
    confirmDelete();
    expect(stored()).toMatchObject({ trips: [], routes: [{ id: 'r1' }, { id: 'r3' }] });
  });

  it('groups the ticked routes in list order, whatever order they were ticked in', () => {
    seed({
      routes: [
        route('r1', 'One', [A, B]),
        route('r2', 'Two', [B, C]),
        route('r3', 'Three', [C, FAR]),
      ],
      trips: [{ id: 'old', name: 'Old', routeIds: ['r1'], updatedAt: 1 }],
    });
    view();
    for (const name of ['Three', 'One', 'Two']) {
      fireEvent.click(screen.getByRole('checkbox', { name: `Select ${name} for a trip` }));
    }
    expect(
      screen.getByText(
        '3 routes selected. They will be combined in the order they are listed above.',
      ),
    ).toBeTruthy();
    click('Group into a trip');
    const [trip, old] = stored().trips;
    expect(trip).toMatchObject({ name: '', routeIds: ['r1', 'r2', 'r3'], updatedAt: NOW });
    expect(old?.id).toBe('old');
    expect(screen.getByRole('textbox', { name: 'Trip name' })).toBeTruthy();
  });
});

describe('new-route mode', () => {
  const choose = async (label: string, query: string) => {
    fireEvent.change(screen.getByRole('combobox', { name: label }), { target: { value: query } });
    const box = await screen.findByRole(
      'listbox',
      { name: 'Place suggestions' },
      { timeout: 3000 },
    );
    const input = screen.getByRole('combobox', { name: label });
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(box).not.toBeInTheDocument();
  };

  it('needs both ends, says when results are not narrowed, and makes a route of placed points', async () => {
    view();
    click('+ New route');
    expect(button('Create route')).toBeDisabled();
    expect(
      screen.getByText('A route needs somewhere to leave from and somewhere to go.'),
    ).toBeTruthy();
    expect(
      screen.getByText(
        'No position for this boat yet, so place results aren’t narrowed to your area.',
      ),
    ).toBeTruthy();
    fireEvent.change(screen.getByRole('textbox', { name: 'Name (optional)' }), {
      target: { value: '  Evening sail ' },
    });
    await choose('Departure', 'Home marina');
    expect(screen.getByText('Departure · Home marina')).toBeTruthy();
    click('+ Add a stop');
    await choose('Stop 1', 'Lunch');
    await choose('Destination', 'Far harbour');
    expect(screen.getByText('Stop 1 · Lunch')).toBeTruthy();
    click('Create route');

    const made = readCurrentRoute();
    expect(made).toMatchObject({
      name: 'Evening sail',
      plannedSpeedKts: null,
      departAt: null,
      updatedAt: NOW,
    });
    expect(made?.waypoints.map((w) => [w.name, w.via])).toEqual([
      ['Home marina', 'placed'],
      ['Lunch', 'placed'],
      ['Far harbour', 'placed'],
    ]);
    expect(made?.id).toMatch(/^[a-z0-9]{10}$/);
    expect(stored().routes.map((r) => r.id)).toEqual([made?.id]);
    expect(button('← All routes')).toBeTruthy();
    // Every field of the page asks the one client it was given, unbiased without a position.
    expect(search.mock.calls.map((c) => c)).toEqual([
      ['Home marina', { bias: null }],
      ['Lunch', { bias: null }],
      ['Far harbour', { bias: null }],
    ]);
  });

  it('stops offering stops at ten', async () => {
    setItem('lt_vehicle_location', JSON.stringify({ lat: 44, lon: -83.5, ts: NOW, src: 'device' }));
    view();
    click('+ New route');
    expect(screen.queryByText(/No position for this boat yet/)).toBeNull();
    for (let i = 1; i <= 10; i++) {
      click('+ Add a stop');
      await choose(`Stop ${i}`, `Stop place ${i}`);
    }
    expect(button('+ Add a stop')).toBeDisabled();
    expect(screen.getByText(/That is the limit of 10 stops\./)).toBeTruthy();
  }, 30_000);
});

describe('trip mode', () => {
  const openTrip = (trips: unknown[], routes: unknown[], name: string) => {
    seed({ routes, trips });
    view();
    click(name);
  };

  it('says so for a trip that is gone', () => {
    seed({ routes: [], trips: [{ id: 't1', name: 'Week', routeIds: [], updatedAt: 1 }] });
    view();
    click('Week');
    act(() => library.writeTripLibrary({ routes: [], trips: [] }));
    expect(screen.getByText('That trip is no longer in your saved list.')).toBeTruthy();
    click('← All routes');
    expect(screen.getByText(/^Nothing planned yet/)).toBeTruthy();
  });

  it('renames on leaving the field, marks the gap after its route, and opens a route', () => {
    openTrip(
      [{ id: 't1', name: 'Week', routeIds: ['r1', 'r2'], updatedAt: 1 }],
      [route('r1', 'One', [A, B], { plannedSpeedKts: 5 }), route('r2', 'Two', [FAR, C])],
      'Week',
    );
    const field = screen.getByRole('textbox', { name: 'Trip name' });
    fireEvent.change(field, { target: { value: ' Long week ' } });
    fireEvent.blur(field);
    expect(stored().trips[0]).toMatchObject({ name: 'Long week', updatedAt: NOW });
    expect(screen.getByText(/over 2 routes$/)).toBeTruthy();
    expect(
      screen.getByText('No total time — one of these routes has no planned speed'),
    ).toBeTruthy();
    const items = screen.getAllByRole('listitem').map((li) => li.textContent);
    expect(items[0]).toMatch(/^1\. One \d+\.\d+ nm · \d+m$/);
    expect(items[1]).toMatch(
      /^↕ \d+\.\d nm to the start of the next route, with no route planning it\.$/,
    );
    expect(items[2]).toMatch(/^2\. Two \d+\.\d nm · no planned speed$/);
    click('2. Two');
    expect(readCurrentRoute()?.id).toBe('r2');
    expect(screen.getByRole('textbox', { name: 'Route name' })).toHaveValue('Two');
  });

  it.each([
    { gone: ['x'], missing: '1 route in this trip has been deleted.' },
    { gone: ['x', 'y'], missing: '2 routes in this trip have been deleted.' },
  ])('reads the holes of a trip missing $gone.length', ({ gone, missing }) => {
    openTrip(
      [{ id: 't1', name: 'Week', routeIds: ['r1', ...gone, 'r2'], updatedAt: 1 }],
      [route('r1', 'One', [A, B]), route('r2', 'Two', [FAR, C])],
      'Week',
    );
    expect(
      screen.getByText(new RegExp(`^${missing} What is shown is the rest of the trip`)),
    ).toBeTruthy();
    expect(
      screen.getByText(
        /^\d+\.\d nm of this journey is between routes and is planned by none of them/,
      ),
    ).toBeTruthy();
  });
});

describe('route mode', () => {
  const open = (r: TripRoute, props: TripPlannerViewProps = {}) => {
    seed({ routes: [r] }, r);
    return view({ startOnRoute: true, ...props });
  };
  const speedField = () => screen.getByRole('spinbutton', { name: /Planned speed/ });
  const departureField = () => screen.getByLabelText('Departure') as HTMLInputElement;
  const previewPoints = () => {
    const style = engine.map().named('setStyle').at(-1)?.[0] as {
      sources: Record<string, { data: { features: { geometry: { coordinates: unknown[] } }[] } }>;
    };
    return style.sources['route-preview']?.data.features[0]?.geometry.coordinates.length ?? 0;
  };

  it('saves a speed typed in the planner unit as knots', () => {
    savePlannerSettings({ ...readPlannerSettings(), distanceUnit: 'statute' });
    open(route('r1', 'Bay run', [A, B]));
    fireEvent.change(speedField(), { target: { value: '6' } });
    fireEvent.blur(speedField());
    expect(readCurrentRoute()?.plannedSpeedKts).toBeCloseTo(5.2139, 4);
    expect(screen.getByRole('spinbutton', { name: 'Planned speed (mph)' })).toHaveValue(6);
  });

  it('a negative speed stays in the field with its reason, and the saved speed stays', () => {
    open(route('r1', 'Bay run', [A, B], { plannedSpeedKts: 5 }));
    fireEvent.change(speedField(), { target: { value: '-4' } });
    fireEvent.blur(speedField());
    expect(readCurrentRoute()?.plannedSpeedKts).toBe(5);
    expect(speedField()).toHaveValue(-4);
    expect(speedField()).toHaveAttribute('aria-invalid', 'true');
    expect(speedField()).toHaveAccessibleDescription(speedErrorText('kn'));
    fireEvent.change(speedField(), { target: { value: '' } });
    fireEvent.blur(speedField());
    expect(readCurrentRoute()?.plannedSpeedKts).toBeNull();
    expect(speedField()).not.toHaveAttribute('aria-invalid');
  });

  it('reads the departure in the display zone, and clearing it removes every time of day', () => {
    setItem('lt_tz', 'Pacific/Auckland');
    open(route('r1', 'Bay run', [A, B], { plannedSpeedKts: 5 }));
    fireEvent.change(departureField(), { target: { value: '2026-12-20T09:30' } });
    fireEvent.blur(departureField());
    // 09:30 in Auckland (UTC+13 in summer) is 20:30 UTC the day before.
    expect(readCurrentRoute()?.departAt).toBe(Date.UTC(2026, 11, 19, 20, 30));
    expect(screen.getByText(/arrive/)).toBeTruthy();
    click('← All routes');
    expect(screen.getByText(/ · leaves .*09:30/)).toBeTruthy();
    click('Bay run');
    expect(departureField().value).toBe('2026-12-20T09:30');
    fireEvent.change(departureField(), { target: { value: '' } });
    fireEvent.blur(departureField());
    expect(readCurrentRoute()?.departAt).toBeNull();
    expect(screen.queryByText(/arrive|leaves/)).toBeNull();
  });

  it('renames with a new stamp, and a new stamp or draft clears the depth result and the plan', async () => {
    savePlannerSettings({ ...readPlannerSettings(), draftM: 1.2 });
    answerDepthServices();
    const { host, finishes } = handHost();
    open(route('r1', 'Bay run', [A, B]), { routingHost: host });

    click('Check charted depths');
    expect(await screen.findByText(/^Every point checked was charted deeper/)).toBeTruthy();
    const name = screen.getByRole('textbox', { name: 'Route name' });
    fireEvent.change(name, { target: { value: 'Bay loop' } });
    fireEvent.blur(name);
    expect(readCurrentRoute()).toMatchObject({ name: 'Bay loop', updatedAt: NOW });
    expect(screen.queryByText(/^Every point checked was charted deeper/)).toBeNull();

    click('Check charted depths');
    expect(await screen.findByText(/^Every point checked was charted deeper/)).toBeTruthy();
    click('Auto-route');
    await act(async () => finishes[0]?.({ kind: 'plan', plan: usablePlan() }));
    expect(button('Use this path')).toBeTruthy();
    act(() => void savePlannerSettings({ ...readPlannerSettings(), draftM: 2 }));
    expect(screen.queryByRole('button', { name: 'Use this path' })).toBeNull();
    expect(screen.queryByText(/^Every point checked was charted deeper/)).toBeNull();
  });

  it('"Use this path" saves the combined waypoints, keeps the report and drops the preview', async () => {
    savePlannerSettings({ ...readPlannerSettings(), draftM: 1.2 });
    const { host, finishes } = handHost();
    open(route('r1', 'Bay run', [A, B]), { routingHost: host });
    click('Auto-route');
    const plan = usablePlan();
    await act(async () => finishes[0]?.({ kind: 'plan', plan }));
    expect(previewPoints()).toBe(3);
    click('Use this path');
    expect(readCurrentRoute()?.waypoints.map((w) => w.via)).toEqual(['placed', 'routed', 'placed']);
    expect(previewPoints()).toBe(0);
    expect(
      screen.getByText('Every part of this path is charted deeper than your boat needs.'),
    ).toBeTruthy();
  });

  it('appends a chosen place, and "Clear route" starts again', async () => {
    open(route('r1', 'Bay run', [A, B]));
    fireEvent.change(screen.getByRole('combobox', { name: 'Find a place' }), {
      target: { value: 'Harbour' },
    });
    await screen.findByRole('listbox', { name: 'Place suggestions' }, { timeout: 3000 });
    fireEvent.keyDown(screen.getByRole('combobox', { name: 'Find a place' }), { key: 'Enter' });
    expect(readCurrentRoute()?.waypoints.map((w) => w.name)).toEqual(['Alpha', 'Bravo', 'Harbour']);
    click('Clear route');
    expect(getItem(CURRENT_ROUTE_KEY)).toBe('');
    expect(screen.queryByRole('button', { name: 'Clear route' })).toBeNull();
    expect(screen.getByRole('textbox', { name: 'Route name' })).toHaveValue('');
  });

  it('shows the float plan card only with an active vehicle', async () => {
    open(route('r1', 'Bay run', [A, B]));
    expect(screen.queryByRole('heading', { name: 'Float plan' })).toBeNull();
    act(() => void createLocalVehicle('Dev Boat', 'boat'));
    expect(await screen.findByRole('heading', { name: 'Float plan' })).toBeTruthy();
  });

  it('re-reads the library only when its text changed', () => {
    seed({ routes: [route('r1', 'Bay run', [A, B])] });
    view();
    const reads = () => vi.mocked(library.readTripLibrary).mock.calls.length;
    expect(reads()).toBe(1);
    for (let i = 0; i < 10; i++) act(() => dispatchSettingsUpdated());
    expect(reads()).toBe(1);
    seed({ routes: [route('r2', 'Other', [A, B])] });
    act(() => dispatchSettingsUpdated());
    expect(screen.getByRole('button', { name: 'Other' })).toBeTruthy();
  });
});

const usablePlan = () =>
  planOf([legResult({ from: A, to: B, segments: [{ m: 900 }, { m: 900 }] })]);

/** The chart services over the LAN road: 4 m everywhere, no dangers, no tiles. */
function answerDepthServices(): void {
  const area = {
    attributes: { DRVAL1: 4 },
    geometry: {
      rings: [
        [
          [-84, 43],
          [-83, 43],
          [-83, 45],
          [-84, 45],
          [-84, 43],
        ],
      ],
    },
  };
  shell.answer('lan_http_request', (args) => {
    const url = String(args.url);
    const body = (v: unknown) => ({ status: 200, body: JSON.stringify(v), headers: {} });
    if (url.includes('/tiles/')) return { status: 404, body: 'none', headers: {} };
    if (url.includes('/227/query')) return body({ features: [area] });
    return body({ features: [] });
  });
}
