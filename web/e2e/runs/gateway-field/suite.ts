// The valve settings' "Local Gateway IP" field in the real program, on the app side of a harness
// pair with the discovery fixture on the lan side: the valve's settings show the field below
// its reading sources, its scan lists both gateways, the one picked replaces a wrong address,
// and the valve panel's next stop goes to the gateway picked. The runner checks the gateway's
// log for that stop afterwards.
import { createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { invokeNative } from '../../../src/bridge/linktapHttp';
import { getItem, setItem } from '../../../src/core/profileStorage';
import {
  createLocalVehicle,
  saveDevices,
  type DeviceRecord,
} from '../../../src/core/VehicleManager';
import { SettingsPage } from '../../../src/app/settingsView';
import { ValvePanel } from '../../../src/valve/ValvePanel';
import { equal, ok, present, same, takeOverPage, test, until } from '../../harness';

const APP_SIDE = '10.213.0.1';
const GATEWAY_B = '10.213.0.9';
const NOBODY = '10.213.0.8';
const VALVE: DeviceRecord = {
  id: 'tqm_lt_field0001',
  type: 'linktap_valve',
  role: 'Fresh Water',
  name: 'Fresh Tank',
  enabled: true,
  linktapGatewayId: 'B',
  linktapDeviceId: 'B200',
};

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
  'the field in the valve settings scans, and the address picked replaces a wrong one',
  async () => {
    ok(inside, 'not run: this page is not on the harness app side');
    await takeOverPage();
    localStorage.clear();
    createLocalVehicle('Sea Breeze', 'boat');
    saveDevices([VALVE]);
    setItem('lt_gateway_ip', NOBODY);
    setItem('lt_gateway_id', 'B');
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
    equal(input.value, NOBODY, 'the stored address');
    present(byText('button', 'Scan'), 'Scan').click();
    await until(() => byText('button', GATEWAY_B) !== undefined, 'the scan lists gateway B', 60000);
    present(byText('button', GATEWAY_B), 'gateway B').click();
    await until(() => getItem('lt_gateway_ip') === GATEWAY_B, 'the address stored');
    equal(input.value, GATEWAY_B, 'the field shows the address picked');
  },
  { timeoutMs: 90000 },
);

test(
  "the panel's next stop goes to the gateway picked",
  async () => {
    ok(getItem('lt_gateway_ip') === GATEWAY_B, 'not run: the address was not picked');
    mount(createElement(ValvePanel, { device: VALVE }));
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
