// Sensor routing against the Shelly stand-in in this process, the requests travelling through
// routedFetch and the real lan_http_request; the router's hub-lite ping answered by a small
// listener of the test, so the relay port is the one the probe finds.
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { DEFAULT_WORKER_URL } from '../bridge/workerBase';
import { setItem } from '../core/profileStorage';
import { cacheDevicePassword } from '../core/vehicleSecretsClient';
import type { DeviceRecord } from '../core/VehicleManager';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { setupShellyStandIn } from '../test/shellyStandIn';
import { forgetHubPort } from './agentClient';
import { NO_SENSORS_TEXT, routeSensors } from './sensorRouting';

const shell = setupFakeShell();
beforeEach(() => answerLanHttpNatively(shell));

const VID = 'v_route0001';
const PASSWORD = 'Route-Pw 7';
const SECRET = 'whsec/route';
// 20 hooks of another receiver: the device's table is full, so a new hook is refused.
const FULL_TABLE = Array.from({ length: 20 }, (_, i) => ({
  event: 'input.toggle_on',
  urls: [`http://10.99.0.1/other?n=${i}`],
}));
const devices = setupShellyStandIn([
  { profile: 'flood', password: PASSWORD },
  { profile: 'flood', password: PASSWORD },
  { profile: 'flood', password: PASSWORD, hookTable: FULL_TABLE },
]);

// The router that answers its hub-lite ping on 8722, and one where nothing listens.
const ROUTER_8722 = '127.0.0.50';
const ROUTER_SILENT = '127.0.0.51';
let ping: http.Server;

beforeAll(async () => {
  ping = http.createServer((req, res) => {
    res.writeHead(req.url === '/api/hub/ping' ? 200 : 404, { 'Content-Type': 'application/json' });
    res.end('{"ok":true}');
  });
  await new Promise<void>((resolve, reject) => {
    ping.once('error', reject);
    ping.listen(8722, ROUTER_8722, resolve);
  });
  expect((ping.address() as AddressInfo).port).toBe(8722);
});
afterAll(() => new Promise<void>((resolve) => ping.close(() => resolve())));

beforeEach(() => {
  forgetHubPort();
  setItem('lt_active_vehicle_id', VID);
  cacheDevicePassword(VID, PASSWORD);
  setItem('sh_webhook_secret', SECRET);
});

const router = (netHost: string): DeviceRecord => ({
  id: 'tqm_net_0a1b2c3d4e5f',
  type: 'network_device',
  netHost,
  netAgentEnrolled: true,
});

const sensor = (i: number, hosts: { localIp?: string; mdnsHost?: string }, name: string) =>
  ({
    id: `tqm_sh_${i}`,
    type: 'shelly_sensor',
    name,
    shellyDeviceId: devices.id(i),
    ...hosts,
  }) as DeviceRecord;

const hookUrls = (i: number) =>
  (devices.stand.devices[i]?.hooks ?? [])
    .filter((h) => h.event === 'flood.alarm')
    .flatMap((h) => h.urls);

describe('routeSensors', () => {
  it('sends nothing when no enabled sensor has an id and an address', async () => {
    const list = [
      sensor(0, {}, 'No address'),
      { ...sensor(1, { localIp: devices.host(1) }, 'Disabled'), enabled: false },
      { ...sensor(1, { localIp: devices.host(1) }, 'No id'), shellyDeviceId: '' },
      router(ROUTER_8722),
    ];
    expect(
      await routeSensors('router', { vid: VID, router: router(ROUTER_8722), devices: list }),
    ).toBe(NO_SENSORS_TEXT);
    expect(shell.calls).toEqual([]);
  });

  it('points the hooks at the relay on the port that answers, and back at the cloud', async () => {
    const list = [
      sensor(0, { localIp: devices.host(0) }, 'Bilge'),
      // Its address is stale; its mDNS host answers.
      sensor(1, { localIp: '127.0.0.61', mdnsHost: devices.host(1) }, 'Galley'),
    ];
    const progress: string[] = [];
    expect(
      await routeSensors('router', {
        vid: VID,
        router: router(ROUTER_8722),
        devices: list,
        onProgress: (p) => progress.push(p),
      }),
    ).toBe('2 sensors routed through the router.');
    expect(progress).toEqual(['0 of 2 sensors…', '1 of 2 sensors…', '2 of 2 sensors…']);
    for (const i of [0, 1]) {
      expect(hookUrls(i)).toEqual([
        expect.stringMatching(
          new RegExp(
            `^http://${ROUTER_8722}:8722/cgi-bin/report\\?device=${devices.id(i)}&event=flood\\.alarm`,
          ),
        ),
      ]);
    }
    expect(
      await routeSensors('cloud', {
        vid: VID,
        router: router(ROUTER_8722),
        devices: list.slice(0, 1),
      }),
    ).toBe('1 sensor sent back to the cloud.');
    expect(hookUrls(0)).toEqual([
      expect.stringMatching(new RegExp(`^${DEFAULT_WORKER_URL}/api/shelly\\?`)),
    ]);
  });

  it('falls back to 8181 when no ping answers, and names the sensors it could not reach', async () => {
    const list = [
      sensor(0, { localIp: devices.host(0) }, 'Bilge'),
      sensor(1, { localIp: '127.0.0.61', mdnsHost: '127.0.0.62' }, 'Forepeak'),
    ];
    expect(
      await routeSensors('router', { vid: VID, router: router(ROUTER_SILENT), devices: list }),
    ).toBe('1 routed; 1 could not be reached (Forepeak). Wake them and try again.');
    expect(hookUrls(0)[0]).toMatch(new RegExp(`^http://${ROUTER_SILENT}:8181/cgi-bin/report\\?`));
  });

  it('counts a sensor whose hooks could not be written as failed, with the error', async () => {
    const list = [
      sensor(0, { localIp: devices.host(0) }, 'Bilge'),
      sensor(2, { localIp: devices.host(2) }, 'Lazarette'),
    ];
    expect(
      await routeSensors('router', { vid: VID, router: router(ROUTER_8722), devices: list }),
    ).toBe(
      '1 routed; 1 could not be reached (Lazarette: Maximum number of hooks reached). Wake them and try again.',
    );
  });
});
