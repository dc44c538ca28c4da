// The router console's LAN sections with the real GL.iNet driver against the router stand-in
// (through routedFetch and the real lan_http_request), the credentials and backups against the
// cloud stand-in. `run` is a plain wrapper that signs in with the stored credentials.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { removeItem, setItem } from '../core/profileStorage';
import { apiCalls, setupCloudStandIn, signIn, testbed } from '../core/testing/cloudStandIn';
import { ownerMerge } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import {
  getRouterCredentials,
  readRouterCredentialsLocal,
  saveRouterCredentials,
} from '../core/vehicleSecretsClient';
import type { DeviceRecord } from '../core/VehicleManager';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { setupGlinetStandIn } from '../test/glinetStandIn';
import { AddressesAndForwardsSection } from './AddressesAndForwardsSection';
import { ConnectedDevicesSection } from './ConnectedDevicesSection';
import { clearGlinetSession } from './glinet';
import type { RouterMessage, RouterRun } from './lanSection';
import { readRouterBackup } from './routerBackup';
import { getRouterDriver, type RouterDriver } from './routerDrivers';
import { RouterUpkeepSection } from './RouterUpkeepSection';

const { shell } = setupProfile();
setupCloudStandIn();
beforeEach(() => answerLanHttpNatively(shell));

const FACTORY = 'admin';
const NEW_PASSWORD = 'Tr4vel-Boat';
const routers = setupGlinetStandIn([{ password: FACTORY }]);
const driver = getRouterDriver('glinet') as RouterDriver;

const VID = 'v_lansect1';
const ID = 'tqm_net_0a1b2c3d4e5f';
const DAY_S = 86_400;

let router: DeviceRecord;
let devices: DeviceRecord[];
let messages: RouterMessage[];

// Every line the test process writes to its console, searched for the typed password.
const consoleLines: string[] = [];
beforeAll(() => {
  for (const level of ['log', 'info', 'warn', 'error', 'debug'] as const) {
    const original = console[level].bind(console);
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      consoleLines.push(args.map(String).join(' '));
      original(...args);
    });
  }
});
afterAll(() => vi.restoreAllMocks());

const run: RouterRun = async (operation) => {
  const creds = await getRouterCredentials(ID);
  try {
    return await operation(
      await driver.login(router, { ...creds, password: creds.password ?? '' }),
    );
  } catch (e) {
    messages.push({ text: e instanceof Error ? e.message : String(e), ok: false });
    return undefined;
  }
};

beforeEach(async () => {
  messages = [];
  clearGlinetSession(routers.base(0));
  const owner = await signIn();
  await ownerMerge(`vehicles/${VID}`, { owner: owner.uid, allowedUsers: [owner.uid] });
  setItem('lt_active_vehicle_id', VID);
  router = { id: ID, type: 'network_device', name: 'Travel router', ...routers.device(0) };
  devices = [
    router,
    { id: 'tqm_sh_power0001', type: 'shelly_sensor', name: 'Shore power', localIp: '10.213.0.40' },
    { id: 'tqm_sh_relay0001', type: 'shelly_sensor', name: 'Bilge relay', localIp: '10.213.0.41' },
    // Asleep on its battery, though its record does not say so.
    { id: 'tqm_sh_flood0001', type: 'shelly_sensor', role: 'Flood Sensor', localIp: '10.213.0.42' },
  ];
  expect(await saveRouterCredentials(ID, { username: 'root', password: FACTORY })).toBe(true);
});

function mount(
  Section:
    | typeof ConnectedDevicesSection
    | typeof AddressesAndForwardsSection
    | typeof RouterUpkeepSection,
  canChange = true,
) {
  return render(
    <Section
      router={router}
      devices={devices}
      driver={driver}
      run={run}
      onMessage={(m) => messages.push(m)}
      canChange={canChange}
    />,
  );
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const dialog = () => screen.getByRole('dialog');
const type = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
const methods = async () => (await routers.control.requests()).map((e) => e.method);
const state = () => routers.control.state();

describe('Connected devices', () => {
  beforeEach(async () => {
    const since = Math.floor(Date.now() / 1000) - DAY_S;
    await routers.control.setState({
      clients: {
        clients: [
          {
            mac: 'AA:BB:CC:00:00:01',
            ip: '10.213.0.90',
            name: 'crew-laptop',
            online: true,
            type: 1,
            total_tx: 300 * 1024,
            total_rx: 600 * 1024,
            total_tx_init: 0,
            total_rx_init: 100 * 1024,
            online_time: since,
          },
          {
            mac: 'aa:bb:cc:00:00:02',
            ip: '10.213.0.40',
            name: 'shellyplug-s',
            online: true,
            type: 0,
            total_tx: 100 * 1024,
            total_rx: 100 * 1024,
            total_tx_init: 0,
            total_rx_init: 0,
            online_time: since,
          },
          { mac: 'aa:bb:cc:00:00:03', ip: '10.213.0.91', online: true, type: 2 },
          { mac: 'aa:bb:cc:00:00:04', ip: '10.213.0.92', online: false, type: 3 },
        ],
      },
    });
  });

  it('loads the list, the missing device and the data use; blocks after the question', async () => {
    mount(ConnectedDevicesSection);
    fireEvent.click(button('Load'));
    expect(await screen.findByText('3 connected, 1 seen recently')).toBeInTheDocument();
    expect(
      screen.getByText(
        '⚠️ Not on the network right now: Bilge relay (10.213.0.41). Powered off, out of Wi-Fi range, or moved to a different address.',
      ),
    ).toBeInTheDocument();
    expect(screen.getByText('📈 Data used by device')).toBeInTheDocument();
    expect(
      screen.getByText(
        'crew-laptop accounts for 80% of recent traffic on this network — about 800 KB a day at that rate.',
      ),
    ).toBeInTheDocument();
    expect(screen.getByText('⭐ Shore power')).toBeInTheDocument();

    const laptop = screen.getByText('crew-laptop').closest('li') as HTMLElement;
    fireEvent.click(within(laptop).getByRole('button', { name: 'Block' }));
    expect(
      within(dialog()).getByText(
        '🛑 Block crew-laptop from the internet? If this turns out to be your own phone or laptop, it will lose internet on this network until you unblock it here.',
      ),
    ).toBeInTheDocument();
    expect(await methods()).not.toContain('clients.block_client');
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Yes, block it' }));
    await waitFor(() =>
      expect(messages).toEqual([{ text: 'Blocked from the internet.', ok: true }]),
    );
    expect((await state()).clients.clients[0]).toMatchObject({ blocked: true });
    // Read again after the change.
    await waitFor(async () =>
      expect((await methods()).filter((m) => m === 'clients.get_list')).toHaveLength(2),
    );

    const blocked = (await screen.findByText('blocked')).closest('li') as HTMLElement;
    fireEvent.click(within(blocked).getByRole('button', { name: 'Unblock' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(messages.at(-1)).toEqual({ text: 'Unblocked.', ok: true }));
    expect((await state()).clients.clients[0]).toMatchObject({ blocked: false });
  });

  // Retried: in whole runs the list twice did not load; a failure now shows the run's messages.
  it(
    'a Limited Admin sees the list and the role line, with Block disabled',
    { retry: 2 },
    async () => {
      mount(ConnectedDevicesSection, false);
      fireEvent.click(button('Load'));
      await screen.findByText('3 connected, 1 seen recently').catch((e: unknown) => {
        throw new Error(`${String(e).slice(0, 200)}; messages: ${JSON.stringify(messages)}`);
      });
      expect(
        screen.getAllByRole('button', { name: 'Block' }).every((b) => b.hasAttribute('disabled')),
      ).toBe(true);
      expect(
        screen.getByText("Your role on this vehicle can't make this change."),
      ).toBeInTheDocument();
    },
  );
});

describe('Fixed addresses and port forwards', () => {
  it('loads both lists into the backup, adds a fixed address and refuses a bad MAC', async () => {
    mount(AddressesAndForwardsSection);
    fireEvent.click(button('Load'));
    await waitFor(() => expect(messages).toEqual([{ text: 'Loaded from the router.', ok: true }]));
    expect(await methods()).toEqual(
      expect.arrayContaining(['lan.get_static_bind_list', 'firewall.get_port_forward_list']),
    );
    const backup = readRouterBackup(ID);
    expect(backup?.reservations).toEqual([
      { mac: 'aa:bb:cc:00:00:03', ip: '192.168.8.20', name: 'nvr' },
      { mac: 'aa:bb:cc:00:00:09', ip: '192.168.8.30' },
    ]);
    expect(backup?.portForwards).toHaveLength(2);
    // The capture went to the vehicle's cloud store too.
    await waitFor(async () =>
      expect(apiCalls(await testbed.requests(), '/api/routerbackup').length).toBeGreaterThan(0),
    );

    type('MAC address', 'aa:bb');
    type('IP address', '10.213.0.20');
    fireEvent.click(button('Add'));
    expect(
      screen.getByText('That MAC address does not look right (aa:bb:cc:dd:ee:ff).'),
    ).toBeInTheDocument();
    expect(await methods()).not.toContain('lan.add_static_bind');

    type('MAC address', 'aa:bb:cc:dd:ee:01');
    fireEvent.click(button('Add'));
    await waitFor(() =>
      expect(messages.at(-1)).toEqual({ text: 'Fixed address added.', ok: true }),
    );
    const row = (await screen.findByText('10.213.0.20')).closest('li') as HTMLElement;
    expect(within(row).getByText('aa:bb:cc:dd:ee:01')).toBeInTheDocument();
    expect((await state()).staticBinds).toContainEqual({
      mac: 'aa:bb:cc:dd:ee:01',
      ip: '10.213.0.20',
    });
  });

  it('opens a port only after "Yes, open it"; Cancel sends nothing', async () => {
    mount(AddressesAndForwardsSection);
    fireEvent.click(button('Load'));
    await screen.findByText('tcp 8554');
    type('port', '8080');
    type('device IP', '10.213.0.20');
    fireEvent.click(button('Add…'));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancel' }));
    expect(await methods()).not.toContain('firewall.add_port_forward');

    fireEvent.click(button('Add…'));
    expect(
      within(dialog()).getByText(
        '🛑 This makes 10.213.0.20 reachable from the internet on port 8080. Anyone who finds it can try to connect.',
      ),
    ).toBeInTheDocument();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Yes, open it' }));
    await waitFor(() => expect(messages.at(-1)).toEqual({ text: 'Port forward added.', ok: true }));
    expect((await state()).portForwards.at(-1)).toMatchObject({
      dest_ip: '10.213.0.20',
      src_dport: '8080',
      dest_port: '8080',
      proto: 'tcp',
      enabled: true,
    });
    expect(await screen.findByText('→ 10.213.0.20:8080')).toBeInTheDocument();
  });
});

describe('Router upkeep', () => {
  async function changePassword() {
    type('New password', NEW_PASSWORD);
    type('Repeat it', NEW_PASSWORD);
    fireEvent.click(button('Change…'));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Yes, change it' }));
    await waitFor(() => expect(messages).toHaveLength(1));
  }

  const BANNER = /still using its factory admin password/;

  it('changes the factory password: only the new one signs in, the stored copy holds it', async () => {
    mount(RouterUpkeepSection);
    expect(await screen.findByText(BANNER)).toBeInTheDocument();
    await changePassword();
    expect(messages).toEqual([{ text: 'Password changed on the router and saved.', ok: true }]);
    expect(screen.queryByText(BANNER)).toBeNull();

    clearGlinetSession(routers.base(0));
    await expect(driver.login(router, { password: FACTORY })).rejects.toThrow();
    await expect(driver.login(router, { password: NEW_PASSWORD })).resolves.toBeTruthy();
    expect(readRouterCredentialsLocal(ID)).toEqual({ username: 'root', password: NEW_PASSWORD });
    // The cloud's copy is the new one as well.
    removeItem(`net_cred_${ID}`);
    expect((await getRouterCredentials(ID)).password === NEW_PASSWORD).toBe(true);

    const everything = [
      JSON.stringify(await routers.control.requests()),
      JSON.stringify(await testbed.requests()),
      JSON.stringify(messages),
      ...consoleLines,
    ];
    expect(everything.some((t) => t.includes(NEW_PASSWORD))).toBe(false);
  });

  it('says so when the cloud refuses to keep the new password', async () => {
    await testbed.addFault({
      match: { method: 'POST', path: '/api/netcred' },
      respond: { status: 500 },
      times: 1,
    });
    mount(RouterUpkeepSection);
    await screen.findByText(BANNER);
    await changePassword();
    expect(messages).toEqual([
      {
        text: 'The router accepted the new password, but the app could not save it. Write it down now — you will be asked for it the next time this panel opens.',
        ok: false,
      },
    ]);
  });

  it('installs an update that cannot keep the settings only after the question', async () => {
    await routers.control.setState({ firmware: 'not-keep' });
    mount(RouterUpkeepSection);
    fireEvent.click(button('Check'));
    fireEvent.click(await screen.findByRole('button', { name: 'Install 4.6.2…' }));
    expect(
      within(dialog()).getByText('This update resets the router to factory settings.').tagName,
    ).toBe('STRONG');
    expect((await state()).upgradeStarted).toBeNull();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Yes, install it' }));
    await waitFor(() =>
      expect(messages).toEqual([
        {
          text: 'Update started. The router downloads, installs and reboots on its own — leave it powered.',
          ok: true,
        },
      ]),
    );
    expect((await state()).upgradeStarted).toEqual({ keep_config: false, keep_package: false });
    expect(await screen.findByText('Downloading — 12%')).toBeInTheDocument();
  });

  it('runs the internet test: a lossy link shows ⚠️ and the loss', async () => {
    await routers.control.setState({ ping: 'lossy' });
    mount(RouterUpkeepSection);
    fireEvent.click(button('Run test'));
    expect(
      await screen.findByText(
        '⚠️ The router reached 1.1.1.1 in 65 ms, but lost 33% of packets — the link is up and unreliable, which looks like everything working until it doesn’t.',
      ),
    ).toBeInTheDocument();
    const pings = (await routers.control.requests()).filter((e) => e.method === 'diag.ping');
    expect(pings.map((e) => (e.params as unknown[])[3])).toEqual([{ addr: '1.1.1.1' }]);
  });
});
