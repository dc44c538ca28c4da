// The valve settings' "Local Gateway IP" field in the real program, on the app side of a harness
// pair with the discovery fixture on the lan side (gateway A on .7, B on .9): the vehicle's
// shared gateway is A, the valve is on B, which has moved from .8 to .9 since the valve was
// added. The valve's settings show the field below its reading sources with B's old address;
// its scan finds both gateways and takes B's by its id, for the valve's record, leaving A's
// shared key alone; the valve panel's next stop goes to B at its new address. The runner
// checks the gateway's log for that stop afterwards.
import { createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { invokeNative } from '../../../src/bridge/linktapHttp';
import { getItem, setItem } from '../../../src/core/profileStorage';
import {
  createLocalVehicle,
  getDevices,
  saveDevices,
  type DeviceRecord,
} from '../../../src/core/VehicleManager';
import { SettingsPage } from '../../../src/app/settingsView';
import { ValvePanel } from '../../../src/valve/ValvePanel';
import { equal, ok, present, same, takeOverPage, test, until } from '../../harness';

const APP_SIDE = '10.213.0.1';
const GATEWAY_A = '10.213.0.7';
const GATEWAY_B = '10.213.0.9';
const NOBODY = '10.213.0.8';
const VALVE: DeviceRecord = {
  id: 'tqm_lt_field0001',
  type: 'linktap_valve',
  role: 'Fresh Water',
  name: 'Fresh Tank',
  enabled: true,
  linktapGatewayId: 'B',
  // Where gateway B was when the valve was added.
  linktapGatewayIp: NOBODY,
  linktapDeviceId: 'B200',
};

const valveRecord = () => getDevices().find((d) => d.id === VALVE.id);
const recordAddress = () => valveRecord()?.linktapGatewayIp;

let inside = false;
let root: Root | null = null;

function byText(selector: string, text: string): HTMLElement | undefined {
  return [...document.querySelectorAll<HTMLElement>(selector)].find(
    (el) => el.textContent?.trim() === text,
  );
}

function mount(element: ReturnType<typeof createElement>): void {
  root?.unmount();
  const el = document.createElement('div');
  document.body.append(el);
  root = createRoot(el);
  root.render(element);
}

test('the page runs on the harness app side alone', async () => {
  const v = await invokeNative<string[]>('local_ipv4s');
  same(
    v.filter((ip) => !ip.startsWith('127.')),
    [APP_SIDE],
    'addresses outside loopback',
  );
  inside = true;
});

test(
  'the valve’s settings show its own gateway’s old address; the scan finds that gateway again',
  async () => {
    ok(inside, 'not run: this page is not on the harness app side');
    await takeOverPage();
    localStorage.clear();
    createLocalVehicle('Sea Breeze', 'boat');
    saveDevices([VALVE]);
    setItem('lt_gateway_ip', GATEWAY_A);
    setItem('lt_gateway_id', 'A');
    setItem('lt_is_local_polling', 'true');
    mount(createElement(SettingsPage, { user: null, tab: 'devices' }));

    await until(() => document.querySelector('[title="Device Settings"]') !== null, 'the row');
    present(document.querySelector<HTMLElement>('[title="Device Settings"]'), 'the row').click();
    await until(
      () => document.querySelector('[aria-label="Local Gateway"]') !== null,
      'the Local Gateway IP field in the valve settings',
    );
    const group = present(document.querySelector('[aria-label="Local Gateway"]'), 'the field');
    const sources = present(
      document.querySelector('[aria-label="Where readings come from"]'),
      'the reading sources',
    );
    ok(
      (sources.compareDocumentPosition(group) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0,
      'the field is below the reading sources',
    );
    const input = present(group.querySelector('input'), 'the address input');
    equal(input.value, NOBODY, 'the valve’s own gateway address');
    present(byText('button', 'Scan'), 'Scan').click();
    await until(() => recordAddress() === GATEWAY_B, 'gateway B’s new address on the valve', 60000);
    // The row may draw its panel anew as the record changes: the field as it is now.
    const shownNow = present(
      document.querySelector<HTMLInputElement>('[aria-label="Local Gateway"] input'),
      'the address input',
    );
    await until(() => shownNow.isConnected && shownNow.value === GATEWAY_B, 'the field shows B');
    ok(byText('p', `Gateway found at ${GATEWAY_B}.`) !== undefined, 'the found line');
    equal(getItem('lt_gateway_ip'), GATEWAY_A, 'the shared gateway keeps its address');
    equal(getItem('lt_gateway_id'), 'A', 'and its id');
  },
  { timeoutMs: 90000 },
);

test(
  "the panel's next stop goes to the gateway picked",
  async () => {
    ok(recordAddress() === GATEWAY_B, 'not run: the address was not found');
    mount(createElement(ValvePanel, { device: present(valveRecord(), 'the valve record') }));
    await until(() => byText('button', '🛑 Stop Water (Close Valve)') !== undefined, 'the panel');
    present(byText('button', '🛑 Stop Water (Close Valve)'), 'the stop button').click();
    const logged = () =>
      (JSON.parse(getItem('lt_event_log_B200') ?? '[]') as { message: string }[]).map(
        (e) => e.message,
      );
    await until(
      () => logged().includes('Local API Stop command received by Gateway.'),
      'the gateway took the stop',
      30000,
    );
    root?.unmount();
    root = null;
  },
  { timeoutMs: 60000 },
);
