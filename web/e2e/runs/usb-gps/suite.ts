// The router console's "Position (GPS)" section from the page of the real program, as a user
// drives it: the quiet listing on first opening, the driver install over SSH, pinning the
// receiver, and the position test.
//
// --e2e-args: the cloud suites' {email, password, uid, vid, vesselName, firestore, projectId}.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../../../src/app/AppRoot';
import { getItem, setItem } from '../../../src/core/profileStorage';
import { getDevices } from '../../../src/core/VehicleManager';
import { emitWindowEvent } from '../../../src/core/windowEvents';
import { args, equal, ok, present, test, until } from '../../harness';
import { seedVehicleDoc, type CloudArgs as DocArgs } from '../../cloudPage';
import {
  byText,
  clickWhenReady,
  openDevicePanel,
  signInOnVehicle,
  type CloudArgs,
} from '../hub-setup/wizard';
import { ROUTER_HOST, ROUTER_ID } from './router';

const a = args<CloudArgs & DocArgs & { vesselName: string }>();
const ROUTER = {
  id: ROUTER_ID,
  type: 'network_device',
  name: 'Travel router',
  netVendor: 'glinet',
  netHost: ROUTER_HOST,
  netProvidesGps: true,
  enabled: true,
};
const storedRouter = () => getDevices().find((d) => d.id === ROUTER_ID);
const section = () =>
  present(
    document.querySelector<HTMLElement>('section[aria-label="Position (GPS)"]'),
    'the section',
  );
const header = () => present(section().querySelector<HTMLButtonElement>('button'), 'its header');
const inSection = (text: string) => section().textContent?.includes(text) === true;
const receiverSelect = () =>
  present(section().querySelector<HTMLSelectElement>('select'), 'the receiver selector');

function choose(select: HTMLSelectElement, value: string): void {
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')?.set?.call(select, value);
  select.dispatchEvent(new Event('change', { bubbles: true }));
}

test('signed in as the owner, with the router providing position', async () => {
  const devices = JSON.stringify([ROUTER]);
  await seedVehicleDoc(a, { lt_devices: devices });
  await signInOnVehicle(a);
  setItem('lt_devices', devices);
  const el = document.createElement('div');
  document.body.append(el);
  window.history.replaceState(null, '', `${window.location.pathname}?view=devices`);
  createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));
  await until(() => getItem('lt_vessel_name') === a.vesselName, 'the initial sync', 60_000);
});

test(
  'the section lists /dev/ttyACM0 quietly on its first opening',
  async () => {
    emitWindowEvent('navigate_view', 'devices');
    await until(() => byText('[role="tab"]', 'Vehicle') !== undefined, 'the settings');
    await clickWhenReady('[role="tab"]', 'Configuration');
    await openDevicePanel(
      ROUTER_ID,
      () => document.querySelector('section[aria-label="Position (GPS)"]') !== null,
      'the Position (GPS) section',
    );
    ok(header().textContent?.includes("Router's own GPS") === true, 'the summary while closed');
    header().click();
    await until(
      () =>
        [...(section().querySelector('select')?.options ?? [])].some(
          (o) => o.value === '/dev/ttyACM0',
        ),
      'the listed receiver',
      60_000,
    );
    equal(
      section().querySelectorAll('[role="status"]').length,
      0,
      'status lines after the listing',
    );
  },
  { timeoutMs: 120_000 },
);

test(
  '"Install USB GPS Drivers" proves the receiver and records the install',
  async () => {
    await clickWhenReady(
      'section[aria-label="Position (GPS)"] button',
      '🛰 Install USB GPS Drivers',
    );
    await until(
      () => inSection('Receiver working — receiving NMEA: $GPRMC,123519,A'),
      'the receiver’s proof',
      120_000,
    ).catch((e: unknown) => {
      throw new Error(`${String(e)}; the section reads: ${section().textContent ?? ''}`);
    });
    await until(() => inSection('✓ USB GPS drivers installed'), 'the installed line', 30_000);
    ok(typeof storedRouter()?.netUsbGpsInstalledAt === 'number', 'netUsbGpsInstalledAt');
  },
  { timeoutMs: 180_000 },
);

test(
  'choosing /dev/ttyACM0 and "Apply" pin the receiver on the router and in the record',
  async () => {
    await until(() => !receiverSelect().disabled, 'the selector');
    choose(receiverSelect(), '/dev/ttyACM0');
    await until(() => inSection('Unapplied changes'), 'the unapplied line');
    await clickWhenReady('section[aria-label="Position (GPS)"] button', 'Apply');
    await until(() => inSection('✓ Applied'), 'the applied line', 90_000);
    ok(
      inSection('GPS receiver setting applied — the agent restarts and uses it on its next fix.'),
      'the router’s confirmation',
    );
    equal(storedRouter()?.netGpsKind, 'nmea', 'netGpsKind');
    equal(storedRouter()?.netGpsDevice, '/dev/ttyACM0', 'netGpsDevice');
    equal(storedRouter()?.netProvidesGps, true, 'netProvidesGps');
  },
  { timeoutMs: 120_000 },
);

test('"Test position" names the USB receiver; the summary shows the pinned device', async () => {
  await clickWhenReady('section[aria-label="Position (GPS)"] button', 'Test position');
  await until(
    () =>
      inSection(
        "USB GPS receiver — position comes from the USB receiver through the router's own reports — the modem's built-in GPS is not used",
      ),
    'the test’s answer',
  );
  header().click();
  await until(
    () => header().textContent?.includes('USB GPS (/dev/ttyACM0)') === true,
    'the summary',
  );
});
