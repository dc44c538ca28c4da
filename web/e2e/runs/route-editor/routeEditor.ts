// The route editor map and the route card in the real program, alone in a bare 800 px root over
// the stand-ins' bay, with depth samples on the route. The suite holds the map the editor made
// (through the map engine's seam) for its projection. Each gesture is asked of the run in window
// pixels ("route-editor: gesture <json>") and played as real X pointer input; the suite waits
// for the map services' signal of that name, then checks what the gesture did.
//
// --e2e-args: {charts} the map services stand-in's origin.
import { createElement, useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { BAY_POINTS } from 'testbed/charts/world.js';
import { mapEngine, setMapEngine, type EngineMap } from '../../../src/map/mapEngine';
import type { MarkSample } from '../../../src/planner/depthMarks';
import type { RouteWaypoint, TripRoute } from '../../../src/planner/route';
import { RouteCard } from '../../../src/planner/RouteCard';
import { RouteEditorMap } from '../../../src/planner/RouteEditorMap';
import { args, equal, note, ok, present, sleep, takeOverPage, test, until } from '../../harness';

const { charts } = args<{ charts: string }>();

const violations: string[] = [];
document.addEventListener('securitypolicyviolation', (e) =>
  violations.push(`${e.violatedDirective} ${e.blockedURI}`),
);

type Xy = { x: number; y: number };

const wp = (id: string, lat: number, lon: number): RouteWaypoint => ({
  id,
  name: '',
  lat,
  lon,
  via: 'placed',
});

// What the page keeps: the route and the depth samples, read again on every change.
class Page {
  route: TripRoute = {
    id: 'bay',
    name: 'Across the bay',
    waypoints: [
      wp('a', BAY_POINTS.water.lat, BAY_POINTS.water.lon),
      wp('b', BAY_POINTS.depth5to10.lat, BAY_POINTS.depth5to10.lon),
      wp('c', 44.015, -83.425),
    ],
    plannedSpeedKts: 6.5,
    departAt: null,
    updatedAt: 0,
  };
  samples: MarkSample[] = [];
  private version = 0;
  private listeners = new Set<() => void>();
  subscribe = (fn: () => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };
  snapshot = () => this.version;
  change(p: { route?: TripRoute; samples?: MarkSample[] }): void {
    Object.assign(this, p);
    this.version++;
    for (const fn of this.listeners) fn();
  }
}
const page = new Page();

function PageView({ store }: { store: Page }) {
  useSyncExternalStore(store.subscribe, store.snapshot);
  return createElement(
    'div',
    null,
    createElement(RouteEditorMap, {
      route: store.route,
      depthSamples: store.samples,
      onWaypointsChange: (waypoints: RouteWaypoint[]) =>
        store.change({ route: { ...store.route, waypoints } }),
    }),
    createElement(RouteCard, {
      route: store.route,
      onChange: (r: TripRoute) => store.change({ route: r }),
    }),
  );
}

// The map the editor makes, kept for its projection.
let map: EngineMap | null = null;
const real = mapEngine();
setMapEngine({
  createMap: (o) => (map = real.createMap(o)),
  createMarker: (m, el, at) => real.createMarker(m, el, at),
});
const theMap = () => present(map, 'the map');

const frame = () => present(document.querySelector<HTMLElement>('.route-editor-map'), 'the map');
const badges = () => [...document.querySelectorAll<HTMLButtonElement>('.route-waypoint')];
const badge = (n: number) => present(badges()[n - 1], `badge ${n}`);
const button = (name: string) =>
  present(
    [...document.querySelectorAll('button')].find((b) => b.textContent === name),
    `the button "${name}"`,
  );

/** The map's container pixel of a position, and back. */
const project = (lat: number, lon: number): Xy => theMap().project([lon, lat]);
const unproject = (p: Xy) => {
  const q = theMap().unproject([p.x, p.y]);
  return { lat: q.lat, lon: q.lng };
};
/** Page pixels of a container pixel. */
const toPage = (p: Xy): Xy => {
  const r = frame().getBoundingClientRect();
  return { x: r.left + p.x, y: r.top + p.y };
};
const toWindow = (p: Xy): [number, number] => [
  p.x * window.devicePixelRatio,
  p.y * window.devicePixelRatio,
];

function centreOf(el: Element): Xy {
  const r = el.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
}

async function signalSet(name: string): Promise<boolean> {
  try {
    const r = await fetch(`${charts}/__testbed/signal/${name}`);
    return ((await r.json()) as { set?: boolean }).set === true;
  } catch {
    return false;
  }
}

async function waitSignal(name: string): Promise<void> {
  const end = Date.now() + 300_000;
  while (!(await signalSet(name))) {
    if (Date.now() > end) throw new Error(`the run never answered "${name}"`);
    await sleep(200);
  }
  // The gesture's last events reach React within a few frames.
  await sleep(500);
}

/** Asks the run to press at AT (page pixels, whole), move by each step, and release there. */
async function gesture(id: string, at: Xy, steps: [number, number][]): Promise<void> {
  const points = [at, ...steps.map(([dx, dy]) => ({ x: at.x + dx, y: at.y + dy }))].map((p) =>
    toWindow(p).map(Math.round),
  );
  note(`route-editor: gesture ${JSON.stringify({ id, points })}`);
  await waitSignal(id);
}

/** Waits until the map has loaded and stopped moving (its fit animation). */
async function settled(): Promise<void> {
  await until(() => map !== null && map.isStyleLoaded(), 'the map to load', 120_000);
  let last = '';
  const end = Date.now() + 60_000;
  for (;;) {
    const c = theMap().getCenter();
    const now = [c.lat, c.lng, theMap().getZoom()].join(',');
    if (now === last || Date.now() > end) return;
    last = now;
    await sleep(800);
  }
}

/** Container pixels at least CLEAR px from every waypoint badge and every point in AVOID. */
function freeRow(fractions: number[], clear: number, avoid: Xy[] = []): number {
  const height = frame().getBoundingClientRect().height;
  const marks = [
    ...page.route.waypoints.map((w) => project(w.lat, w.lon)),
    ...avoid.map((p) => ({ x: p.x, y: p.y })),
  ];
  for (const f of fractions) {
    const y = Math.round(height * f);
    if (marks.every((m) => Math.abs(m.y - y) >= clear)) return y;
  }
  throw new Error('no free row on the map');
}

const near = (a: number, b: number, tol: number) => Math.abs(a - b) <= tol;
const DEG_TOLERANCE = 1e-5;

let depthMarks: Xy[] = [];

test(
  'the route and its depth marks draw where the projector puts them',
  async () => {
    await takeOverPage();
    localStorage.clear();
    document.body.style.margin = '0';
    const host = document.createElement('div');
    Object.assign(host.style, {
      position: 'absolute',
      left: '0',
      top: '0',
      width: '800px',
      zIndex: '10000',
      background: '#fff',
    });
    document.body.append(host);
    createRoot(host).render(createElement(PageView, { store: page }));
    await until(() => badges().length === 3, 'three waypoint badges', 120_000);
    await settled();

    // Six samples in a row, 70 px apart. mapPixels reads the pixel a point rounds to: these
    // fractions put each checked point 0.01 px from that pixel's centre.
    const y = freeRow([0.3, 0.7, 0.15, 0.85], 40) + 0.49;
    const xs = [150.49, 220.49, 290.49, 360.49, 430.49, 500.99];
    const verdicts = ['clear', 'unknown', 'unknown', 'clear', 'shallow', 'hazard'];
    const at = xs.map((x) => ({ x, y }));
    const samples = at.map((p, i) => ({ ...unproject(p), verdict: verdicts[i] }));
    depthMarks = at;
    page.change({ samples });
    await until(
      () => document.querySelectorAll('.route-overlay [data-verdict]').length === 5,
      'the depth marks',
    );
    for (const [i, p] of at.entries()) {
      const s = page.samples[i] as MarkSample;
      const back = project(s.lat, s.lon);
      ok(near(back.x, p.x, 0.01) && near(back.y, p.y, 0.01), `sample ${i} at its pixel`);
    }
    const win = (p: Xy) => toWindow(toPage(p));
    note(
      `route-editor: capture ${JSON.stringify({
        unknownBadge: win(at[1] as Xy),
        shallowDot: win(at[4] as Xy),
        hazardSample: win(at[5] as Xy),
      })}`,
    );
    await waitSignal('captured');
  },
  { timeoutMs: 420_000 },
);

test(
  'a 9 px press, move and release pans the map and adds nothing',
  async () => {
    button('Edit route').click();
    await until(() => badges().every((b) => !b.disabled), 'the badges to take presses');
    await settled();
    const before = theMap().getCenter();
    const y = freeRow([0.85, 0.15, 0.7, 0.5], 45, depthMarks);
    const at = toPage({ x: 100, y });
    await gesture('pan', { x: Math.round(at.x), y: Math.round(at.y) }, [
      [3, 0],
      [6, 0],
      [9, 0],
    ]);
    const after = theMap().getCenter();
    ok(after.lng !== before.lng || after.lat !== before.lat, 'the map moved');
    equal(page.route.waypoints.length, 3, 'waypoints');
  },
  { timeoutMs: 360_000 },
);

test(
  'a tap adds waypoint 4 at the pressed point, selected',
  async () => {
    // The pan's glide ends first.
    await settled();
    const y = freeRow([0.15, 0.85, 0.5, 0.7], 45, depthMarks);
    const pressed = toPage({ x: 680, y });
    const at = { x: Math.round(pressed.x), y: Math.round(pressed.y) };
    const r = frame().getBoundingClientRect();
    const want = unproject({ x: at.x - r.left, y: at.y - r.top });
    await gesture('tap', at, []);
    equal(page.route.waypoints.length, 4, 'waypoints');
    const added = page.route.waypoints[3] as RouteWaypoint;
    ok(/^wp_[a-z0-9]{9}$/.test(added.id), `the new id ${added.id}`);
    ok(
      near(added.lat, want.lat, DEG_TOLERANCE) && near(added.lon, want.lon, DEG_TOLERANCE),
      `added at ${added.lat},${added.lon}, pressed at ${want.lat},${want.lon}`,
    );
    ok(badge(4).classList.contains('selected'), 'waypoint 4 is selected');
    ok(
      document.body.textContent?.includes('Show all 4 waypoints — positions, bearings') === true,
      'the card lists four waypoints',
    );
  },
  { timeoutMs: 360_000 },
);

test(
  'dragging badge 2 by 40 px moves it to the dropped point',
  async () => {
    const b = page.route.waypoints[1] as RouteWaypoint;
    const from = project(b.lat, b.lon);
    const want = unproject({ x: from.x + 40, y: from.y });
    const c = centreOf(badge(2));
    const steps: [number, number][] = [5, 10, 15, 20, 25, 30, 35, 40].map((dx) => [dx, 0]);
    await gesture('drag', { x: Math.round(c.x), y: Math.round(c.y) }, steps);
    const moved = page.route.waypoints[1] as RouteWaypoint;
    equal(moved.id, 'b', 'the second waypoint');
    ok(
      near(moved.lat, want.lat, DEG_TOLERANCE) && near(moved.lon, want.lon, DEG_TOLERANCE),
      `moved to ${moved.lat},${moved.lon}, dropped at ${want.lat},${want.lon}`,
    );
    ok(!badge(2).classList.contains('selected'), 'the drag selected nothing');
  },
  { timeoutMs: 360_000 },
);

test(
  'a 5 px press selects badge 2 (white border), and "Remove waypoint" removes it',
  async () => {
    const c = centreOf(badge(2));
    await gesture('select', { x: Math.round(c.x), y: Math.round(c.y) }, [[5, 0]]);
    equal(page.route.waypoints.length, 4, 'waypoints');
    equal(getComputedStyle(badge(2)).borderTopColor, 'rgb(255, 255, 255)', 'the border');
    button('Remove waypoint').click();
    await until(() => badges().length === 3, 'three badges');
    equal(page.route.waypoints.map((w) => w.id).includes('b'), false, 'waypoint b is gone');
  },
  { timeoutMs: 360_000 },
);

test('no securitypolicyviolation fired', () => {
  equal(violations.join('; '), '', 'violations');
});
