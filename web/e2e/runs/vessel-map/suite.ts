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
      // Tile requests start with the loaded style; the notice follows their failures, which a
      // busy machine takes longer to see.
      await until(shown, `"${OFFLINE_TEXT}"`, 60_000);
      const r = await fetch(`${charts}/__testbed/faults`, { method: 'DELETE' });
      equal(r.status, 200, 'clearing the faults');
      // Half a map to the east: tiles the map has not asked for yet.
      m.render({ lon: BAY_POINTS.water.lon + 0.15 });
      await until(() => !shown(), 'the notice to go', 60_000);
    },
    { timeoutMs: 300_000 },
  );
}

test('no securitypolicyviolation fired', () => {
  equal(violations.join('; '), '', 'violations');
});
