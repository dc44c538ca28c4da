// The dashboard run's steps (run.ts). The owner's records and the devices' reports are written
// over REST before sign-in; the page is then read by its texts, boxes and screenshots.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BAY_POINTS } from 'testbed/charts/world.js';
import { patchDoc } from 'testbed/lib/firestoreRest.js';
import { readText, type Run } from '../../runner/context.js';
import { hexRgb, mapPixels, pixelsAt, type PixelCheck } from '../../runner/mapPixels.js';
import { DEV_SEED, DEV_VID as VID, signInAsDev } from '../../runner/devSeed.js';
import { STEP_WAIT_MS, until, type Page } from '../../runner/page.js';
import { openProgram, runSteps, type Driven, type Step } from '../../runner/program.js';
import type { Session } from '../../runner/webdriver.js';
import {
  nearestPoint,
  trendGeometry,
  TREND_HEIGHT,
  TREND_WIDTH,
  type TrendGeometry,
} from '../../../src/dashboard/trendGeometry.js';

const BOAT = `vehicles/${VID}`;
const seededDevices = JSON.parse(String(DEV_SEED.documents[BOAT]?.lt_devices ?? '[]')) as {
  id: string;
  type: string;
  linktapDeviceId?: string;
}[];
const VALVE = seededDevices.find((d) => d.type === 'linktap_valve');
const HUB = seededDevices.find((d) => d.type === 'network_device')?.id;
const BANK = 'tqm_sh_housebank';
const SHORE = 'tqm_sh_shore0001';
const ROUTER = 'tqm_net_mast0001';
// The High Power Sensor of the Shelly stand-in (devices.json) and the voltage it reports.
const SHORE_IP = '10.213.0.8';
const SHORE_VOLTS = '118.6';
const RED = '#b3271b';
const AMBER = '#f59e0b';
const BANK_GREEN = '#0b7a4c';
// The web view composites page colours within a few levels; a pixel half off a 2 px line is not.
const TOLERANCE = 24;
// The fix and the armed anchor watch: the rings are big enough to clear the vessel marker.
const FIX = BAY_POINTS.water;
const ALARM_M = 450;
const WARN_M = 300;
// The map's zoom as the tile holds it, and the library's scale under it (512-pixel tiles, one
// level lower).
const MAP_ZOOM = 13;
const EQUATOR_M_PER_PX = (2 * Math.PI * 6_378_137) / (512 * 2 ** (MAP_ZOOM - 1));
// Screenshots, in the run's own folder.
let workDir = '';
let repoRoot = '';
// The policy violations of the documents the page has left (reload).
const violations: string[] = [];

interface World {
  session: Session;
  page: Page;
}

function check(ok: unknown, what: string): asserts ok {
  if (!ok) throw new Error(what);
}

async function merge(path: string, data: Record<string, unknown>): Promise<void> {
  const r = await patchDoc(path, data, 'owner');
  if (r.status !== 200) throw new Error(`merging into ${path}: HTTP ${r.status}`);
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
}

/** The boxes of the tile grid, the rail, its location tile and its other cards. */
async function layout(page: Page): Promise<{ grid: Box; rail: Box; span: Box; cards: Box[] }> {
  return page.run(
    `const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width }; };
     const rail = document.querySelector('.dash-rail');
     return { grid: box(document.querySelector('.dash-grid')), rail: box(rail),
       span: box(rail.querySelector('.rail-span')),
       cards: [...rail.children].filter((c) => !c.classList.contains('rail-span')).map(box) };`,
  );
}

async function tileOrder(page: Page): Promise<string[]> {
  return page.run(
    `return [...document.querySelectorAll('[data-tile]')].map((t) => t.getAttribute('data-tile'));`,
  );
}

async function setWindow(w: World, width: number, height: number): Promise<void> {
  await w.session.driver.call('POST', `/session/${w.session.id}/window/rect`, { width, height });
  await until(`the window ${width} px wide`, async () => {
    const inner = await w.page.run<number>('return window.innerWidth;');
    return Math.abs(inner - width) < 40;
  });
}

async function bankPath(page: Page): Promise<string> {
  return page.run<string>(
    `const p = document.querySelector('[data-tile="${BANK}"] .trend-line'); return p ? p.getAttribute('d') : '';`,
  );
}

async function storedPoints(page: Page): Promise<{ t: number; v: number }[]> {
  return JSON.parse((await page.storage(`lt_read_hist_${BANK}`)) ?? '[]') as {
    t: number;
    v: number;
  }[];
}

// The current document's policy violations from the first look on. The first look comes at the
// sign-in form, before the dashboard and its map load; after a reload, once the page shows (this
// web view buffers no earlier reports for a ReportingObserver).
const VIOLATIONS_SCRIPT = `
  if (!window.__dashViolations) {
    const seen = [];
    window.__dashViolations = seen;
    document.addEventListener('securitypolicyviolation', (e) =>
      seen.push(e.violatedDirective + ' ' + e.blockedURI));
  }
  return window.__dashViolations.slice();`;

async function pageViolations(page: Page): Promise<string[]> {
  return page.run<string[]>(VIOLATIONS_SCRIPT);
}

/** Reloads the page: the dashboard mounts afresh from the profile. */
async function reload(page: Page): Promise<void> {
  violations.push(...(await pageViolations(page)));
  // The navigation may end the script call before it answers.
  await page.run('window.location.reload(); return true;').catch(() => undefined);
  await page.waitText('Live systems dashboard', STEP_WAIT_MS * 2);
  await pageViolations(page);
}

async function boxOf(page: Page, selector: string): Promise<Box & { height: number }> {
  const box = await page.run<(Box & { height: number }) | null>(
    `const e = document.querySelector(arguments[0]);
     if (!e) return null;
     e.scrollIntoView({ block: 'nearest' });
     const r = e.getBoundingClientRect();
     return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };`,
    selector,
  );
  if (!box) throw new Error(`nothing matches ${selector}`);
  return box;
}

/**
 * Screenshots the window until CHECKS (measured afresh each time: tiles may still move) pass on
 * it; fails with the last misses. The last screenshot stays in the run's folder as NAME.png.
 */
async function captureUntil(
  session: Session,
  name: string,
  checks: () => Promise<PixelCheck[]>,
  misses: (png: string, c: PixelCheck[]) => Promise<string[]> = (png, c) =>
    mapPixels(repoRoot, png, c),
): Promise<void> {
  const png = join(workDir, `${name}.png`);
  let last: string[] = [];
  await until(`the ${name} pixels in a screenshot`, async () => {
    const want = await checks();
    writeFileSync(png, await session.screenshot());
    last = await misses(png, want);
    return last.length === 0;
  }).catch((e: Error) => {
    throw new Error(`${e.message}: ${last.join('; ')}`);
  });
}

/**
 * Eight pixels the line passes through the middle of, between its second and its next-to-last
 * point: for each, the column's centre and the row that holds the line's height there.
 */
function linePixels(plot: Box & { height: number }, g: TrendGeometry): { x: number; y: number }[] {
  const at = g.xs.map((x, i) => ({
    x: plot.left + (x / TREND_WIDTH) * plot.width,
    y: plot.top + ((g.ys[i] as number) / TREND_HEIGHT) * plot.height,
  }));
  const from = (at[1] as { x: number }).x;
  const to = (at[at.length - 2] as { x: number }).x;
  return Array.from({ length: 8 }, (_, k) => {
    const column = Math.floor(from + ((to - from) * (k + 0.5)) / 8);
    const cx = column + 0.5;
    const j = at.findIndex((p, i) => i > 0 && p.x >= cx);
    const a = at[j - 1] as { x: number; y: number };
    const b = at[j] as { x: number; y: number };
    return { x: column, y: Math.floor(a.y + ((b.y - a.y) * (cx - a.x)) / (b.x - a.x)) };
  });
}

/** A ring of `radiusPx` around the centre shows `want` on each of the four rays out of it. */
async function ringMisses(
  png: string,
  centre: { x: number; y: number },
  radiusPx: number,
  want: string,
  name: string,
): Promise<string[]> {
  const rays: [string, number, number][] = [
    ['north', 0, -1],
    ['east', 1, 0],
    ['south', 0, 1],
    ['west', -1, 0],
  ];
  const rgb = hexRgb(want);
  const misses: string[] = [];
  for (const [side, dx, dy] of rays) {
    const points: { x: number; y: number }[] = [];
    // The projection and the drawn circle differ a little from the formula: a band around it.
    for (let d = Math.floor(radiusPx * 0.75); d <= Math.ceil(radiusPx * 1.25); d++) {
      points.push({ x: Math.floor(centre.x + dx * d), y: Math.floor(centre.y + dy * d) });
    }
    const got = await pixelsAt(repoRoot, png, points);
    const hit = got.some(
      (c) => c !== null && c.every((v, k) => Math.abs(v - (rgb[k] as number)) <= TOLERANCE),
    );
    if (!hit) misses.push(`no ${want} pixel of the ${name} ring ${side} of the centre`);
  }
  return misses;
}

function inRange(points: { t: number; v: number }[], spanMs: number, now = Date.now()) {
  return points.filter((p) => now - p.t <= spanMs);
}

const STEPS: Step<World>[] = [
  {
    title: 'Sign in as dev@berthlark.test and see the dashboard',
    async run({ page }) {
      await page.waitText('Berthlark Login', STEP_WAIT_MS * 2);
      await pageViolations(page);
      await signInAsDev(page);
      await page.waitText('Live systems dashboard');
      await until('the five tiles', async () => (await tileOrder(page)).length >= 5);
    },
  },
  {
    title: 'The valve reports a leak: a red tile on all four edges and "1 needs attention"',
    async run({ session, page }) {
      await page.waitText('LEAK');
      await page.waitText('1 needs attention');
      await captureUntil(session, 'valve', async () => {
        const box = await boxOf(page, `[data-tile="${VALVE?.id}"] .metric-card`);
        const midX = (box.left + box.right) / 2;
        const midY = (box.top + box.bottom) / 2;
        return [
          { name: 'left edge', x: box.left + 1, y: midY },
          { name: 'right edge', x: box.right - 1.5, y: midY },
          { name: 'top edge', x: midX, y: box.top + 1 },
          { name: 'bottom edge', x: midX, y: box.bottom - 1.5 },
        ].map((c) => ({ ...c, want: RED, tolerance: TOLERANCE }));
      });
    },
  },
  {
    title: 'The High Power Sensor reads "🏠 Local" with the stand-in’s voltage',
    async run({ page }) {
      const tile = `[data-tile="${SHORE}"] .metric-card`;
      await until('the local reading', async () => {
        const shown = await page.run<{ value: string; foot: string } | null>(
          `const t = document.querySelector(arguments[0]);
           return t ? { value: t.querySelector('.metric-value')?.textContent ?? '',
             foot: t.querySelector('.metric-foot-line')?.textContent ?? '' } : null;`,
          tile,
        );
        return shown?.value === SHORE_VOLTS && shown.foot.includes('🏠 Local');
      });
    },
  },
  {
    title: 'House Bank reads "☁️ Cloud" and draws the stored history plus its live reading',
    async run({ page }) {
      const now = Date.now();
      const points = Array.from({ length: 37 }, (_, i) => ({
        t: now - 6 * 3_600_000 + i * 600_000 - 600_000,
        v: Math.round((12.2 + (0.6 * i) / 36) * 100) / 100,
      }));
      await page.run(
        `window.localStorage.setItem(arguments[0], arguments[1]);`,
        `lt_read_hist_${BANK}`,
        JSON.stringify(points),
      );
      await reload(page);
      await until('"☁️ Cloud" on the House Bank tile', () =>
        page.run<boolean>(
          `return (document.querySelector(arguments[0])?.textContent ?? '').includes('☁️ Cloud');`,
          `[data-tile="${BANK}"] .metric-foot-line`,
        ),
      );
      await until('the live reading stored', async () => (await storedPoints(page)).length === 38);
      const stored = await storedPoints(page);
      check(stored[37]?.v === 12.71, `the live point: ${JSON.stringify(stored[37])}`);
      const want = trendGeometry(stored)?.line;
      await until('the drawn path', async () => (await bankPath(page)) === want);
    },
  },
  {
    title: 'The House Bank line is drawn in its colour on a white plot',
    async run({ session, page }) {
      await captureUntil(session, 'trend', async () => {
        const plot = await boxOf(page, `[data-tile="${BANK}"] .trend-plot`);
        const g = trendGeometry(inRange(await storedPoints(page), 172_800_000));
        check(g, 'no trend to draw');
        return [
          ...linePixels(plot, g).map((p, k) => ({
            name: `line point ${k + 1}`,
            ...p,
            want: BANK_GREEN,
            tolerance: TOLERANCE,
          })),
          {
            name: 'the top-left corner',
            x: Math.floor(plot.left) + 1,
            y: Math.floor(plot.top) + 1,
            want: '#ffffff',
            tolerance: TOLERANCE,
          },
        ];
      });
    },
  },
  {
    title: 'The pointer at 20 % of the trend shows the nearest reading right of it',
    async run({ session, page }) {
      const plot = await boxOf(page, `[data-tile="${BANK}"] .trend-plot`);
      const x = plot.left + plot.width * 0.2;
      await session.pointAt(x, plot.top + plot.height / 2);
      const tip = await until('the tip', () =>
        page.run<{ side: string; left: number; text: string } | null>(
          `const t = document.querySelector(arguments[0]);
           return t ? { side: t.dataset.side, left: t.getBoundingClientRect().left, text: t.textContent } : null;`,
          `[data-tile="${BANK}"] .trend-tip`,
        ),
      );
      const points = inRange(await storedPoints(page), 172_800_000);
      const g = trendGeometry(points);
      check(g, 'no trend to point at');
      const near = points[nearestPoint(g, (Math.round(x) - plot.left) / plot.width)];
      check(tip.side === 'right', `the tip sits ${tip.side}`);
      check(tip.left > x, `the tip starts at ${tip.left}, the pointer at ${x}`);
      check(
        new RegExp(`^${near?.v.toFixed(2)}V · \\d\\d:\\d\\d$`).test(tip.text),
        `the tip reads "${tip.text}", the nearest reading is ${JSON.stringify(near)}`,
      );
      // Away again: the later screenshots show no tip.
      await session.pointAt(2, 2);
      await until(
        'the tip gone',
        async () => !(await page.css(`[data-tile="${BANK}"] .trend-tip`)),
      );
    },
  },
  {
    title:
      'At 800 px the tiles are in natural order and the rail sits under the grid in two columns, the Location tile across both',
    async run(w) {
      await setWindow(w, 800, 600);
      const order = await tileOrder(w.page);
      const natural = [VALVE?.id, BANK, SHORE, HUB, ROUTER];
      check(
        JSON.stringify(order) === JSON.stringify(natural),
        `order ${JSON.stringify(order)}, natural ${JSON.stringify(natural)}`,
      );
      const l = await layout(w.page);
      check(
        l.rail.top >= l.grid.bottom - 1,
        `rail top ${l.rail.top}, grid bottom ${l.grid.bottom}`,
      );
      check(Math.abs(l.span.width - l.rail.width) < 2, `span ${l.span.width} of ${l.rail.width}`);
      check(
        l.cards.length === 2 && l.cards.every((c) => c.width < l.rail.width / 2 + 1),
        `cards ${JSON.stringify(l.cards)}`,
      );
    },
  },
  {
    title: 'At 1200 px the rail is beside the grid, 340 to 420 px wide',
    async run(w) {
      await setWindow(w, 1200, 760);
      const l = await layout(w.page);
      check(l.rail.left >= l.grid.right, `rail left ${l.rail.left}, grid right ${l.grid.right}`);
      check(l.rail.width >= 339 && l.rail.width <= 421, `rail ${l.rail.width} px`);
    },
  },
  {
    title:
      'The Location tile shows the fix in a 4:3 map with both anchor rings and opens it in Maps',
    async run({ session, page }) {
      const pill = `📍 ${FIX.lat.toFixed(4)}° N, ${Math.abs(FIX.lon).toFixed(4)}° W`;
      await page.waitText(pill);
      // Armed only now, from another crew device through the vehicle's document: an arming the
      // program sees logs the warning that this computer cannot watch in the background, an
      // active issue of the GPS source that the chip would count beside the valve.
      await merge(BOAT, {
        lt_anchor_watch: JSON.stringify({
          lat: FIX.lat,
          lon: FIX.lon,
          radiusM: ALARM_M,
          warnRadiusM: WARN_M,
          armedTs: Date.now(),
          src: 'nmea',
        }),
      });
      const map = await boxOf(page, '.location-tile .vessel-map');
      check(
        Math.abs(map.width / map.height - 4 / 3) < 0.02,
        `the map is ${map.width} × ${map.height}`,
      );
      const metresPerPx = EQUATOR_M_PER_PX * Math.cos((FIX.lat * Math.PI) / 180);
      let centre = { x: 0, y: 0 };
      await captureUntil(
        session,
        'rings',
        async () => {
          const m = await boxOf(page, '.location-tile .vessel-map');
          centre = { x: (m.left + m.right) / 2, y: (m.top + m.bottom) / 2 };
          return [];
        },
        async (png) => [
          ...(await ringMisses(png, centre, ALARM_M / metresPerPx, RED, 'alarm')),
          ...(await ringMisses(png, centre, WARN_M / metresPerPx, AMBER, 'warning')),
        ],
      );
      await page.clickText('🗺 Open in Maps', { selector: 'button' });
      const opened = join(workDir, 'opened.txt');
      const want = `q=${FIX.lat.toFixed(6)}%2C${FIX.lon.toFixed(6)}`;
      await until('the web map opened', async () => readText(opened).includes(want)).catch(
        (e: Error) => {
          throw new Error(`${e.message}: opened ${JSON.stringify(readText(opened))}`);
        },
      );
    },
  },
  {
    title: '"1 h", the router moved first and the valve hidden are stored and read back',
    async run({ page }) {
      await page.clickText('1 h', { selector: 'button' });
      await until('the last hour drawn', async () => {
        const g = trendGeometry(inRange(await storedPoints(page), 3_600_000));
        return g !== null && (await bankPath(page)) === g.line;
      });
      await page.clickText('⚙️ Customize', { selector: 'button' });
      for (;;) {
        const order = await tileOrder(page);
        if (order[0] === ROUTER) break;
        const i = order.indexOf(ROUTER);
        check(i > 0, `no router tile in ${JSON.stringify(order)}`);
        await page.clickCss(`[data-tile="${ROUTER}"] button[aria-label="Move earlier"]`);
        await until(
          'the router one earlier',
          async () => (await tileOrder(page)).indexOf(ROUTER) === i - 1,
        );
      }
      await page.clickCss(`[data-tile="${VALVE?.id}"] button[aria-label="Hide tile"]`);
      await page.waitText('Hidden (1)');
      await page.clickText('✓ Done', { selector: 'button' });
      await reload(page);
      await page.waitText('Live systems dashboard');
      await until('the saved order', async () => (await tileOrder(page))[0] === ROUTER);
      const order = await tileOrder(page);
      check(!order.includes(String(VALVE?.id)), `the valve still shown: ${JSON.stringify(order)}`);
      check((await page.storage('lt_dash_range')) === '1h', 'the range');
      const pressed = await page.run<string>(
        `return [...document.querySelectorAll('.tab-seg button[aria-pressed="true"]')].map((b) => b.textContent).join();`,
      );
      check(pressed === '1 h', `pressed: ${pressed}`);
      await until('the last hour drawn after the reload', async () => {
        const g = trendGeometry(inRange(await storedPoints(page), 3_600_000));
        return g !== null && (await bankPath(page)) === g.line;
      });
    },
  },
  {
    title: 'No policy violation fired in any of the page’s loads',
    async run({ page }) {
      const all = [...violations, ...(await pageViolations(page))];
      check(all.length === 0, all.join('; '));
      // The listener is alive: a string run as script is refused and seen.
      await page.run(`try { eval('1'); } catch { /* refused */ } return true;`);
      await until('the refused eval seen', async () =>
        (await pageViolations(page)).some((v) => v.startsWith('script-src')),
      );
    },
  },
];

export async function dashboard(run: Run, driven: Driven): Promise<void> {
  check(VALVE?.linktapDeviceId, 'the dev seed has a valve');
  check(HUB, 'the dev seed has a hub');
  workDir = run.work('');
  repoRoot = run.root;
  if (!(await run.startChartServices('dashboard'))) return;
  const now = Date.now();
  await merge(BOAT, {
    // The High Power Sensor before House Bank: the natural order sorts them by role.
    lt_devices: JSON.stringify([
      ...seededDevices,
      {
        id: SHORE,
        type: 'shelly_sensor',
        role: 'High Power Sensor',
        name: 'Shore Power',
        enabled: true,
        localIp: SHORE_IP,
      },
      {
        id: BANK,
        type: 'shelly_sensor',
        role: 'Low Power Sensor',
        name: 'House Bank',
        enabled: true,
        shellyDeviceId: 'housebank01',
      },
      {
        id: ROUTER,
        type: 'network_device',
        name: 'Mast Router',
        enabled: true,
        netAgentEnrolled: true,
      },
    ]),
    lt_vehicle_location: JSON.stringify({ lat: FIX.lat, lon: FIX.lon, ts: now, src: 'nmea' }),
  });
  await merge(`${BOAT}/sensorState/linktap_${VALVE.linktapDeviceId}`, {
    event: 'alarm',
    at: now,
    alarm: 'leak',
  });
  await merge(`${BOAT}/sensorState/housebank01`, { v: '12.71' });
  await merge(`${BOAT}/sensorState/${ROUTER}`, {
    ts: now,
    sim: 'ok',
    carrier: 'Acme',
    mode: 'LTE',
    rsrp: -85,
    wan: 'lte',
    up: '1',
  });
  const w = await runSteps(run, STEPS, {
    open: () => openProgram(driven),
    // What the screen showed, for the reason.
    onFailure: async ({ page }) =>
      (await page.run<string>('return document.body.innerText;').catch(() => '')).slice(0, 1500),
  });
  await w?.session.close();
}
