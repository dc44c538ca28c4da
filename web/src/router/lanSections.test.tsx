// The router console's LAN sections over a scripted driver: their texts, loading and busy
// states, the questions before every change, the role gate, and typed passwords kept out of
// every message and log line.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import {
  readRouterCredentialsLocal,
  storeRouterCredentialsLocal,
} from '../core/vehicleSecretsClient';
import type { DeviceRecord } from '../core/VehicleManager';
import { AddressesAndForwardsSection } from './AddressesAndForwardsSection';
import { ConnectedDevicesSection, connectedSummary } from './ConnectedDevicesSection';
import { useCanChangeRouter, type RouterMessage, type RouterRun } from './lanSection';
import { readRouterBackup } from './routerBackup';
import { CAPABILITY_NAMES, type RouterCapabilities, type RouterDriver } from './routerDrivers';
import type { FirmwareCheck, PortForward, Reservation, RouterClient } from './routerTypes';
import { RouterUpkeepSection, upkeepSummary } from './RouterUpkeepSection';

setupProfile();

const ROUTER: DeviceRecord = {
  id: 'tqm_net_aabbccddeeff',
  type: 'network_device',
  name: 'Travel router',
  netVendor: 'scripted',
  netHost: '192.168.8.1',
};
const DEVICES: DeviceRecord[] = [
  ROUTER,
  { id: 'tqm_sh_power0001', type: 'shelly_sensor', name: 'Shore power', localIp: '192.168.8.40' },
  { id: 'tqm_sh_relay0001', type: 'shelly_sensor', name: 'Bilge relay', localIp: '192.168.8.41' },
];
const NOW = Date.now();
const CLIENTS: RouterClient[] = [
  {
    mac: 'aa:00:00:00:00:01',
    ip: '192.168.8.90',
    name: 'crew-phone',
    online: true,
    link: '5g',
    blocked: false,
    rxSession: 800 * 1024,
    since: NOW - 86_400_000,
  },
  {
    mac: 'aa:00:00:00:00:02',
    ip: '192.168.8.40',
    name: 'shellyplug',
    online: true,
    link: '2g',
    blocked: false,
    txTotal: 2048,
    rxSession: 200 * 1024,
  },
  { mac: 'aa:00:00:00:00:03', ip: '192.168.8.91', online: true, link: 'wired', blocked: true },
  { mac: 'aa:00:00:00:00:04', ip: '192.168.8.92', online: false, link: 'guest2g', blocked: false },
];

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (v: T) => void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const allCapabilities = (): RouterCapabilities =>
  Object.fromEntries(CAPABILITY_NAMES.map((c) => [c, true])) as unknown as RouterCapabilities;

/** A driver whose operations are spies over a small state. */
function scriptedDriver() {
  const state = {
    clients: structuredClone(CLIENTS),
    reservations: [{ mac: 'aa:00:00:00:00:02', ip: '192.168.8.40', name: 'plug' }] as Reservation[],
    forwards: [
      { id: 'pf_1', proto: 'udp', srcPort: '51820', destIp: '192.168.8.30', enabled: false },
    ] as PortForward[],
    firmware: { current: '4.5.8', available: '4.6.2', keepsConfig: false } as FirmwareCheck,
    ping: '3 packets transmitted, 2 packets received, 33% packet loss\nround-trip min/avg/max = 41.0/64.9/88.7 ms',
  };
  const driver = {
    meta: { vendor: 'glinet' },
    capabilities: allCapabilities(),
    login: vi.fn(async () => ({})),
    readClients: vi.fn(async () => structuredClone(state.clients)),
    blockClient: vi.fn(async (_s: unknown, mac: string, block: boolean) => {
      const c = state.clients.find((x) => x.mac === mac);
      if (c) c.blocked = block;
    }),
    readReservations: vi.fn(async () => structuredClone(state.reservations)),
    addReservation: vi.fn(async (_s: unknown, r: Reservation) => {
      state.reservations.push(r);
    }),
    removeReservation: vi.fn(async (_s: unknown, mac: string) => {
      state.reservations = state.reservations.filter((r) => r.mac !== mac);
    }),
    readPortForwards: vi.fn(async () => structuredClone(state.forwards)),
    addPortForward: vi.fn(async (_s: unknown, f: Omit<PortForward, 'id'>) => {
      state.forwards.push({ ...f, id: 'pf_9', enabled: true });
    }),
    removePortForward: vi.fn(async () => {}),
    setAdminPassword: vi.fn(async () => {}),
    checkFirmware: vi.fn(async () => state.firmware),
    upgradeFirmware: vi.fn(async () => {}),
    firmwareProgress: vi.fn(async () => ({ status: 'downloading' as const, percent: 12 })),
    ping: vi.fn(async () => state.ping),
  };
  return { state, driver, asDriver: driver as unknown as RouterDriver };
}

let messages: RouterMessage[];
let consoleLines: string[];
beforeEach(() => {
  messages = [];
  consoleLines = [];
  for (const level of ['log', 'info', 'warn', 'error', 'debug'] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      consoleLines.push(args.map(String).join(' '));
    });
  }
});
afterEach(() => vi.restoreAllMocks());

/** The console's wrapper, reduced: runs on a session and shows a failure as a message. */
const runWith =
  (driver: RouterDriver): RouterRun =>
  async (operation) => {
    try {
      return await operation(await driver.login(ROUTER, { password: 'x' }));
    } catch (e) {
      messages.push({ text: (e as Error).message, ok: false });
      return undefined;
    }
  };

function mount(
  Section:
    | typeof ConnectedDevicesSection
    | typeof AddressesAndForwardsSection
    | typeof RouterUpkeepSection,
  driver: RouterDriver,
  canChange = true,
) {
  return render(
    <Section
      router={ROUTER}
      devices={DEVICES}
      driver={driver}
      run={runWith(driver)}
      onMessage={(m) => messages.push(m)}
      canChange={canChange}
    />,
  );
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const buttons = () => screen.queryAllByRole('button') as HTMLButtonElement[];
const dialog = () => screen.getByRole('dialog');
const type = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe('Connected devices', () => {
  it('loads: the header, the missing device, the data use and one row per client', async () => {
    const { asDriver } = scriptedDriver();
    mount(ConnectedDevicesSection, asDriver);
    expect(
      screen.getByText("What's on the vehicle's network right now, and at which address."),
    ).toBeInTheDocument();
    fireEvent.click(button('Load'));
    expect(await screen.findByText('3 connected, 1 seen recently')).toBeInTheDocument();
    expect(
      screen.getByText(
        '⚠️ Not on the network right now: Bilge relay (192.168.8.41). Powered off, out of Wi-Fi range, or moved to a different address.',
      ),
    ).toBeInTheDocument();
    expect(screen.getAllByTestId('data-use-row').map((li) => li.textContent)).toEqual([
      'crew-phone 80% 800 KB · 800 KB/day',
      '⭐ Shore power 20% 200 KB',
    ]);
    expect(
      screen.getByText(
        'crew-phone accounts for 80% of recent traffic on this network — about 800 KB a day at that rate.',
      ),
    ).toBeInTheDocument();
    const rows = screen.getAllByRole('listitem').filter((li) => li.hasAttribute('data-client'));
    // The matched client first, with a star; the offline one last and without a button.
    expect(rows.map((r) => r.getAttribute('data-client'))).toEqual([
      'aa:00:00:00:00:02',
      'aa:00:00:00:00:03',
      'aa:00:00:00:00:01',
      'aa:00:00:00:00:04',
    ]);
    expect(within(rows[0] as HTMLElement).getByText('⭐ Shore power')).toBeInTheDocument();
    expect(
      within(rows[0] as HTMLElement).getByText('shellyplug · aa:00:00:00:00:02 · 2.0 KB total'),
    ).toBeTruthy();
    expect(within(rows[1] as HTMLElement).getByText('blocked')).toBeInTheDocument();
    expect(within(rows[3] as HTMLElement).getByText('offline')).toBeInTheDocument();
    expect(within(rows[3] as HTMLElement).queryByRole('button')).toBeNull();
    expect(within(rows[2] as HTMLElement).getByText('5 GHz')).toBeInTheDocument();
  });

  it('asks before blocking, sends nothing on Cancel, and reads the list again after', async () => {
    const { driver, asDriver } = scriptedDriver();
    mount(ConnectedDevicesSection, asDriver);
    fireEvent.click(button('Load'));
    await screen.findByText('3 connected, 1 seen recently');
    const phone = screen.getByText('crew-phone').closest('li') as HTMLElement;
    fireEvent.click(within(phone).getByRole('button', { name: 'Block' }));
    expect(
      within(dialog()).getByText(
        '🛑 Block crew-phone from the internet? If this turns out to be your own phone or laptop, it will lose internet on this network until you unblock it here.',
      ),
    ).toBeInTheDocument();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(driver.blockClient).not.toHaveBeenCalled();

    fireEvent.click(within(phone).getByRole('button', { name: 'Block' }));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Yes, block it' }));
    await waitFor(() => expect(driver.readClients).toHaveBeenCalledTimes(2));
    expect(driver.blockClient).toHaveBeenCalledWith({}, 'aa:00:00:00:00:01', true);
    expect(messages).toEqual([{ text: 'Blocked from the internet.', ok: true }]);
    const after = screen.getByText('crew-phone').closest('li') as HTMLElement;
    expect(within(after).getByText('blocked')).toBeInTheDocument();

    // Unblocking asks nothing.
    fireEvent.click(within(after).getByRole('button', { name: 'Unblock' }));
    await waitFor(() => expect(messages).toHaveLength(2));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(driver.blockClient).toHaveBeenLastCalledWith({}, 'aa:00:00:00:00:01', false);
    expect(messages[1]).toEqual({ text: 'Unblocked.', ok: true });
  });

  it('while reading: "…" on the button and every button disabled; a failure keeps the list', async () => {
    const { driver, asDriver } = scriptedDriver();
    mount(ConnectedDevicesSection, asDriver);
    fireEvent.click(button('Load'));
    await screen.findByText('3 connected, 1 seen recently');
    const gate = deferred<RouterClient[]>();
    driver.readClients.mockImplementationOnce(() => gate.promise);
    fireEvent.click(button('Reload'));
    expect(button('…')).toBeDisabled();
    expect(buttons().every((b) => b.disabled)).toBe(true);
    await act(async () => gate.resolve([]));
    expect(
      await screen.findByText(
        'The router reports nothing attached — unusual, since the app is talking to it.',
      ),
    ).toBeInTheDocument();
    expect(screen.getByText('0 connected')).toBeInTheDocument();

    driver.readClients.mockRejectedValueOnce(new Error('The router could not be reached.'));
    fireEvent.click(button('Reload'));
    await waitFor(() => expect(button('Reload')).not.toBeDisabled());
    expect(screen.getByText('0 connected')).toBeInTheDocument();
    expect(messages).toEqual([{ text: 'The router could not be reached.', ok: false }]);
  });

  it('offers no blocking without the capability, and nothing without the client list', async () => {
    const { asDriver } = scriptedDriver();
    const noBlock = { ...asDriver, blockClient: undefined } as RouterDriver;
    const view = mount(ConnectedDevicesSection, noBlock);
    fireEvent.click(button('Load'));
    await screen.findByText('3 connected, 1 seen recently');
    expect(buttons().map((b) => b.textContent)).toEqual(['Reload']);
    view.unmount();
    const noList = {
      ...asDriver,
      capabilities: { ...asDriver.capabilities, clientList: false },
    } as RouterDriver;
    const { container } = mount(ConnectedDevicesSection, noList);
    expect(container).toBeEmptyDOMElement();
  });

  it('sums up "{n} connected" of the online clients', () => {
    expect(connectedSummary(CLIENTS)).toBe('3 connected');
    expect(connectedSummary(null)).toBe('');
  });
});

describe('Fixed addresses and port forwards', () => {
  it('loads both lists, captures them into the backup, each failure reading as empty', async () => {
    const { driver, asDriver } = scriptedDriver();
    driver.readPortForwards.mockRejectedValueOnce(new Error('boom'));
    mount(AddressesAndForwardsSection, asDriver);
    expect(screen.getByText('Fixed addresses and internet access to a device.')).toBeTruthy();
    fireEvent.click(button('Load'));
    expect(
      await screen.findByText('None — nothing on this vehicle is reachable from the internet.'),
    ).toBeInTheDocument();
    expect(messages).toEqual([{ text: 'Loaded from the router.', ok: true }]);
    expect(driver.login).toHaveBeenCalledTimes(1);
    const reservation = screen.getByText('plug').closest('li') as HTMLElement;
    expect(within(reservation).getByText('192.168.8.40')).toBeInTheDocument();
    expect(readRouterBackup(ROUTER.id)?.reservations).toEqual([
      { mac: 'aa:00:00:00:00:02', ip: '192.168.8.40', name: 'plug' },
    ]);
  });

  it('shows both empty states when neither list can be read, and captures nothing', async () => {
    const { driver, asDriver } = scriptedDriver();
    driver.readReservations.mockRejectedValueOnce(new Error('boom'));
    driver.readPortForwards.mockRejectedValueOnce(new Error('boom'));
    mount(AddressesAndForwardsSection, asDriver);
    fireEvent.click(button('Load'));
    expect(await screen.findByText('None set.')).toBeInTheDocument();
    expect(
      screen.getByText('None — nothing on this vehicle is reachable from the internet.'),
    ).toBeInTheDocument();
    expect(readRouterBackup(ROUTER.id)).toBeNull();
  });

  it('refuses a bad MAC under the lists, and adds a good one', async () => {
    const { driver, asDriver } = scriptedDriver();
    mount(AddressesAndForwardsSection, asDriver);
    fireEvent.click(button('Load'));
    await screen.findByText('plug');
    expect(button('Add')).toBeDisabled();
    type('MAC address', 'aa:bb');
    type('IP address', '192.168.8.20');
    fireEvent.click(button('Add'));
    expect(
      screen.getByText('That MAC address does not look right (aa:bb:cc:dd:ee:ff).'),
    ).toBeInTheDocument();
    expect(driver.addReservation).not.toHaveBeenCalled();
    type('MAC address', ' AA:BB:CC:DD:EE:01 ');
    type('Name (optional)', 'Camera');
    fireEvent.click(button('Add'));
    expect(await screen.findByText('Camera')).toBeInTheDocument();
    expect(driver.addReservation).toHaveBeenCalledWith(
      {},
      { mac: 'AA:BB:CC:DD:EE:01', ip: '192.168.8.20', name: 'Camera' },
    );
    expect(messages.at(-1)).toEqual({ text: 'Fixed address added.', ok: true });
    expect((screen.getByLabelText('MAC address') as HTMLInputElement).value).toBe('');
  });

  it('a failed read after a change keeps the list shown', async () => {
    const { driver, asDriver } = scriptedDriver();
    mount(AddressesAndForwardsSection, asDriver);
    fireEvent.click(button('Load'));
    await screen.findByText('plug');
    driver.readReservations.mockRejectedValueOnce(new Error('timed out'));
    fireEvent.click(
      within(screen.getByText('plug').closest('li') as HTMLElement).getByRole('button'),
    );
    await waitFor(() => expect(messages.at(-1)?.text).toBe('Fixed address removed.'));
    await waitFor(() => expect(driver.readReservations).toHaveBeenCalledTimes(2));
    expect(screen.getByText('plug')).toBeInTheDocument();
  });

  it('checks a port forward, asks, sends nothing on Cancel and opens it on Yes', async () => {
    const { driver, asDriver } = scriptedDriver();
    mount(AddressesAndForwardsSection, asDriver);
    fireEvent.click(button('Load'));
    await screen.findByText('udp 51820');
    expect(screen.getByText('(off)')).toBeInTheDocument();
    type('port', '9000-8000');
    type('device IP', '192.168.8.20');
    fireEvent.click(button('Add…'));
    expect(
      screen.getByText('A port range runs from the lower port to the higher one.'),
    ).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();

    type('port', '8554');
    fireEvent.change(screen.getByLabelText('Protocol'), { target: { value: 'tcp,udp' } });
    fireEvent.click(button('Add…'));
    expect(
      within(dialog()).getByText(
        '🛑 This makes 192.168.8.20 reachable from the internet on port 8554. Anyone who finds it can try to connect.',
      ),
    ).toBeInTheDocument();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancel' }));
    expect(driver.addPortForward).not.toHaveBeenCalled();

    fireEvent.click(button('Add…'));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Yes, open it' }));
    expect(await screen.findByText('tcp,udp 8554')).toBeInTheDocument();
    expect(driver.addPortForward).toHaveBeenCalledWith(
      {},
      { proto: 'tcp,udp', srcPort: '8554', destIp: '192.168.8.20', enabled: true },
    );
    expect(messages.at(-1)).toEqual({ text: 'Port forward added.', ok: true });
  });
});

describe('Router upkeep', () => {
  const NEW = 'Tr4vel-Boat';

  it('shows the factory banner from the stored password, and changes it after the question', async () => {
    storeRouterCredentialsLocal(ROUTER.id, { username: 'root', password: 'admin' });
    const { driver, asDriver } = scriptedDriver();
    mount(RouterUpkeepSection, asDriver);
    expect(
      await screen.findByText(
        '🛑 This router is still using its factory admin password. On a marina or campground network that is the first thing anyone tries — change it below.',
      ),
    ).toBeInTheDocument();
    type('New password', 'PASSWORD');
    expect(
      screen.getByText(
        'That is a factory default password — it is the first thing anyone tries on a shared marina network.',
      ),
    ).toBeInTheDocument();
    type('New password', NEW);
    type('Repeat it', `${NEW}x`);
    expect(screen.getByText("The two entries don't match.")).toBeInTheDocument();
    expect(button('Change…')).toBeDisabled();
    type('Repeat it', NEW);
    fireEvent.click(button('Change…'));
    expect(within(dialog()).getByText(/Write this password down somewhere first/)).toBeTruthy();
    expect(driver.setAdminPassword).not.toHaveBeenCalled();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Yes, change it' }));
    // No cloud here: the router took it, the app could keep only its local copy.
    await waitFor(() => expect(messages).toHaveLength(1));
    expect(driver.setAdminPassword).toHaveBeenCalledWith({}, 'admin', NEW);
    expect(messages[0]).toEqual({
      text: 'The router accepted the new password, but the app could not save it. Write it down now — you will be asked for it the next time this panel opens.',
      ok: false,
    });
    expect(readRouterCredentialsLocal(ROUTER.id).password === NEW).toBe(true);
    expect((screen.getByLabelText('New password') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Repeat it') as HTMLInputElement).value).toBe('');
    expect(JSON.stringify(messages).includes(NEW)).toBe(false);
    expect(consoleLines.some((l) => l.includes(NEW))).toBe(false);
  });

  it('a refused change keeps the fields and stores nothing', async () => {
    storeRouterCredentialsLocal(ROUTER.id, { username: 'root', password: 'Old-Harbour-1' });
    const { driver, asDriver } = scriptedDriver();
    driver.setAdminPassword.mockRejectedValueOnce(new Error('Old password is wrong'));
    mount(RouterUpkeepSection, asDriver);
    type('New password', NEW);
    type('Repeat it', NEW);
    fireEvent.click(button('Change…'));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Yes, change it' }));
    await waitFor(() => expect(messages).toEqual([{ text: 'Old password is wrong', ok: false }]));
    expect(readRouterCredentialsLocal(ROUTER.id).password).toBe('Old-Harbour-1');
    expect(screen.queryByText(/factory admin password/)).toBeNull();
  });

  it('checks firmware, asks with the reset sentence in bold, and installs without keeping', async () => {
    const { driver, asDriver } = scriptedDriver();
    mount(RouterUpkeepSection, asDriver);
    expect(screen.getByText('🧩 Firmware')).toBeInTheDocument();
    fireEvent.click(button('Check'));
    expect(await screen.findByText('🧩 Firmware update available')).toBeInTheDocument();
    expect(screen.getByText(/This update CANNOT keep the router’s settings/)).toBeInTheDocument();
    fireEvent.click(button('Install 4.6.2…'));
    const bold = within(dialog()).getByText('This update resets the router to factory settings.');
    expect(bold.tagName).toBe('STRONG');
    expect(driver.upgradeFirmware).not.toHaveBeenCalled();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Yes, install it' }));
    expect(await screen.findByText('Downloading — 12%')).toBeInTheDocument();
    expect(driver.upgradeFirmware).toHaveBeenCalledWith({}, false);
    expect(driver.firmwareProgress).toHaveBeenCalledTimes(1);
    expect(messages).toEqual([
      {
        text: 'Update started. The router downloads, installs and reboots on its own — leave it powered.',
        ok: true,
      },
    ]);
    expect(upkeepSummary({ current: '4.5.8', available: '4.6.2', keepsConfig: false })).toBe(
      'update 4.6.2',
    );
    expect(upkeepSummary(null)).toBe('');
  });

  it('runs the internet test: "…" while it runs, then the verdict with ⚠️', async () => {
    const { driver, asDriver } = scriptedDriver();
    const gate = deferred<string>();
    driver.ping.mockImplementationOnce(() => gate.promise);
    mount(RouterUpkeepSection, asDriver);
    fireEvent.click(button('Run test'));
    expect(button('…')).toBeDisabled();
    expect(buttons().every((b) => b.disabled)).toBe(true);
    await act(async () =>
      gate.resolve(
        '3 packets transmitted, 2 packets received, 33% packet loss\nround-trip min/avg/max = 41.0/64.9/88.7 ms',
      ),
    );
    expect(
      await screen.findByText(
        '⚠️ The router reached 1.1.1.1 in 65 ms, but lost 33% of packets — the link is up and unreliable, which looks like everything working until it doesn’t.',
      ),
    ).toBeInTheDocument();
    expect(driver.ping).toHaveBeenCalledWith({}, '1.1.1.1');
  });
});

describe('a role that may not change the router', () => {
  it('sees the lists and the line, with every change button disabled', async () => {
    setItem('lt_my_role', 'admin');
    setItem('lt_is_owner', '0');
    const { asDriver } = scriptedDriver();
    function Gated() {
      const canChange = useCanChangeRouter();
      const props = {
        router: ROUTER,
        devices: DEVICES,
        driver: asDriver,
        run: runWith(asDriver),
        onMessage: (m: RouterMessage) => messages.push(m),
        canChange,
      };
      return (
        <>
          <ConnectedDevicesSection {...props} />
          <AddressesAndForwardsSection {...props} />
          <RouterUpkeepSection {...props} />
        </>
      );
    }
    render(<Gated />);
    for (const load of screen.getAllByRole('button', { name: 'Load' })) fireEvent.click(load);
    await screen.findByText('3 connected, 1 seen recently');
    await screen.findByText('plug');
    fireEvent.click(button('Check'));
    await screen.findByText('🧩 Firmware update available');
    type('MAC address', 'aa:bb:cc:dd:ee:01');
    type('IP address', '192.168.8.20');
    type('port', '80');
    type('device IP', '192.168.8.20');
    type('New password', NEW_PASSWORD);
    type('Repeat it', NEW_PASSWORD);
    const changes = buttons().filter((b) =>
      /^(Block|Unblock|Add|Add…|Remove|Change…|Install .*)$/.test(b.textContent ?? ''),
    );
    expect(changes.map((b) => b.textContent).sort()).toEqual(
      [
        'Add',
        'Add…',
        'Block',
        'Block',
        'Change…',
        'Install 4.6.2…',
        'Remove',
        'Remove',
        'Unblock',
      ].sort(),
    );
    expect(changes.every((b) => b.disabled)).toBe(true);
    expect(screen.getAllByText("Your role on this vehicle can't make this change.")).toHaveLength(
      3,
    );
    // What reads stays open to it.
    expect(button('Run test')).not.toBeDisabled();
    expect(button('Reload from router')).not.toBeDisabled();
  });
});

const NEW_PASSWORD = 'Tr4vel-Boat';
