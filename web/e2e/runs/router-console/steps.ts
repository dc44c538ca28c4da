// The router-console run's steps (run.ts). The boat's two routers and the deck member's `admin`
// role are written before sign-in, the routers' passwords seeded at the cloud as a co-owner
// saved them; the page is then driven by its texts. Passwords are typed, never printed.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { patchDoc } from 'testbed/lib/firestoreRest.js';
import { RoutersControl } from 'testbed/routers/client.js';
import type { Run } from '../../runner/context.js';
import { DEV, DEV_SEED, DEV_VID as VID, seedAccount } from '../../runner/devSeed.js';
import { STEP_WAIT_MS, until, type Page } from '../../runner/page.js';
import { openProgram, runSteps, type Driven, type Step } from '../../runner/program.js';
import type { Session } from '../../runner/webdriver.js';
import { GLINET_ID, GLINET_PASSWORD, PASSWORDS, PEPLINK_ID, PEPLINK_PASSWORD } from './routers.js';

const BOAT = `vehicles/${VID}`;
const DECK = seedAccount('deck@berthlark.test');
const CONTROL = 'http://127.0.0.1:8787/__testbed';
const ROLE_LINE = "Your role on this vehicle can't make this change.";
const seededDevices = JSON.parse(String(DEV_SEED.documents[BOAT]?.lt_devices ?? '[]')) as {
  id: string;
}[];
const ROUTERS = [
  {
    id: GLINET_ID,
    type: 'network_device',
    name: 'Travel router',
    enabled: true,
    netVendor: 'glinet',
    netHost: '10.213.0.7',
    netPort: 80,
  },
  {
    id: PEPLINK_ID,
    type: 'network_device',
    name: 'Bridge router',
    enabled: true,
    netVendor: 'peplink',
    netHost: '10.213.0.8',
    netPort: 443,
  },
];

interface World {
  session: Session;
  page: Page;
}

let reportsDir = '';
let workDir = '';

function check(ok: unknown, what: string): asserts ok {
  if (!ok) throw new Error(what);
}

const row = (id: string) => `[data-testid="device-row-${id}"]`;

const members = (deckRole: string) => ({
  members: {
    [DEV.uid]: { role: 'coowner', email: DEV.email },
    [DECK.uid]: { role: deckRole, email: DECK.email },
  },
});

/** The console's message line once it reads `text`. */
async function message(page: Page, text: string): Promise<void> {
  await until(`the message "${text}"`, () =>
    page.run<boolean>(
      `const m = document.querySelector('[data-testid="router-message"]');
       return !!m && m.textContent === arguments[0];`,
      text,
    ),
  );
}

/** Whether the button (or field) inside the router's row that says or is labelled `text` is disabled. */
async function disabled(page: Page, id: string, text: string): Promise<boolean> {
  return page.run<boolean>(
    `const r = document.querySelector(arguments[0]);
     const els = [...r.querySelectorAll('button, input, select')];
     const el = els.find((e) => e.textContent.trim() === arguments[1] || e.getAttribute('aria-label') === arguments[1]);
     if (!el) throw new Error('no control ' + arguments[1]);
     return el.disabled;`,
    row(id),
    text,
  );
}

async function openConsole(page: Page, id: string): Promise<void> {
  await page.clickCss(`${row(id)} button[title="Device Settings"]`);
  await page.waitText('🔄 Refresh status');
}

async function expand(page: Page, id: string, title: string): Promise<void> {
  await page.run(
    `const r = document.querySelector(arguments[0]);
     const b = [...r.querySelectorAll('button[aria-expanded]')].find((e) => e.textContent.startsWith(arguments[1]));
     if (!b) throw new Error('no section ' + arguments[1]);
     if (b.getAttribute('aria-expanded') !== 'true') b.click();`,
    row(id),
    title,
  );
}

/** Sets an input or select inside the router's row as a user's typing or choice would. */
async function setControl(page: Page, id: string, label: string, value: string): Promise<void> {
  await page.run(
    `const r = document.querySelector(arguments[0]);
     const el = [...r.querySelectorAll('input, select')].find((e) =>
       e.getAttribute('aria-label') === arguments[1] || (e.closest('label') && e.closest('label').textContent.trim().startsWith(arguments[1])));
     if (!el) throw new Error('no field ' + arguments[1]);
     const proto = el.tagName === 'SELECT' ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[2]);
     el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));`,
    row(id),
    label,
    value,
  );
}

const routers = new RoutersControl('http://10.213.0.7:8081');
const routerState = (name: string) => routers.state(name);

const STEPS: Step<World>[] = [
  {
    title: 'Sign in as the deck member, an admin of the dev boat, and open Settings → Devices',
    async run({ page }) {
      await page.waitText('Berthlark Login', STEP_WAIT_MS * 2);
      await page.fillField('Email', DECK.email);
      await page.fillField('Password', DECK.password);
      await page.clickText('Sign In', { selector: 'button' });
      await until(
        'the dev boat active',
        async () => (await page.storage('lt_active_vehicle_id')) === VID,
      );
      await until('the admin role', async () => (await page.storage('lt_my_role')) === 'admin');
      await page.run(
        `window.dispatchEvent(new CustomEvent('navigate_view', { detail: 'devices' }));`,
      );
      await page.clickText('Configuration', { selector: '[role=tab]' });
      await until('both routers listed', () =>
        page.run<boolean>(
          `return !!document.querySelector(arguments[0]) && !!document.querySelector(arguments[1]);`,
          row(GLINET_ID),
          row(PEPLINK_ID),
        ),
      );
    },
  },
  {
    title:
      'The GL.iNet console asks for the password it may not fetch, verifies it with the router and reads the status',
    async run({ page }) {
      await openConsole(page, GLINET_ID);
      await page.clickText('🔄 Refresh status', { selector: `${row(GLINET_ID)} button` });
      await message(page, 'The router password is needed.');
      await page.fillField('Router admin password', GLINET_PASSWORD);
      await page.clickText('Verify & save', { selector: `${row(GLINET_ID)} button` });
      await message(page, 'Password verified and saved.');
      await page.clickText('🔄 Refresh status', { selector: `${row(GLINET_ID)} button` });
      await message(page, 'Status updated.');
    },
  },
  {
    title:
      'As the admin: "Apply LAN change…" and the Wi-Fi rename stay disabled with the role line; the APN apply works',
    async run({ page }) {
      await expand(page, GLINET_ID, '🌐 Network');
      await message(page, 'Network settings loaded from the router.');
      await setControl(page, GLINET_ID, 'Router IP', '192.168.8.2');
      check(await disabled(page, GLINET_ID, 'Apply LAN change…'), 'the LAN apply is enabled');
      await expand(page, GLINET_ID, '📶 Wi-Fi');
      await message(page, 'Wi-Fi loaded from the router.');
      check(await disabled(page, GLINET_ID, 'Network name of wlan0'), 'the Wi-Fi name is editable');
      await page.waitText(ROLE_LINE);
      await expand(page, GLINET_ID, '📡 Cellular');
      await message(page, 'APN loaded from the router.');
      await setControl(page, GLINET_ID, 'Carrier preset', 'tmobile');
      await page.clickText('Apply APN…', { selector: `${row(GLINET_ID)} button` });
      await page.clickText('Yes, apply “fast.t-mobile.com”', { selector: '[role=dialog] button' });
      await message(page, 'Applied — the router reports APN “fast.t-mobile.com”.');
      const apn = (await routerState('glinet')).apn as { apn?: string };
      check(apn.apn === 'fast.t-mobile.com', `the router holds APN ${String(apn.apn)}`);
    },
  },
  {
    title:
      'Made a co-owner, the same member may move the LAN and rename the Wi-Fi; a channel change is applied and read back',
    async run({ page }) {
      const r = await patchDoc(BOAT, members('coowner'), 'owner');
      check(r.status === 200, `the role change: HTTP ${r.status}`);
      await until(
        'the co-owner role',
        async () => (await page.storage('lt_my_role')) === 'coowner',
      );
      await until(
        'the LAN apply enabled',
        async () => !(await disabled(page, GLINET_ID, 'Apply LAN change…')),
      );
      check(
        !(await disabled(page, GLINET_ID, 'Network name of wlan0')),
        'the Wi-Fi name is locked',
      );
      await setControl(page, GLINET_ID, 'Channel', '11');
      await message(page, 'Wi-Fi updated.');
      const wifi = (await routerState('glinet')).wifi as { res: { channel?: number }[] };
      check(wifi.res[0]?.channel === 11, `radio0 is on channel ${String(wifi.res[0]?.channel)}`);
      await page.run(
        `document.querySelector(arguments[0]).scrollIntoView({ block: 'start' });`,
        row(GLINET_ID),
      );
      const png = await page.session.screenshot();
      writeFileSync(join(workDir, 'router-console.png'), png);
      mkdirSync(reportsDir, { recursive: true });
      writeFileSync(join(reportsDir, 'router-console.png'), png);
    },
  },
  {
    title:
      'The Peplink console signs in with the password the cloud holds and shows only its sections',
    async run({ page }) {
      await openConsole(page, PEPLINK_ID);
      await page.clickText('🔄 Refresh status', { selector: `${row(PEPLINK_ID)} button` });
      await until('the Peplink status', () =>
        page.run<boolean>(
          `const ms = [...document.querySelectorAll('[data-testid="router-message"]')];
           return ms.some((m) => m.textContent === 'Status updated.');`,
        ),
      );
      const titles = await page.run<string[]>(
        `return [...document.querySelector(arguments[0]).querySelectorAll('section > button[aria-expanded] > span:first-child')]
           .map((s) => s.textContent);`,
        row(PEPLINK_ID),
      );
      check(
        // The position section is every router's; the rest are what this driver offers.
        JSON.stringify(titles) ===
          JSON.stringify(['📡 Cellular', '💾 Configuration backup', '📍 Position (GPS)']),
        `the Peplink sections: ${JSON.stringify(titles)}`,
      );
    },
  },
];

async function seedCredentials(deviceId: string, password: string, username?: string) {
  const res = await fetch(`${CONTROL}/netcred`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ vid: VID, deviceId, username: username ?? '', password }),
  });
  return res.ok;
}

export async function routerConsole(run: Run, driven: Driven): Promise<void> {
  workDir = run.work('.');
  reportsDir = join(run.root, 'build', 'reports', 'artifacts', 'router-console');
  const seeded =
    (await seedCredentials(GLINET_ID, GLINET_PASSWORD, 'root')) &&
    (await seedCredentials(PEPLINK_ID, PEPLINK_PASSWORD));
  if (!seeded) {
    run.fail('router-console: the routers’ passwords are seeded at the cloud', 'refused');
    return;
  }
  const r = await patchDoc(
    BOAT,
    {
      lt_devices: JSON.stringify([...seededDevices, ...ROUTERS]),
      ...members('admin'),
    },
    'owner',
  );
  if (r.status !== 200) {
    run.fail('router-console: the vehicle document is seeded', `HTTP ${r.status}`);
    return;
  }
  const w = await runSteps(run, STEPS, {
    open: () => openProgram(driven),
    onFailure: async ({ page }) =>
      (await page.run<string>('return document.body.innerText;').catch(() => '')).slice(0, 1500),
    redact: (text) => PASSWORDS.reduce((t, p) => t.split(p).join('<redacted>'), text),
  });
  await w?.session.close();
}
