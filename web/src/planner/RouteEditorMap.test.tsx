import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setRandomByteSource } from '../core/secureRandom';
import { setupProfile } from '../core/testing/profileFixture';
import { setupFakeMapEngine, type FakeMap } from '../map/testing/fakeMapEngine';
import { DEPTH_EXPLANATIONS } from './depthMarks';
import type { RouteWaypoint, TripRoute } from './route';
import { EDIT_HINT, RouteEditorMap, type RouteEditorMapProps } from './RouteEditorMap';

// jsdom has no pointer events; this one carries what the editor reads.
class TestPointerEvent extends MouseEvent {
  readonly pointerId: number;
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 1;
  }
}
if (!('PointerEvent' in window)) {
  Object.defineProperty(window, 'PointerEvent', { value: TestPointerEvent, configurable: true });
}

setupProfile();
const engine = setupFakeMapEngine();

beforeEach(() => {
  vi.stubGlobal('fetch', () => Promise.resolve(new Response('', { status: 404 })));
  // Bytes 0, 1, 2, … : ids read "abc…".
  let next = 0;
  setRandomByteSource((bytes) => bytes.forEach((_, i) => (bytes[i] = next++ % 36)));
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  setRandomByteSource(null);
});

const wp = (id: string, lat: number, lon: number): RouteWaypoint => ({
  id,
  name: '',
  lat,
  lon,
  via: 'placed',
});

const route = (...waypoints: RouteWaypoint[]): TripRoute => ({
  id: 'r1',
  name: '',
  waypoints,
  plannedSpeedKts: null,
  departAt: null,
  updatedAt: 0,
});

const FOUR = route(
  wp('a', 44, -83.5),
  wp('b', 44.01, -83.48),
  wp('c', 44.02, -83.46),
  wp('d', 44.03, -83.44),
);

// A thousand pixels a degree both ways around the map's centre, and its inverse.
function linear(map: FakeMap) {
  map.project = ([lon, lat]) => ({
    x: (lon - map.center.lng) * 1000 + map.width / 2,
    y: (map.center.lat - lat) * 1000 + map.height / 2,
  });
  map.unproject = ([x, y]) => ({
    lng: (x - map.width / 2) / 1000 + map.center.lng,
    lat: map.center.lat - (y - map.height / 2) / 1000,
  });
  map.emit('move');
}

/** The map over a route kept in state as the page keeps it; `changes` records every report. */
async function show(start: TripRoute | null, props: Partial<RouteEditorMapProps> = {}) {
  const changes: RouteWaypoint[][] = [];
  let setRoute: (r: TripRoute | null) => void = () => undefined;
  function Page() {
    const [r, set] = useState(start);
    setRoute = set;
    return (
      <RouteEditorMap
        route={r}
        onWaypointsChange={(w) => {
          changes.push(w);
          set((old) => (old ? { ...old, waypoints: w } : route(...w)));
        }}
        {...props}
      />
    );
  }
  const r = render(<Page />);
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  const map = engine.map();
  linear(map);
  return { ...r, map, changes, setRoute: (x: TripRoute | null) => act(() => setRoute(x)) };
}

const badges = () => screen.queryAllByRole('button', { name: /^Waypoint \d+$/ });
const editButton = () => screen.getByRole('button', { name: 'Edit route' });
const canvas = (map: FakeMap) => map.options.container;

function press(el: Element, x: number, y: number, moves: [number, number][] = []) {
  fireEvent.pointerDown(el, { clientX: x, clientY: y, button: 0, pointerId: 1 });
  for (const [mx, my] of moves)
    fireEvent.pointerMove(el, { clientX: mx, clientY: my, pointerId: 1 });
  const [ux, uy] = moves.at(-1) ?? [x, y];
  fireEvent.pointerUp(el, { clientX: ux, clientY: uy, button: 0, pointerId: 1 });
  fireEvent.click(el);
}

describe('RouteEditorMap', () => {
  it('adds a tapped waypoint last and selected; a 9 px press only pans', async () => {
    const { map, changes } = await show(FOUR);
    fireEvent.click(editButton());
    expect(editButton()).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByText(EDIT_HINT)).toBeInTheDocument();

    press(canvas(map), 100, 100, [[109, 100]]);
    expect(changes).toEqual([]);

    press(canvas(map), 100, 100, [[108, 100]]);
    expect(changes).toHaveLength(1);
    const added = changes[0]?.at(-1) as RouteWaypoint;
    expect(added.id).toMatch(/^wp_[a-z0-9]{9}$/);
    expect(added.id).toBe('wp_abcdefghi');
    const at = map.unproject([100, 100]);
    expect(added).toEqual({ id: added.id, name: '', lat: at.lat, lon: at.lng, via: 'placed' });
    expect(changes[0]?.slice(0, 4)).toEqual(FOUR.waypoints);
    expect(badges().map((b) => b.getAttribute('aria-pressed'))).toEqual([
      'false',
      'false',
      'false',
      'false',
      'true',
    ]);
  });

  it('numbers every badge while editing, only the ends otherwise, and ignores badges then', async () => {
    const { map, changes } = await show(FOUR);
    const look = () => badges().map((b) => [b.textContent, b.classList.contains('dot')]);
    expect(look()).toEqual([
      ['1', false],
      ['', true],
      ['', true],
      ['4', false],
    ]);
    press(badges()[1] as Element, 10, 10, [[60, 10]]);
    press(canvas(map), 100, 100);
    expect(changes).toEqual([]);
    expect(badges().every((b) => b.hasAttribute('disabled'))).toBe(true);

    fireEvent.click(editButton());
    expect(look()).toEqual([
      ['1', false],
      ['2', false],
      ['3', false],
      ['4', false],
    ]);
  });

  it('selects with a short press, removes the selection, and toggling clears it', async () => {
    const { changes } = await show(FOUR);
    fireEvent.click(editButton());
    const remove = () => screen.getByRole('button', { name: 'Remove waypoint' });
    expect(remove()).toBeDisabled();
    press(badges()[1] as Element, 10, 10, [[13, 14]]);
    expect(changes).toEqual([]);
    expect(badges()[1]).toHaveClass('selected');
    press(badges()[1] as Element, 10, 10);
    expect(badges()[1]).not.toHaveClass('selected');
    press(badges()[2] as Element, 10, 10);
    fireEvent.click(editButton());
    fireEvent.click(editButton());
    expect(remove()).toBeDisabled();

    press(badges()[2] as Element, 10, 10);
    fireEvent.click(remove());
    expect(changes.map((w) => w.map((x) => x.id))).toEqual([['a', 'b', 'd']]);
    expect(remove()).toBeDisabled();
  });

  it('selects nothing once the selected waypoint left the route elsewhere', async () => {
    const { setRoute } = await show(FOUR);
    fireEvent.click(editButton());
    press(badges()[3] as Element, 10, 10);
    setRoute(route(...FOUR.waypoints.slice(0, 3)));
    expect(screen.getByRole('button', { name: 'Remove waypoint' })).toBeDisabled();
  });

  it('wraps a tap on a world copy east of 180° into the west', async () => {
    const { map, changes } = await show(route(wp('a', 10, 179.95), wp('b', 10.1, 179.99)));
    fireEvent.click(editButton());
    press(canvas(map), map.project([179.97, 10.05]).x + 200, 300);
    expect(changes[0]?.[2]?.lon).toBeCloseTo(-179.83, 9);
  });

  it('drags a waypoint by the pixel offset, shows it there meanwhile, and a cancel saves nothing', async () => {
    const { map, changes } = await show(FOUR);
    fireEvent.click(editButton());
    const b = badges()[1] as HTMLElement;
    const captured: number[] = [];
    b.setPointerCapture = (id: number) => captured.push(id);
    const before = b.style.left;
    fireEvent.pointerDown(b, { clientX: 10, clientY: 10, button: 0, pointerId: 7 });
    expect(captured).toEqual([7]);
    fireEvent.pointerMove(b, { clientX: 40, clientY: -10, pointerId: 7 });
    expect(parseFloat(badges()[1]?.style.left ?? '')).toBeCloseTo(parseFloat(before) + 30, 6);
    // The route line goes through the dragged place too.
    const style = map.named('setStyle').at(-1)?.[0] as {
      sources: { route: { data: { features: { geometry: { coordinates: number[][] } }[] } } };
    };
    const dragged = map.unproject([
      map.project([-83.48, 44.01]).x + 30,
      map.project([-83.48, 44.01]).y - 20,
    ]);
    const line = style.sources.route.data.features[0]?.geometry.coordinates ?? [];
    expect(line[1]?.[0]).toBeCloseTo(dragged.lng, 9);
    expect(line[1]?.[1]).toBeCloseTo(dragged.lat, 9);
    fireEvent.pointerCancel(b, { pointerId: 7 });
    expect(changes).toEqual([]);
    expect(badges()[1]?.style.left).toBe(before);

    const from = map.project([-83.48, 44.01]);
    press(badges()[1] as Element, 10, 10, [
      [25, 10],
      [40, -10],
    ]);
    const to = map.unproject([from.x + 30, from.y - 20]);
    expect(changes).toHaveLength(1);
    expect(changes[0]?.[1]).toMatchObject({ id: 'b' });
    expect(changes[0]?.[1]?.lat).toBeCloseTo(to.lat, 9);
    expect(changes[0]?.[1]?.lon).toBeCloseTo(to.lng, 9);
    // The click after the drag selected nothing.
    expect(badges()[1]).not.toHaveClass('selected');
  });

  it.each<
    [string, Partial<RouteEditorMapProps>, TripRoute | null, [number, number], number, number]
  >([
    ['the vessel at zoom 10', { lat: 44.5, lon: -83 }, FOUR, [-83, 44.5], 9, 1],
    ['the middle of the waypoints at zoom 10', {}, FOUR, [-83.47, 44.015], 9, 0],
    ['the default centre at zoom 4', { lat: null, lon: null }, null, [-98.35, 39.5], 3, 0],
  ])('centres on %s', async (_, props, start, centre, zoom, markers) => {
    const { map } = await show(start, props);
    expect(map.options.center[0]).toBeCloseTo(centre[0], 9);
    expect(map.options.center[1]).toBeCloseTo(centre[1], 9);
    expect(map.options.zoom).toBe(zoom);
    expect(engine.markers).toHaveLength(markers);
  });

  it('keeps fitted to the waypoints while not editing, and holds the box while editing', async () => {
    const { map, changes, setRoute } = await show(FOUR);
    const fitted = () => map.named('fitBounds').map((a) => a[0]);
    expect(fitted().at(-1)).toEqual([
      [-83.5, 44],
      [-83.44, 44.03],
    ]);
    setRoute(route(wp('a', 44, -83.5), wp('e', 44.2, -83.3)));
    expect(fitted().at(-1)).toEqual([
      [-83.5, 44],
      [-83.3, 44.2],
    ]);
    const count = fitted().length;
    fireEvent.click(editButton());
    press(canvas(map), 700, 50);
    expect(changes).toHaveLength(1);
    expect(fitted()).toHaveLength(count);
  });

  it('is read-only without onWaypointsChange', async () => {
    render(<RouteEditorMap route={FOUR} />);
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    engine.map().emit('move');
    expect(screen.queryByRole('button', { name: 'Edit route' })).toBeNull();
    expect(badges()).toHaveLength(4);
  });

  it('draws the depth marks with badges that explain them', async () => {
    const samples = ['clear', 'unknown', 'unknown', 'clear', 'shallow', 'hazard'].map(
      (verdict, i) => ({
        lat: 44,
        lon: -83.5 + i * 0.01,
        verdict,
      }),
    );
    const { container } = await show(FOUR, { depthSamples: samples });
    const svg = container.querySelector('svg.route-overlay') as SVGElement;
    expect([...svg.children].map((g) => g.getAttribute('data-verdict'))).toEqual([
      'unknown',
      'shallow',
      'hazard',
      'unknown',
      'hazard',
    ]);
    expect(svg.querySelector('[data-verdict=unknown] polyline:last-child')).toHaveAttribute(
      'stroke-dasharray',
      '2 7',
    );
    for (const line of svg.querySelectorAll('polyline')) {
      expect([line.getAttribute('stroke-linecap'), line.getAttribute('stroke-linejoin')]).toEqual([
        'round',
        'round',
      ]);
    }
    const explained = screen.getAllByRole('img').map((g) => g.getAttribute('aria-label'));
    expect(explained).toEqual([DEPTH_EXPLANATIONS.unknown, DEPTH_EXPLANATIONS.hazard]);
    expect(svg.querySelector('.depth-badge title')?.textContent).toBe(DEPTH_EXPLANATIONS.unknown);
  });
});
