// The demo run's steps (run.ts). The dev account opens the demo vehicle, whose devices and their
// sensor-state documents come from the seed; the event simulator is switched on from the control
// the demo vehicle offers; the page is then read by its texts and boxes.
import { readFileSync } from 'node:fs';
import { patchDoc } from 'testbed/lib/firestoreRest.js';
import type { Run } from '../../runner/context.js';
import { STEP_WAIT_MS, until, type Page } from '../../runner/page.js';
import { openProgram, runSteps, type Driven, type Step } from '../../runner/program.js';
import type { Session } from '../../runner/webdriver.js';

interface SeedAccount {
  uid: string;
  email: string;
  password: string;
}
const seed = JSON.parse(
  readFileSync(new URL('../../../../testbed/seed/dev.json', import.meta.url), 'utf8'),
) as { accounts: SeedAccount[]; documents: Record<string, Record<string, unknown>> };
const DEV = seed.accounts.find((a) => a.email === 'dev@berthlark.test') as SeedAccount;
const DEMO = 'demo-vehicle';
const DEMO_DEVICES = String(seed.documents[`vehicles/${DEMO}`]?.lt_devices ?? '');
const BAR_TITLE = '🧪 Event simulator (testing) — fire an event:';
const VALVE_OPENED = 'Fresh-water valve opened — flowing 7.9 L/min.';

interface World {
  session: Session;
  page: Page;
}

function check(ok: unknown, what: string): asserts ok {
  if (!ok) throw new Error(what);
}

/** Reloads the page: the app mounts afresh from the profile. */
async function reload(page: Page): Promise<void> {
  // The navigation may end the script call before it answers.
  await page.run('window.location.reload(); return true;').catch(() => undefined);
  await page.waitText('Live systems dashboard', STEP_WAIT_MS * 2);
}

interface BarView {
  below: boolean;
  groups: number;
  buttons: string[];
}

async function barView(page: Page): Promise<BarView | null> {
  return page.run<BarView | null>(
    `const bar = document.querySelector('section[aria-label="Event simulator"]');
     const header = document.querySelector('header');
     if (!bar || !header) return null;
     return {
       below: bar.getBoundingClientRect().top >= header.getBoundingClientRect().bottom - 1,
       groups: bar.querySelectorAll('[role=group]').length,
       buttons: [...bar.querySelectorAll('button')].map((b) => b.textContent.trim()),
     };`,
  );
}

const offered = (page: Page) =>
  page.run<boolean>(
    `return document.querySelector('section[aria-label="Event simulator offer"]') !== null;`,
  );

const chipText = (page: Page) =>
  page.run<string>(`return document.querySelector('.dash-hero .status-chip')?.textContent ?? '';`);

const firstActivity = (page: Page) =>
  page.run<string>(
    `const card = [...document.querySelectorAll('.glass-card')].find((c) =>
       c.querySelector('h3')?.textContent === 'Recent activity');
     return card?.querySelector('.activity-row .status-row-name')?.textContent ?? '';`,
  );

const steps: Step<World>[] = [
  {
    title: 'The dev account signs in on its own boat: no simulator bar, and none offered',
    async run({ page }) {
      check(DEV, 'the dev seed has no dev@berthlark.test');
      // The account opens the demo vehicle once it is on this computer.
      const r = await patchDoc(
        `users/${DEV.uid}`,
        { startupMode: 'default', activeVehicleId: DEMO },
        'owner',
      );
      check(r.status === 200, `the dev profile: HTTP ${r.status}`);
      await page.waitText('Berthlark Login', STEP_WAIT_MS * 2);
      await page.fillField('Email', DEV.email);
      await page.fillField('Password', DEV.password);
      await page.clickText('Sign In', { selector: 'button' });
      await page.waitText('Live systems dashboard');
      check((await barView(page)) === null, 'a simulator bar on the dev boat');
      check(!(await offered(page)), 'the simulator offered on the dev boat');
    },
  },
  {
    title:
      'The demo vehicle added: its seven seeded devices are on the dashboard, every tile with a reading',
    async run({ page }) {
      // What "Tour the facilities" stores; the dev account never sees that start screen, as it
      // has a vehicle of its own.
      await page.run(
        `const map = JSON.parse(localStorage.getItem('lt_vehicles') || '{}');
         map[arguments[0]] = map[arguments[0]] || { id: arguments[0], config: { lt_vessel_name: 'Demo Vehicle' } };
         localStorage.setItem('lt_vehicles', JSON.stringify(map));
         localStorage.setItem('lt_active_vehicle_id', arguments[0]);
         return true;`,
        DEMO,
      );
      await reload(page);
      await until(
        'the demo vehicle active with its devices',
        async () =>
          (await page.storage('lt_active_vehicle_id')) === DEMO &&
          (await page.storage('lt_devices')) === DEMO_DEVICES,
      );
      await page.waitText('🚤 Demo Vehicle');
      await until('the seven tiles', async () =>
        page.run<boolean>(`return document.querySelectorAll('[data-tile]').length === 7;`),
      );
      // Each tile reads its seeded sensor-state document: none is left at "no data".
      let levels: string[] = [];
      await until('a reading on every tile', async () => {
        levels = await page.run<string[]>(
          `return [...document.querySelectorAll('[data-tile] .metric-card')].map((c) => c.getAttribute('data-level') ?? '');`,
        );
        return levels.length === 7 && levels.every((l) => l !== 'none' && l !== '');
      }).catch((e: Error) => {
        throw new Error(`${e.message}; the levels: ${JSON.stringify(levels)}`);
      });
      // The chip follows once every tile has told the page its level.
      let chip = '';
      await until('the chip past "No data"', async () => {
        chip = await chipText(page);
        return chip !== '' && !chip.startsWith('No data');
      }).catch((e: Error) => {
        throw new Error(`${e.message}; the chip reads "${chip}"`);
      });
    },
  },
  {
    title: '"Show the event simulator" on the demo vehicle puts the bar under the header',
    async run({ page }) {
      check((await barView(page)) === null, 'the bar shown before it was asked for');
      await page.clickText('Show the event simulator', { selector: 'button' });
      await page.waitText(BAR_TITLE);
      const bar = await barView(page);
      check(bar?.below, `the bar against the header: ${JSON.stringify(bar)}`);
      check(bar.groups === 4, `the bar's groups: ${bar.groups}`);
      check((await page.storage('lt_event_sim')) === '1', 'lt_event_sim after the click');
    },
  },
  {
    title:
      '"⚡ Fire all" turns the chip to 6 need attention or more; the valve heads Recent activity',
    async run({ page }) {
      await page.clickText('⚡ Fire all', { selector: 'button' });
      await page.waitText('▶ All events');
      let chip = '';
      await until('6 or more needing attention', async () => {
        chip = await chipText(page);
        const m = /^(\d+) need attention$/.exec(chip);
        return m !== null && Number(m[1]) >= 6;
      }).catch((e: Error) => {
        throw new Error(`${e.message}; the chip reads "${chip}"`);
      });
      let first = '';
      await until('the valve entry first in Recent activity', async () => {
        first = await firstActivity(page);
        return first.endsWith(VALVE_OPENED);
      }).catch((e: Error) => {
        throw new Error(`${e.message}; the first entry is "${first}"`);
      });
    },
  },
  {
    title: '"Hide ▴" then a reload shows the first line only, with "Show ▾"',
    async run({ page }) {
      await page.clickText('Hide ▴', { selector: 'button' });
      await until(
        'lt_sim_collapsed "1"',
        async () => (await page.storage('lt_sim_collapsed')) === '1',
      );
      await reload(page);
      await page.waitText(BAR_TITLE);
      const bar = await barView(page);
      check(
        bar?.groups === 0 &&
          JSON.stringify(bar.buttons) === JSON.stringify(['⚡ Fire all', '↺ Reset', 'Show ▾']),
        `the bar after the reload: ${JSON.stringify(bar)}`,
      );
    },
  },
];

export async function demo(run: Run, driven: Driven): Promise<void> {
  let w: World | undefined;
  try {
    w = await runSteps<World>(run, steps, { open: () => openProgram(driven) });
  } finally {
    await w?.session.close();
  }
}
