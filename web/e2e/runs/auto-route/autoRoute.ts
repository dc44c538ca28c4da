// The "Build a path" card in the real program, alone in a bare root, with the program's own
// routing host: the router runs in the worker built to /assets/routing-worker.js, and the page
// answers its requests (graph and other tiles over the shell's lan_http_request, which sends no
// Origin; chart tiles over the page's own fetch, which does).
//
// --e2e-args: {cloud, charts} the cloud and map services stand-ins' origins.
import { createElement, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { shellIpc } from '../../../src/bridge/shell/ipc';
import { BuildPathCard } from '../../../src/planner/BuildPathCard';
import { DEFAULT_PLANNER_SETTINGS } from '../../../src/planner/plannerSettings';
import {
  readPlannerSettings,
  savePlannerSettings,
} from '../../../src/planner/plannerSettingsStore';
import type { RouteWaypoint, TripRoute } from '../../../src/planner/route';
import type { AutoRoutePlan } from '../../../src/planner/routing/autoRoute';
import { args, equal, ok, same, sleep, takeOverPage, test, until } from '../../harness';
import { standInControl } from '../../standInControl';

const { cloud } = args<{ cloud: string; charts: string }>();
const cloudControl = standInControl(cloud);

// Instrumentation only: every worker the page builds, then the real constructor.
const workers: { url: string; type: string | undefined }[] = [];
const PageWorker = window.Worker;
window.Worker = class extends PageWorker {
  constructor(url: string | URL, options?: WorkerOptions) {
    workers.push({ url: String(url), type: options?.type });
    super(url, options);
  }
};

const wp = (id: string, name: string, lon: number, lat: number): RouteWaypoint => ({
  id,
  name,
  lon,
  lat,
  via: 'placed',
});
const route = (id: string): TripRoute => ({
  id,
  name: 'Across the bay',
  waypoints: [
    wp('a', 'Outer Mark', -83.44, 43.985),
    wp('b', 'East Buoy', -83.34, 43.975),
    wp('c', 'Anchorage', -83.39, 44.035),
  ],
  plannedSpeedKts: null,
  departAt: null,
  updatedAt: 1,
});

interface Logged {
  method: string;
  path: string;
  origin?: string;
}

let applied: AutoRoutePlan | null = null;
function Page({ id, onApply }: { id: string; onApply: (p: AutoRoutePlan) => void }) {
  const [plan, setPlan] = useState<AutoRoutePlan | null>(null);
  return createElement(BuildPathCard, {
    route: route(id),
    settings: readPlannerSettings(),
    plan,
    onPlan: setPlan,
    onApply,
  });
}

function mount(id: string): { host: HTMLElement; root: Root } {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  root.render(
    createElement(Page, {
      id,
      onApply: (p: AutoRoutePlan) => {
        applied = p;
      },
    }),
  );
  return { host, root };
}

const buttonOf = (host: HTMLElement, text: string) =>
  [...host.querySelectorAll('button')].find((b) => b.textContent === text);
const PROGRESS = /Leg [12] of 2 · \d+ chart request\(s\) so far/;

test('the page talks through the shell', async () => {
  ok(shellIpc() !== undefined, 'the injected IPC object is there');
});

test('"Auto-route" builds the bay in the routing worker, with progress', async () => {
  await takeOverPage();
  savePlannerSettings({ ...DEFAULT_PLANNER_SETTINGS, draftM: 1.5, allowUnsurveyed: false });
  const { host, root } = mount('bay');
  const text = () => host.textContent ?? '';
  await until(() => buttonOf(host, 'Auto-route')?.disabled === false, 'the enabled button');
  buttonOf(host, 'Auto-route')?.click();
  await until(() => PROGRESS.test(text()), 'the progress line');
  ok(buttonOf(host, 'Cancel') !== undefined, 'a Cancel button while building');
  await until(() => buttonOf(host, 'Use this path') !== undefined, 'the success report', 180_000);
  ok(!PROGRESS.test(text()), 'the progress line is gone');
  ok(
    text().includes('Built as 2 legs, one between each pair of places you chose.'),
    `the summary in: ${text()}`,
  );
  same(workers, [{ url: '/assets/routing-worker.js', type: 'module' }], 'workers built');
  buttonOf(host, 'Use this path')?.click();
  same(
    applied?.combined?.waypoints.filter((w) => w.via === 'placed').map((w) => w.id),
    ['a', 'b', 'c'],
    'the applied plan',
  );
  root.unmount();
  host.remove();
});

test('graph tiles came through the shell, chart tiles through the page', async () => {
  const { requests } = await cloudControl<{ requests: Logged[] }>('GET', 'requests');
  const graph = requests.filter((r) => r.path.startsWith('/tiles/graph/'));
  const chart = requests.filter(
    (r) => r.path.startsWith('/tiles/chart/') && r.path.endsWith('.mvt'),
  );
  ok(
    graph.length > 0 && chart.length > 0,
    `graph and chart tiles: ${graph.length}, ${chart.length}`,
  );
  same(
    graph.filter((r) => r.origin !== undefined),
    [],
    'graph-tile requests with an Origin',
  );
  same(
    chart.filter((r) => r.origin !== 'berthlark://localhost'),
    [],
    'chart-tile requests without the page Origin',
  );
});

test(
  '"Cancel" stops a build whose tiles take 10 s, and nothing more is asked',
  async () => {
    await cloudControl('POST', 'reset', {});
    await cloudControl('POST', 'tiles', { world: 'bay' });
    await cloudControl('POST', 'faults', {
      match: { path: '/tiles/*' },
      delayMs: 10_000,
      times: 10_000,
    });
    const { host, root } = mount('bay-slow');
    const text = () => host.textContent ?? '';
    await until(() => buttonOf(host, 'Auto-route')?.disabled === false, 'the enabled button');
    buttonOf(host, 'Auto-route')?.click();
    await until(() => PROGRESS.test(text()) && buttonOf(host, 'Cancel') !== undefined, 'Cancel');
    await sleep(1000);
    buttonOf(host, 'Cancel')?.click();
    await until(
      () => text().includes('Auto-routing was cancelled. Nothing has been drawn.'),
      'the cancelled line',
    );
    ok(!PROGRESS.test(text()), 'the progress line is gone');
    equal(workers.length, 2, 'one more worker for the second build');
    // The requests open at the cancel finish within the delay; nothing is asked after them.
    const count = async () =>
      (await cloudControl<{ requests: Logged[] }>('GET', 'requests')).requests.filter((r) =>
        r.path.startsWith('/tiles/'),
      ).length;
    await sleep(12_000);
    const settled = await count();
    await sleep(12_000);
    equal(await count(), settled, 'tile requests a further 12 s on');
    ok(!text().includes('Use this path'), 'no plan is shown');
    await cloudControl('DELETE', 'faults');
    root.unmount();
    host.remove();
  },
  { timeoutMs: 120_000 },
);
