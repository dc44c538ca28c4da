// The map in the real program: VesselMap alone in a bare 800 × 600 root over the stand-ins'
// charted bay. Each map prints "vessel-map: capture <json>" with page points from its projector
// (the vessel, a land point, a point in the 5-to-10 m band) and waits until the run has taken
// its screenshot (the map services' signal "captured").
import { createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { BAY_POINTS } from 'testbed/charts/world.js';
import { setItem } from '../../../src/core/profileStorage';
import { VesselMap, type Projector, type VesselMapProps } from '../../../src/map';
import { OFFLINE_TEXT } from '../../../src/map/VesselMap';
import { args, equal, note, takeOverPage, test, until } from '../../harness';

const { phase, charts } = args<{ phase: 'charted' | 'uncharted'; charts: string }>();

const violations: string[] = [];
document.addEventListener('securitypolicyviolation', (e) =>
  violations.push(`${e.violatedDirective} ${e.blockedURI}`),
);

interface Mounted {
  projector(): Projector | null;
  render(p: Partial<VesselMapProps>): void;
  root: Root;
  host: HTMLElement;
}

function mount(props: Partial<VesselMapProps> = {}): Mounted {
  document.body.style.margin = '0';
  const host = document.createElement('div');
  Object.assign(host.style, {
    position: 'fixed',
    left: '0',
    top: '0',
    width: '800px',
    height: '600px',
    zIndex: '10000',
  });
  document.body.append(host);
  const root = createRoot(host);
  let latest: Projector | null = null;
  const base: VesselMapProps = {
    lat: BAY_POINTS.water.lat,
    lon: BAY_POINTS.water.lon,
    zoom: 13,
    onZoom: () => undefined,
    fill: true,
  };
  const render = (p: Partial<VesselMapProps>) =>
    root.render(
      createElement(VesselMap, {
        ...base,
        ...p,
        children: (proj: Projector) => {
          latest = proj;
          return null;
        },
      }),
    );
  render(props);
  return { projector: () => latest, render, root, host };
}

async function signalSet(name: string): Promise<boolean> {
  try {
    const r = await fetch(`${charts}/__testbed/signal/${name}`);
    return ((await r.json()) as { set?: boolean }).set === true;
  } catch {
    return false;
  }
}

async function captured(): Promise<void> {
  const end = Date.now() + 300_000;
  while (!(await signalSet('captured'))) {
    if (Date.now() > end) throw new Error('the run never took its screenshot');
    await new Promise((r) => setTimeout(r, 200));
  }
}

/** Prints the three points in the window's pixels, then waits for the screenshot. */
async function capture(m: Mounted): Promise<void> {
  await until(() => m.projector() !== null, 'the map to load', 120_000);
  const p = m.projector() as Projector;
  const scale = window.devicePixelRatio;
  const at = (q: { lat: number; lon: number }) => {
    const xy = p.project(q.lat, q.lon);
    return { x: xy.x * scale, y: xy.y * scale };
  };
  note(
    `vessel-map: capture ${JSON.stringify({
      vessel: at(BAY_POINTS.water),
      land: at(BAY_POINTS.land),
      depth: at(BAY_POINTS.depth5to10),
    })}`,
  );
  await captured();
}

/** The statuses the map services answered the Topo base's tiles with, in order. */
async function topoAnswers(): Promise<number[]> {
  const r = await fetch(`${charts}/__testbed/requests`);
  const { requests } = (await r.json()) as { requests: { path: string; status?: number }[] };
  return requests.filter((q) => q.path.includes('/USGSTopo/')).map((q) => q.status ?? 0);
}

/** Waits until the services have answered COUNT Topo tiles with STATUS; gives what they did. */
async function topoAnswered(status: number, count: number): Promise<number[]> {
  // However long a busy machine takes to ask; the case's limit is the backstop.
  const end = Date.now() + 240_000;
  for (;;) {
    const answers = await topoAnswers();
    if (answers.filter((s) => s === status).length >= count) return answers;
    if (Date.now() > end) throw new Error(`Topo tiles answered: ${JSON.stringify(answers)}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

let first: Mounted | null = null;

test(
  'the map draws the bay with the vessel',
  async () => {
    await takeOverPage();
    localStorage.clear();
    first = mount();
    await capture(first);
  },
  { timeoutMs: 420_000 },
);

if (phase === 'uncharted') {
  test(
    'on Topo with its tiles failing the offline notice shows, and goes once they load again',
    async () => {
      first?.root.unmount();
      first?.host.remove();
      setItem('lt_map_base', 'topo');
      setItem('lt_map_noaa_charts', '0');
      const m = mount();
      const shown = () => document.body.textContent?.includes(OFFLINE_TEXT) === true;
      await until(() => m.projector() !== null, 'the map to load', 120_000);
      // The notice follows the base's failed tiles, more than six of them: it is looked for once
      // the services have failed that many, however long a busy machine took to ask for them.
      const failed = await topoAnswered(500, 7);
      await until(
        shown,
        `"${OFFLINE_TEXT}" after the Topo answers ${JSON.stringify(failed)}`,
        60_000,
      );
      const r = await fetch(`${charts}/__testbed/faults`, { method: 'DELETE' });
      equal(r.status, 200, 'clearing the faults');
      // Half a map to the east: tiles the map has not asked for yet.
      m.render({ lon: BAY_POINTS.water.lon + 0.15 });
      const loaded = await topoAnswered(200, 1);
      await until(
        () => !shown(),
        `the notice to go after the Topo answers ${JSON.stringify(loaded)}`,
        60_000,
      );
    },
    { timeoutMs: 300_000 },
  );
}

test('no securitypolicyviolation fired', () => {
  equal(violations.join('; '), '', 'violations');
});
