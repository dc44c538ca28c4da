// The router's Security section from the page of the real program, as a user drives it: in the
// first phase the section's first opening, the plan for "Wired and Wi-Fi", the confirmation and
// the apply through the router's door; in the second, after the run changed the router, the
// drift, released and ap-mode notices when the panel is opened again.
//
// --e2e-args: the cloud suites' {email, password, uid, vid, firestore, projectId}, the phase
// ("apply" or "reopen") and the app side's hardware address.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../../../src/app/AppRoot';
import { getItem, setItem } from '../../../src/core/profileStorage';
import { DRIFT_TEXT, RELEASED_TITLE } from '../../../src/router/lockdown/LockdownEditor';
import { APPLIED_TEXT } from '../../../src/router/lockdown/lockdownModel';
import { seedVehicleDoc, type CloudArgs as DocArgs } from '../../cloudPage';
import { args, ok, present, same, test, until } from '../../harness';
import {
  byText,
  clickWhenReady,
  openDevicePanel,
  shown,
  signInOnVehicle,
  type CloudArgs,
} from '../hub-setup/wizard';
import { NAMED, ROUTER_HOST, ROUTER_ID } from './router';

const a = args<
  CloudArgs & DocArgs & { vesselName: string; phase: 'apply' | 'reopen'; appMac: string }
>();
const ROUTER = {
  id: ROUTER_ID,
  type: 'network_device',
  name: 'Travel router',
  netVendor: 'glinet',
  netHost: ROUTER_HOST,
  netPort: 80,
  enabled: true,
};
const SENSORS = NAMED.map((n) => ({
  id: n.id,
  type: 'shelly_sensor',
  role: 'Flood Sensor',
  name: n.name,
  localIp: n.ip,
  enabled: true,
}));
const AP_WARNING =
  'This router is in ap mode, so it is not routing traffic and cannot enforce any of this. Another router on the network is in control.';

const securityHeader = () =>
  present(byText<HTMLButtonElement>('button', '🛡️ Security'), 'the Security header');
const applyButton = () => byText<HTMLButtonElement>('button', 'Apply security settings…');
const loaded = () => {
  const b = applyButton();
  return b !== undefined && !b.disabled;
};

/** The router's sensor-state document as the cloud writes it, with the released mark. */
async function seedReleased(): Promise<void> {
  const doc = `${a.firestore}/v1/projects/${a.projectId}/databases/(default)/documents/vehicles/${a.vid}/sensorState/${ROUTER_ID}`;
  const r = await fetch(doc, {
    method: 'PATCH',
    headers: { Authorization: 'Bearer owner', 'Content-Type': 'application/json' },
    body: JSON.stringify({
      fields: {
        ts: { integerValue: String(Date.now()) },
        extra: {
          mapValue: { fields: { released: { stringValue: '1' }, up: { stringValue: '1' } } },
        },
      },
    }),
  });
  if (!r.ok) throw new Error(`seeding the router's sensor state: HTTP ${r.status}`);
}

async function openSecurity(): Promise<void> {
  await openDevicePanel(
    ROUTER_ID,
    () => byText('button', '🛡️ Security') !== undefined,
    'the Security section',
  );
  securityHeader().click();
  await until(loaded, 'the section’s first load', 60_000);
}

test('signed in as the owner, with the router and its two devices on the vehicle', async () => {
  const devices = JSON.stringify([ROUTER, ...SENSORS]);
  await seedVehicleDoc(a, { lt_devices: devices });
  if (a.phase === 'reopen') await seedReleased();
  await signInOnVehicle(a);
  setItem('lt_devices', devices);
  const el = document.createElement('div');
  document.body.append(el);
  window.history.replaceState(null, '', `${window.location.pathname}?view=devices`);
  createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));
  await until(() => getItem('lt_vessel_name') === a.vesselName, 'the initial sync', 60_000);
  await clickWhenReady('[role="tab"]', 'Configuration');
});

if (a.phase === 'apply') {
  test(
    'the Security section reads "off" after its first opening',
    async () => {
      await openSecurity();
      securityHeader().click();
      await until(() => securityHeader().textContent?.includes('▸') === true, 'the section closed');
      const text = securityHeader().textContent ?? '';
      ok(text.includes('off'), `the collapsed summary (${text})`);
      securityHeader().click();
      await until(loaded, 'the section open again');
    },
    { timeoutMs: 120_000 },
  );

  test('"Wired and Wi-Fi" plans the two devices and this computer, and nothing unseen', async () => {
    const label = present(byText<HTMLLabelElement>('label', 'Wired and Wi-Fi'), 'the scope');
    present(label.querySelector('input'), 'its radio').click();
    await until(
      () => document.querySelector('[data-testid="lockdown-planned"]') !== null,
      'the plan',
    );
    const items = [...document.querySelectorAll('[data-testid="lockdown-planned"] li')].map(
      (li) => li.textContent,
    );
    same(
      items,
      [
        `⭐ Bilge sensor ${NAMED[0].mac}`,
        `⭐ Galley sensor ${NAMED[1].mac}`,
        `📱 This device ${a.appMac}`,
      ],
      'the planned entries',
    );
    ok(!shown('The router cannot see'), 'no unseen device');
  });

  test(
    '"Apply security settings…" asks first; "Apply" goes through and the router confirms',
    async () => {
      present(applyButton(), 'the apply button').click();
      await until(
        () => document.querySelector('[aria-label="Before you apply"]') !== null,
        'the confirmation',
      );
      const panel = present(
        document.querySelector<HTMLElement>('[aria-label="Before you apply"]'),
        'the confirmation',
      );
      ok(panel.textContent?.includes('Before you apply:') === true, 'its title');
      same(
        [...panel.querySelectorAll('li')].map((li) => li.textContent),
        [
          'A device plugged into a LAN port that is not on the approved list will not be able to use this network.',
          'A device joining over Wi-Fi that is not on the approved list will be refused, even with the correct Wi-Fi password.',
          'This app still works from anywhere over your phone’s own mobile data — it does not need this network.',
        ],
        'the consequences',
      );
      present(
        [...panel.querySelectorAll<HTMLButtonElement>('button')].find(
          (b) => b.textContent === 'Apply',
        ),
        'Apply',
      ).click();
      await until(() => shown(APPLIED_TEXT), 'the confirmation line', 120_000);
      securityHeader().click();
      await until(() => securityHeader().textContent?.includes('▸') === true, 'the section closed');
      const text = securityHeader().textContent ?? '';
      ok(text.includes('restricted'), `the collapsed summary (${text})`);
    },
    { timeoutMs: 180_000 },
  );
} else {
  test(
    'opened again: the drift, released and ap-mode notices',
    async () => {
      await openSecurity();
      ok(shown(DRIFT_TEXT), 'the drift notice');
      ok(shown(AP_WARNING), 'the ap-mode warning');
      await until(() => shown(RELEASED_TITLE), 'the released notice', 60_000);
    },
    { timeoutMs: 180_000 },
  );
}
