// Valve gateway discovery in the real program, on the app side of a harness pair with the
// discovery fixture (testbed/linktap/fixtures/discovery.json) on the lan side: discover_gateway
// from the page, a {"cmd":16} exchange through unifiedFetch, and the Add LinkTap wizard driven
// from the Devices tab to "Valve Added!". The runner checks the stand-ins' logs afterwards.
//
// Nothing is asked of the network unless local_ipv4s shows the harness's app side alone, so
// the scan can only sweep the veth's /24 and mDNS can only leave by the veth.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { invokeNative, unifiedFetch } from '../../../src/bridge/linktapHttp';
import { getItem } from '../../../src/core/profileStorage';
import { createLocalVehicle, getDevices } from '../../../src/core/VehicleManager';
import { SettingsPage } from '../../../src/app/settingsView';
import { equal, ok, present, same, takeOverPage, test, until } from '../../harness';

const APP_SIDE = '10.213.0.1';
const GATEWAY_A = '10.213.0.7';
const GATEWAY_B = '10.213.0.9';

let inside = false;
function requireInside(): void {
  ok(inside, 'not run: this page is not on the harness app side');
}

function byText(selector: string, text: string): HTMLElement | undefined {
  return [...document.querySelectorAll<HTMLElement>(selector)].find(
    (el) => el.textContent?.trim() === text,
  );
}

function clickOn(selector: string, text: string): void {
  present(byText(selector, text), `"${text}"`).click();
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
  'discover_gateway answers the mDNS hit, then the scan-only gateway',
  async () => {
    requireInside();
    same(await invokeNative('discover_gateway'), [GATEWAY_B, GATEWAY_A], 'discover_gateway');
  },
  { timeoutMs: 60000 },
);

test('unifiedFetch POST {"cmd":16} is answered by the gateway itself', async () => {
  requireInside();
  const r = await unifiedFetch(`http://${GATEWAY_B}/api.shtml`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: '{"cmd":16}',
  });
  equal(r.status, 200, 'status');
  const reply = await r.json<{ gw_id: string; end_dev: string[]; dev_name: string[] }>();
  same([reply.gw_id, reply.end_dev, reply.dev_name], ['B', ['B200', 'B201'], ['Fresh Tank', '']]);
});

test(
  'the Add LinkTap wizard, from "+ Add a device" to "Valve Added!"',
  async () => {
    requireInside();
    await takeOverPage();
    localStorage.clear();
    createLocalVehicle('Sea Breeze', 'boat');
    const el = document.createElement('div');
    document.body.append(el);
    createRoot(el).render(createElement(SettingsPage, { user: null, tab: 'devices' }));

    await until(() => byText('[role="tab"]', '+ Add a device') !== undefined, 'the Devices tab');
    clickOn('[role="tab"]', '+ Add a device');
    const findTile = () =>
      [...document.querySelectorAll<HTMLButtonElement>('button.tile-btn')].find((b) =>
        b.textContent?.includes('LinkTap Valve'),
      );
    await until(() => findTile() !== undefined, 'the LinkTap Valve tile');
    const tile = present(findTile(), 'the LinkTap Valve tile');
    ok(!tile.disabled, 'the LinkTap Valve tile is enabled');
    tile.click();
    await until(() => byText('button', 'Already done — continue') !== undefined, 'the wizard');
    ok(byText('a', 'Get it for iPhone') && byText('a', 'Get it for Android'), 'both app links');
    clickOn('button', 'Already done — continue');

    await until(() => byText('h4', 'Select a Valve') !== undefined, '"Select a Valve"', 60000);
    const listed = [...document.querySelectorAll<HTMLInputElement>('input[type="radio"]')].map(
      (r) => [r.closest('label')?.textContent, r.checked],
    );
    same(listed, [
      ['Fresh Tank (B200)', true],
      ['B201 (B201)', false],
      ['Garden (A100)', false],
    ]);
    clickOn('button', 'Add Valve');
    await until(() => byText('h4', 'Valve Added!') !== undefined, '"Valve Added!"');

    same(
      ['lt_gateway_ip', 'lt_gateway_id', 'lt_is_local_polling'].map(getItem),
      [GATEWAY_B, 'B', 'true'],
      'gateway keys',
    );
    const devices = getDevices();
    equal(devices.length, 1, 'devices');
    const [valve] = devices;
    ok(/^tqm_lt_[a-z0-9]{9}$/.test(String(valve?.id)), `id ${String(valve?.id)}`);
    same(
      [valve?.type, valve?.role, valve?.name, valve?.linktapGatewayId, valve?.linktapDeviceId],
      ['linktap_valve', 'Fresh Water', 'Fresh Tank', 'B', 'B200'],
      'the valve record',
    );
  },
  { timeoutMs: 90000 },
);
