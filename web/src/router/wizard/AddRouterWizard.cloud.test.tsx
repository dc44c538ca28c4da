// The Add Router wizard against the stand-ins: discovery and every router call through the real
// lan_http_request to the GL.iNet and Peplink stand-ins, the Device Password, Vehicle Wi-Fi and
// router credentials from the cloud stand-in for a signed-in co-owner.
import { fireEvent, render, screen } from '@testing-library/react';
import { fingerprint } from 'testbed/routers/redact';
import { beforeEach, describe, expect, it } from 'vitest';
import { failWith } from '../../bridge/testing/fakeShell';
import { removeItem, setItem } from '../../core/profileStorage';
import { apiCalls, setupCloudStandIn, signIn, testbed } from '../../core/testing/cloudStandIn';
import { setupProfile } from '../../core/testing/profileFixture';
import { createLocalVehicle, getDevices } from '../../core/VehicleManager';
import {
  getRouterCredentials,
  readRouterCredentialsLocal,
  saveVehicleWifi,
  storeDevicePassword,
} from '../../core/vehicleSecretsClient';
import { answerLanHttpNatively } from '../../hub/testing/nativeLanHttp';
import { setupGlinetStandIn } from '../../test/glinetStandIn';
import { setupRestStandIn } from '../../test/restStandIn';
import { clearGlinetSession } from '../glinet';
import { getRouterDriver } from '../routerDrivers';
import { BAD_PORT_TEXT, NO_ADDRESS_TEXT, NO_DEVICE_PASSWORD_TEXT } from './addRouter';
import { AddRouterWizard, SET_BY_APP_TEXT } from './AddRouterWizard';
import { WIFI_PASSWORD_SHORT_TEXT } from './wifiChanges';

const { shell } = setupProfile();
setupCloudStandIn();

const DEVICE_PASSWORD = 'Dev1ce-Pass-42';
const ADMIN = 'router-admin-7';
const SSH_REFUSED = 'Could not connect to the router over SSH: Connection refused';
const GLINET_MAC_ID = 'tqm_net_9483c4123456';

// A main 2.4 GHz, a main 5 GHz, a guest and a disabled network.
const WIFI = {
  res: [
    {
      device: 'radio0',
      band: '2g',
      channels: [1, 6, 11],
      encryptions: ['psk2'],
      ifaces: [
        { name: 'wlan0', ssid: 'GL-X3000-2G', key: 'goodlife', encryption: 'psk2', enabled: true },
        { name: 'wlan-guest0', ssid: 'Guest', key: 'guest-key', enabled: true, guest: true },
        { name: 'wlan-old', ssid: 'Old', key: 'old-key', enabled: false },
      ],
    },
    {
      device: 'radio1',
      band: '5g',
      channels: [36, 40],
      encryptions: ['sae'],
      ifaces: [{ name: 'wlan1', ssid: 'GL-X3000-5G', key: 'goodlife', enabled: true }],
    },
  ],
};

const glinet = setupGlinetStandIn([{ password: ADMIN, wifi: WIFI }]);
const peplink = setupRestStandIn('peplink', '127.0.0.8', { password: ADMIN });

let vid = '';
beforeEach(async () => {
  answerLanHttpNatively(shell);
  shell.answer('install_router_agent', failWith(SSH_REFUSED));
  clearGlinetSession(glinet.base(0));
  const user = await signIn();
  vid = createLocalVehicle('Sea Breeze', 'boat');
  await testbed.seedCrewVehicle(vid, user, [[user, 'coowner']]);
  setItem('lt_my_role', 'coowner');
});

async function cloudSecrets({ wifi = 'harbour-pass-1' }: { wifi?: string | null } = {}) {
  expect(await storeDevicePassword(vid, DEVICE_PASSWORD)).toBe(true);
  if (wifi !== null) expect(await saveVehicleWifi(vid, 'BoatNet', wifi)).toBe(true);
  // Another computer's profile: both come from the cloud.
  removeItem('sh_local_password');
  removeItem('sh_local_password_vid');
  removeItem(`sh_wifi_${vid}`);
}

const click = (name: string | RegExp) => fireEvent.click(screen.getByRole('button', { name }));
const type = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
const reviewLines = () => screen.getAllByRole('listitem').map((li) => li.textContent);
const routers = () => getDevices().filter((d) => d.type === 'network_device');
const rpcMethods = async () => (await glinet.control.requests()).map((e) => e.method);

/** Opens the wizard; the GL.iNet stand-in is found when it listens on port 80. */
async function openAtGlinet() {
  const device = glinet.device(0);
  shell.answer('default_gateways', [device.netHost]);
  render(<AddRouterWizard onClose={() => undefined} localDeviceHttp />);
  if (device.netPort === 80) {
    await screen.findByText(`✓ Found your GL.iNet router at ${device.netHost}.`);
  } else {
    await screen.findByText(/More brands/);
    click(/GL\.iNet router/);
  }
}

async function toConnect(kind: 'Quick' | 'Advanced') {
  click(new RegExp(`${kind} setup`));
  const device = glinet.device(0);
  type('Router address', device.netHost);
  type('Port', String(device.netPort));
  await screen.findByText(/already been set up|hasn’t been set up yet — it has no password/);
}

async function add() {
  click('Add Router');
  await screen.findByText('Router Added!');
}

describe('an uninitialised GL.iNet router', () => {
  beforeEach(() => glinet.control.setState({ initialized: false }));

  it('quick set-up: its password becomes the Device Password and it joins the vehicle Wi-Fi', async () => {
    await cloudSecrets();
    await openAtGlinet();
    await toConnect('Quick');
    expect(screen.queryByLabelText('Router admin password')).toBeNull();
    click('Next →');
    await screen.findByText('Review');
    expect(reviewLines()).toContain(
      "Password: set to this vehicle's Device Password — this router has none yet",
    );
    await screen.findByText('Wi-Fi: BoatNet — the vehicle’s network');
    await add();
    expect(screen.getByText(SET_BY_APP_TEXT)).toBeVisible();

    const inits = (await glinet.control.requests()).filter((e) => e.method === 'ui.init');
    expect(inits).toHaveLength(1);
    expect((inits[0]?.params as unknown[])[3]).toMatchObject({ ssid: 'BoatNet' });
    const state = await glinet.control.state();
    expect(state.initPasswordFingerprint).toBe(fingerprint(DEVICE_PASSWORD));
    expect(state.initWifiFingerprint).toBe(fingerprint('harbour-pass-1'));

    const [record] = routers();
    expect(record).toMatchObject({
      id: GLINET_MAC_ID,
      role: 'Connectivity',
      netPollSec: 300,
      netGpsPollSec: 120,
      netProvidesGps: true,
      netVendor: 'glinet',
      netModel: 'GL-X3000',
    });
    // The credentials as stored in the cloud, read back as another computer would.
    removeItem(`net_cred_${GLINET_MAC_ID}`);
    const creds = await getRouterCredentials(GLINET_MAC_ID);
    expect(creds.username).toBe('root');
    expect(creds.password === DEVICE_PASSWORD).toBe(true);
    // The agent step fails on its own; the router stays added.
    expect(screen.getByTestId('router-wizard-progress').textContent).toContain(SSH_REFUSED);
    expect(routers()).toHaveLength(1);
  });

  it('advanced set-up with the Wi-Fi choice off: init without Wi-Fi', async () => {
    await cloudSecrets();
    await openAtGlinet();
    await toConnect('Advanced');
    click('Next →');
    await screen.findByText('Position (GPS)');
    fireEvent.click(screen.getByLabelText('Put this router on the vehicle’s Wi-Fi'));
    click('Next →');
    await screen.findByText('Review');
    expect(reviewLines()).toContain('Wi-Fi: the router’s own factory network');
    await add();
    const [init] = (await glinet.control.requests()).filter((e) => e.method === 'ui.init');
    expect((init?.params as unknown[])[3]).not.toHaveProperty('ssid');
    const state = await glinet.control.state();
    expect(state.initWifiFingerprint).toBeNull();
  });

  it('a 7-character Wi-Fi password stops it before the Device Password is fetched', async () => {
    await cloudSecrets({ wifi: 'short-7' });
    await openAtGlinet();
    await toConnect('Quick');
    click('Next →');
    await screen.findByText('Wi-Fi: BoatNet — the vehicle’s network');
    click('Add Router');
    expect(await screen.findByText(WIFI_PASSWORD_SHORT_TEXT)).toBeVisible();
    expect(await rpcMethods()).not.toContain('ui.init');
    expect(routers()).toEqual([]);
    const log = await testbed.requests();
    expect(apiCalls(log, '/api/devicepw').filter((r) => r.method === 'GET')).toEqual([]);
    expect(apiCalls(log, '/api/netcred').filter((r) => r.method === 'POST')).toEqual([]);
  });

  it('a Device Password the cloud refuses (403) stops it with its text', async () => {
    await cloudSecrets();
    await testbed.addFault({
      match: { method: 'GET', path: '/api/devicepw' },
      respond: { status: 403 },
    });
    await openAtGlinet();
    await toConnect('Quick');
    click('Next →');
    await screen.findByText('Review');
    click('Add Router');
    expect(await screen.findByText(NO_DEVICE_PASSWORD_TEXT)).toBeVisible();
    expect(await rpcMethods()).not.toContain('ui.init');
    expect(routers()).toEqual([]);
  });
});

describe('a GL.iNet router that is set up', () => {
  it('Test signs in; adding writes the vehicle Wi-Fi to the two main networks only', async () => {
    await cloudSecrets();
    await openAtGlinet();
    await toConnect('Quick');
    type('Router admin password', ADMIN);
    click('🧪 Test');
    expect(await screen.findByText('✓ Connected: GL-X3000 · firmware 4.5.16')).toBeVisible();
    click('Next →');
    await screen.findByText('Review');
    await add();
    const writes = (await glinet.control.requests())
      .filter((e) => e.method === 'wifi.set_config')
      .map((e) => ((e.params as unknown[])[3] as Record<string, unknown>).iface_name);
    expect(writes.sort()).toEqual(['wlan0', 'wlan1']);
    expect(readRouterCredentialsLocal(GLINET_MAC_ID)).toEqual({
      username: 'root',
      password: ADMIN,
    });
  });

  it('a Wi-Fi failure leaves the router added with its line', async () => {
    await cloudSecrets();
    await glinet.control.fault({ method: 'wifi.set_config', status: 500, body: 'busy', times: 0 });
    await openAtGlinet();
    await toConnect('Quick');
    type('Router admin password', ADMIN);
    click('Next →');
    await screen.findByText('Review');
    await add();
    expect(screen.getByText(/^Added, but the Wi-Fi couldn’t be set: /)).toBeVisible();
    expect(routers()).toHaveLength(1);
  });
});

describe('a Peplink router', () => {
  it('never has its Wi-Fi changed; its stored credentials sign in again', async () => {
    await cloudSecrets();
    render(<AddRouterWizard onClose={() => undefined} localDeviceHttp />);
    await screen.findByText(/More brands/);
    click(/Peplink \/ Pepwave router/);
    click(/Quick setup/);
    type('Router address', peplink.device().netHost);
    type('Port', '80');
    type('Router admin password', ADMIN);
    click('Next →');
    await screen.findByText('Review');
    await add();
    const [record] = routers();
    expect(record).toMatchObject({ netVendor: 'peplink', netPort: 80 });
    const creds = readRouterCredentialsLocal(String(record?.id));
    expect(creds).toEqual({ password: ADMIN });
    const driver = getRouterDriver('peplink');
    await expect(
      driver?.login({ ...peplink.device(), id: String(record?.id) }, { password: ADMIN }),
    ).resolves.toBeDefined();
    expect(
      (await peplink.control.requests()).filter((e) => /wifi|wlan|ssid/i.test(String(e.path))),
    ).toEqual([]);
  });
});

describe('refusals', () => {
  it.each<[string, string, string]>([
    ['an empty address', '', NO_ADDRESS_TEXT],
    ['a port of "80a"', '80a', BAD_PORT_TEXT],
  ])('%s', async (_, value, text) => {
    render(<AddRouterWizard onClose={() => undefined} localDeviceHttp />);
    await screen.findByText(/More brands/);
    click(/Cradlepoint router/);
    click(/Quick setup/);
    type('Router address', value === '' ? '' : '127.0.0.9');
    type('Router admin password', ADMIN);
    if (value) type('Port', value);
    click('Next →');
    expect(screen.getByText(text)).toBeVisible();
  });
});
