// The devices run's steps (run.ts). The vehicle's records and its Device Password are written
// before sign-in; the page is then driven by its texts. Secrets (the Device Password, the
// webhook secret) are compared, never printed.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { signIn } from 'testbed/lib/authEmulator.js';
import { cloud } from 'testbed/lib/client.js';
import { patchDoc } from 'testbed/lib/firestoreRest.js';
import { ShellyControl } from 'testbed/shelly/client.js';
import type { Run } from '../../runner/context.js';
import { DEV, DEV_SEED, DEV_VID as VID, signInAsDev } from '../../runner/devSeed.js';
import { STEP_WAIT_MS, until, type Page } from '../../runner/page.js';
import { openProgram, runSteps, type Driven, type Step } from '../../runner/program.js';
import type { Session } from '../../runner/webdriver.js';

const BOAT = `vehicles/${VID}`;
const seededDevices = JSON.parse(String(DEV_SEED.documents[BOAT]?.lt_devices ?? '[]')) as {
  id: string;
  type: string;
}[];
const VALVE = seededDevices.find((d) => d.type === 'linktap_valve')?.id ?? '';

const fixture = JSON.parse(readFileSync(new URL('./devices.json', import.meta.url), 'utf8')) as {
  devices: { id: string; address: string; password?: string }[];
};
const [FLOOD_DEV, UNI_DEV] = fixture.devices as [
  { id: string; address: string },
  { id: string; address: string; password: string },
];
const FLOOD = 'tqm_sh_e2eflood1';
const UNI = 'tqm_sh_e2euni001';
const HUB_HOST = '10.213.0.7';
const CLOUD_BASE = 'http://127.0.0.1:8787';
const control = new ShellyControl('http://10.213.0.7:8796');

interface World {
  session: Session;
  page: Page;
}

let workDir = '';
let reportsDir = '';

function check(ok: unknown, what: string): asserts ok {
  if (!ok) throw new Error(what);
}

const rowSelector = (id: string) => `[data-testid="device-row-${id}"]`;

async function openRow(page: Page, id: string): Promise<void> {
  await page.clickCss(`${rowSelector(id)} button[title="Device Settings"]`);
  await until('the row open', () =>
    page.run<boolean>(
      `return !!document.querySelector(arguments[0] + ' [role="switch"]');`,
      rowSelector(id),
    ),
  );
}

// Every text the page showed from now on, so that a line that shows briefly is still seen.
const WATCH_SCRIPT = `
  if (!window.__seenTexts) {
    const seen = new Set();
    window.__seenTexts = seen;
    new MutationObserver(() => seen.add(document.body.innerText)).observe(document.body, {
      subtree: true, childList: true, characterData: true });
  }
  return true;`;

async function seenText(page: Page, text: string): Promise<boolean> {
  return page.run<boolean>(
    `return [...(window.__seenTexts || [])].some((t) => t.includes(arguments[0])) ||
       document.body.innerText.includes(arguments[0]);`,
    text,
  );
}

async function waitSeen(page: Page, text: string, timeoutMs = STEP_WAIT_MS): Promise<void> {
  await until(`"${text}" shown`, () => seenText(page, text), timeoutMs);
}

interface StoredDevice {
  id: string;
  localIp?: string;
  webhookCloudBase?: string;
}

async function storedDevice(page: Page, id: string): Promise<StoredDevice | undefined> {
  const list = JSON.parse((await page.storage('lt_devices')) ?? '[]') as StoredDevice[];
  return list.find((d) => d.id === id);
}

interface Block {
  cls: string;
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/** The Shelly panel's laid-out parts and the colours of the findings' titles. */
async function panelLayout(
  page: Page,
  id: string,
): Promise<{ blocks: Block[]; titles: { severity: string; colour: string }[] }> {
  return page.run(
    `const row = document.querySelector(arguments[0]);
     const box = (e) => { const r = e.getBoundingClientRect();
       return { cls: e.className || e.tagName, top: r.top, bottom: r.bottom, left: r.left, right: r.right }; };
     const panel = row.querySelector('.shelly-panel');
     const health = row.querySelector('.health-check');
     const blocks = [health, ...panel.children].filter(Boolean).map(box);
     const titles = [...row.querySelectorAll('.health-finding')].map((li) => ({
       severity: [...li.classList].find((c) => c !== 'health-finding') || '',
       colour: getComputedStyle(li.querySelector('.health-title')).color }));
     return { blocks, titles };`,
    rowSelector(id),
  );
}

// The theme's severity colours as the web view computes them.
const SEVERITY_COLOURS: Record<string, string> = {
  'health-error': 'rgb(179, 39, 27)',
  'health-warn': 'rgb(245, 158, 11)',
  'health-info': 'rgb(78, 103, 99)',
  'health-ok': 'rgb(11, 122, 76)',
};

const STEPS: Step<World>[] = [
  {
    title: 'Sign in as dev@berthlark.test and open Settings → Devices → Configuration',
    async run({ page }) {
      await signInAsDev(page);
      await page.waitText('Live systems dashboard');
      // The hub on this network, as its settings name it (kept on this computer only).
      await page.run(
        `window.localStorage.setItem('lt_hub_host', arguments[0]);
         window.dispatchEvent(new CustomEvent('navigate_view', { detail: 'devices' }));`,
        HUB_HOST,
      );
      await page.clickText('Configuration', { selector: '[role=tab]' });
      await until('the three records', async () =>
        page.run<boolean>(
          `return [arguments[0], arguments[1], arguments[2]].every((id) =>
             document.querySelector('[data-testid="device-row-' + id + '"]'));`,
          VALVE,
          FLOOD,
          UNI,
        ),
      );
      await page.run(WATCH_SCRIPT);
    },
  },
  {
    title:
      'The valve: "🩺 Scan for issues" finds "Local gateway reachable"; the "Local Gateway IP" field sits between the scan line and the findings',
    async run({ page }) {
      await openRow(page, VALVE);
      await page.clickText('🩺 Scan for issues');
      await page.waitText('Local gateway reachable');
      const order = await page.run<string[]>(
        `const h = document.querySelector(arguments[0] + ' .health-check');
         const marks = [
           ['scan', [...h.querySelectorAll('button')].find((b) => b.textContent.includes('Scan for issues'))],
           ['gateway', [...h.querySelectorAll('*')].find((e) => e.children.length === 0 && e.textContent.trim() === 'Local Gateway IP')],
           ['findings', h.querySelector('.health-findings')]];
         return marks.filter(([, e]) => e).sort(([, a], [, b]) =>
           a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1).map(([n]) => n);`,
        rowSelector(VALVE),
      );
      check(
        JSON.stringify(order) === JSON.stringify(['scan', 'gateway', 'findings']),
        `the health panel's order: ${JSON.stringify(order)}`,
      );
    },
  },
  {
    title:
      'The Plus Uni: the scan lists "Voltmeter not enabled"; its fix enables it over the digest, and the rescan finds "Voltmeter enabled"',
    async run({ page }) {
      await openRow(page, UNI);
      await page.clickText('🩺 Scan for issues');
      await page.waitText('Voltmeter not enabled');
      await page.clickText('🔧 Enable voltmeter (reboots device)');
      await waitSeen(page, 'Enabling the voltmeter — the device reboots to activate it…');
      // The fix waits 15 s for the reboot before it scans again.
      await page.waitText('Voltmeter enabled', STEP_WAIT_MS * 2);
      const log = await control.requests();
      const sent = (method: string) =>
        log.filter(
          (e) =>
            e.device === UNI_DEV.id &&
            e.method === method &&
            e.auth !== null &&
            e.auth !== undefined &&
            e.outcome !== 'challenged',
        );
      check(
        sent('SensorAddon.AddPeripheral').length === 1,
        'SensorAddon.AddPeripheral with digest',
      );
      check(sent('Shelly.Reboot').length === 1, 'Shelly.Reboot with digest');
    },
  },
  {
    title: 'The open Shelly panel is laid out: blocks one under another, findings in their colours',
    async run({ session, page }) {
      // As tall as the screen allows: the findings and the first blocks show together.
      await session.driver.call('POST', `/session/${session.id}/window/rect`, {
        width: 1000,
        height: 760,
      });
      await until(
        'the window resized',
        async () => (await page.run<number>('return window.innerWidth;')) > 900,
      );
      const { blocks, titles } = await panelLayout(page, UNI);
      for (let i = 1; i < blocks.length; i++) {
        const [a, b] = [blocks[i - 1] as Block, blocks[i] as Block];
        check(
          b.top >= a.bottom - 0.5,
          `${b.cls} (top ${b.top}) overlaps ${a.cls} (bottom ${a.bottom})`,
        );
      }
      const kinds = new Set(titles.map((t) => t.severity));
      check(
        kinds.has('health-ok') && kinds.has('health-error'),
        `findings: ${[...kinds].join(', ')}`,
      );
      for (const t of titles) {
        const want = SEVERITY_COLOURS[t.severity];
        check(t.colour === want, `${t.severity} drawn in ${t.colour}, not ${want}`);
      }
      await page.run(
        `document.querySelector(arguments[0]).scrollIntoView({ block: 'start' });`,
        rowSelector(UNI),
      );
      const png = await session.screenshot();
      writeFileSync(join(workDir, 'shelly-panel.png'), png);
      mkdirSync(reportsDir, { recursive: true });
      writeFileSync(join(reportsDir, 'shelly-panel.png'), png);
    },
  },
  {
    title:
      'The flood sensor: "⚠️ Alerts not verified"; the set-up waits for its wake, writes two hooks per event with the key, and the notice goes',
    async run({ page }) {
      await openRow(page, FLOOD);
      await page.waitText('⚠️ Alerts not verified');
      await page.clickText('Set up alerts for this sensor');
      await waitSeen(page, 'Press the sensor’s button now…');
      // The user presses the sensor's button: it stays awake for two minutes.
      await control.wake(FLOOD_DEV.id, 120);
      await page.waitText(
        '✅ Verified on the sensor: it will report to the hub and to the cloud.',
        STEP_WAIT_MS * 2,
      );
      await page.waitGone('⚠️ Alerts not verified');
      const stored = await storedDevice(page, FLOOD);
      check(stored?.localIp === FLOOD_DEV.address, `the record's localIp: ${stored?.localIp}`);
      check(stored?.webhookCloudBase, 'the record has no webhookCloudBase');

      const token = (await signIn(DEV.email, DEV.password)).idToken;
      const secret = (await cloud(`/api/webhooksecret?vid=${VID}`, { token })).body?.secret;
      check(typeof secret === 'string' && secret !== '', 'the cloud has no webhook secret');
      const hooks = ((await control.stateOf(FLOOD_DEV.id)).hooks ?? []) as {
        event: string;
        urls: string[];
      }[];
      for (const event of ['flood.alarm', 'flood.alarm_off']) {
        const urls = hooks
          .filter((h) => h.event === event)
          .flatMap((h) => h.urls.map((u) => new URL(u)));
        const where = urls.map((u) => `${u.host}${u.pathname}`).sort();
        const want = [
          `${HUB_HOST}:8722/api/hub/shelly`,
          `${new URL(CLOUD_BASE).host}/api/shelly`,
        ].sort();
        check(
          hooks.filter((h) => h.event === event).length === 2 &&
            JSON.stringify(where) === JSON.stringify(want),
          `${event} hooks point at ${JSON.stringify(where)}`,
        );
        check(
          urls.every((u) => u.searchParams.get('k') === secret),
          `an ${event} hook lacks the vehicle's key`,
        );
      }
    },
  },
];

export async function devices(run: Run, driven: Driven): Promise<void> {
  workDir = run.work('.');
  reportsDir = join(run.root, 'build', 'reports', 'artifacts', 'devices');
  // The vehicle's Device Password (the Uni holds it) and its records, as another computer of the
  // crew left them: the flood sensor never reached on the LAN, the gateway at its address.
  const token = (await signIn(DEV.email, DEV.password)).idToken;
  const pw = await cloud('/api/devicepw', {
    method: 'POST',
    token,
    body: { vid: VID, password: UNI_DEV.password },
  });
  if (pw.status !== 200) {
    run.fail('devices: the Device Password is stored', `HTTP ${pw.status}`);
    return;
  }
  const r = await patchDoc(
    BOAT,
    {
      lt_gateway_ip: '10.213.0.8',
      lt_devices: JSON.stringify([
        ...seededDevices,
        {
          id: FLOOD,
          type: 'shelly_sensor',
          role: 'Flood Sensor',
          name: 'Bilge',
          enabled: true,
          shellyDeviceId: FLOOD_DEV.id,
        },
        {
          id: UNI,
          type: 'shelly_sensor',
          role: 'Low Power Sensor',
          name: 'House Bank',
          enabled: true,
          shellyDeviceId: UNI_DEV.id,
          localIp: UNI_DEV.address,
        },
      ]),
    },
    'owner',
  );
  if (r.status !== 200) {
    run.fail('devices: the vehicle document is seeded', `HTTP ${r.status}`);
    return;
  }
  const w = await runSteps(run, STEPS, {
    open: () => openProgram(driven),
    onFailure: async ({ page }) =>
      (await page.run<string>('return document.body.innerText;').catch(() => '')).slice(0, 1500),
  });
  await w?.session.close();
}
