// The modem monitor over a stand-in vendor's driver: arming, intervals, reports, notes, the
// network check and stopping.
import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { readDeviceLog } from '../alarms/eventLog';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { scriptedScheduler } from '../core/testing/scriptedScheduler';
import { storeRouterCredentialsLocal } from '../core/vehicleSecretsClient';
import { saveDevices, type DeviceRecord } from '../core/VehicleManager';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import { registerRouterDriver, type RouterDriver } from './routerDrivers';
import type { ModemStatus } from './routerTypes';
import { setRouterMonitorClock, startRouterMonitor, useRouterMonitor } from './useRouterMonitor';

const { shell } = setupProfile();

const T0 = Date.parse('2026-06-01T12:00:00Z');
const VID = 'v_monitor01';
const MIB = 1_048_576;
const ID = 'tqm_net_galley001';

const router = (fields: Partial<DeviceRecord> = {}): DeviceRecord => ({
  id: ID,
  type: 'network_device',
  name: 'Galley router',
  netVendor: 'testvendor',
  netHost: '10.213.0.7',
  ...fields,
});

let fetchSpy: MockInstance<typeof fetch>;
let stop: (() => void) | null = null;
let undoDriver: () => void = () => {};
let modem: () => Promise<ModemStatus>;
const login = vi.fn(async () => ({ token: 't' }));
const readWan = vi.fn(async () => ({ wan: 'lte' as const, up: true }));
const readGpsHealth = vi.fn(async () => ({ state: 'fix' as const, sats: 7 }));

const driver = {
  meta: { vendor: 'glinet', label: 'Test', icon: '', blurb: '', defaultPort: 80 },
  capabilities: {},
  login,
  probe: async () => ({}),
  readGps: async () => ({ lat: 0, lon: 0 }),
  readModem: () => modem(),
  readWan,
  readGpsHealth,
} as unknown as RouterDriver;

/** The /api/shelly reports sent, as their query parameters. */
const reports = () =>
  fetchSpy.mock.calls
    .map(([url]) => new URL(String(url)))
    .filter((u) => u.pathname === '/api/shelly')
    .map((u) => Object.fromEntries(u.searchParams));
const log = () => readDeviceLog(ID) as { type: string; message: string }[];
const at = (ms: number) => vi.advanceTimersByTimeAsync(ms);

function devices(list: DeviceRecord[]): void {
  saveDevices(list);
}

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  setItem('lt_active_vehicle_id', VID);
  setItem('sh_webhook_secret', 'hook-secret');
  fetchSpy = vi
    .spyOn(globalThis, 'fetch')
    .mockImplementation(async () => new Response('{"ok":true}', { status: 200 }));
  shell.answer('local_ipv4s', ['10.213.0.1', '127.0.0.1']);
  modem = async () => ({
    sim: 'ok',
    carrier: 'Acme',
    mode: 'LTE',
    rsrp: -85,
    connected: true,
    txBytes: 10 * MIB,
    rxBytes: 10 * MIB,
  });
  undoDriver = registerRouterDriver('testvendor', driver);
  storeRouterCredentialsLocal(ID, { username: 'root', password: 'pw-galley' });
  login.mockClear();
  readWan.mockClear();
  readGpsHealth.mockClear();
});

afterEach(() => {
  stop?.();
  stop = null;
  setRouterMonitorClock(null);
  undoDriver();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('arming and intervals', () => {
  it.each([
    [30, [5, 65, 125]],
    [undefined, [5, 305]],
  ])('netPollSec %s runs at %j s', async (netPollSec, times) => {
    devices([router({ netPollSec })]);
    stop = startRouterMonitor();
    const runs: number[] = [];
    login.mockImplementation(async () => {
      runs.push((Date.now() - T0) / 1000);
      return { token: 't' };
    });
    await at(Math.max(...times) * 1000 + 1000);
    expect(runs).toEqual(times);
  });

  it('keeps the first run at 5 s through a burst of settings events with the same key', async () => {
    devices([router()]);
    stop = startRouterMonitor();
    for (let i = 0; i < 20; i++) {
      await at(200);
      devices([router({ name: `Galley ${i}` })]);
      dispatchSettingsUpdated();
    }
    expect(login).not.toHaveBeenCalled();
    await at(1000);
    expect(login).toHaveBeenCalledTimes(1);
  });

  it('re-arms when the address changes', async () => {
    devices([router()]);
    stop = startRouterMonitor();
    await at(5000);
    expect(login).toHaveBeenCalledTimes(1);
    devices([router({ netHost: '10.213.0.9' })]);
    dispatchSettingsUpdated();
    await at(4900);
    expect(login).toHaveBeenCalledTimes(1);
    await at(200);
    expect(login).toHaveBeenCalledTimes(2);
    expect(login.mock.calls[1]).toEqual([
      expect.objectContaining({ netHost: '10.213.0.9' }),
      { username: 'root', password: 'pw-galley' },
    ]);
  });

  it('writes nothing from a run that was in flight at unmount', async () => {
    devices([router()]);
    let release: (m: ModemStatus) => void = () => {};
    modem = () => new Promise((resolve) => (release = resolve));
    const hook = renderHook(() => useRouterMonitor());
    await at(5000);
    expect(login).toHaveBeenCalledTimes(1);
    hook.unmount();
    release({ sim: 'ok', rsrp: -85 });
    await at(400_000);
    expect(reports()).toEqual([]);
    expect(log()).toEqual([]);
    expect(login).toHaveBeenCalledTimes(1);
  });
});

describe('a clock of its own', () => {
  it('runs and reports on the clock it is given while the window’s time goes by unheeded', async () => {
    const held = scriptedScheduler();
    setRouterMonitorClock({ ...held.scheduler, now: held.now });
    devices([router({ netPollSec: 30 })]);
    stop = startRouterMonitor();
    await at(400_000);
    expect(login).not.toHaveBeenCalled();
    expect(held.pendingTimeouts()).toEqual([5000]);
    held.advance(5000);
    await at(1000);
    expect(reports()).toHaveLength(1);
    // The floor of 60 s holds on this clock too, and its time decides the next report.
    held.advance(59_000);
    await at(1000);
    expect(login).toHaveBeenCalledTimes(1);
    held.advance(1000);
    await at(1000);
    expect(login).toHaveBeenCalledTimes(2);
    expect(reports()).toHaveLength(2);
    stop();
    stop = null;
    held.advance(600_000);
    await at(1000);
    expect(login).toHaveBeenCalledTimes(2);
  });

  it('goes back to the window’s timers once the clock is given back', async () => {
    const held = scriptedScheduler();
    setRouterMonitorClock({ ...held.scheduler, now: held.now });
    setRouterMonitorClock(null);
    devices([router()]);
    stop = startRouterMonitor();
    await at(5000);
    expect(login).toHaveBeenCalledTimes(1);
    expect(held.pendingTimeouts()).toEqual([]);
  });
});

describe('reports', () => {
  it('reports the first reading with its fields in order, then the next per interval', async () => {
    // A position source is a router of a vendor the GPS loop knows: the stand-in takes its place.
    const undo = registerRouterDriver('glinet', driver);
    devices([router({ netPollSec: 60, netProvidesGps: true, netVendor: 'glinet' })]);
    stop = startRouterMonitor();
    await at(5000);
    const { vid, device, event, k, ...fields } = reports()[0] ?? {};
    expect({ vid, device, event, k }).toEqual({
      vid: VID,
      device: ID,
      event: 'modem.measurement',
      k: 'hook-secret',
    });
    expect(Object.entries(fields)).toEqual([
      ['rsrp', '-85'],
      ['mode', 'LTE'],
      ['carrier', 'Acme'],
      ['sim', 'ok'],
      ['wan', 'lte'],
      ['up', '1'],
      ['dataMb', '0'],
      ['sats', '7'],
    ]);
    // Equal readings: the next report waits for the interval, and the counter counts.
    modem = async () => ({
      sim: 'ok',
      carrier: 'Acme',
      mode: 'LTE',
      rsrp: -85,
      txBytes: 60 * MIB,
      rxBytes: 10 * MIB,
    });
    await at(60_000);
    expect(reports().map((r) => r.dataMb)).toEqual(['0', '50']);
    undo();
  });

  it('reports equal readings once per interval, however long a run took to answer', async () => {
    devices([router({ netPollSec: 60 })]);
    let calls = 0;
    modem = async () => {
      calls += 1;
      // The first answer is slow; the second run's, a minute after the first began, is quick.
      if (calls === 1) await new Promise((r) => setTimeout(r, 2_000));
      return { sim: 'ok', rsrp: -85 };
    };
    stop = startRouterMonitor();
    await at(65_000);
    expect(reports()).toHaveLength(2);
  });

  it('leaves the data use out when the record turns it off, and GPS for a router that is no source', async () => {
    devices([router({ netDataUsage: false })]);
    stop = startRouterMonitor();
    await at(5000);
    expect(reports()[0]).not.toHaveProperty('dataMb');
    expect(reports()[0]).not.toHaveProperty('sats');
    expect(readGpsHealth).not.toHaveBeenCalled();
  });

  it('reports the modem connection as up without a WAN status', async () => {
    readWan.mockImplementation(async () => {
      throw new Error('no wan');
    });
    modem = async () => ({ sim: 'ok', connected: false });
    devices([router()]);
    stop = startRouterMonitor();
    await at(5000);
    expect(reports()[0]).toMatchObject({ up: '0', sim: 'ok' });
    expect(reports()[0]).not.toHaveProperty('wan');
  });
});

describe('state notes', () => {
  it('logs a failure, then the restored connection; a first success is silent', async () => {
    devices([router({ netPollSec: 60 })]);
    stop = startRouterMonitor();
    await at(5000);
    expect(log()).toEqual([]);
    modem = async () => {
      throw new Error('');
    };
    await at(60_000);
    expect(log().map((e) => [e.type, e.message])).toEqual([
      ['warning', 'Galley router: could not be reached'],
    ]);
    await at(60_000);
    expect(log()).toHaveLength(1);
    modem = async () => ({ sim: 'ok' });
    await at(60_000);
    expect(log().map((e) => [e.type, e.message])[0]).toEqual([
      'info',
      'Galley router: connection restored',
    ]);
  });

  it('notes a missing password at the first run, without signing in', async () => {
    storeRouterCredentialsLocal(ID, {});
    devices([router()]);
    stop = startRouterMonitor();
    await at(5000);
    expect(login).not.toHaveBeenCalled();
    expect(log().map((e) => [e.type, e.message])).toEqual([
      ['warning', 'Galley router: needs the router password again'],
    ]);
  });

  it('notes the error text of a failed sign-in', async () => {
    login.mockImplementation(async () => {
      throw new Error('Sign-in failed: wrong password');
    });
    devices([router()]);
    stop = startRouterMonitor();
    await at(5000);
    expect(log()[0]?.message).toBe('Galley router: Sign-in failed: wrong password');
  });
});

describe('only on the router’s own network', () => {
  it.each([
    [['192.168.1.10'], '10.213.0.7', false],
    [['10.213.0.1'], '10.213.0.7', true],
    [['192.168.1.10', '10.0.0.2'], '127.0.0.1', false],
    [['10.213.0.1'], 'router.lan', false],
    [['10.213.0.1'], '', false],
  ])('addresses %j, netHost %j: runs %s', async (ips, netHost, runs) => {
    shell.answer('local_ipv4s', ips);
    storeRouterCredentialsLocal(ID, {});
    devices([router({ netHost })]);
    stop = startRouterMonitor();
    await at(5000);
    if (runs) {
      // No local password: the cloud copy was asked for, then the note.
      expect(log()).toHaveLength(1);
      return;
    }
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(login).not.toHaveBeenCalled();
    expect(log()).toEqual([]);
  });
});
