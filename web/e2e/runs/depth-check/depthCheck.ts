// The depth-check card in the real program, alone in a bare root, over the strait: depth tiles
// from the cloud stand-in, ENC depth areas, dangers and survey quality from the map services
// stand-in. The ENC queries go through the shell's lan_http_request, which sends no Origin, unlike
// the page's own fetch.
//
// --e2e-args: {charts} the map services stand-in's origin.
import { createElement, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { STRAIT } from 'testbed/charts/worlds/strait.js';
import { shellIpc } from '../../../src/bridge/shell/ipc';
import { formatDepth } from '../../../src/planner/plannerFormat';
import { DEFAULT_PLANNER_SETTINGS } from '../../../src/planner/plannerSettings';
import { getDepthUnit } from '../../../src/planner/plannerSettingsStore';
import type { TripRoute } from '../../../src/planner/route';
import type { DepthCheckResult } from '../../../src/planner/depth/checkRouteDepths';
import { DepthCheckPanel } from '../../../src/planner/depth/DepthCheckPanel';
import { args, equal, ok, takeOverPage, test, until } from '../../harness';
import { standInControl } from '../../standInControl';

const { charts } = args<{ charts: string }>();
const control = standInControl(charts);

const route: TripRoute = {
  id: 'strait',
  name: 'The strait',
  waypoints: [
    { id: 'a', name: '', lat: STRAIT.south, lon: STRAIT.lon, via: 'placed' },
    { id: 'b', name: '', lat: STRAIT.north, lon: STRAIT.lon, via: 'placed' },
  ],
  plannedSpeedKts: null,
  departAt: null,
  updatedAt: 0,
};
const settings = { ...DEFAULT_PLANNER_SETTINGS, draftM: 1.8, keelClearanceM: 0.5 };

let last: DepthCheckResult | null = null;
function Page({ seen }: { seen: (r: DepthCheckResult | null) => void }) {
  const [result, setResult] = useState<DepthCheckResult | null>(null);
  return createElement(DepthCheckPanel, {
    route,
    settings,
    result,
    onResult: (r: DepthCheckResult | null) => {
      seen(r);
      setResult(r);
    },
  });
}

interface Logged {
  method: string;
  path: string;
  form?: Record<string, string>;
  origin?: string;
}

test('the page talks through the shell', async () => {
  ok(shellIpc() !== undefined, 'the injected IPC object is there');
});

test('pressing "Check charted depths" reports the strait', async () => {
  await takeOverPage();
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  root.render(
    createElement(Page, {
      seen: (r) => {
        last = r;
      },
    }),
  );
  const button = () =>
    [...host.querySelectorAll('button')].find((b) => b.textContent === 'Check charted depths');
  await until(() => button() !== undefined && !button()?.disabled, 'the enabled button');
  button()?.click();
  const text = () => host.textContent ?? '';
  await until(
    () => text().includes('The chart records a wreck, rock or obstruction on part of this route.'),
    'the hazard headline',
    120_000,
  );
  const R = formatDepth(1.8 + 0.5, getDepthUnit());
  ok(
    text().includes(
      `51 of 57 points had chart data, 6 had none — 5 shallower than the ${R} you need.`,
    ),
    `the counts line in: ${text()}`,
  );
  ok(text().includes('Shallowest charted depth was 1.5 m below chart datum.'), 'the shallowest');
  equal(last?.samples.length, 57, 'samples handed to the page');
  await until(() => text().includes('Survey quality along this route: B, C'), 'the survey quality');
  root.unmount();
  host.remove();
});

test('the map services stand-in logged the form POSTs', async () => {
  const { requests } = await control<{ requests: Logged[] }>('GET', 'requests');
  const posts = requests.filter((r) => r.method === 'POST' && r.form?.f === 'json');
  const layers = new Set(posts.map((r) => Number(/\/(\d+)\/query$/.exec(r.path)?.[1])));
  for (const id of [227, 34, 33, 36, 156, 158, 99, 223])
    ok(layers.has(id), `a POST to layer ${id}`);
  ok(
    posts.every((r) => r.form?.geometryType === 'esriGeometryPolyline'),
    'every POST is a polyline query',
  );
  ok(
    posts.every((r) => r.origin === undefined),
    "no POST carries the page fetch's Origin: the shell sent them",
  );
});
