// The router agent's console from the page of the real program: the router's panel with its
// Cloud reporting card and WAN usage view, and the vehicle tab's schedule card, as a user drives
// them; the cloud stand-in's control API and the Shelly stand-in's say what reached them, and the
// installed agent answers at its door and relays the sensors' events.
//
// --e2e-args: the cloud suites' {email, password, uid, vid, vesselName, firestore, projectId}.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { readDoorStatus } from '../../../src/agent/agentClient';
import { INSTALLED_TEXT } from '../../../src/agent/CloudReportingCard';
import { AppRoot } from '../../../src/app/AppRoot';
import { getItem, setItem } from '../../../src/core/profileStorage';
import { getDevices } from '../../../src/core/VehicleManager';
import { emitWindowEvent } from '../../../src/core/windowEvents';
import { args, equal, ok, present, same, sleep, test, until } from '../../harness';
import { seedVehicleDoc, type CloudArgs as DocArgs } from '../../cloudPage';
import { standInControl } from '../../standInControl';
import {
  byText,
  clickWhenReady,
  openDevicePanel,
  shown,
  signInOnVehicle,
  type CloudArgs,
} from '../hub-setup/wizard';
import { ROUTER_HOST, ROUTER_ID } from './router';

const a = args<CloudArgs & DocArgs & { vesselName: string }>();
const cloud = standInControl('http://127.0.0.1:8787');
const shelly = standInControl('http://10.213.0.8:8933');
const ROUTER = {
  id: ROUTER_ID,
  type: 'network_device',
  name: 'Travel router',
  netVendor: 'glinet',
  netHost: ROUTER_HOST,
  enabled: true,
};

interface ShellyView {
  id: string;
  address: string;
  hooks: { event: string; urls: string[] }[];
}

let sensorIds: string[] = [];

// Until FN gives a value; the last one (or null) after MS.
async function poll<T>(fn: () => Promise<T | null>, ms: number): Promise<T | null> {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v !== null || Date.now() > end) return v;
    await sleep(500);
  }
}

const settingsTabsShown = () => byText('[role="tab"]', 'Vehicle') !== undefined;
const storedRouter = () => getDevices().find((d) => d.id === ROUTER_ID);

function choose(select: HTMLSelectElement, value: string): void {
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')?.set?.call(select, value);
  select.dispatchEvent(new Event('change', { bubbles: true }));
}

async function openRouterPanel(): Promise<void> {
  emitWindowEvent('navigate_view', 'devices');
  await until(settingsTabsShown, 'the settings');
  await clickWhenReady('[role="tab"]', 'Configuration');
  await openDevicePanel(ROUTER_ID, () => shown('☁️ Cloud reporting'), 'the Cloud reporting card');
  // The WAN usage view sits in the console's Cellular section.
  const cellular = [...document.querySelectorAll<HTMLButtonElement>('button[aria-expanded]')].find(
    (b) => b.textContent?.startsWith('📡 Cellular'),
  );
  if (cellular && cellular.getAttribute('aria-expanded') !== 'true') cellular.click();
  await until(() => shown('📊 Where the data went'), 'the WAN usage view', 30_000);
}

test('signed in as the owner, with a router and the two lan sensors on the vehicle', async () => {
  const state = await shelly<{ devices: ShellyView[] }>('GET', 'state');
  sensorIds = state.devices.map((d) => d.id);
  equal(sensorIds.length, 2, 'sensors of the stand-in');
  const sensors = state.devices.map((d, i) => ({
    id: `tqm_sh_console${i}`,
    type: 'shelly_sensor',
    role: 'Flood Sensor',
    name: `Bilge ${i + 1}`,
    shellyDeviceId: d.id,
    localIp: d.address,
    enabled: true,
  }));
  // In the vehicle's document too: the sync would otherwise bring back the seed's devices.
  const devices = JSON.stringify([ROUTER, ...sensors]);
  await seedVehicleDoc(a, { lt_devices: devices });
  await signInOnVehicle(a);
  setItem('lt_devices', devices);
  const el = document.createElement('div');
  document.body.append(el);
  window.history.replaceState(null, '', `${window.location.pathname}?view=devices`);
  createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));
  // Until the vehicle's document has been applied, an edit here is not pushed and the
  // document's values would land over it.
  await until(() => getItem('lt_vessel_name') === a.vesselName, 'the initial sync', 60_000);
});

test(
  'the router panel: its name over the Cloud reporting card and the WAN usage view',
  async () => {
    await openRouterPanel();
    ok(shown('Travel router'), 'the router’s name');
    ok(shown('The app sets this up on the router for you.'), 'the desktop text');
    ok(shown('📊 Where the data went'), 'the WAN usage view');
  },
  { timeoutMs: 90_000 },
);

test(
  '"Connect to cloud" installs the agent over SSH and shows its answer; the agent’s door answers',
  async () => {
    await clickWhenReady('button', 'Connect to cloud');
    // The installer's own sentence, or the card's when it gives none.
    await until(
      () => shown('Hub-lite installed') || shown(INSTALLED_TEXT),
      'the installer’s answer',
      180_000,
    );
    ok(!shown('Unsafe value'), 'no refusal of the configuration');
    // The router has the stock web server, so the door is offered.
    ok(shown("This app can now manage it directly while you're aboard."), 'the direct road');
    equal(storedRouter()?.netAgentEnrolled, true, 'the stored record’s netAgentEnrolled');
    ok(shown('connected'), 'the connected badge');
    const { enrolments } = await cloud<{
      enrolments: { vid: string; deviceId: string; revoked: boolean }[];
    }>('GET', 'agent');
    same(
      enrolments.map((e) => [e.vid, e.deviceId, e.revoked]),
      [[a.vid, ROUTER_ID, false]],
      'the cloud’s enrolments',
    );
    // The agent fetches its management key from the cloud as it starts; the app gets the same.
    const status = await poll(async () => {
      const router = storedRouter();
      return router ? readDoorStatus(router) : null;
    }, 90_000);
    ok(status !== null, 'the door’s status answer');
  },
  { timeoutMs: 300_000 },
);

test('the schedule "Often" is sent to the router and queued at the cloud', async () => {
  emitWindowEvent('navigate_view', 'vehicle');
  await clickWhenReady('button', 'Advanced Vehicle Settings');
  await until(() => shown('Cloud Update Schedule'), 'the schedule card');
  const label = present(byText<HTMLLabelElement>('label', 'Update schedule'), 'the label');
  choose(
    present(document.getElementById(label.htmlFor), 'the select') as HTMLSelectElement,
    'often',
  );
  await until(
    () => shown('Saved, and sent to the router — it applies at the next check-in.'),
    'the sent text',
    30_000,
  );
  ok(shown('This vehicle: Every 5 minutes'), 'the interval');
  const { commands } = await cloud<{ commands: { vid: string; deviceId: string; cmd: string }[] }>(
    'GET',
    'agent/commands',
  );
  same(
    commands.map((c) => [c.vid, c.deviceId, c.cmd]),
    [[a.vid, ROUTER_ID, 'interval_often']],
    'the router’s queue',
  );
});

test(
  '"Route through the router" then "Route sensors": both sensors report to the router’s relay; a flood alarm is spooled and relayed',
  async () => {
    await openRouterPanel();
    await clickWhenReady('button', 'Route through the router');
    await until(
      () => shown('This reconfigures every sensor on this network to report to the router'),
      'the confirmation',
    );
    await clickWhenReady('button', 'Route sensors');
    await until(() => shown('2 sensors routed through the router.'), 'the routed summary', 60_000);
    const state = await shelly<{ devices: ShellyView[] }>('GET', 'state');
    // The installed agent's hub-lite listener answers the probe, so the relay is on its port.
    const relay = `http://${ROUTER_HOST}:8722/cgi-bin/report`;
    for (const d of state.devices) {
      const urls = d.hooks.filter((h) => h.event === 'flood.alarm').flatMap((h) => h.urls);
      same(
        urls.map((u) => u.split('?')[0]),
        [relay],
        `${d.id}'s flood.alarm hook`,
      );
      ok(urls[0]?.includes(`device=${d.id}&event=flood.alarm`), 'the relay names the sensor');
    }
    const sensor = sensorIds[0] as string;
    const fired = await shelly<{ results: { url: string; status?: number }[] }>('POST', 'emit', {
      device: sensor,
      event: 'flood.alarm',
      values: {},
    });
    // The receiver answers 200 only once the report is in the agent's spool.
    same(
      fired.results.map((r) => [r.url.split('?')[0], r.status]),
      [[relay, 200]],
      'the router’s receiver took the flood alarm',
    );
    // A flood wakes the agent: its next batch carries the spooled report to the cloud.
    const relayed = await poll(async () => {
      const { batches } = await cloud<{
        batches: { device: string; envelope: { items: unknown[] } }[];
      }>('GET', 'agent/batches');
      const hit = batches.find(
        (b) =>
          b.device === ROUTER_ID &&
          JSON.stringify(b.envelope.items).includes(sensor) &&
          JSON.stringify(b.envelope.items).includes('flood'),
      );
      return hit ?? null;
    }, 90_000);
    ok(relayed !== null, 'the router’s batch carries the sensor’s flood alarm');
  },
  { timeoutMs: 240_000 },
);

test('"Where the data went" shows the seeded usage with its summary and footer', async () => {
  await cloud('POST', 'wanusage', {
    vid: a.vid,
    device: ROUTER_ID,
    usage: { cycle: '2026-12', cellular: 3072, wifi: 1024, wired: 0 },
  });
  await clickWhenReady('[aria-label="Where the data went"] button', 'Reload');
  await until(
    () => shown('1.0 MB of 4.0 MB (25%) avoided the data plan this cycle.'),
    'the summary',
    30_000,
  );
  ok(shown('Cellular (uses your plan)'), 'the cellular row');
  ok(
    shown(
      'Billing cycle 2026-12. Counted by the router, so it includes every device on this network — not just Berthlark.',
    ),
    'the footer',
  );
});

test('"Revoke" then "Yes, revoke": revoked at the cloud and in the stored record', async () => {
  await clickWhenReady('button', 'Revoke');
  await clickWhenReady('button', 'Yes, revoke');
  await until(
    () =>
      shown(
        'Revoked — this router can no longer report on its own. Remove the agent from it when convenient.',
      ),
    'the revoked text',
    30_000,
  );
  equal(storedRouter()?.netAgentEnrolled, false, 'the stored record’s netAgentEnrolled');
  const { enrolments } = await cloud<{ enrolments: { revoked: boolean }[] }>('GET', 'agent');
  same(
    enrolments.map((e) => e.revoked),
    [true],
    'the cloud’s enrolment',
  );
});
