// The "Add Shelly Device" wizard against the device stand-in (a fresh device on its set-up
// access point 192.168.33.1, LAN devices on 127.0.0.2 and up) through routedFetch and the real
// lan_http_request, and the cloud stand-in for the webhook secret, Device Password and Wi-Fi.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import { setupFirebaseSession, signInNewUser } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle, getDevices } from '../core/VehicleManager';
import {
  readVehicleWifiLocal,
  saveVehicleWifi,
  storeDevicePassword,
  storeVehicleWifiLocal,
} from '../core/vehicleSecretsClient';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { AddShellyWizard } from './AddShellyWizard';
import { AP_HOST } from './AddShellyWizardFlows';
import { setupShellyStandIn, type ShellyStandInSuite } from './testing/shellyStandIn';

const { shell } = setupProfile();
setupCloudStandIn();
setupFirebaseSession();
beforeEach(() => answerLanHttpNatively(shell));

const DEVICE_PW = 'Harbour-Key 7';
const OTHER_PW = 'Old-Dock 3';
const SSID = 'Sea Breeze';
const WIFI_PW = 'salt and pepper';

const lan = setupShellyStandIn([
  { profile: 'switch', password: DEVICE_PW },
  { profile: 'switch', password: OTHER_PW },
  { profile: 'uni', rebootMs: 1500 },
  { profile: 'uni', rebootMs: 45_000 },
]);
const ON_VEHICLE_PW = 0;
const ON_OTHER_PW = 1;
const UNI = 2;
const SLOW_UNI = 3;
const NOBODY = '127.0.0.60';

interface Arranged {
  vid: string;
  secret: string;
}

/** A signed-in owner of the active vehicle, whose Device Password and Wi-Fi are in the cloud. */
async function arrange(opts: { wifi?: boolean } = {}): Promise<Arranged> {
  const user = await signInNewUser();
  const vid = createLocalVehicle('Test boat', 'boat');
  await testbed.seedDoc(`vehicles/${vid}`, { owner: user.uid, allowedUsers: [user.uid] });
  // The vehicle's own password replaces the one made with it, here and in the cloud.
  expect(await storeDevicePassword(vid, DEVICE_PW, {}, { cacheLocally: true })).toBe(true);
  if (opts.wifi !== false) {
    expect(await saveVehicleWifi(vid, SSID, WIFI_PW)).toBe(true);
    // Only the cloud's copy: the wizard has to fetch it.
    storeVehicleWifiLocal(vid, '', '', 0);
  }
  const reply = await testbed.cloud(`/api/webhooksecret?vid=${vid}`, { token: user.idToken });
  const secret = String(reply.body?.secret ?? '');
  expect(secret).not.toBe('');
  return { vid, secret };
}

/** Every status text the wizard showed, in the order they first appeared. */
function watchStatuses(container: HTMLElement): string[] {
  const seen: string[] = [];
  const read = () => {
    for (const el of container.querySelectorAll('[role="status"]')) {
      const t = el.textContent ?? '';
      if (t !== '' && !seen.includes(t)) seen.push(t);
    }
  };
  new MutationObserver(read).observe(container, {
    subtree: true,
    childList: true,
    characterData: true,
  });
  return seen;
}

function open() {
  const onClose = vi.fn();
  const { container } = render(<AddShellyWizard onClose={onClose} />);
  return { onClose, statuses: watchStatuses(container) };
}

const click = (name: string | RegExp) => fireEvent.click(screen.getByRole('button', { name }));

async function toCredentials(expectUp = true): Promise<void> {
  click(/^📡 Set up via Wi-Fi AP \(Recommended\)/);
  click('🔌 Check connection');
  if (expectUp) {
    // The stand-in's model names (BL-…), not the fallback name.
    await screen.findByText(/^✓ Connected to BL-[A-Z0-9-]+\.$/);
    click('Connect to vehicle Wi-Fi →');
  } else {
    await screen.findByText(
      'Not connected yet — join the “shelly…” Wi-Fi network above, then check again.',
    );
    expect(screen.getByRole('button', { name: 'Connect to vehicle Wi-Fi →' })).toBeDisabled();
    click('Skip check and continue anyway');
  }
}

const ssidField = () => screen.getByLabelText('Wi-Fi Network Name (SSID)');
const passField = () => screen.getByLabelText('Wi-Fi Password');

async function methodsOf(stand: ShellyStandInSuite, i: number): Promise<(string | null)[]> {
  return (await stand.control.requests())
    .filter((e) => e.device === stand.id(i) && e.outcome !== 'challenged')
    .map((e) => e.method);
}

describe('through the access point of a flood sensor', () => {
  const ap = setupShellyStandIn([{ profile: 'flood', address: AP_HOST }]);

  it('arms it: cloud alerts with the vehicle’s key, the Device Password and the Wi-Fi, then the record', async () => {
    const { secret } = await arrange();
    const { onClose, statuses } = open();
    await toCredentials();
    statuses.length = 0;
    expect(
      screen.getByText(/^✓ Connected to the Shelly hotspot\. Now enter your Boat\/RV Wi-Fi/),
    ).toBeVisible();
    // The saved network, fetched from the cloud.
    await waitFor(() => expect(ssidField()).toHaveValue(SSID));
    expect(passField()).toHaveValue(WIFI_PW);
    expect(screen.getByText('Use a different Wi-Fi for this sensor')).toBeVisible();

    click('Connect & Arm');
    await screen.findByText('Confirm Device Type');
    expect(statuses).toEqual([
      'Getting Device ID (1/3)...',
      'Setting up cloud alerts (2/3)...',
      'Securing with vehicle password…',
      'Sending Wi-Fi Credentials (3/3)...',
    ]);

    const id = ap.id(0);
    const state = await ap.control.stateOf(id);
    const urls = (state.hooks as { urls: string[] }[]).flatMap((h) => h.urls);
    expect(urls.length).toBeGreaterThan(0);
    // Compared as a flag: a failure must not print the secret.
    expect(urls.every((url) => new URL(url).searchParams.get('k') === secret)).toBe(true);
    expect(await ap.control.check(id, { password: DEVICE_PW })).toBe(true);
    expect(await ap.control.check(id, { wifiPass: WIFI_PW })).toBe(true);
    expect(state.sta).toMatchObject({ ssid: SSID, is_open: false, enable: true });

    expect(screen.getByText('Sensor type (auto-detected — change if wrong)')).toBeVisible();
    expect(
      screen.getByText(
        "✓ We identified this device as a Flood Sensor. Adjust above if that's not right.",
      ),
    ).toBeVisible();
    expect(screen.getByLabelText(/^Name this device/)).toHaveAttribute(
      'placeholder',
      'e.g. Bilge Flood Sensor',
    );
    click('Add Device');
    await screen.findByText('Device Armed!');
    const [record] = getDevices();
    expect(record?.id).toMatch(/^tqm_sh_[a-z0-9]{9}$/);
    expect(record).toMatchObject({
      type: 'shelly_sensor',
      role: 'Flood Sensor',
      name: 'Flood Sensor',
      shellyDeviceId: id,
      mdnsHost: `${id.toLowerCase()}.local`,
      batteryPowered: true,
    });
    expect(record).not.toHaveProperty('localIp');
    click('Done');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('signed out: no cloud alerts, 1/3 goes straight to 3/3', async () => {
    createLocalVehicle('Test boat', 'boat');
    const { statuses } = open();
    await toCredentials();
    statuses.length = 0;
    expect(screen.getByText('Remember this network for this vehicle')).toBeVisible();
    fireEvent.change(ssidField(), { target: { value: 'Open Dock' } });
    click('Connect & Arm');
    await screen.findByText('Confirm Device Type');
    // The vehicle made here has a Device Password of its own; there is no 2/3.
    expect(statuses).toEqual([
      'Getting Device ID (1/3)...',
      'Securing with vehicle password…',
      'Sending Wi-Fi Credentials (3/3)...',
    ]);
    const methods = await methodsOf(ap, 0);
    expect(methods.filter((m) => m?.startsWith('Webhook.'))).toEqual([]);
    expect((await ap.control.stateOf(ap.id(0))).sta).toMatchObject({
      ssid: 'Open Dock',
      is_open: true,
    });
  });

  it('the remember box saves the typed network as the vehicle’s', async () => {
    const { vid } = await arrange({ wifi: false });
    open();
    await toCredentials();
    fireEvent.change(ssidField(), { target: { value: 'Pontoon 4' } });
    fireEvent.change(passField(), { target: { value: 'rope-knot' } });
    fireEvent.click(screen.getByRole('checkbox'));
    click('Connect & Arm');
    await screen.findByText('Confirm Device Type');
    expect(readVehicleWifiLocal(vid)).toMatchObject({ ssid: 'Pontoon 4', password: 'rope-knot' });
  });

  it('scan: unique SSIDs strongest first; an empty answer; a refusal', async () => {
    await arrange({ wifi: false });
    open();
    await toCredentials();
    click('📡 Scan');
    const select = await screen.findByRole('combobox', { name: 'Wi-Fi Network Name (SSID)' });
    expect([...select.querySelectorAll('option')].map((o) => o.value)).toEqual([
      'BoatNet',
      'Marina-Guest',
      'NoSignal',
    ]);
    expect(select).toHaveValue('BoatNet');
    click('Enter manually instead');
    expect(ssidField().tagName).toBe('INPUT');

    await ap.control.fault({
      method: 'Wifi.Scan',
      kind: 'raw',
      status: 200,
      body: '{"id":1,"result":{"results":[]}}',
      contentType: 'application/json',
    });
    click('📡 Scan');
    await screen.findByText('No networks reported. Enter the SSID manually below.');

    await ap.control.fault({ method: 'Wifi.Scan', kind: 'close' });
    click('📡 Scan');
    await screen.findByText(
      "Couldn't reach the Shelly. Make sure you're connected to its Wi-Fi AP, then retry — or type the SSID manually.",
    );
  });

  it.each<[string, Record<string, unknown>, string]>([
    [
      'an error frame',
      { kind: 'error', code: -103, message: 'Invalid argument' },
      'Error: Invalid argument. Are you connected to the Shelly AP?',
    ],
    [
      'a 200 "OK"',
      { kind: 'raw', status: 200, body: 'OK', contentType: 'text/plain' },
      'Error: Device rejected the Wi-Fi settings. Are you connected to the Shelly AP?',
    ],
  ])('the Wi-Fi hand-over refused by %s stops, nothing stored', async (_n, fault, line) => {
    await arrange();
    await ap.control.fault({ method: 'Wifi.SetConfig', times: 0, ...fault } as never);
    open();
    await toCredentials();
    await waitFor(() => expect(ssidField()).toHaveValue(SSID));
    click('Connect & Arm');
    expect(await screen.findByRole('alert')).toHaveTextContent(line);
    expect(screen.getByRole('button', { name: 'Connect & Arm' })).toBeEnabled();
    expect(getDevices()).toEqual([]);
  });

  it('an identity that cannot be read: the wizard goes on, the record has no placeholder id', async () => {
    await arrange();
    await ap.control.fault({ method: 'Shelly.GetDeviceInfo', kind: 'close', times: 0 });
    open();
    await toCredentials(false);
    await waitFor(() => expect(ssidField()).toHaveValue(SSID));
    click('Connect & Arm');
    await screen.findByText('Confirm Device Type');
    expect(screen.getByText('Sensor type (please confirm)')).toBeVisible();
    expect(screen.getByRole('combobox')).toHaveValue('High Power Sensor');
    click('Add Device');
    await screen.findByText('Device Armed!');
    const [record] = getDevices();
    expect(record).toMatchObject({ role: 'High Power Sensor', batteryPowered: false });
    expect(record).not.toHaveProperty('shellyDeviceId');
    expect(record).not.toHaveProperty('mdnsHost');
    // Nothing that needs the device's id was done with the placeholder.
    const methods = await methodsOf(ap, 0);
    expect(methods).not.toContain('Shelly.SetAuth');
    expect(methods.filter((m) => m?.startsWith('Webhook.'))).toEqual([]);
  });
});

describe('through the access point of a climate sensor', () => {
  const ap = setupShellyStandIn([{ profile: 'climate', address: AP_HOST }]);

  it('sets its display to °F under imperial units', async () => {
    await arrange();
    open();
    await toCredentials();
    await waitFor(() => expect(ssidField()).toHaveValue(SSID));
    click('Connect & Arm');
    await screen.findByText('Confirm Device Type');
    const log = await ap.control.requests();
    const set = log.find((e) => e.method === 'HT_UI.SetConfig' && e.outcome !== 'challenged');
    expect(set?.params).toEqual({ config: { temperature_unit: 'F' } });
  });
});

describe('through the access point of an analogue-input device', () => {
  const ap = setupShellyStandIn([{ profile: 'uni', address: AP_HOST }]);

  it('enables its voltmeter without a reboot', async () => {
    await arrange();
    const { statuses } = open();
    await toCredentials();
    statuses.length = 0;
    await waitFor(() => expect(ssidField()).toHaveValue(SSID));
    click('Connect & Arm');
    await screen.findByText('Confirm Device Type');
    expect(statuses.slice(0, 2)).toEqual(['Getting Device ID (1/3)...', 'Enabling voltmeter…']);
    const methods = await methodsOf(ap, 0);
    expect(methods).toContain('SensorAddon.AddPeripheral');
    expect(methods).not.toContain('Shelly.Reboot');
  });
});

describe('an existing device on the LAN', () => {
  async function configure(host: string, password = ''): Promise<string[]> {
    const { statuses } = open();
    click(/^⚙️ Existing Device \(Manual IP\)/);
    fireEvent.change(screen.getByLabelText('Local IP Address'), { target: { value: host } });
    fireEvent.change(screen.getByLabelText('Shelly Device Password (Optional)'), {
      target: { value: password },
    });
    click('Configure Device');
    return statuses;
  }

  it.each<[string, string]>([
    [
      'a wrong one',
      '🔒 Wrong password. Re-enter the device password and retry — or factory reset the device and add it fresh via Wi-Fi.',
    ],
    [
      '',
      '🔒 This device is password-protected. Enter its password below and retry — or factory reset it and add it fresh via Wi-Fi.',
    ],
  ])('a protected device with the typed password %j stops', async (typed, line) => {
    await arrange();
    await configure(lan.host(ON_OTHER_PW), typed);
    expect(await screen.findByRole('alert')).toHaveTextContent(line);
    expect(screen.queryByText('Confirm Device Type')).toBeNull();
  });

  it('an address where nothing answers stops', async () => {
    await arrange();
    await configure(NOBODY);
    expect((await screen.findByRole('alert')).textContent).toMatch(
      /^Error: .+\. Ensure the IP is correct and on your network\.$/,
    );
  });

  it('a device already on the vehicle’s password is not re-secured; the record keeps its address', async () => {
    await arrange();
    await configure(lan.host(ON_VEHICLE_PW), DEVICE_PW);
    await screen.findByText('Confirm Device Type');
    expect(await methodsOf(lan, ON_VEHICLE_PW)).not.toContain('Shelly.SetAuth');
    expect(screen.getByText('Detected hardware: BL-SW1PM-G2')).toBeVisible();
    fireEvent.change(screen.getByLabelText(/^Name this device/), {
      target: { value: '  Cabin fan  ' },
    });
    click('Add Device');
    await screen.findByText('Device Armed!');
    expect(getDevices()[0]).toMatchObject({
      role: 'Switch',
      name: 'Cabin fan',
      localIp: lan.host(ON_VEHICLE_PW),
      shellyDeviceId: lan.id(ON_VEHICLE_PW),
      mdnsHost: `${lan.id(ON_VEHICLE_PW).toLowerCase()}.local`,
      fwVersion: '1.4.2',
      fwUpdateVersion: '1.5.1',
      batteryPowered: false,
    });
  });

  it('a device on another password takes the vehicle’s, authenticated with the typed one', async () => {
    await arrange();
    const statuses = await configure(lan.host(ON_OTHER_PW), OTHER_PW);
    await screen.findByText('Confirm Device Type');
    expect(statuses).toContain('Securing with vehicle password…');
    const setAuth = (await lan.control.requests()).find(
      (e) => e.method === 'Shelly.SetAuth' && e.outcome !== 'challenged',
    );
    expect(setAuth?.auth).toBeTruthy();
    expect(await lan.control.check(lan.id(ON_OTHER_PW), { password: DEVICE_PW })).toBe(true);
  });

  it('an analogue-input device reboots for its voltmeter and the wizard waits for it', async () => {
    await arrange();
    const statuses = await configure(lan.host(UNI));
    await screen.findByText('Confirm Device Type');
    expect(statuses).toEqual([
      'Connecting to device…',
      'Checking firmware…',
      'Enabling voltmeter…',
      'Waiting for the device to restart…',
      'Setting up cloud alerts…',
      'Securing with vehicle password…',
    ]);
    expect(await methodsOf(lan, UNI)).toContain('Shelly.Reboot');
  });

  it('one that stays down past 30 s is left to come back on its own', async () => {
    await arrange();
    const statuses = await configure(lan.host(SLOW_UNI));
    await screen.findByText('Confirm Device Type', {}, { timeout: 90_000 });
    expect(statuses).toContain('Device is slow to restart — continuing…');
  });
});
