// The dashboard run's steps (run.ts). The owner's records and the devices' reports are written
// over REST before sign-in; the page is then read by its texts, boxes and a screenshot.
import { readFileSync, writeFileSync } from 'node:fs';
import { patchDoc } from 'testbed/lib/firestoreRest.js';
import type { Run } from '../../runner/context.js';
import { mapPixels } from '../../runner/mapPixels.js';
import { STEP_WAIT_MS, until, type Page } from '../../runner/page.js';
import { openProgram, runSteps, type Driven, type Step } from '../../runner/program.js';
import type { Session } from '../../runner/webdriver.js';
import { trendGeometry } from '../../../src/dashboard/trendGeometry.js';

interface SeedAccount {
  email: string;
  password: string;
}
const seed = JSON.parse(
  readFileSync(new URL('../../../../testbed/seed/dev.json', import.meta.url), 'utf8'),
) as { accounts: SeedAccount[]; documents: Record<string, Record<string, unknown>> };
const DEV = seed.accounts.find((a) => a.email === 'dev@berthlark.test') as SeedAccount;
const VID = 'v_devboat01';
const BOAT = `vehicles/${VID}`;
const seededDevices = JSON.parse(String(seed.documents[BOAT]?.lt_devices ?? '[]')) as {
  id: string;
  type: string;
  linktapDeviceId?: string;
}[];
const VALVE = seededDevices.find((d) => d.type === 'linktap_valve');
const BANK = 'tqm_sh_housebank';
const ROUTER = 'tqm_net_mast0001';
const RED = '#b3271b';
// The valve tile's screenshot, in the run's own folder.
let capturePath = '';
let repoRoot = '';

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

/** Reloads the page: the dashboard mounts afresh from the profile. */
async function reload(page: Page): Promise<void> {
  // The navigation may end the script call before it answers.
  await page.run('window.location.reload(); return true;').catch(() => undefined);
  await page.waitText('Live systems dashboard', STEP_WAIT_MS * 2);
}

const STEPS: Step<World>[] = [
  {
    title: 'Sign in as dev@berthlark.test and see the dashboard',
    async run({ page }) {
      await page.waitText('Berthlark Login', STEP_WAIT_MS * 2);
      await page.fillField('Email', DEV.email);
      await page.fillField('Password', DEV.password);
      await page.clickText('Sign In', { selector: 'button' });
      await page.waitText('Live systems dashboard');
      await until(
        'the dev boat active',
        async () => (await page.storage('lt_active_vehicle_id')) === VID,
      );
      await until('the three tiles', async () => (await tileOrder(page)).length >= 3);
    },
  },
  {
    title: 'The valve reports a leak: a red tile on all four edges and "1 needs attention"',
    async run({ session, page }) {
      await page.waitText('LEAK');
      await page.waitText('1 needs attention');
      const box = await page.run<Box>(
        `const r = document.querySelector('[data-tile="${VALVE?.id}"] .metric-card').getBoundingClientRect();
         return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width };`,
      );
      const midX = (box.left + box.right) / 2;
      const midY = (box.top + box.bottom) / 2;
      const png = capturePath;
      const checks = [
        { name: 'left edge', x: box.left + 1, y: midY },
        { name: 'right edge', x: box.right - 1.5, y: midY },
        { name: 'top edge', x: midX, y: box.top + 1 },
        { name: 'bottom edge', x: midX, y: box.bottom - 1.5 },
      ].map((c) => ({ ...c, want: RED, tolerance: 24 }));
      let misses: string[] = [];
      await until('the red frame in a screenshot', async () => {
        writeFileSync(png, await session.screenshot());
        misses = await mapPixels(repoRoot, png, checks);
        return misses.length === 0;
      }).catch((e: Error) => {
        throw new Error(`${e.message}: ${misses.join('; ')}`);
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
      await page.waitText('☁️ Cloud');
      await until('the live reading stored', async () => (await storedPoints(page)).length === 38);
      const stored = await storedPoints(page);
      check(stored[37]?.v === 12.71, `the live point: ${JSON.stringify(stored[37])}`);
      const want = trendGeometry(stored)?.line;
      await until('the drawn path', async () => (await bankPath(page)) === want);
    },
  },
  {
    title: 'At 800 px the rail sits under the grid in two columns, the Location tile across both',
    async run(w) {
      await setWindow(w, 800, 600);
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
    title: '"1 h", the router moved first and the valve hidden are stored and read back',
    async run({ page }) {
      const before = (await bankPath(page)).split('L').length;
      await page.clickText('1 h', { selector: 'button' });
      await until('a shorter trend', async () => (await bankPath(page)).split('L').length < before);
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
    },
  },
];

export async function dashboard(run: Run, driven: Driven): Promise<void> {
  check(VALVE?.linktapDeviceId, 'the dev seed has a valve');
  capturePath = run.work('valve.png');
  repoRoot = run.root;
  await merge(BOAT, {
    lt_devices: JSON.stringify([
      ...seededDevices,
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
  });
  const now = Date.now();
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
