// The router console's "Position (GPS)" section as the app fills the slot: over the fake shell
// answering the three SSH commands and a scripted router driver.
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { failWith, setupFakeShell } from '../bridge/testing/fakeShell';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { storeRouterCredentialsLocal } from '../core/vehicleSecretsClient';
import type { DeviceRecord } from '../core/VehicleManager';
import { RouterConsole } from '../router';
import {
  CAPABILITY_NAMES,
  registerRouterDriver,
  type RouterCapabilities,
  type RouterDriver,
} from '../router/routerDrivers';
import { readRouterBackup } from '../router/routerBackup';
import './settingsSlots';

setupProfile();
const shell = setupFakeShell();

const ID = 'tqm_net_aabbccddeeff';
const RMC = '$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A';
const ROUTER: DeviceRecord = {
  id: ID,
  type: 'network_device',
  name: 'Travel router',
  netVendor: 'gpsscripted',
  netHost: '192.168.8.1',
  netProvidesGps: true,
};
const USB_TEXT =
  "USB GPS receiver — position comes from the USB receiver through the router's own reports — the modem's built-in GPS is not used";

const none = Object.fromEntries(
  CAPABILITY_NAMES.map((c) => [c, false]),
) as unknown as RouterCapabilities;
function driverWith(gps: boolean) {
  return {
    meta: { vendor: 'glinet' },
    capabilities: none,
    login: vi.fn(async () => ({})),
    readWan: vi.fn(async () => ({ wan: 'lte' as const, up: true })),
    ...(gps ? { readGpsHealth: vi.fn(async () => ({ state: 'fix' as const, sats: 7 })) } : {}),
  };
}

const shown = { devices: [] as DeviceRecord[] };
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

let unregister: () => void;
let driver: ReturnType<typeof driverWith>;
const useDriver = (gps: boolean) => {
  unregister();
  driver = driverWith(gps);
  unregister = registerRouterDriver('gpsscripted', driver as unknown as RouterDriver);
};
beforeEach(() => {
  driver = driverWith(true);
  unregister = registerRouterDriver('gpsscripted', driver as unknown as RouterDriver);
  storeRouterCredentialsLocal(ID, { username: 'root', password: 'harbour-pw' });
  shell.answers({
    list_router_serial_ports: '/dev/ttyACM0\n/dev/ttyUSB2\nZORV_AT_PORT=\n',
    setup_usb_gps: `[usb-gps] receiver: /dev/ttyACM0\n[usb-gps] OK — receiving NMEA: ${RMC}\n`,
    set_agent_gps_device:
      'GPS receiver setting applied — the agent restarts and uses it on its next fix.',
  });
});
afterEach(() => unregister());

const section = () => screen.getByRole('region', { name: 'Position (GPS)' });
const header = () => within(section()).getAllByRole('button')[0] as HTMLButtonElement;
const button = (name: string | RegExp) =>
  within(section()).getByRole('button', { name }) as HTMLButtonElement;
const status = () =>
  within(section())
    .queryAllByRole('status')
    .map((s) => s.textContent);
const select = () => within(section()).getByRole('combobox') as HTMLSelectElement;
// The quiet listing of the first opening, or the action before, has ended.
const idle = () => waitFor(() => expect(select().disabled || header().disabled).toBe(false));
const record = () => shown.devices[0] as DeviceRecord;
const mount = (router: DeviceRecord = ROUTER) => {
  render(<Host initial={[router]} />);
  fireEvent.click(header());
};

describe('Position (GPS)', () => {
  it('installs, pins the receiver, applies it to router and record, and tests it', async () => {
    render(<Host initial={[ROUTER]} />);
    expect(header().textContent).toContain("Router's own GPS");
    fireEvent.click(header());
    // Listed quietly on first opening: the option is there, with no status line.
    await waitFor(() => expect(screen.getByRole('option', { name: '/dev/ttyACM0' })).toBeTruthy());
    expect(status()).toEqual([]);

    fireEvent.click(button('🛰 Install USB GPS Drivers'));
    await waitFor(() => expect(status()).toEqual([`Receiver working — receiving NMEA: ${RMC}`]));
    await waitFor(() =>
      expect(within(section()).getByText('✓ USB GPS drivers installed')).toBeTruthy(),
    );
    expect(record().netUsbGpsInstalledAt).toEqual(expect.any(Number));
    expect(shell.callsOf('setup_usb_gps')).toEqual([
      { host: '192.168.8.1', password: 'harbour-pw', force: false },
    ]);

    // The listing after the install ends the action.
    await waitFor(() => expect(button('Reinstall drivers').disabled).toBe(false));
    expect(button('Apply').disabled).toBe(true);
    fireEvent.change(within(section()).getByRole('combobox'), {
      target: { value: '/dev/ttyACM0' },
    });
    expect(within(section()).getByText('Unapplied changes')).toBeTruthy();
    fireEvent.click(button('Apply'));
    await waitFor(() => expect(within(section()).getByText('✓ Applied')).toBeTruthy());
    expect(shell.callsOf('set_agent_gps_device')).toEqual([
      { host: '192.168.8.1', password: 'harbour-pw', device: '/dev/ttyACM0' },
    ]);
    expect(record()).toMatchObject({
      netProvidesGps: true,
      netGpsKind: 'nmea',
      netGpsDevice: '/dev/ttyACM0',
    });

    fireEvent.click(button('Test position'));
    await waitFor(() => expect(screen.getByTestId('gps-test-line').textContent).toBe(USB_TEXT));
    expect(driver.readGpsHealth).not.toHaveBeenCalled();
    fireEvent.click(header());
    expect(header().textContent).toContain('USB GPS (/dev/ttyACM0)');

    fireEvent.click(header());
    fireEvent.click(button('Reinstall drivers'));
    await waitFor(() => expect(shell.callsOf('setup_usb_gps')).toHaveLength(2));
    expect(shell.callsOf('setup_usb_gps')[1]).toMatchObject({ force: true });
  });

  it('its setting goes into the router’s backup as the section loads and as it is applied', async () => {
    const backup = () => within(screen.getByRole('region', { name: 'Configuration backup' }));
    const openBackup = () =>
      fireEvent.click(screen.getByRole('button', { name: /^💾 Configuration backup/ }));
    mount();
    await idle();
    expect(readRouterBackup(ID)?.gps).toEqual({ provides: true });
    openBackup();
    expect(backup().getByText("Position source: the router's own GPS")).toBeTruthy();

    fireEvent.click(within(section()).getByRole('checkbox'));
    fireEvent.click(button('Apply'));
    await waitFor(() => expect(within(section()).getByText('✓ Applied')).toBeTruthy());
    expect(readRouterBackup(ID)?.gps).toEqual({ provides: false });
    expect(backup().queryByText("Position source: the router's own GPS")).toBeNull();
  });

  it('returns to automatic choice, and a refused choice leaves the record alone', async () => {
    const pinned = {
      ...ROUTER,
      netGpsKind: 'nmea',
      netGpsDevice: '/dev/ttyUSB3',
      netGpsStreamPort: 10110,
    };
    shell.answer('set_agent_gps_device', failWith('The router did not confirm the GPS setting.'));
    mount(pinned);
    await waitFor(() => expect(shell.callsOf('list_router_serial_ports')).toHaveLength(1));
    await idle();
    fireEvent.change(within(section()).getByRole('combobox'), { target: { value: '' } });
    fireEvent.click(button('Apply'));
    await waitFor(() => expect(status()).toEqual(['The router did not confirm the GPS setting.']));
    expect(record()).toEqual(pinned);

    shell.answer('set_agent_gps_device', 'GPS receiver setting applied.');
    fireEvent.click(button('Apply'));
    await waitFor(() => expect(within(section()).getByText('✓ Applied')).toBeTruthy());
    expect(shell.callsOf('set_agent_gps_device').at(-1)).toMatchObject({ device: null });
    expect(JSON.parse(JSON.stringify(record()))).toEqual({ ...ROUTER });
  });

  it.each([
    ['/dev/ttyACM0\nZORV_AT_PORT=', ['Found 1 serial device.'], false],
    ['/dev/ttyACM0\n/dev/ttyACM1\n/dev/ttyUSB3\nZORV_AT_PORT=', ['Found 3 serial devices.'], false],
    [
      '/dev/ttyUSB2\nZORV_AT_PORT=',
      [
        'No serial devices found — plug the receiver in, or install the drivers if it stays invisible.',
      ],
      true,
    ],
  ])('scans %j', async (listing, texts, empty) => {
    mount();
    await waitFor(() => expect(shell.callsOf('list_router_serial_ports')).toHaveLength(1));
    await idle();
    shell.answer('list_router_serial_ports', listing);
    fireEvent.click(button('🔍 Scan'));
    await waitFor(() => expect(status()).toEqual(texts));
    expect(
      within(section()).queryByText(
        "No serial devices found. Plug the receiver into the router's USB port, then press the button again.",
      ) !== null,
    ).toBe(empty);
  });

  it('asks for the password before any SSH call when none is saved', async () => {
    storeRouterCredentialsLocal(ID, {});
    mount();
    await waitFor(() => expect(button('🛰 Install USB GPS Drivers').disabled).toBe(false));
    fireEvent.click(button('🛰 Install USB GPS Drivers'));
    await waitFor(() => expect(status()).toEqual(['The router password is needed.']));
    expect(screen.getByRole('group', { name: 'Router password' })).toBeTruthy();
    for (const cmd of ['setup_usb_gps', 'list_router_serial_ports', 'set_agent_gps_device'])
      expect(shell.callsOf(cmd)).toEqual([]);
  });

  it("outside the desktop: the manual command, and the driver's GPS read or its absence", async () => {
    shell.uninstall();
    mount();
    expect(section().textContent).toContain(
      "A USB receiver needs the router's USB serial drivers — installing them from here needs the desktop app. Manually: run zorv-setup-usb-gps on the router.",
    );
    expect(within(section()).queryByRole('button', { name: /Install USB GPS/ })).toBeNull();
    fireEvent.click(button('Test position'));
    await waitFor(() =>
      expect(screen.getByTestId('gps-test-line').textContent).toBe(
        'GPS working — position fixed using 7 satellites',
      ),
    );
    cleanup();
    useDriver(false);
    mount();
    fireEvent.click(button('Test position'));
    await waitFor(() =>
      expect(screen.getByTestId('gps-test-line').textContent).toBe(
        'This router can’t report its GPS state.',
      ),
    );
  });

  it('keeps the write buttons for roles that may change settings', async () => {
    setItem('lt_my_role', 'monitor');
    mount({ ...ROUTER, netUsbGpsInstalledAt: 1 });
    expect(button('Reinstall drivers').disabled).toBe(true);
    fireEvent.click(within(section()).getByRole('checkbox'));
    expect(within(section()).getByText('Unapplied changes')).toBeTruthy();
    expect(button('Apply').disabled).toBe(true);
  });
});
