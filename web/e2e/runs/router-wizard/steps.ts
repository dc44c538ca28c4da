// The router-wizard run's steps (run.ts): the vehicle's Device Password and Wi-Fi go to the
// cloud stand-in over REST; the dev account then opens Settings → Devices → "+ Add a device" →
// "Router / Connectivity", where discovery finds 192.168.8.1; the quick set-up adds the
// uninitialised stand-in, and the device list shows it. Each step is one case.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { AUTH_HOST, CLOUD_BASE } from 'testbed/lib/endpoints.js';
import type { Run } from '../../runner/context.js';
import { DEV, DEV_VID as VID, signInAsDevStep } from '../../runner/devSeed.js';
import { STEP_WAIT_MS, until, type Page } from '../../runner/page.js';
import { openProgram, runSteps, type Driven, type Step } from '../../runner/program.js';
import type { Session } from '../../runner/webdriver.js';
import { DEVICE_PASSWORD, WIFI_PASSWORD, WIFI_SSID } from './secrets.js';

const ROUTER_ID = 'tqm_net_9483c4123456';

interface World {
  session: Session;
  page: Page;
}

interface StoredRouter {
  id: string;
  type?: string;
  role?: string;
  netVendor?: string;
  netHost?: string;
  netProvidesGps?: boolean;
}

function check(ok: unknown, what: string): asserts ok {
  if (!ok) throw new Error(what);
}

async function devices(page: Page): Promise<StoredRouter[]> {
  return JSON.parse((await page.storage('lt_devices')) ?? '[]') as StoredRouter[];
}

/** The dev account's ID token from the Auth stand-in. */
async function devToken(): Promise<string> {
  const r = await fetch(
    `http://${AUTH_HOST}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=demo`,
    {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: DEV.email, password: DEV.password, returnSecureToken: true }),
    },
  );
  check(r.ok, `the Auth sign-in: HTTP ${r.status}`);
  return ((await r.json()) as { idToken: string }).idToken;
}

async function post(path: string, token: string, body: unknown): Promise<void> {
  const r = await fetch(`${CLOUD_BASE}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify(body),
  });
  check(r.ok, `POST ${path}: HTTP ${r.status}`);
}

function steps(artifacts: string): Step<World>[] {
  return [
    signInAsDevStep<World>(),
    {
      title: 'The router tile opens the wizard, and discovery finds the router at 192.168.8.1',
      async run({ page }) {
        await page.run(
          `window.dispatchEvent(new CustomEvent('navigate_view', { detail: 'devices' }));`,
        );
        await page.clickText('+ Add a device', { selector: '[role=tab]' });
        await page.clickText('Router / Connectivity', { selector: 'button.tile-btn' });
        await page.waitText('Add Router / Connectivity');
        await page.waitText('✓ Found your GL.iNet router at 192.168.8.1.', STEP_WAIT_MS);
      },
    },
    {
      title: 'Quick set-up: the router needs no password, and the review names the vehicle Wi-Fi',
      async run({ page, session }) {
        await page.clickText('Quick setup (recommended)');
        await page.waitText('This router hasn’t been set up yet — it has no password at all.');
        await page.clickText('Next →', { selector: 'button' });
        await page.waitTexts([
          "Password: set to this vehicle's Device Password — this router has none yet",
          `Wi-Fi: ${WIFI_SSID} — the vehicle’s network`,
        ]);
        // The window's frame can lag the page: keep the first of two equal screenshots.
        let last = await session.screenshot();
        const shot = await until('a settled screenshot of the review', async () => {
          await new Promise((r) => setTimeout(r, 500));
          const next = await session.screenshot();
          const same = next.equals(last);
          last = next;
          return same ? next : null;
        });
        mkdirSync(artifacts, { recursive: true });
        writeFileSync(join(artifacts, 'review.png'), shot);
      },
    },
    {
      title:
        '"Add Router" adds it; the progress line carries the agent step’s SSH failure while the router stays added',
      async run({ page }) {
        await page.clickText('Add Router', { selector: 'button' });
        await page.waitText('Router Added!', STEP_WAIT_MS);
        await page.waitText(
          "🔒 Its password is now this vehicle's Device Password (Settings → Vehicles → Advanced).",
        );
        const progress = await page.run<string>(
          `return document.querySelector('[data-testid="router-wizard-progress"]')?.innerText ?? '';`,
        );
        check(
          progress.startsWith('Added, but cloud reporting could not be installed: '),
          `the progress line: ${progress}`,
        );
        const all = await devices(page);
        const router = all.find((d) => d.id === ROUTER_ID);
        check(
          router?.type === 'network_device' &&
            router.role === 'Connectivity' &&
            router.netVendor === 'glinet' &&
            router.netHost === '192.168.8.1' &&
            router.netProvidesGps === true,
          `the record: ${JSON.stringify(router)} among ${JSON.stringify(all.map((d) => d.id))}; progress: ${progress}`,
        );
        await page.clickText('Done', { selector: 'button' });
        await page.waitGone('Router Added!');
      },
    },
    {
      title: 'The device list shows the router',
      async run({ page }) {
        await page.clickText('Configuration', { selector: '[role=tab]' });
        await until('the router row', () =>
          page.run<boolean>(
            `return !!document.querySelector('[data-testid="device-row-' + arguments[0] + '"]');`,
            ROUTER_ID,
          ),
        );
      },
    },
  ];
}

export async function routerWizard(run: Run, driven: Driven): Promise<void> {
  const seeded = await run.check(
    'router-wizard: the cloud holds the vehicle’s Device Password and Wi-Fi',
    async () => {
      const token = await devToken();
      await post('/api/devicepw', token, { vid: VID, password: DEVICE_PASSWORD });
      await post('/api/wificred', token, { vid: VID, ssid: WIFI_SSID, password: WIFI_PASSWORD });
    },
  );
  if (!seeded) return;
  const w = await runSteps(run, steps(run.artifacts), { open: () => openProgram(driven) });
  await w?.session.close().catch(() => undefined);
}
