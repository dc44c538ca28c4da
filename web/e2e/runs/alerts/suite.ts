// The Alerts page and the watch-alarm banner in the real program. Before sign-in the suite
// writes, as the owner over REST, the Dev Boat's devices (its position source, its valve and a
// battery sensor "House Bank" that reports through the cloud), their sensor-state documents and
// an armed anchor watch with the vessel's position outside the alarm ring; the app root then
// opens on ?view=alerts.
//
// --e2e-args: the cloud suites' {email, password, uid, vid, firestore, projectId}.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../../../src/app/AppRoot';
import { setItem } from '../../../src/core/profileStorage';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { seedVehicleDoc, type CloudArgs } from '../../cloudPage';
import { args, equal, ok, present, takeOverPage, test, until } from '../../harness';

const a = args<CloudArgs>();
const GPS = {
  id: 'tqm_gps_devnmea01',
  type: 'gps_source',
  role: 'GPS',
  name: 'Boat NMEA',
  enabled: true,
  gpsSource: 'nmea',
  gpsHost: '127.0.0.1',
  gpsPort: 10110,
  gpsProtocol: 'tcp',
  gpsPollSec: 120,
  gpsMode: 'listen',
};
const VALVE = {
  id: 'tqm_lt_devvalve1',
  type: 'linktap_valve',
  role: 'Fresh Water',
  name: 'Fresh water',
  enabled: true,
  linktapGatewayId: 'GW-STANDIN',
  linktapDeviceId: '7E3F1A2B004B1200',
};
const BANK = {
  id: 'tqm_sh_housebank',
  type: 'shelly_sensor',
  role: 'Low Power Sensor',
  name: 'House Bank',
  enabled: true,
  shellyDeviceId: 'housebank01',
};
// The anchor 1.1 km north of the vessel, with a 50 m ring: dragging on the first fix.
const FIX = { lat: 48.42, lon: -123.37 };
const ANCHOR = { lat: FIX.lat + 0.01, lon: FIX.lon, radiusM: 50 };

const el = document.createElement('div');
document.body.append(el);
const violations: string[] = [];
document.addEventListener('securitypolicyviolation', (e) =>
  violations.push(`${e.violatedDirective} ${e.blockedURI}`),
);

type Field = string | number;

/** Merges fields into any document as its owner (past the rules), over REST. */
async function ownerMerge(path: string, fields: Record<string, Field>): Promise<void> {
  const mask = Object.keys(fields)
    .map((f) => `updateMask.fieldPaths=${f}`)
    .join('&');
  const doc = `${a.firestore}/v1/projects/${a.projectId}/databases/(default)/documents/${path}`;
  const value = (v: Field) => (typeof v === 'number' ? { doubleValue: v } : { stringValue: v });
  const r = await fetch(`${doc}?${mask}`, {
    method: 'PATCH',
    headers: { Authorization: 'Bearer owner', 'Content-Type': 'application/json' },
    body: JSON.stringify({
      fields: Object.fromEntries(Object.entries(fields).map(([k, v]) => [k, value(v)])),
    }),
  });
  if (!r.ok) throw new Error(`merging into ${path}: HTTP ${r.status} ${await r.text()}`);
}

const state = (id: string) => `vehicles/${a.vid}/sensorState/${id}`;
const issueRows = () =>
  [...document.querySelectorAll('.alerts-issues .status-row')].map((r) => r.textContent ?? '');
const banner = () => document.querySelector<HTMLElement>('.fixed-top-banner');
const byText = <T extends HTMLElement>(selector: string, text: string) =>
  [...document.querySelectorAll<T>(selector)].find((e) => e.textContent?.trim() === text);
const screenText = () => document.body.innerText.slice(0, 600).replace(/\s+/g, ' ');

async function shows(condition: () => boolean, what: string, ms = 30_000): Promise<void> {
  try {
    await until(condition, what, ms);
  } catch (e) {
    throw new Error(`${e instanceof Error ? e.message : String(e)}; the screen: ${screenText()}`);
  }
}

test(
  '?view=alerts lists the battery ("CRITICAL · 11.80 V") and the valve ("LEAK")',
  async () => {
    await takeOverPage();
    localStorage.clear();
    sessionStorage.clear();
    const now = Date.now();
    await seedVehicleDoc(a, {
      lt_devices: JSON.stringify([GPS, VALVE, BANK]),
      lt_vehicle_location: JSON.stringify({ ...FIX, ts: now, src: 'nmea' }),
      lt_anchor_watch: JSON.stringify({ ...ANCHOR, armedTs: now - 1000, src: 'nmea' }),
      // No hub nor gateway answers here: the valve's offline banner would join the anchor's.
      lt_alert_offline: 'false',
    });
    await ownerMerge(state(`linktap_${VALVE.linktapDeviceId}`), {
      event: 'alarm',
      at: now,
      alarm: 'leak',
    });
    await ownerMerge(state(BANK.shellyDeviceId), { v: 11.8 });
    equal(await signInWithPassword(a.email, a.password), a.uid, 'signed-in uid');
    setItem('lt_data_owner_uid', a.uid);
    window.history.replaceState(null, '', `${window.location.pathname}?view=alerts`);
    createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));

    await shows(
      () =>
        issueRows().includes('🚨House Bank — CRITICAL · 11.80 Vnow') &&
        issueRows().includes('🚨Fresh water — LEAKnow'),
      'the two live rows',
      60_000,
    );
  },
  { timeoutMs: 120_000 },
);

test('the battery back at 12.6 V leaves the list without a reload', async () => {
  await ownerMerge(state(BANK.shellyDeviceId), { v: 12.6 });
  await shows(() => !issueRows().some((r) => r.startsWith('🚨House Bank')), 'the battery row gone');
  ok(
    issueRows().includes('🚨Fresh water — LEAKnow'),
    `the valve stays: ${JSON.stringify(issueRows())}`,
  );
});

test('the anchor alarm puts up the banner in its colour, above the header', async () => {
  await shows(() => banner() !== null, 'the watch-alarm banner');
  const b = present(banner(), 'the banner');
  equal(getComputedStyle(b).backgroundColor, 'rgb(127, 29, 29)', 'the banner background');
  const row = present(b.querySelector('[data-kind="anchor"]'), 'the anchor row');
  ok(row.textContent?.startsWith('⚓Anchor alarm:') === true, `the row: ${row.textContent}`);
  present(byText('.fixed-top-banner button', '🔕 Silence 15 min'), 'the silence button');
  const header = present(document.querySelector('.main-layout > header'), 'the header');
  const bottom = b.getBoundingClientRect().bottom;
  const top = header.getBoundingClientRect().top;
  ok(top >= bottom - 0.5, `the header starts at ${top}, the banner ends at ${bottom}`);
});

test('"🔕 Silence 15 min" shows " (silenced)", then the banner leaves; the alarm stays listed', async () => {
  present(
    byText<HTMLButtonElement>('.fixed-top-banner button', '🔕 Silence 15 min'),
    'the button',
  ).click();
  await shows(
    () => banner()?.textContent?.includes('Anchor alarm (silenced):') === true,
    '" (silenced)"',
    5_000,
  );
  const row = present(banner()?.querySelector<HTMLElement>('[data-kind="anchor"]'), 'the row');
  equal(getComputedStyle(row).backgroundColor, 'rgb(124, 45, 18)', 'the silenced row');
  // Its 5 s and the banner's 1 s tick, with room for a busy machine's late timers.
  await shows(() => banner() === null, 'the banner gone', 10_000);
  present(byText('.alerts-active h3', 'Active now (1)'), '"Active now (1)"');
});

test('"🔔 Notification preferences" opens Settings on the Notifications tab', async () => {
  present(byText<HTMLButtonElement>('button', '🔔 Notification preferences'), 'the button').click();
  await shows(
    () => byText('[role="tab"]', 'Notifications')?.getAttribute('aria-selected') === 'true',
    'the Notifications tab current',
  );
});

test('no policy violation fired', async () => {
  equal(violations.join('; '), '', 'violations');
  // The listener is alive: a string run as script is refused and seen.
  try {
    window.eval('1');
  } catch {
    // refused
  }
  await until(() => violations.some((v) => v.startsWith('script-src')), 'the refused eval seen');
});
