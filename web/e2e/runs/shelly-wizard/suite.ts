// The access-point path of "Add Shelly Device" from the "⚡ Shelly Sensor" tile of the real
// program, against the stand-in at 192.168.33.1: the device ends with cloud hooks carrying the
// webhook secret the cloud issued, the vehicle's Device Password and its saved Wi-Fi, and the
// Devices tab lists it. Secrets are compared, never printed.
//
// --e2e-args: the cloud suites' {email, password, uid, vid, ...} and shellyControl.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../../../src/app/AppRoot';
import { setItem } from '../../../src/core/profileStorage';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { getDevices } from '../../../src/core/VehicleManager';
import {
  saveVehicleWifi,
  storeDevicePassword,
  storeVehicleWifiLocal,
} from '../../../src/core/vehicleSecretsClient';
import { getWebhookSecret } from '../../../src/core/webhookSecret';
import { standInControl } from '../../standInControl';
import { args, equal, ok, present, same, takeOverPage, test, until } from '../../harness';

const a = args<{
  email: string;
  password: string;
  uid: string;
  vid: string;
  shellyControl: string;
}>();

const DEVICE_PW = 'Mooring-Line 42';
const SSID = 'Dev Boat Net';
const WIFI_PW = 'bowline-and-cleat';
const NAME = 'Bilge Watch 7';

const el = document.createElement('div');
document.body.append(el);
let secret = '';

function byText<T extends HTMLElement>(selector: string, text: string): T | undefined {
  return [...document.querySelectorAll<T>(selector)].find((b) => b.textContent?.includes(text));
}

async function clickWhenReady(selector: string, text: string, ms = 30_000): Promise<void> {
  await until(
    () => {
      const b = byText<HTMLButtonElement>(selector, text);
      return b !== undefined && !b.disabled;
    },
    text,
    ms,
  );
  present(byText<HTMLButtonElement>(selector, text), text).click();
}

// React listens for the native input events, so values are set as a user's typing sets them.
function typeInto(input: HTMLInputElement, value: string): void {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set?.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

function fieldOf(label: string): HTMLInputElement | null {
  const l = byText<HTMLLabelElement>('label', label);
  const input = l ? document.getElementById(l.htmlFor) : null;
  return input instanceof HTMLInputElement ? input : null;
}

const control = standInControl(a.shellyControl);

test('signed in as the dev account, its vehicle has a Device Password and a saved Wi-Fi in the cloud', async () => {
  await takeOverPage();
  localStorage.clear();
  equal(await signInWithPassword(a.email, a.password), a.uid, 'signed-in uid');
  setItem('lt_data_owner_uid', a.uid);
  setItem('lt_vehicles', JSON.stringify({ [a.vid]: { id: a.vid, config: {} } }));
  setItem('lt_active_vehicle_id', a.vid);
  ok(await storeDevicePassword(a.vid, DEVICE_PW, {}, { cacheLocally: true }), 'Device Password');
  ok(await saveVehicleWifi(a.vid, SSID, WIFI_PW), 'Vehicle Wi-Fi');
  // Only the cloud's copy remains: the wizard fetches it.
  storeVehicleWifiLocal(a.vid, '', '', 0);
  secret = await getWebhookSecret();
  ok(secret !== '', 'the cloud issued a webhook secret');
});

test(
  'the access-point path runs from the tile to "Device Armed!"',
  async () => {
    window.history.replaceState(null, '', `${window.location.pathname}?view=devices`);
    createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));
    await clickWhenReady('[role="tab"]', '+ Add a device');
    await clickWhenReady('button', 'Shelly Sensor');
    await clickWhenReady('button', 'Set up via Wi-Fi AP');
    await clickWhenReady('button', 'Check connection');
    await until(() => byText('[role="status"]', '✓ Connected to') !== undefined, 'the check');
    await clickWhenReady('button', 'Connect to vehicle Wi-Fi →');
    await until(() => fieldOf('Wi-Fi Network Name (SSID)')?.value === SSID, 'the saved network');
    await clickWhenReady('button', 'Connect & Arm');
    await until(() => fieldOf('Name this device') !== null, 'Confirm Device Type', 90_000);
    typeInto(present(fieldOf('Name this device'), 'the name field'), NAME);
    await clickWhenReady('button', 'Add Device');
    await until(() => byText('h4', 'Device Armed!') !== undefined, '"Device Armed!"');
    await clickWhenReady('button', 'Done');
  },
  { timeoutMs: 180_000 },
);

test('the device holds the cloud’s secret, the Device Password and the vehicle’s Wi-Fi', async () => {
  const state = await control<{ devices: Record<string, unknown>[] }>('GET', 'state');
  const device = present(state.devices[0], 'the stand-in device');
  const id = String(device.id);
  const urls = ((device.hooks ?? []) as { urls: string[] }[]).flatMap((h) => h.urls);
  ok(urls.length > 0, 'hooks were written');
  ok(
    urls.every((u) => new URL(u).searchParams.get('k') === secret),
    'every hook carries the webhook secret',
  );
  const check = async (what: Record<string, string>) =>
    (await control<{ matches: boolean }>('POST', 'check', { device: id, ...what })).matches;
  ok(await check({ password: DEVICE_PW }), 'the device is on the Device Password');
  ok(await check({ wifiPass: WIFI_PW }), 'the device has the Wi-Fi password');
  equal((device.sta as { ssid?: string } | null)?.ssid, SSID, 'its Wi-Fi network');
  const record = getDevices().find((d) => d.shellyDeviceId === id);
  same([record?.role, record?.name], ['Flood Sensor', NAME], 'the stored record');
});

test('the Devices tab lists it', async () => {
  await clickWhenReady('[role="tab"]', 'Configuration');
  await until(
    () => [...document.querySelectorAll('body *')].some((e) => e.textContent === NAME),
    'the new device in the list',
  );
});
