// The router status panel and the Connectivity page over a stand-in vendor's driver, the fake
// shell's addresses, sensor-state documents fed by the test and a stand-in agent door.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DocData } from '../core/docs';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { storeRouterCredentialsLocal } from '../core/vehicleSecretsClient';
import { saveDevices, type DeviceRecord } from '../core/VehicleManager';
import { ConnectivityPage } from './ConnectivityPage';
import { registerRouterDriver, type RouterDriver } from './routerDrivers';
import { RouterStatusPanel } from './RouterStatusPanel';
import type { ModemStatus } from './routerTypes';

const sensorDocs = vi.hoisted(() => new Map<string, Record<string, unknown>>());
vi.mock('../core/useSensorStateDoc', () => ({
  useSensorStateDoc: <T,>(docId: string, fold: (p: T | null, d: DocData | null) => T) => ({
    vid: 'v',
    value: sensorDocs.has(docId) ? fold(null, sensorDocs.get(docId) as DocData) : null,
  }),
}));

// The door and the command road of an enrolled router, answered by the test.
const door = vi.hoisted(() => ({
  status: null as Record<string, unknown> | null,
  sent: [] as string[],
}));
vi.mock('../agent', async (importActual) => ({
  ...(await importActual<typeof import('../agent')>()),
  readDoorStatus: async () => door.status,
  sendAgentCommand: async (_router: unknown, cmd: string) => {
    door.sent.push(cmd);
    return { ok: true, door: 'lan' };
  },
}));

const { shell } = setupProfile();

const NOW = Date.parse('2026-06-01T12:00:00Z');
const ID = 'tqm_net_galley001';
const router = (fields: Partial<DeviceRecord> = {}): DeviceRecord => ({
  id: ID,
  type: 'network_device',
  name: 'Galley router',
  netVendor: 'testvendor',
  netHost: '10.213.0.7',
  netModel: 'GL-X3000',
  netFirmware: '4.1.2',
  ...fields,
});

let modem: () => Promise<ModemStatus>;
let undo: () => void = () => {};
const login = vi.fn(async () => ({}));
const driver = {
  meta: { label: 'Test router' },
  login,
  readModem: () => modem(),
  readWan: async () => ({ wan: 'lte', up: true }),
} as unknown as RouterDriver;

beforeEach(() => {
  sensorDocs.clear();
  door.status = null;
  door.sent = [];
  setItem('lt_active_vehicle_id', 'v_panel0001');
  shell.answer('local_ipv4s', ['10.213.0.1']);
  modem = async () => ({ sim: 'ok', carrier: 'Acme', mode: 'LTE', rsrp: -85, connected: true });
  login.mockReset().mockImplementation(async () => ({}));
  undo = registerRouterDriver('testvendor', driver);
  storeRouterCredentialsLocal(ID, { username: 'root', password: 'pw-galley' });
});

afterEach(() => {
  cleanup();
  undo();
});

const advisories = () =>
  [...document.querySelectorAll('.router-advisories li')].map((li) => li.textContent);
const text = () => document.body.textContent ?? '';

describe('checking on opening', () => {
  it('reads the router and shows its live status', async () => {
    render(<RouterStatusPanel device={router()} />);
    await screen.findByText('Read from the router just now');
    expect(screen.getByText('✅ Acme · LTE')).toBeTruthy();
    expect(screen.getByText('signal good (-85 dBm)')).toBeTruthy();
    expect(text()).toContain('GL-X3000 · firmware 4.1.2');
    expect(screen.getByText('Uplink: cellular · Signal: good (-85 dBm)')).toBeTruthy();
    expect(advisories()).toEqual([
      '✅ Cellular: Acme · LTE — SIM registered and data connection up.',
      '✅ Signal good (RSRP -85 dBm) — Cellular signal is healthy.',
    ]);
    expect(login).toHaveBeenCalledTimes(1);
  });

  it('shows only a refused password', async () => {
    login.mockImplementation(async () => {
      throw new Error('The router rejected the sign-in — check the admin password.');
    });
    render(<RouterStatusPanel device={router()} />);
    await waitFor(() => expect(advisories()).toHaveLength(1));
    expect(advisories()[0]).toMatch(/^⛔ Router password refused — /);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('counts a missing password as refused, without signing in', async () => {
    storeRouterCredentialsLocal(ID, {});
    vi.spyOn(globalThis, 'fetch').mockImplementation(async () => new Response('{}'));
    render(<RouterStatusPanel device={router()} />);
    await waitFor(() => expect(advisories()[0]).toMatch(/Router password refused/));
    expect(login).not.toHaveBeenCalled();
  });

  it('shows an unreachable router with its error line', async () => {
    login.mockImplementation(async () => {
      throw new Error('');
    });
    render(<RouterStatusPanel device={router({ netHost: '10.213.0.10' })} />);
    await waitFor(() => expect(advisories()).toHaveLength(1));
    expect(advisories()[0]).toBe(
      "⛔ Router unreachable — No response at 10.213.0.10. Check power and that you're on the vehicle's network.",
    );
    expect(screen.getByRole('status').textContent).toBe('The router could not be reached.');
  });

  it('falls back to what the router reported when it cannot be reached', async () => {
    login.mockImplementation(async () => {
      throw new Error('timed out');
    });
    sensorDocs.set(ID, {
      ts: Date.now() - 5 * 60_000,
      extra: { sim: 'ok', rsrp: -95, wan: 'lte', up: '1', dataMb: 42 },
    });
    render(<RouterStatusPanel device={router()} />);
    await waitFor(() => expect(advisories()).toHaveLength(3));
    expect(advisories()[0]).toMatch(/^ℹ️ Not on the vehicle’s network — /);
    expect(advisories()[2]).toMatch(/^✅ Signal fair/);
    expect(screen.queryByRole('status')).toBeNull();
    expect(text()).toContain('Data used: 42 MB');
    expect(text()).toContain('Reported by the router 5 min ago');
  });

  it('does not sign in on opening off the router’s network; Check now does, once', async () => {
    shell.answer('local_ipv4s', ['192.168.1.10']);
    render(<RouterStatusPanel device={router()} />);
    const button = await screen.findByRole('button', { name: '🔄 Check now' });
    await new Promise((r) => setTimeout(r, 50));
    expect(login).not.toHaveBeenCalled();
    expect(advisories()).toEqual([]);
    fireEvent.click(button);
    await screen.findByText('Read from the router just now');
    expect(login).toHaveBeenCalledTimes(1);
  });

  it('disables the button while a check runs', async () => {
    let release: (m: ModemStatus) => void = () => {};
    modem = () => new Promise((r) => (release = r));
    render(<RouterStatusPanel device={router()} />);
    const button = await screen.findByRole('button', { name: 'Checking…' });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    release({ sim: 'ok' });
    await screen.findByRole('button', { name: '🔄 Check now' });
  });
});

describe('texts without a live reading', () => {
  it.each([
    [
      'nothing reported',
      null,
      'No status yet — use Check now while you are on the vehicle’s network, or turn on cloud reporting so it reports by itself.',
    ],
    [
      'a report without modem facts',
      { ts: NOW, extra: { wan: 'lte' } },
      'Waiting for the first reading…',
    ],
  ])('%s', async (_name, doc, expected) => {
    shell.answer('local_ipv4s', []);
    if (doc) sensorDocs.set(ID, doc);
    render(<RouterStatusPanel device={router()} now={NOW} />);
    await screen.findByText(expected);
  });

  it.each([
    [
      50 * 60_000,
      'Reported by the router 50 min ago — it has not reported recently; it may be offline or powered down.',
    ],
    [
      3 * 3_600_000,
      'Reported by the router 3 h ago — it has not reported recently; it may be offline or powered down.',
    ],
    [
      3 * 86_400_000,
      'Reported by the router 3 d ago — it has not reported recently; it may be offline or powered down.',
    ],
    [10 * 60_000, 'Reported by the router 10 min ago'],
  ])('a report %i ms old', async (age, provenance) => {
    shell.answer('local_ipv4s', []);
    sensorDocs.set(ID, {
      ts: NOW - age,
      extra: { sim: 'ok', carrier: 'Acme', rsrp: -101, wanSrc: 'wifi', sats: 6, av: '0.15.0' },
    });
    render(<RouterStatusPanel device={router({ netAgentEnrolled: true })} now={NOW} />);
    await screen.findByText(provenance);
    expect(screen.getByText('✅ Acme')).toBeTruthy();
    expect(
      screen.getByText(
        'Uplink: Wi‑Fi · Signal: poor (-101 dBm) · GPS satellites: 6 · Agent: v0.15.0',
      ),
    ).toBeTruthy();
  });
});

describe('an enrolled router', () => {
  const enrolled = () => router({ netAgentEnrolled: true, name: 'Mast router' });

  it('checks only on Check now, through its door', async () => {
    door.status = {
      ts: 1_780_000_000,
      sim: 'ok',
      carrier: 'Sea',
      mode: '5G',
      rsrp: -79,
      wanSrc: 'cellular',
      up: '1',
    };
    render(<RouterStatusPanel device={enrolled()} />);
    expect(screen.getByText('☁️ reporting')).toBeTruthy();
    expect(screen.getByText('HUB-LITE')).toBeTruthy();
    await new Promise((r) => setTimeout(r, 50));
    expect(advisories()).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: '🔄 Check now' }));
    await screen.findByText('Read from the router just now');
    expect(screen.getByText('✅ Sea · 5G')).toBeTruthy();
    expect(text()).toContain('Uplink: cellular');
    expect(advisories().map((a) => a?.split(' — ')[0])).toEqual([
      '✅ Cellular: Sea · 5G',
      '✅ Signal excellent (RSRP -79 dBm)',
    ]);
    expect(login).not.toHaveBeenCalled();
  });

  it('sends a command at once, and asks first for one with a consequence', async () => {
    render(<RouterStatusPanel device={enrolled()} />);
    const labels = [...document.querySelectorAll('.router-commands button')].map(
      (b) => b.textContent,
    );
    expect(labels).toEqual([
      'Report now',
      'Restart modem',
      'Reboot router',
      'Lock down traffic (cloud only)',
      'Release traffic lockdown',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Report now' }));
    await screen.findByText('Done — report now ran on the router just now.');
    fireEvent.click(screen.getByRole('button', { name: 'Reboot router' }));
    expect(
      screen.getByText(
        'Takes the whole vehicle network down for a minute or two. It runs as soon as the router can be reached.',
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(door.sent).toEqual(['report_now']);
    fireEvent.click(screen.getByRole('button', { name: 'Reboot router' }));
    fireEvent.click(screen.getByRole('button', { name: 'Yes, send' }));
    await screen.findByText('Done — reboot router ran on the router just now.');
    expect(door.sent).toEqual(['report_now', 'reboot']);
  });
});

describe('ConnectivityPage', () => {
  it('shows the hub card and the empty card without a router', () => {
    saveDevices([{ id: 'sh_1', type: 'shelly_sensor' }, router({ enabled: false })]);
    render(<ConnectivityPage />);
    const cards = [...document.querySelectorAll('.stack > .card')];
    expect(cards[0]?.classList.contains('hub-capability')).toBe(true);
    expect(cards[1]?.textContent).toBe(
      "📶No router added yetAdd the router or cellular gateway that keeps this vehicle online and you'll see its signal, carrier, uplink and data use here — and it can report to the cloud on its own, so the vehicle keeps reporting when nobody is aboard.Settings → Devices → + Add a device → Router / Connectivity",
    );
  });

  it('shows a panel per enabled router, and a hub record as a hub row', () => {
    shell.answer('local_ipv4s', []);
    saveDevices([
      router(),
      { id: 'hub_abc', type: 'network_device', name: 'Hub', hubRole: true, netAgentEnrolled: true },
      router({ id: 'tqm_net_off', enabled: false }),
    ]);
    render(<ConnectivityPage />);
    const panels = [...document.querySelectorAll('.router-panel')].map((p) =>
      p.getAttribute('data-router'),
    );
    expect(panels).toEqual([ID, null]);
    expect(document.querySelector('[data-hub="hub_abc"] .badge')?.textContent).toBe('HUB');
  });
});
