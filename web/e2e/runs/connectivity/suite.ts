// The modem monitor and the Connectivity section from the real program's app root, signed in to
// the seeded vehicle with four routers: the GL.iNet on the lan side (polled every 60 s), the
// Cradlepoint whose saved password is wrong, a record at an address where nothing answers, and a
// GL.iNet on the app side's loopback, off every /24 of the program's. The root opens on another
// section; after the monitor's first two runs the suite opens Connectivity. The monitor runs on a
// held clock that the suite moves on, so its minute between runs takes no real minute.
//
// --e2e-args: the cloud suites' {email, password, uid, vid, firestore, projectId}.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../../../src/app/AppRoot';
import { setItem } from '../../../src/core/profileStorage';
import { getStoredWebhookSecret } from '../../../src/core/webhookSecret';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { scriptedScheduler } from '../../../src/core/testing/scriptedScheduler';
import { storeRouterCredentialsLocal } from '../../../src/core/vehicleSecretsClient';
import { setRouterMonitorClock } from '../../../src/router/useRouterMonitor';
import { seedVehicleDoc, type CloudArgs } from '../../cloudPage';
import { args, equal, ok, present, same, takeOverPage, test, until } from '../../harness';
import { standInControl } from '../../standInControl';
import {
  DOOR_STATUS,
  ENROLLED,
  GALLEY,
  GALLEY_PASSWORD,
  GONE,
  LOOP,
  LOOP_PASSWORD,
  MAST,
  MAST_SAVED_PASSWORD,
} from './routers';

const a = args<CloudArgs>();
const router = (r: { id: string; host: string }, name: string, fields: object) => ({
  id: r.id,
  type: 'network_device',
  role: 'Connectivity',
  name,
  enabled: true,
  netHost: r.host,
  ...fields,
});
const DEVICES = [
  router(GALLEY, 'Galley router', {
    netVendor: 'glinet',
    netPort: 80,
    netPollSec: 30,
    netFirmware: '4.5.16',
  }),
  router(MAST, 'Mast router', { netVendor: 'cradlepoint', netPort: 80 }),
  router(GONE, 'Old router', { netVendor: 'glinet', netPort: 80 }),
  router(LOOP, 'Bench router', { netVendor: 'glinet', netPort: 80 }),
  router(ENROLLED, 'Mast agent', { netAgentEnrolled: true }),
];

// What the enrolled router last reported to the cloud, three hours ago.
const REPORTED_AT = Date.now() - 3 * 3_600_000;

/** Writes the enrolled router's sensor-state document as the cloud does (past the rules). */
async function seedRouterReport(): Promise<void> {
  const doc = `${a.firestore}/v1/projects/${a.projectId}/databases/(default)/documents/vehicles/${a.vid}/sensorState/${ENROLLED.id}`;
  const text = (v: string) => ({ stringValue: v });
  const r = await fetch(doc, {
    method: 'PATCH',
    headers: { Authorization: 'Bearer owner', 'Content-Type': 'application/json' },
    body: JSON.stringify({
      fields: {
        ts: { integerValue: String(REPORTED_AT) },
        extra: {
          mapValue: {
            fields: {
              sim: text('ok'),
              carrier: text('Old Harbour'),
              mode: text('LTE'),
              rsrp: text('-95'),
              wanSrc: text('wired'),
              up: text('1'),
              dataMb: text('321'),
              av: text('0.14.9'),
            },
          },
        },
      },
    }),
  });
  equal(r.status, 200, 'seeding the router’s report');
}

// Room for a machine several times slower than an idle one; each case's limit is the backstop.
const WAIT_MS = 60_000;

// The monitor's clock, set before the root mounts: it moves only when a case moves it on. The
// repeating timers it is given are kept, with their periods.
const held = scriptedScheduler();
const periods: number[] = [];
setRouterMonitorClock({
  ...held.scheduler,
  setInterval: (fn, ms) => {
    periods.push(ms);
    return held.scheduler.setInterval(fn, ms);
  },
  now: held.now,
});

// The monitor's reports as the page sent them, with when on the monitor's clock: it stands still
// while a run is under way, so that is the time of the tick that started the run.
const reports: { device: string; at: number; params: URLSearchParams; status: number }[] = [];
const pageFetch = window.fetch.bind(window);
window.fetch = async (input, init) => {
  const at = held.now();
  const response = await pageFetch(input, init);
  const url = new URL(input instanceof Request ? input.url : String(input));
  if (url.pathname === '/api/shelly' && url.searchParams.get('event') === 'modem.measurement') {
    reports.push({
      device: url.searchParams.get('device') ?? '',
      at,
      params: url.searchParams,
      status: response.status,
    });
  }
  return response;
};

interface LogEntry {
  method: string | null;
}
const loop = standInControl(`http://${LOOP.control}`);
const loopLog = async (): Promise<LogEntry[]> =>
  (await loop<{ requests: LogEntry[] }>('GET', 'requests')).requests;

const panel = (id: string) => document.querySelector<HTMLElement>(`[data-router="${id}"]`);
const textOf = (id: string) => panel(id)?.textContent ?? '';

test(
  'the app root opens on the Cameras section, signed in to the vehicle with its five routers',
  async () => {
    await takeOverPage();
    localStorage.clear();
    const devices = JSON.stringify(DEVICES);
    await seedVehicleDoc(a, { lt_devices: devices });
    await seedRouterReport();
    equal(await signInWithPassword(a.email, a.password), a.uid, 'signed-in uid');
    setItem('lt_data_owner_uid', a.uid);
    setItem('lt_vehicles', JSON.stringify({ [a.vid]: { id: a.vid, config: {} } }));
    setItem('lt_active_vehicle_id', a.vid);
    setItem('lt_devices', devices);
    storeRouterCredentialsLocal(GALLEY.id, { username: 'root', password: GALLEY_PASSWORD });
    storeRouterCredentialsLocal(MAST.id, { username: 'admin', password: MAST_SAVED_PASSWORD });
    storeRouterCredentialsLocal(GONE.id, { username: 'root', password: GALLEY_PASSWORD });
    storeRouterCredentialsLocal(LOOP.id, { username: 'root', password: LOOP_PASSWORD });
    window.history.replaceState(null, '', `${window.location.pathname}?view=cameras`);
    const el = document.createElement('div');
    document.body.append(el);
    createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));
    await until(
      () => document.body.textContent?.includes('Cameras') === true,
      'the Cameras section',
      WAIT_MS,
    );
  },
  { timeoutMs: 240_000 },
);

test(
  'the monitor reports the GL.iNet router at its first run, 5 s after arming, and again a minute later, with rsrp=-85 and up=1; the loopback router hears nothing',
  async () => {
    const galley = () => reports.filter((r) => r.device === GALLEY.id);
    // One first run per router of a vendor, nothing repeating yet: the clock has not moved.
    same(held.pendingTimeouts(), [5_000, 5_000, 5_000, 5_000], 'the first runs waiting');
    // A report carries the vehicle's webhook secret, which the root fetches as it opens; the
    // real 5 s gave it that time, the held clock waits for it.
    await until(
      () => getStoredWebhookSecret() !== '',
      'the webhook secret from the cloud',
      WAIT_MS,
    );
    held.advance(5_000);
    await until(() => galley().length >= 1, 'the first report', WAIT_MS);
    // The GL.iNet's 30 s raised to the floor of a minute; the others at the default 5 min.
    same(
      [...periods].sort((x, y) => x - y),
      [60_000, 300_000, 300_000, 300_000],
      'the intervals',
    );
    held.advance(60_000);
    await until(() => galley().length >= 2, `two reports (${galley().length})`, WAIT_MS);
    same(
      galley().map((r) => r.at),
      [5_000, 65_000],
      'the reports’ times on the monitor’s clock',
    );
    for (const r of galley()) {
      equal(r.status, 200, 'the cloud’s answer');
      equal(r.params.get('rsrp'), '-85', 'rsrp');
      equal(r.params.get('up'), '1', 'up');
    }
    equal(reports.filter((r) => r.device !== GALLEY.id).length, 0, 'reports of the other routers');
    ok(panel(GALLEY.id) === null, 'the Connectivity section is not shown yet');
    equal((await loopLog()).length, 0, 'requests at the loopback router');
  },
  { timeoutMs: 200_000 },
);

test(
  'the Connectivity section shows the hub card, then a panel per router with its check',
  async () => {
    const tab = [...document.querySelectorAll<HTMLButtonElement>('nav.subnav button')].find(
      (b) => b.textContent === '📶 Connectivity',
    );
    present(tab, 'the 📶 Connectivity section in the systems view').click();
    await until(() => panel(LOOP.id) !== null, 'the router panels', WAIT_MS);
    const cards = [...document.querySelectorAll('.hub-capability, .router-panel')];
    ok(cards[0]?.classList.contains('hub-capability'), 'the hub capability card first');
    same(
      cards.slice(1).map((c) => c.getAttribute('data-router')),
      DEVICES.map((d) => d.id),
      'the panels',
    );
    await until(
      () =>
        textOf(GALLEY.id).includes('Read from the router just now') &&
        textOf(GALLEY.id).includes('Signal good (RSRP -85 dBm)'),
      `the GL.iNet router's live status: ${textOf(GALLEY.id)}`,
      WAIT_MS,
    );
    ok(textOf(GALLEY.id).includes('✅ Harbour Mobile'), `its carrier: ${textOf(GALLEY.id)}`);
    await until(
      () => textOf(MAST.id).includes('⛔ Router password refused'),
      `the Cradlepoint's refused password: ${textOf(MAST.id)}`,
      WAIT_MS,
    );
    await until(
      () => textOf(GONE.id).includes('⛔ Router unreachable — No response at 10.213.0.10.'),
      `the absent router: ${textOf(GONE.id)}`,
      WAIT_MS,
    );
  },
  { timeoutMs: 240_000 },
);

test(
  'the loopback router’s panel does not check on opening; "🔄 Check now" signs in once',
  async () => {
    equal((await loopLog()).length, 0, 'requests at the loopback router');
    ok(!textOf(LOOP.id).includes('Read from the router'), `no live status: ${textOf(LOOP.id)}`);
    const button = [...(panel(LOOP.id)?.querySelectorAll('button') ?? [])].find(
      (b) => b.textContent === '🔄 Check now',
    );
    present(button, '"🔄 Check now"').click();
    await until(
      () => textOf(LOOP.id).includes('Read from the router just now'),
      `the loopback router's live status: ${textOf(LOOP.id)}`,
      WAIT_MS,
    );
    const logins = (await loopLog()).filter((e) => e.method === 'login');
    equal(logins.length, 1, 'sign-ins at the loopback router');
  },
  { timeoutMs: 120_000 },
);

test(
  'the enrolled router shows what it reported, checks only on "🔄 Check now" through its door, and runs "Report now"',
  async () => {
    const shown = () => textOf(ENROLLED.id);
    await until(
      () =>
        shown().includes(
          'Reported by the router 3 h ago — it has not reported recently; it may be offline or powered down.',
        ),
      `the reported readings with the stale note: ${shown()}`,
      WAIT_MS,
    );
    ok(shown().includes('☁️ reporting'), `"☁️ reporting": ${shown()}`);
    ok(shown().includes('✅ Old Harbour · LTE'), `the reported SIM: ${shown()}`);
    ok(
      shown().includes(
        'Uplink: wired · Signal: fair (-95 dBm) · Data used: 321 MB · Agent: v0.14.9',
      ),
      `the reported facts: ${shown()}`,
    );
    ok(!shown().includes('Read from the router'), 'no check on opening');
    const button = (label: string) =>
      present(
        [...(panel(ENROLLED.id)?.querySelectorAll('button') ?? [])].find(
          (b) => b.textContent === label,
        ),
        `"${label}"`,
      );
    button('🔄 Check now').click();
    await until(
      () => shown().includes('Read from the router just now'),
      `the door's readings: ${shown()}`,
      WAIT_MS,
    );
    ok(
      shown().includes(`✅ ${DOOR_STATUS.carrier} · ${DOOR_STATUS.mode}`),
      `the door's SIM: ${shown()}`,
    );
    ok(
      shown().includes('Uplink: cellular · Signal: excellent (-79 dBm)'),
      `the door's facts: ${shown()}`,
    );
    button('Report now').click();
    await until(
      () => shown().includes('Done — report now ran on the router just now.'),
      `the command's result: ${shown()}`,
      WAIT_MS,
    );
  },
  { timeoutMs: 180_000 },
);
