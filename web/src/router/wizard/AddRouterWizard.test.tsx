// The Add Router wizard over the fake shell: discovery and the GL.iNet first-time set-up answer
// through lan_http_request, the signed-in operations through stand-in drivers registered under
// the real vendor keys. Its road to the real router and cloud stand-ins is the cloud suite's.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { failWith, type FakeArgs } from '../../bridge/testing/fakeShell';
import { removeItem, setItem } from '../../core/profileStorage';
import { setupProfile } from '../../core/testing/profileFixture';
import {
  addDevice,
  createLocalVehicle,
  getActiveVehicleId,
  getDevices,
} from '../../core/VehicleManager';
import {
  cacheDevicePassword,
  readRouterCredentialsLocal,
  storeVehicleWifiLocal,
} from '../../core/vehicleSecretsClient';
import {
  getRouterDriver,
  registerRouterDriver,
  type RouterDriver,
  type RouterVendor,
} from '../routerDrivers';
import type { WifiChange, WifiRadio } from '../routerTypes';
import {
  BAD_PORT_TEXT,
  NO_ADDRESS_TEXT,
  NO_DEVICE_PASSWORD_TEXT,
  NO_PASSWORD_TEXT,
  NOT_SET_UP_TEST_TEXT,
} from './addRouter';
import { AddRouterWizard, BROWSER_TEXT, SEARCHING_TEXT, SET_BY_APP_TEXT } from './AddRouterWizard';
import { WIFI_PASSWORD_SHORT_TEXT } from './wifiChanges';

const { shell } = setupProfile();

const DEVICE_PASSWORD = 'Dev1ce-Pass';
const MAC = 'AA:BB:CC:00:11:22';
const ROUTER_ID = 'tqm_net_aabbcc001122';
const CHALLENGE = { alg: 6, salt: 'abcdefgh', nonce: 'n0nce' };

const RADIOS: WifiRadio[] = [
  {
    device: 'radio0',
    band: '2g',
    channels: [],
    encryptions: [],
    networks: [
      { iface: 'wifi2g', ssid: 'GL-X3000-abc', key: 'goodlife', enabled: true },
      { iface: 'guest2g', ssid: 'Guest', enabled: true, guest: true },
      { iface: 'off2g', ssid: 'Off', enabled: false },
    ],
  },
  {
    device: 'radio1',
    band: '5g',
    channels: [],
    encryptions: [],
    networks: [{ iface: 'wifi5g', ssid: 'GL-X3000-abc-5G', key: 'goodlife', enabled: true }],
  },
];

// The first-time set-up and discovery of a GL.iNet router at 192.168.8.1, over lan_http_request.
let initialized = false;
const rpcCalls: { method: string; params: unknown }[] = [];
function glinetLan(args: FakeArgs) {
  const url = new URL(String(args.url));
  if (url.hostname !== '192.168.8.1' || url.pathname !== '/rpc') {
    return failWith('connect: Connection refused');
  }
  const request = JSON.parse(String(args.body)) as { method: string; params: unknown };
  rpcCalls.push(request);
  const reply = (result: unknown) => ({
    status: 200,
    body: JSON.stringify({ jsonrpc: '2.0', id: 0, result }),
    headers: {},
  });
  if (request.method === 'challenge') return reply(CHALLENGE);
  const [, module, method] = request.params as [string, string, string];
  if (module === 'ui' && method === 'check_initialized') {
    return reply({ initialized, model: 'GL-X3000', firmware_version: '4.6.8' });
  }
  if (module === 'ui' && method === 'init') {
    initialized = true;
    return reply({});
  }
  return { status: 200, body: '{"jsonrpc":"2.0","id":0,"error":{"code":-1}}', headers: {} };
}
const initArgs = () =>
  rpcCalls
    .filter((c) => (c.params as unknown[])[2] === 'init')
    .map((c) => (c.params as unknown[])[3] as Record<string, unknown>);

// Stand-in drivers keeping the real meta, capabilities and optional operations' presence.
const logins: { vendor: string; creds: unknown }[] = [];
const wifiWrites: WifiChange[] = [];
let wifiWriteFails: string | null = null;
function standIn(vendor: RouterVendor): RouterDriver {
  const real = getRouterDriver(vendor) as RouterDriver;
  const driver: RouterDriver = {
    meta: real.meta,
    capabilities: real.capabilities,
    login: async (_device, creds) => {
      logins.push({ vendor, creds });
      if (vendor === 'glinet' && creds.password !== currentPassword) {
        throw new Error('Router sign-in failed — check the admin password.');
      }
      return { vendor };
    },
    probe: async () => ({ model: 'GL-X3000', firmware: '4.6.8', mac: MAC }),
    readGps: async () => ({ lat: 1, lon: 2 }),
    readModem: async () => ({ sim: 'ok', carrier: 'Sea Mobile', mode: 'LTE', rsrp: -95 }),
    readWan: async () => ({ wan: 'lte', up: true }),
  };
  if (real.readGpsHealth) driver.readGpsHealth = async () => ({ state: 'fix', sats: 9 });
  if (real.readWifi) driver.readWifi = async () => RADIOS;
  if (real.writeWifi) {
    driver.writeWifi = async (_s, change) => {
      if (wifiWriteFails) throw new Error(wifiWriteFails);
      wifiWrites.push(change);
    };
  }
  return driver;
}
let currentPassword = 'router-admin';
const restore: (() => void)[] = [];

beforeEach(() => {
  initialized = false;
  currentPassword = 'router-admin';
  rpcCalls.length = 0;
  logins.length = 0;
  wifiWrites.length = 0;
  wifiWriteFails = null;
  createLocalVehicle('Sea Breeze', 'boat');
  setItem('lt_vessel_name', 'Sea Breeze');
  shell.answer('lan_http_request', glinetLan);
  for (const v of ['glinet', 'peplink', 'cradlepoint'] as const) {
    restore.push(registerRouterDriver(v, standIn(v)));
  }
});
afterEach(() => {
  while (restore.length) restore.pop()?.();
});

const withWifi = (password = 'harbour-pass-1') =>
  storeVehicleWifiLocal(getActiveVehicleId(), 'BoatNet', password);
const withDevicePassword = () => {
  cacheDevicePassword(getActiveVehicleId(), DEVICE_PASSWORD);
  currentPassword = DEVICE_PASSWORD;
};

function open(localDeviceHttp = true) {
  const onClose = vi.fn();
  render(<AddRouterWizard onClose={onClose} localDeviceHttp={localDeviceHttp} />);
  return onClose;
}
const click = (name: string | RegExp) => fireEvent.click(screen.getByRole('button', { name }));
const type = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });

async function discovered() {
  shell.answer('default_gateways', ['192.168.8.1']);
  open();
  expect(screen.getByText(SEARCHING_TEXT)).toBeVisible();
  await screen.findByText('✓ Found your GL.iNet router at 192.168.8.1.');
}

async function toReview(setup: 'Quick' | 'Advanced', position?: (el: HTMLElement) => void) {
  click(new RegExp(`${setup} setup`));
  await screen.findByText('Connection');
  if (initialized === false) await screen.findByText(/hasn’t been set up yet — it has no password/);
  click('Next →');
  if (setup === 'Advanced') {
    await screen.findByText('Position (GPS)');
    position?.(document.body);
    click('Next →');
  }
  await screen.findByText('Review');
}

const reviewLines = () => screen.getAllByRole('listitem').map((li) => li.textContent);
const routers = () => getDevices().filter((d) => d.type === 'network_device');

describe('opening', () => {
  it('in a browser build: the browser text, disabled vendor buttons and no search', () => {
    open(false);
    expect(screen.getByText(BROWSER_TEXT)).toBeVisible();
    for (const label of ['GL.iNet router', 'Peplink / Pepwave router', 'Cradlepoint router']) {
      expect(screen.getByRole('button', { name: new RegExp(label) })).toBeDisabled();
    }
    expect(screen.queryByText(SEARCHING_TEXT)).toBeNull();
    expect(shell.callsOf('default_gateways')).toHaveLength(0);
  });

  it('stays at the vendor step when nothing answers; Back from mode only then', async () => {
    open();
    await waitFor(() => expect(screen.queryByText(SEARCHING_TEXT)).toBeNull());
    expect(shell.callsOf('lan_http_request')).toHaveLength(0);
    click(/Peplink \/ Pepwave router/);
    expect(screen.getByText('How would you like to set it up?')).toBeVisible();
    click('← Back');
    expect(screen.getByText(/More brands/)).toBeVisible();
  });

  it('opens at mode with the found router filled in, without a way back', async () => {
    await discovered();
    expect(screen.queryByRole('button', { name: '← Back' })).toBeNull();
    click(/Quick setup/);
    expect(screen.getByLabelText('Router address')).toHaveValue('192.168.8.1');
    expect(screen.getByLabelText('Port')).toHaveValue('80');
  });

  it('a search that ends after the close is dropped', async () => {
    let answer: (v: unknown) => void = () => undefined;
    shell.answer('default_gateways', () => new Promise((resolve) => (answer = resolve)));
    const errors = vi.spyOn(console, 'error');
    const onClose = vi.fn();
    const { unmount } = render(<AddRouterWizard onClose={onClose} localDeviceHttp />);
    click('Close');
    expect(onClose).toHaveBeenCalledTimes(1);
    unmount();
    answer(['192.168.8.1']);
    await waitFor(() => expect(rpcCalls.map((c) => c.method)).toEqual(['challenge']));
    await new Promise((r) => setTimeout(r, 20));
    expect(errors).not.toHaveBeenCalled();
  });
});

describe('an uninitialised GL.iNet router', () => {
  it('quick set-up: no password typed, its password and Wi-Fi set by init', async () => {
    withWifi();
    withDevicePassword();
    await discovered();
    await toReview('Quick');
    expect(reviewLines()).toEqual([
      'Added to vehicle: Sea Breeze',
      'GL-X3000 at 192.168.8.1',
      "Password: set to this vehicle's Device Password — this router has none yet",
      'Position source: this router',
      'Wi-Fi: BoatNet — the vehicle’s network',
      'Cloud reporting: installed on the router — it reports on its own with nobody aboard',
      "Status updates: regular — follows this vehicle's Cloud Update Schedule",
    ]);
    click('Add Router');
    await screen.findByText('Router Added!');
    expect(screen.getByText(SET_BY_APP_TEXT)).toBeVisible();
    expect(initArgs()).toEqual([
      {
        lang: 'auto',
        username: 'root',
        password: DEVICE_PASSWORD,
        ssid: 'BoatNet',
        password_wifi: 'harbour-pass-1',
      },
    ]);
    expect(readRouterCredentialsLocal(ROUTER_ID)).toEqual({
      username: 'root',
      password: DEVICE_PASSWORD,
    });
    expect(routers()).toEqual([
      {
        id: ROUTER_ID,
        type: 'network_device',
        role: 'Connectivity',
        name: 'GL-X3000',
        netVendor: 'glinet',
        netHost: '192.168.8.1',
        netPort: 80,
        netPollSec: 300,
        netProvidesGps: true,
        netGpsPollSec: 120,
        netModel: 'GL-X3000',
        netFirmware: '4.6.8',
      },
    ]);
    // The agent step's own closing line (no signed-in user here).
    expect(screen.getByTestId('router-wizard-progress').textContent).toMatch(
      /^Added, but cloud reporting could not be set up/,
    );
    expect(wifiWrites).toEqual([]);
  });

  it('advanced set-up with the Wi-Fi choice off: init without Wi-Fi, the factory network', async () => {
    withWifi();
    withDevicePassword();
    await discovered();
    await toReview('Advanced', () => {
      fireEvent.click(screen.getByLabelText('Put this router on the vehicle’s Wi-Fi'));
      fireEvent.click(screen.getByLabelText("Use this router as the vehicle's position source"));
    });
    expect(reviewLines()).toContain('Wi-Fi: the router’s own factory network');
    expect(reviewLines()).toContain('Position source: off');
    click('Add Router');
    await screen.findByText('Router Added!');
    expect(initArgs()).toEqual([{ lang: 'auto', username: 'root', password: DEVICE_PASSWORD }]);
    expect(routers()[0]?.netProvidesGps).toBe(false);
    expect(screen.queryByText(/and use its GPS/)).toBeNull();
  });

  it('warns on a vehicle without saved Wi-Fi', async () => {
    withDevicePassword();
    await discovered();
    await toReview('Quick');
    expect(reviewLines()).toContain('Wi-Fi: the router’s own factory network');
    expect(screen.getByRole('note').textContent).toContain('will not be able to join');
    expect(screen.getByText('will not be able to join').tagName).toBe('STRONG');
  });

  it.each<[string, () => void, string]>([
    [
      'a 7-character Wi-Fi password',
      () => {
        withWifi('1234567');
        withDevicePassword();
      },
      WIFI_PASSWORD_SHORT_TEXT,
    ],
    [
      'no Device Password',
      () => {
        withWifi();
        removeItem('sh_local_password');
      },
      NO_DEVICE_PASSWORD_TEXT,
    ],
  ])('%s stops before anything is written', async (_, given, text) => {
    given();
    await discovered();
    await toReview('Quick');
    click('Add Router');
    expect(await screen.findByText(text)).toBeVisible();
    expect(screen.getByText('Review')).toBeVisible();
    expect(initArgs()).toEqual([]);
    expect(routers()).toEqual([]);
    expect(readRouterCredentialsLocal(ROUTER_ID)).toEqual({});
  });

  it('Test explains that there is nothing to sign in to', async () => {
    await discovered();
    click(/Quick setup/);
    await screen.findByText(/hasn’t been set up yet — it has no password/);
    click('🧪 Test');
    expect(screen.getByText(NOT_SET_UP_TEST_TEXT)).toBeVisible();
    expect(logins).toEqual([]);
  });
});

describe('a router that is set up', () => {
  beforeEach(() => {
    initialized = true;
  });

  const BUTTONS: Record<RouterVendor, RegExp> = {
    glinet: /GL\.iNet router/,
    peplink: /Peplink \/ Pepwave router/,
    cradlepoint: /Cradlepoint router/,
  };

  async function connect(vendor: RouterVendor, password = 'router-admin') {
    open();
    await waitFor(() => expect(screen.queryByText(SEARCHING_TEXT)).toBeNull());
    click(BUTTONS[vendor]);
    click(/Quick setup/);
    if (vendor === 'glinet') await screen.findByText(/already been set up/);
    else type('Router address', '192.168.50.1');
    type('Router admin password', password);
  }

  it('GL.iNet: Test shows the identity, the modem and the GPS health', async () => {
    await connect('glinet');
    click('🧪 Test');
    expect(await screen.findByText('✓ Connected: GL-X3000 · firmware 4.6.8')).toBeVisible();
    expect(screen.getByText('Sea Mobile · LTE · RSRP -95 dBm')).toBeVisible();
    expect(screen.getByText('✅ GPS working — position fixed using 9 satellites')).toBeVisible();
    expect(logins).toEqual([
      { vendor: 'glinet', creds: { username: 'root', password: 'router-admin' } },
    ]);
  });

  it('GL.iNet: adding writes the vehicle Wi-Fi to each enabled main network that differs', async () => {
    withWifi();
    await connect('glinet');
    click('Next →');
    await screen.findByText('Review');
    expect(reviewLines()).toContain('Password: the one you entered (unchanged on the router)');
    click('Add Router');
    await screen.findByText('Router Added!');
    expect(wifiWrites).toEqual([
      { iface: 'wifi2g', ssid: 'BoatNet', key: 'harbour-pass-1' },
      { iface: 'wifi5g', ssid: 'BoatNet', key: 'harbour-pass-1' },
    ]);
    expect(readRouterCredentialsLocal(ROUTER_ID)).toEqual({
      username: 'root',
      password: 'router-admin',
    });
    expect(initArgs()).toEqual([]);
  });

  it('GL.iNet: a Wi-Fi failure leaves the router added with its line', async () => {
    withWifi();
    wifiWriteFails = 'radio busy';
    await connect('glinet');
    click('Next →');
    await screen.findByText('Review');
    click('Add Router');
    await screen.findByText('Router Added!');
    expect(screen.getByText('Added, but the Wi-Fi couldn’t be set: radio busy')).toBeVisible();
    expect(routers()).toHaveLength(1);
  });

  it('GL.iNet: a 7-character Wi-Fi password stops the adding', async () => {
    withWifi('1234567');
    await connect('glinet');
    click('Next →');
    await screen.findByText('Review');
    click('Add Router');
    expect(await screen.findByText(WIFI_PASSWORD_SHORT_TEXT)).toBeVisible();
    expect(routers()).toEqual([]);
    expect(logins).toEqual([]);
  });

  it.each(['peplink', 'cradlepoint'] as const)(
    '%s: no Wi-Fi call, credentials without a user name',
    async (vendor) => {
      withWifi();
      await connect(vendor, 'admin-pass');
      click('🧪 Test');
      await screen.findByText(/✓ Connected/);
      click('Next →');
      await screen.findByText('Review');
      expect(reviewLines()).toContain('Wi-Fi: left as it is');
      click('Add Router');
      await screen.findByText('Router Added!');
      expect(wifiWrites).toEqual([]);
      expect(logins.every((l) => l.vendor === vendor)).toBe(true);
      expect(logins.map((l) => l.creds)).toEqual([{ password: 'admin-pass' }]);
      expect(readRouterCredentialsLocal(ROUTER_ID)).toEqual({ password: 'admin-pass' });
      expect(routers()[0]).toMatchObject({ netVendor: vendor, netHost: '192.168.50.1' });
    },
  );

  it('a MAC equal to an existing record updates that record', async () => {
    addDevice({ id: ROUTER_ID, type: 'network_device', name: 'Old router', netVendor: 'glinet' });
    await connect('glinet');
    type('Name', 'Mast router');
    click('Next →');
    await screen.findByText('Review');
    click('Add Router');
    await screen.findByText('Router Added!');
    expect(routers()).toHaveLength(1);
    expect(routers()[0]).toMatchObject({
      id: ROUTER_ID,
      name: 'Mast router',
      netHost: '192.168.8.1',
    });
  });
});

describe('refusals at the connection step', () => {
  it.each<[string, string, string, string]>([
    ['an empty address', '', 'pw', NO_ADDRESS_TEXT],
    ['a port that is not a number', '192.168.50.1', 'pw', BAD_PORT_TEXT],
    ['no password for a router not known to be new', '192.168.50.1', '', NO_PASSWORD_TEXT],
  ])('%s', async (_, address, password, text) => {
    open();
    await waitFor(() => expect(screen.queryByText(SEARCHING_TEXT)).toBeNull());
    click(/Cradlepoint router/);
    click(/Quick setup/);
    type('Router address', address);
    type('Router admin password', password);
    if (text === BAD_PORT_TEXT) type('Port', '80a');
    click('Next →');
    expect(screen.getByText(text)).toBeVisible();
    expect(screen.getByText('Connection')).toBeVisible();
  });
});
