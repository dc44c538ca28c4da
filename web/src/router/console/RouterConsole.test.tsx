// The router console over a scripted driver: the session wrapper and password prompt, each
// section's texts and read-backs (on fake timers), the capability gates, the role gates and
// what an unmount in the middle of a wait leaves behind.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../../core/profileStorage';
import { setupProfile } from '../../core/testing/profileFixture';
import {
  readRouterCredentialsLocal,
  storeRouterCredentialsLocal,
} from '../../core/vehicleSecretsClient';
import type { DeviceRecord } from '../../core/VehicleManager';
import {
  CAPABILITY_NAMES,
  registerRouterDriver,
  RouterError,
  type RouterCapabilities,
  type RouterDriver,
} from '../routerDrivers';
import type {
  ApnConfig,
  SavedUplink,
  UplinkJoin,
  UplinkNetwork,
  UplinkStatus,
  WifiChange,
  WifiRadio,
} from '../routerTypes';
import { RouterConsole } from './RouterConsole';

setupProfile();

const ID = 'tqm_net_aabbccddeeff';
const PASSWORD = 'harbour-pw';
const ROUTER: DeviceRecord = {
  id: ID,
  type: 'network_device',
  name: 'Travel router',
  netVendor: 'scripted',
  netHost: '192.168.8.1',
  netModel: 'GL-X3000',
  netFirmware: '4.5.8',
};
const OTHERS: DeviceRecord[] = [
  { id: 'tqm_sh_1', type: 'shelly_sensor', name: 'Shelly', localIp: '192.168.8.40' },
  { id: 'tqm_gps_1', type: 'gps_source', name: 'Plotter', gpsHost: '192.168.8.1' },
  { id: 'tqm_gps_2', type: 'gps_source', name: 'By name', gpsHost: 'router.lan' },
];

const all = (on: (c: string) => boolean) =>
  Object.fromEntries(CAPABILITY_NAMES.map((c) => [c, on(c)])) as unknown as RouterCapabilities;

const RADIOS: WifiRadio[] = [
  {
    device: 'radio0',
    band: '2.4 GHz',
    channel: 6,
    channels: [1, 6, 11],
    encryptions: ['psk2'],
    networks: [{ iface: 'wlan0', ssid: 'Boat', enabled: true }],
  },
  {
    device: 'radio1',
    band: '5 GHz',
    channels: [36, 40],
    encryptions: ['psk2'],
    networks: [{ iface: 'guest1', ssid: 'Boat-Guest', enabled: true, guest: true }],
  },
];

/** A router whose operations are spies over a small state; `fail` makes a method throw once. */
function scriptedDriver() {
  const state = {
    apn: { apn: 'broadband', auth: 'NONE' } as ApnConfig,
    apnAfterWrite: null as string | null,
    radios: structuredClone(RADIOS),
    uplink: { state: 'idle' } as UplinkStatus,
    uplinkAfterJoin: { state: 'connected', ssid: 'Marina' } as UplinkStatus,
    saved: [{ ssid: 'Home' }] as SavedUplink[],
    scan: [] as UplinkNetwork[],
    fail: new Set<string>(),
  };
  const failing = (name: string) => {
    if (state.fail.delete(name)) throw new RouterError(`${name} failed`);
  };
  const driver = {
    meta: { vendor: 'glinet' },
    capabilities: all(() => true),
    login: vi.fn(async (_d: unknown, creds: { password: string }) => {
      if (creds.password !== PASSWORD) throw new RouterError('Sign-in failed: wrong password.');
      return {};
    }),
    probe: vi.fn(async () => ({})),
    readGps: vi.fn(),
    readModem: vi.fn(async () => ({
      sim: 'ok' as const,
      carrier: 'T-Mobile',
      mode: 'LTE',
      rsrp: -85,
      txBytes: 3 * 1048576,
      rxBytes: 2 * 1048576,
    })),
    readWan: vi.fn(async () => ({ wan: 'lte' as const, up: false })),
    readGpsHealth: vi.fn(async () => ({ state: 'fix' as const, sats: 7 })),
    readApn: vi.fn(async () => {
      failing('readApn');
      return structuredClone(state.apn);
    }),
    writeApn: vi.fn(async (_s: unknown, apn: ApnConfig) => {
      state.apn = { ...apn, apn: state.apnAfterWrite ?? apn.apn };
    }),
    autoConnectModem: vi.fn(async () => {}),
    rebootModem: vi.fn(async () => {}),
    reboot: vi.fn(async () => {}),
    readLan: vi.fn(async () => ({
      ip: '192.168.8.1',
      netmask: '255.255.255.0',
      dhcpStart: '192.168.8.100',
      dhcpEnd: '192.168.8.249',
    })),
    writeLan: vi.fn(async () => {}),
    readNetMode: vi.fn(async () => 'router'),
    readWifi: vi.fn(async () => {
      failing('readWifi');
      return structuredClone(state.radios);
    }),
    writeWifi: vi.fn<(s: unknown, c: WifiChange) => Promise<void>>(async () => {}),
    readUplink: vi.fn(async () => {
      failing('readUplink');
      return structuredClone(state.uplink);
    }),
    scanUplinks: vi.fn(async () => structuredClone(state.scan)),
    joinUplink: vi.fn<(s: unknown, j: UplinkJoin) => Promise<void>>(async () => {
      state.uplink = state.uplinkAfterJoin;
    }),
    disconnectUplink: vi.fn(async () => {
      state.uplink = { state: 'idle' };
    }),
    readSavedUplinks: vi.fn(async () => structuredClone(state.saved)),
    forgetUplink: vi.fn(async (_s: unknown, ssid: string) => {
      state.saved = state.saved.filter((s) => s.ssid !== ssid);
    }),
    readUplinkPolicy: vi.fn(async () => ({ lockBand: '5g' as const, auto: true })),
    writeUplinkPolicy: vi.fn(async () => {}),
  };
  return { state, driver };
}

let script: ReturnType<typeof scriptedDriver>;
let unregister: () => void;
const shown = { devices: [] as DeviceRecord[] };
let consoleErrors: string[];

beforeEach(() => {
  script = scriptedDriver();
  unregister = registerRouterDriver('scripted', script.driver as unknown as RouterDriver);
  storeRouterCredentialsLocal(ID, { username: 'root', password: PASSWORD });
  consoleErrors = [];
  const original = console.error.bind(console);
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => {
    consoleErrors.push(args.map(String).join(' '));
    original(...args);
  });
});
afterEach(() => {
  unregister();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function Host({ initial }: { initial: DeviceRecord[] }) {
  const [list, setList] = useState(initial);
  useEffect(() => {
    shown.devices = list;
  });
  return (
    <RouterConsole
      device={list[0] as DeviceRecord}
      devices={list}
      setDevices={(update) => setList((d) => update(d))}
    />
  );
}

const mount = (router: DeviceRecord = ROUTER, others = OTHERS) =>
  render(<Host initial={[router, ...others]} />);
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const open = async (title: string) => {
  fireEvent.click(screen.getByRole('button', { name: new RegExp(`^\\S+ ${title}`) }));
};
const message = () => screen.queryByTestId('router-message');
const waitMessage = async (text: string) =>
  waitFor(() => expect(message()?.textContent).toBe(text));
const dialog = () => screen.getByRole('dialog');
const networkOf = (iface: string) =>
  document.querySelector(`[data-iface="${iface}"]`) as HTMLElement;
const fakeTimers = () =>
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe('session wrapper and password prompt', () => {
  it('asks for the password before sending anything when none is saved', async () => {
    storeRouterCredentialsLocal(ID, {});
    mount();
    fireEvent.click(button('🔄 Refresh status'));
    await waitMessage('The router password is needed.');
    expect(screen.getByRole('group', { name: 'Router password' })).toBeTruthy();
    expect(script.driver.login).not.toHaveBeenCalled();
  });

  it('shows a refused sign-in in a section and opens the prompt', async () => {
    storeRouterCredentialsLocal(ID, { username: 'root', password: 'stale' });
    mount();
    await open('Wi-Fi');
    await waitMessage('Sign-in failed: wrong password.');
    expect(screen.getByText(/The router refused the saved password/)).toBeTruthy();
    expect(script.driver.readWifi).not.toHaveBeenCalled();
  });

  it('runs one action at a time: a section opened during another load waits, then loads', async () => {
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const readLan = script.driver.readLan.getMockImplementation();
    script.driver.readLan.mockImplementation(async () => {
      await held;
      return (await readLan?.()) as Awaited<ReturnType<typeof script.driver.readLan>>;
    });
    mount();
    await open('Network');
    await waitFor(() => expect(script.driver.readLan).toHaveBeenCalledTimes(1));
    expect(button('…').disabled).toBe(true);
    await open('Wi-Fi');
    await new Promise((r) => setTimeout(r, 50));
    expect(script.driver.readWifi).not.toHaveBeenCalled();
    release();
    await waitMessage('Wi-Fi loaded from the router.');
    expect(screen.getByText('Router mode: router')).toBeTruthy();
  });

  it.each<[string, DeviceRecord['netVendor'], { username?: string }, object]>([
    ['GL.iNet as root', 'scripted-glinet', { username: 'admin' }, { username: 'root' }],
    ['another vendor keeps its user name', 'scripted', { username: 'ops' }, { username: 'ops' }],
    ['another vendor without one stores none', 'scripted', {}, {}],
  ])('verifies and stores the password: %s', async (_, vendor, stored, want) => {
    const undo =
      vendor === 'scripted-glinet'
        ? registerRouterDriver('glinet', script.driver as unknown as RouterDriver)
        : () => {};
    try {
      storeRouterCredentialsLocal(ID, { ...stored, password: 'stale' });
      mount({ ...ROUTER, netVendor: vendor === 'scripted-glinet' ? 'glinet' : vendor });
      fireEvent.click(button('🔑 Update router password'));
      const field = screen.getByLabelText('Router admin password');
      fireEvent.change(field, { target: { value: 'wrong-one' } });
      fireEvent.click(button('Verify & save'));
      await waitMessage('That password was refused by the router.');
      expect(screen.getByLabelText('Router admin password')).toBeTruthy();
      fireEvent.change(field, { target: { value: PASSWORD } });
      fireEvent.click(button('Verify & save'));
      await waitMessage('Password verified and saved.');
      expect(readRouterCredentialsLocal(ID)).toEqual({ ...want, password: PASSWORD });
      expect(screen.queryByLabelText('Router admin password')).toBeNull();
    } finally {
      undo();
    }
  });
});

describe('status', () => {
  it.each<[string, Partial<DeviceRecord>, boolean]>([
    ['a position source on the modem GPS', { netProvidesGps: true, netGpsKind: 'modem' }, true],
    ['a position source fed by NMEA', { netProvidesGps: true, netGpsKind: 'nmea' }, false],
    ['no position source', {}, false],
  ])('%s', async (_, patch, gpsLine) => {
    mount({ ...ROUTER, ...patch });
    fireEvent.click(button('🔄 Refresh status'));
    await waitMessage('Status updated.');
    expect(screen.getByTestId('router-status-line').textContent).toBe(
      '✅ T-Mobile · LTE — signal good (-85 dBm) · Internet: cellular (down)',
    );
    expect(screen.queryByTestId('router-gps-line') !== null).toBe(gpsLine);
    expect(script.driver.readGpsHealth).toHaveBeenCalledTimes(gpsLine ? 1 : 0);
  });
});

describe('cellular', () => {
  const loadApn = async () => {
    mount();
    await open('Cellular');
    await waitMessage('APN loaded from the router.');
  };
  const choosePreset = () =>
    fireEvent.change(screen.getByLabelText('Carrier preset'), { target: { value: 'tmobile' } });

  it('fills a preset and asks before applying it', async () => {
    await loadApn();
    fireEvent.change(screen.getByLabelText('Auth'), { target: { value: 'PAP' } });
    expect(screen.getByLabelText('User')).toBeTruthy();
    choosePreset();
    expect((screen.getByLabelText('APN') as HTMLInputElement).value).toBe('fast.t-mobile.com');
    expect((screen.getByLabelText('Auth') as HTMLSelectElement).value).toBe('NONE');
    expect(screen.queryByLabelText('User')).toBeNull();
    expect(screen.queryByLabelText('Password')).toBeNull();
    fireEvent.click(button('Apply APN…'));
    expect(within(dialog()).getByText(/internet drops for up to a minute/)).toBeTruthy();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancel' }));
    expect(script.driver.writeApn).not.toHaveBeenCalled();
  });

  it.each<[string, (s: typeof script.state) => void, string]>([
    ['the same name', () => {}, 'Applied — the router reports APN “fast.t-mobile.com”.'],
    [
      'another name',
      (s) => (s.apnAfterWrite = 'x'),
      'The router reports APN “x”, not “fast.t-mobile.com” — it may still be reconnecting; reload in a moment.',
    ],
    [
      'no read-back',
      (s) => s.fail.add('readApn'),
      'Applied — the modem is reconnecting; reload the APN in a moment to verify.',
    ],
  ])('reads the APN back 3 s after applying: %s', async (_, arrange, text) => {
    await loadApn();
    fakeTimers();
    choosePreset();
    fireEvent.click(button('Apply APN…'));
    arrange(script.state);
    fireEvent.click(
      within(dialog()).getByRole('button', { name: 'Yes, apply “fast.t-mobile.com”' }),
    );
    await waitFor(() => expect(script.driver.writeApn).toHaveBeenCalledTimes(1));
    expect(script.driver.writeApn.mock.calls[0]?.[1]).toMatchObject({
      apn: 'fast.t-mobile.com',
      auth: 'NONE',
    });
    await advance(2500);
    expect(script.driver.readApn).toHaveBeenCalledTimes(1);
    await advance(600);
    await waitMessage(text);
    expect(script.driver.readApn).toHaveBeenCalledTimes(2);
  });

  it('sends no read-back and logs no warning when unmounted during the wait', async () => {
    fakeTimers();
    const view = mount();
    await open('Cellular');
    await waitMessage('APN loaded from the router.');
    fireEvent.click(button('Apply APN…'));
    fireEvent.click(within(dialog()).getByRole('button', { name: /^Yes, apply/ }));
    await waitFor(() => expect(script.driver.writeApn).toHaveBeenCalledTimes(1));
    view.unmount();
    await advance(5000);
    expect(script.driver.readApn).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
    expect(consoleErrors).toEqual([]);
  });

  it('stores the data plan on the record when a field is left', async () => {
    mount();
    await open('Cellular');
    await waitMessage('APN loaded from the router.');
    expect(screen.queryByText(/^Data since the modem last reset/)).toBeNull();
    fireEvent.click(button('🔄 Refresh status'));
    await waitMessage('Status updated.');
    expect(screen.getByText('Data since the modem last reset: 5 MB')).toBeTruthy();
    const gb = screen.getByLabelText('Data plan (GB / month)');
    const day = screen.getByLabelText('resets on day');
    fireEvent.change(gb, { target: { value: '2.5' } });
    fireEvent.change(day, { target: { value: '31' } });
    fireEvent.blur(day);
    expect(shown.devices[0]).toMatchObject({ netDataLimitMb: 2560, netDataCycleDay: 28 });
    fireEvent.change(gb, { target: { value: '0' } });
    fireEvent.change(day, { target: { value: '' } });
    fireEvent.blur(gb);
    expect(shown.devices[0]?.netDataLimitMb).toBeUndefined();
    expect(shown.devices[0]?.netDataCycleDay).toBeUndefined();
  });
});

describe('network', () => {
  const loadLan = async () => {
    mount();
    await open('Network');
    await waitMessage('Network settings loaded from the router.');
  };
  const setIp = (ip: string) =>
    fireEvent.change(screen.getByLabelText('Router IP'), { target: { value: ip } });

  it('lists the stranded devices and moves the record to the new address', async () => {
    await loadLan();
    expect(screen.getByText('Router mode: router')).toBeTruthy();
    expect(button('Apply LAN change…').disabled).toBe(true);
    setIp('10.0.0.1');
    fireEvent.change(screen.getByLabelText('DHCP pool start'), { target: { value: '10.0.0.100' } });
    fireEvent.change(screen.getByLabelText('DHCP pool end'), { target: { value: '10.0.0.249' } });
    fireEvent.click(button('Apply LAN change…'));
    const items = within(dialog())
      .getAllByRole('listitem')
      .map((li) => li.textContent);
    expect(items).toEqual(['Shelly — 192.168.8.40', 'Plotter — 192.168.8.1']);
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Yes, move to 10.0.0.1' }));
    await waitMessage(
      'LAN change sent. The router is moving to 10.0.0.1 — your device will get a new address from it shortly (rejoin its network if needed), then reload to verify.',
    );
    expect(script.driver.writeLan).toHaveBeenCalledWith(
      {},
      { ip: '10.0.0.1', netmask: '255.255.255.0', dhcpStart: '10.0.0.100', dhcpEnd: '10.0.0.249' },
    );
    expect(shown.devices[0]?.netHost).toBe('10.0.0.1');
  });

  it.each<[string, string, string]>([
    ['an address over 255', 'Router IP', '10.0.0.300'],
    ['a broken netmask', 'Netmask', '255.0.255.0'],
    ['a pool end outside the subnet', 'DHCP pool end', '10.9.9.9'],
  ])('keeps the apply disabled for %s', async (_, label, value) => {
    await loadLan();
    fireEvent.change(screen.getByLabelText(label), { target: { value } });
    expect(button('Apply LAN change…').disabled).toBe(true);
    expect(screen.getByText('Enter a valid router IP, netmask and DHCP range.')).toBeTruthy();
  });
});

describe('Wi-Fi', () => {
  const loadWifi = async () => {
    mount();
    await open('Wi-Fi');
    await waitMessage('Wi-Fi loaded from the router.');
  };

  it('checks a typed password against both limits', async () => {
    await loadWifi();
    const key = screen.getByLabelText('New password of wlan0');
    fireEvent.change(key, { target: { value: '1234567' } });
    expect(screen.getByText('Wi-Fi passwords must be at least 8 characters.')).toBeTruthy();
    fireEvent.click(button('Apply…'));
    expect(
      (within(dialog()).getByRole('button', { name: 'Yes, apply' }) as HTMLButtonElement).disabled,
    ).toBe(true);
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancel' }));
    fireEvent.change(key, { target: { value: 'k'.repeat(64) } });
    expect(screen.getByText('A Wi-Fi password must be 63 characters or fewer.')).toBeTruthy();
    fireEvent.click(button('Apply…'));
    expect(
      (within(dialog()).getByRole('button', { name: 'Yes, apply' }) as HTMLButtonElement).disabled,
    ).toBe(true);
  });

  it.each<[string, () => void, boolean, string]>([
    [
      'a renamed main network without a read-back',
      () => {
        fireEvent.change(screen.getByLabelText('Network name of wlan0'), {
          target: { value: 'Sea' },
        });
        fireEvent.click(button('Apply…'));
        expect(dialog().textContent).toContain(
          "⚠️ Changing this network's name disconnects everything using it — including this app, if you are on this Wi-Fi. You may need to rejoin.",
        );
        fireEvent.click(within(dialog()).getByRole('button', { name: 'Yes, apply' }));
      },
      true,
      'Sent. The Wi-Fi restarted, so this app may have lost its connection — rejoin the network and reload.',
    ],
    [
      'only the hidden flag without a read-back',
      () => fireEvent.click(within(networkOf('wlan0')).getByLabelText('Hidden')),
      true,
      'Sent, but the router did not answer the read-back; reload in a moment to confirm.',
    ],
    [
      'a channel with its read-back',
      () =>
        fireEvent.change(screen.getAllByLabelText('Channel')[0] as HTMLElement, {
          target: { value: '11' },
        }),
      false,
      'Wi-Fi updated.',
    ],
  ])('%s', async (_, act_, failRead, text) => {
    await loadWifi();
    fakeTimers();
    if (failRead) script.state.fail.add('readWifi');
    act_();
    await waitFor(() => expect(script.driver.writeWifi).toHaveBeenCalledTimes(1));
    expect(script.driver.readWifi).toHaveBeenCalledTimes(1);
    await advance(2100);
    await waitMessage(text);
    expect(script.driver.readWifi).toHaveBeenCalledTimes(2);
  });
});

describe('internet source', () => {
  const net = (p: Partial<UplinkNetwork>): UplinkNetwork => ({
    ssid: 'Marina',
    band: '5g',
    signal: -60,
    secured: true,
    saved: false,
    ...p,
  });
  const loadUplink = async () => {
    mount();
    await open('Internet source');
    await waitFor(() => expect(script.driver.readUplinkPolicy).toHaveBeenCalled());
    await waitFor(() => expect(button('🔍 Scan for networks').disabled).toBe(false));
  };
  const scanAndPick = async (ssid: string) => {
    fireEvent.click(button('🔍 Scan for networks'));
    const row = await waitFor(() => {
      const found = document.querySelector(`[data-ssid="${ssid}"]`);
      expect(found).toBeTruthy();
      return found as HTMLElement;
    });
    fireEvent.click(within(row).getByRole('button', { name: 'Connect…' }));
  };

  it.each<[string, string]>([
    [
      '[]',
      "No networks found. Marina Wi-Fi is often weak at the slip — scan again, or check the router's antennas.",
    ],
    ['[2g]', '⚠️ Nothing here is on 5 GHz. This network is 2.4 GHz'],
  ])('says what a scan of %s lacks', async (kind, text) => {
    script.state.scan = kind === '[]' ? [] : [net({ band: '2g' })];
    await loadUplink();
    fireEvent.click(button('🔍 Scan for networks'));
    await waitFor(() => expect(screen.getByText((t) => t.startsWith(text))).toBeTruthy());
  });

  it.each<[string, Partial<UplinkNetwork>]>([
    ['an open network', { ssid: 'Open', secured: false }],
    ['a saved secured network', { ssid: 'Home', saved: true }],
  ])('joins %s without a key', async (_, patch) => {
    script.state.scan = [net(patch)];
    await loadUplink();
    fakeTimers();
    await scanAndPick(patch.ssid as string);
    expect(screen.queryByLabelText('Wi-Fi password')).toBeNull();
    fireEvent.click(within(dialog()).getByRole('button', { name: `Connect to ${patch.ssid}` }));
    await waitFor(() => expect(script.driver.joinUplink).toHaveBeenCalledTimes(1));
    expect(script.driver.joinUplink.mock.calls[0]?.[1]).not.toHaveProperty('key');
  });

  it.each<[string, (s: typeof script.state) => void, string]>([
    [
      'connected',
      () => {},
      'Connected to Marina — the router is using it for internet instead of cellular.',
    ],
    [
      'still connecting',
      (s) => (s.uplinkAfterJoin = { state: 'connecting' }),
      'Still connecting — reload in a moment.',
    ],
    [
      'failed',
      (s) => (s.uplinkAfterJoin = { state: 'failed' }),
      'The router could not join Marina. Check the password, or whether that network needs a sign-in page.',
    ],
    [
      'no answer',
      (s) => s.fail.add('readUplink'),
      'Sent. The router changed radios, so this app may have lost its connection — reload in a moment to check.',
    ],
  ])('reads the uplink 4 s after a join: %s', async (_, arrange, text) => {
    script.state.scan = [net({})];
    await loadUplink();
    fakeTimers();
    await scanAndPick('Marina');
    const connect = within(dialog()).getByRole('button', {
      name: 'Connect to Marina',
    }) as HTMLButtonElement;
    const key = screen.getByPlaceholderText('Password for Marina');
    fireEvent.change(key, { target: { value: 'short' } });
    expect(connect.disabled).toBe(true);
    fireEvent.change(key, { target: { value: 'dock-side-key' } });
    arrange(script.state);
    fireEvent.click(connect);
    await waitFor(() => expect(script.driver.joinUplink).toHaveBeenCalledTimes(1));
    expect(script.driver.joinUplink.mock.calls[0]?.[1]).toEqual({
      ssid: 'Marina',
      remember: true,
      key: 'dock-side-key',
    });
    await advance(3500);
    expect(message()).toBeNull();
    await advance(600);
    await waitMessage(text);
  });

  it('forgets a saved network', async () => {
    await loadUplink();
    const row = document.querySelector('[data-saved="Home"]') as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'Forget' }));
    await waitMessage('Forgot Home.');
    expect(script.driver.forgetUplink).toHaveBeenCalledWith({}, 'Home');
    expect(document.querySelector('[data-saved="Home"]')).toBeNull();
  });
});

describe('restart row', () => {
  it.each<[string, string, string, 'reboot' | 'rebootModem', string]>([
    [
      '🔁 Reboot router',
      '⚠️ Rebooting the router takes the whole vehicle network down for a minute or two.',
      'Yes, reboot',
      'reboot',
      'Rebooting — the router will be back in a minute or two.',
    ],
    [
      '♻️ Restart modem',
      '⚠️ Restarting the modem drops cellular for ~30 seconds (Wi-Fi and LAN stay up).',
      'Yes, restart modem',
      'rebootModem',
      'Modem restarting — cellular drops for ~30 seconds.',
    ],
  ])('%s asks first', async (name, question, confirm, method, done) => {
    mount();
    fireEvent.click(button(name));
    expect(dialog().textContent).toContain(question);
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancel' }));
    fireEvent.click(button(name));
    expect(script.driver.login).not.toHaveBeenCalled();
    fireEvent.click(within(dialog()).getByRole('button', { name: confirm }));
    await waitMessage(done);
    expect(script.driver[method]).toHaveBeenCalledTimes(1);
  });
});

describe('capabilities', () => {
  const sectionTitles = () =>
    screen
      .queryAllByRole('button')
      .filter((b) => b.hasAttribute('aria-expanded'))
      .map((b) => (b.textContent ?? '').replace(/ [▸▾]$/, '').trim());

  it('shows a monitoring-only router its status, password, data plan and backup', async () => {
    const monitoring = {
      meta: { vendor: 'peplink' },
      capabilities: all((c) => ['gps', 'modemStatus', 'wanStatus'].includes(c)),
      login: script.driver.login,
      probe: script.driver.probe,
      readGps: script.driver.readGps,
      readModem: script.driver.readModem,
      readWan: script.driver.readWan,
    };
    const undo = registerRouterDriver('monitoring', monitoring as unknown as RouterDriver);
    try {
      mount({ ...ROUTER, netVendor: 'monitoring' });
      expect(sectionTitles()).toEqual([
        '📡 Cellular',
        expect.stringMatching(/^💾 Configuration backup/),
      ]);
      expect(screen.queryByRole('button', { name: /Reboot/ })).toBeNull();
      expect(button('🔑 Update router password')).toBeTruthy();
      await open('Cellular');
      expect(screen.getByLabelText('Data plan (GB / month)')).toBeTruthy();
      expect(screen.queryByText('APN, SIM and modem controls.')).toBeNull();
    } finally {
      undo();
    }
  });

  it('shows an unknown brand only that it is not supported', () => {
    const { container } = mount({ ...ROUTER, netVendor: 'acme' });
    expect(container.textContent).toBe("This router brand isn't supported yet.");
  });
});

describe('role gates', () => {
  it('lets an admin apply the APN but not move the LAN or rename the Wi-Fi', async () => {
    setItem('lt_my_role', 'admin');
    mount();
    await open('Network');
    await waitMessage('Network settings loaded from the router.');
    fireEvent.change(screen.getByLabelText('Router IP'), { target: { value: '192.168.8.2' } });
    expect(button('Apply LAN change…').disabled).toBe(true);
    await open('Wi-Fi');
    await waitMessage('Wi-Fi loaded from the router.');
    expect((screen.getByLabelText('Network name of wlan0') as HTMLInputElement).disabled).toBe(
      true,
    );
    expect((screen.getAllByLabelText('Channel')[0] as HTMLSelectElement).disabled).toBe(false);
    await open('Cellular');
    await waitMessage('APN loaded from the router.');
    expect(button('Apply APN…').disabled).toBe(false);
    expect(
      screen.getAllByText("Your role on this vehicle can't make this change.").length,
    ).toBeGreaterThanOrEqual(2);
  });

  it('leaves a monitor only the reads', async () => {
    setItem('lt_my_role', 'monitor');
    mount();
    await open('Cellular');
    await waitMessage('APN loaded from the router.');
    expect(button('Apply APN…').disabled).toBe(true);
    expect(button('🔁 Reboot router').disabled).toBe(true);
    expect(button('🔄 Refresh status').disabled).toBe(false);
  });
});
