import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { readDeviceLog } from '../alarms/eventLog';
import type { FakeArgs } from '../bridge/testing/fakeShell';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { saveDevices, type DeviceRecord } from '../core/VehicleManager';
import { getInstallId } from './gpsSmart';
import type { GpsSource } from './gpsSources';
import { startGpsSourceLoop, useGpsSourceLoop } from './useGpsSourceLoop';

const { shell } = setupProfile();

const T0 = Date.parse('2026-06-01T12:00:00Z');
const VID = 'v_gpsloop01';
const RMC = '$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A';

function checksum(body: string): string {
  let x = 0;
  for (const c of body) x ^= c.charCodeAt(0);
  return x.toString(16).toUpperCase().padStart(2, '0');
}
const rmcAt = (lat: string, lon: string) => {
  const body = `GPRMC,123519,A,${lat},N,${lon},E,022.4,084.4,230394,003.1,W`;
  return `$${body}*${checksum(body)}\r\n`;
};

const nmea = (fields: Partial<GpsSource> = {}): GpsSource => ({
  id: 'tqm_gps_nmea00001',
  type: 'gps_source',
  name: 'Chartplotter',
  gpsSource: 'nmea',
  gpsHost: '10.0.0.5',
  gpsPort: 10110,
  gpsProtocol: 'tcp',
  gpsMode: 'poll',
  ...fields,
});

let fetchSpy: MockInstance<typeof fetch>;
let stop: (() => void) | null = null;

/** The /api/shelly reports sent, as their query parameters. */
const reports = () =>
  fetchSpy.mock.calls
    .map(([url]) => new URL(String(url)))
    .filter((u) => u.pathname === '/api/shelly')
    .map((u) => Object.fromEntries(u.searchParams));

const stored = () => JSON.parse(getItem('lt_vehicle_location') ?? 'null') as unknown;
const log = (id: string) => readDeviceLog(id);
const flush = () => vi.advanceTimersByTimeAsync(0);

function devices(list: DeviceRecord[]): void {
  saveDevices(list);
}

function start(): void {
  stop = startGpsSourceLoop();
}

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  setItem('lt_active_vehicle_id', VID);
  setItem('sh_webhook_secret', 'hook-secret');
  fetchSpy = vi
    .spyOn(globalThis, 'fetch')
    .mockImplementation(async () => new Response('{"ok":true}', { status: 200 }));
  shell.answer('stop_nmea_listener', null);
});

afterEach(() => {
  stop?.();
  stop = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
  Reflect.deleteProperty(navigator, 'geolocation');
});

describe('polling', () => {
  it('reads 3 s after start, then every interval (at least 30 s); saves and reports each fix', async () => {
    shell.answer('read_nmea', `${RMC}\r\n`);
    devices([nmea({ gpsPollSec: 10 })]);
    start();
    await vi.advanceTimersByTimeAsync(2999);
    expect(shell.callsOf('read_nmea')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.callsOf('read_nmea')).toHaveLength(1);
    expect(stored()).toMatchObject({ lat: expect.closeTo(48.1173, 6), src: 'nmea', ts: T0 + 3000 });
    await vi.advanceTimersByTimeAsync(29_999);
    expect(shell.callsOf('read_nmea')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.callsOf('read_nmea')).toHaveLength(2);
    expect(stored()).toMatchObject({ ts: T0 + 33_000 });
    const sent = reports();
    expect(sent).toHaveLength(2);
    expect(sent[0]).toEqual({
      vid: VID,
      device: 'tqm_gps_nmea00001',
      event: 'gps.measurement',
      k: 'hook-secret',
      lat: '48.117300',
      lon: '11.516667',
    });
  });

  it('reads credentials afresh at each poll, so a changed password needs no restart', async () => {
    const seen: string[] = [];
    shell.answer('lan_http_request', (args: FakeArgs) => {
      const headers = args.headers as Record<string, string>;
      seen.push(headers.Authorization ?? '');
      return {
        status: 200,
        body: '{"data":{"fix":{"latitude":47.5,"longitude":-122.25}}}',
        headers: {},
      };
    });
    const source = {
      id: 'tqm_gps_cradle001',
      type: 'gps_source',
      name: 'Mast',
      gpsSource: 'cradlepoint',
      gpsHost: '192.168.0.1',
    };
    devices([source]);
    setItem('gps_cred_tqm_gps_cradle001', JSON.stringify({ password: 'one' }));
    start();
    await vi.advanceTimersByTimeAsync(3000);
    setItem('gps_cred_tqm_gps_cradle001', JSON.stringify({ password: 'two' }));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(seen.map((h) => atob(h.replace('Basic ', '')))).toEqual(['admin:one', 'admin:two']);
    expect(stored()).toMatchObject({ lat: 47.5, lon: -122.25, src: 'cradlepoint' });
  });
});

describe('listening', () => {
  const listen = nmea({ gpsMode: 'listen' });
  const emit = (text: string) => shell.emit('nmea-data', { id: listen.id, text });

  it('starts the listener with the source id; fixes go through the decider; 0,0 is never saved', async () => {
    shell.answer('start_nmea_listener', null);
    devices([listen]);
    start();
    await flush();
    expect(shell.callsOf('start_nmea_listener')).toEqual([
      { id: listen.id, host: '10.0.0.5', port: 10110, protocol: 'tcp' },
    ]);
    emit(rmcAt('0000.000', '00000.000'));
    expect(stored()).toBeNull();
    emit(`${RMC}\r\n`);
    expect(stored()).toMatchObject({ lat: expect.closeTo(48.1173, 6), src: 'nmea', ts: T0 });
    await flush();
    expect(reports()).toHaveLength(1);
    // 2 s later and 50 m north: under 5 s, neither saved nor reported.
    await vi.advanceTimersByTimeAsync(2000);
    emit(rmcAt('4807.065', '01131.000'));
    expect(stored()).toMatchObject({ ts: T0 });
    // 6 s after the first and still 50 m away: saved, not reported (under 30 s).
    await vi.advanceTimersByTimeAsync(4000);
    emit(rmcAt('4807.065', '01131.000'));
    expect(stored()).toMatchObject({ ts: T0 + 6000 });
    emit(rmcAt('0000.000', '00000.000'));
    await vi.advanceTimersByTimeAsync(60_000);
    emit(rmcAt('0000.000', '00000.000'));
    expect(stored()).toMatchObject({ ts: T0 + 6000 });
    await flush();
    expect(reports()).toHaveLength(1);
  });

  it('a changed host restarts the listener; the settings_updated of a saved fix changes nothing', async () => {
    shell.answer('start_nmea_listener', null);
    devices([listen]);
    start();
    await flush();
    emit(`${RMC}\r\n`);
    await flush();
    expect(stored()).not.toBeNull();
    expect([shell.callsOf('start_nmea_listener'), shell.callsOf('stop_nmea_listener')]).toEqual([
      [expect.objectContaining({ host: '10.0.0.5' })],
      [],
    ]);
    devices([{ ...listen, gpsHost: '10.0.0.6' }]);
    await flush();
    expect(shell.calls.map((c) => c.cmd).filter((c) => c.includes('nmea_listener'))).toEqual([
      'start_nmea_listener',
      'stop_nmea_listener',
      'start_nmea_listener',
    ]);
    expect(shell.callsOf('start_nmea_listener')[1]).toMatchObject({ host: '10.0.0.6' });
    expect(shell.listenerCount('nmea-data')).toBe(1);
  });

  it('a feed that starts after a reconfiguration is stopped and never saves', async () => {
    const pending: (() => void)[] = [];
    shell.answer(
      'start_nmea_listener',
      () => new Promise<null>((resolve) => pending.push(() => resolve(null))),
    );
    devices([listen]);
    start();
    await flush();
    devices([{ ...listen, gpsHost: '10.0.0.6' }]);
    await flush();
    expect(pending).toHaveLength(2);
    pending[0]?.();
    await flush();
    // The first feed is gone: only the second listens, and the first was told to stop.
    expect(shell.listenerCount('nmea-data')).toBe(1);
    expect(shell.callsOf('stop_nmea_listener')).toEqual([{ id: listen.id }]);
    pending[1]?.();
    await flush();
    emit(`${RMC}\r\n`);
    expect(stored()).toMatchObject({ src: 'nmea' });
  });

  it('a phone source runs only on the installation that owns it; NMEA only in the shell', async () => {
    const watches: unknown[] = [];
    Object.defineProperty(navigator, 'geolocation', {
      value: {
        watchPosition: (ok: PositionCallback) => {
          watches.push(ok);
          return 1;
        },
        clearWatch: () => undefined,
        getCurrentPosition: () => watches.push('once'),
      },
      configurable: true,
    });
    const phone = (id: string, owner: string): DeviceRecord => ({
      id,
      type: 'gps_source',
      gpsSource: 'phone',
      gpsMode: 'listen',
      gpsInstallId: owner,
    });
    devices([phone('tqm_gps_other0001', 'inst_someoneelse1'), nmea({ gpsMode: 'listen' })]);
    shell.uninstall();
    start();
    await vi.advanceTimersByTimeAsync(300_000);
    expect([watches, shell.calls.filter((c) => c.cmd.includes('nmea'))]).toEqual([[], []]);
    stop?.();

    devices([phone('tqm_gps_mine00001', getInstallId())]);
    start();
    expect(watches).toHaveLength(1);
  });
});

describe('the status log', () => {
  it('three failing polls without a host log one warning', async () => {
    devices([
      { id: 'tqm_gps_nohost001', type: 'gps_source', name: 'Boat GPS', gpsSource: 'peplink' },
    ]);
    start();
    await vi.advanceTimersByTimeAsync(3000 + 2 * 120_000);
    expect(log('tqm_gps_nohost001')).toEqual([
      { ts: T0 + 3000, type: 'warning', message: 'Boat GPS: No router address configured.' },
    ]);
  });

  it('a router that fails twice and then answers logs the failure once and then its end', async () => {
    const answers = [500, 500, 200];
    shell.answer('lan_http_request', () => ({
      status: answers.shift() ?? 200,
      body: '{"data":{"fix":{"latitude":47.5,"longitude":-122.25}}}',
      headers: {},
    }));
    devices([
      {
        id: 'tqm_gps_mast00001',
        type: 'gps_source',
        name: 'Mast',
        gpsSource: 'cradlepoint',
        gpsHost: '192.168.0.1',
        gpsPollSec: 30,
      },
    ]);
    start();
    await vi.advanceTimersByTimeAsync(3000 + 3 * 30_000);
    expect(log('tqm_gps_mast00001')).toEqual([
      { ts: T0 + 63_000, type: 'info', message: 'Mast: fix restored' },
      { ts: T0 + 3000, type: 'warning', message: 'Mast: HTTP 500' },
    ]);
  });

  it('a first success writes nothing; an unnamed source is "GPS source"', async () => {
    shell.answer('read_nmea', `${RMC}\r\n`);
    const failing = { id: 'tqm_gps_unnamed01', type: 'gps_source', gpsSource: 'cradlepoint' };
    devices([nmea(), failing]);
    start();
    await vi.advanceTimersByTimeAsync(3000 + 120_000);
    expect(log('tqm_gps_nmea00001')).toEqual([]);
    expect(log('tqm_gps_unnamed01')).toEqual([
      { ts: T0 + 3000, type: 'warning', message: 'GPS source: No router address configured.' },
    ]);
  });
});

describe('useGpsSourceLoop', () => {
  it('unmounting leaves no timer and stops the listener', async () => {
    shell.answer('start_nmea_listener', null);
    shell.answer('read_nmea', `${RMC}\r\n`);
    devices([nmea({ id: 'tqm_gps_listen001', gpsMode: 'listen' }), nmea()]);
    const hook = renderHook(() => useGpsSourceLoop());
    await vi.advanceTimersByTimeAsync(5000);
    expect(shell.callsOf('read_nmea')).toHaveLength(1);
    hook.unmount();
    await flush();
    expect(vi.getTimerCount()).toBe(0);
    expect(shell.callsOf('stop_nmea_listener')).toEqual([{ id: 'tqm_gps_listen001' }]);
    expect(shell.listenerCount('nmea-data')).toBe(0);
  });
});
