// The dashboard's reading hook against the Firestore emulator (the sensor-state document), the
// Shelly stand-in over the real lan_http_request, and the fake shell's HTTP plug-in for the
// vendor's cloud, on a scripted clock.
import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { HANG, type FakeHttpReply } from '../bridge/testing/fakeShell';
import { setItem } from '../core/profileStorage';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import {
  ownerMerge,
  settle,
  setupFirebaseSession,
  signInNewUser,
  until,
  untilAsync,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import type { DeviceRecord } from '../core/VehicleManager';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { countedClock, openSubscriptions } from './testing/statusHarness';
import { setupShellyStandIn } from './testing/shellyStandIn';
import { useShellyStatus, type ShellyStatusReading } from './useShellyStatus';

vi.mock('../core/docs', async (importOriginal) => {
  const real = await importOriginal<typeof import('../core/docs')>();
  const { wrapSubscribe } = await import('./testing/statusHarness');
  return { ...real, subscribeDocument: wrapSubscribe(real.subscribeDocument) };
});

const { shell } = setupProfile();
setupCloudStandIn();
setupFirebaseSession();
const devices = setupShellyStandIn([{ profile: 'meter' }, { profile: 'flood' }]);

const VID = 'v_shstatus1';
const SERVER = 'shelly-cloud.test';
const AUTH = 'auth key/+1';

const docPath = (shellyId: string) => `vehicles/${VID}/sensorState/${shellyId}`;
const openOn = (shellyId: string) => openSubscriptions.get(docPath(shellyId)) ?? 0;

function meter(patch: Partial<DeviceRecord> = {}): DeviceRecord {
  return {
    id: 'tqm_sh_meter0001',
    type: 'shelly_sensor',
    role: 'High Power Sensor',
    shellyDeviceId: devices.id(0),
    localIp: devices.host(0),
    ...patch,
  };
}

async function memberOfVehicle(): Promise<void> {
  const user = await signInNewUser();
  await testbed.seedDoc(`vehicles/${VID}`, { owner: user.uid, allowedUsers: [user.uid] });
  setItem('lt_active_vehicle_id', VID);
}

async function getStatusCount(device: number): Promise<number> {
  const log = await devices.control.requests();
  return log
    .filter((r) => r.address === devices.stand.devices[device]?.address)
    .filter((r) => r.method === 'Shelly.GetStatus').length;
}

const voltage = (r: ShellyStatusReading) =>
  (r.data?.['pm1:0'] as { voltage?: number } | undefined)?.voltage;

beforeEach(() => {
  answerLanHttpNatively(shell);
  openSubscriptions.clear();
});

describe('useShellyStatus: the document and the LAN', () => {
  it('a document snapshot 5 s after a LAN read is held off; one at 25 s replaces it', async () => {
    await memberOfVehicle();
    await testbed.seedDoc(docPath(devices.id(0)), { v: '230.0' });
    const clock = countedClock();
    const seen: ShellyStatusReading[] = [];
    const { result } = renderHook(() => {
      const lan = useShellyStatus(meter(), 600_000, clock);
      // The same document without a LAN road: it shows when each snapshot has arrived.
      const docOnly = useShellyStatus(meter({ localIp: '' }), 600_000, clock);
      seen.push(lan);
      return { lan, docOnly };
    });
    await until(() => result.current.lan.source === 'local', 'the LAN read');
    expect(voltage(result.current.lan)).toBe(121.4);

    act(() => clock.advance(5_000));
    await ownerMerge(docPath(devices.id(0)), { v: '111' });
    await until(() => voltage(result.current.docOnly) === 111, 'the snapshot at t + 5 s');
    expect(result.current.lan).toMatchObject({ source: 'local' });
    expect(voltage(result.current.lan)).toBe(121.4);

    act(() => clock.advance(20_000));
    await ownerMerge(docPath(devices.id(0)), { v: '222' });
    await until(() => voltage(result.current.lan) === 222, 'the snapshot at t + 25 s');
    expect(result.current.lan.source).toBe('cloud');

    // A document that translates to nothing replaces nothing; the next readable one does.
    await testbed.seedDoc(docPath(devices.id(0)), { event: 'water.dry', tC: 'abc' });
    await testbed.seedDoc(docPath(devices.id(0)), { v: 233 });
    await until(() => voltage(result.current.lan) === 233, 'the readable document');
    expect(seen.every((r) => r.data === null || Object.keys(r.data).length > 0)).toBe(true);
  });

  it('a battery-powered record is read once; a mains one on every interval', async () => {
    const clock = countedClock();
    const flood: DeviceRecord = {
      id: 'tqm_sh_flood0001',
      type: 'shelly_sensor',
      role: 'Flood Sensor',
      shellyDeviceId: devices.id(1),
      localIp: devices.host(1),
      batteryPowered: true,
    };
    // Each LAN answer is a new reading object: a poll counts once its answer is in, as a
    // tick that finds a read still in flight is skipped.
    const mainsReadings = new Set<ShellyStatusReading>();
    const { result } = renderHook(() => {
      const r = {
        flood: useShellyStatus(flood, undefined, clock),
        mains: useShellyStatus(meter(), undefined, clock),
      };
      if (r.mains.source === 'local') mainsReadings.add(r.mains);
      return r;
    });
    await until(
      () => result.current.flood.source === 'local' && mainsReadings.size === 1,
      'the first reads',
    );
    for (let i = 0; i < 5; i++) {
      act(() => clock.advance(12_000));
      await until(() => mainsReadings.size === i + 2, `mains poll ${i + 1}`);
    }
    await settle(1_000);
    expect(await getStatusCount(1)).toBe(1);
    expect(await getStatusCount(0)).toBe(6);
  });

  it('a disabled record or one without a Shelly id opens no subscription', async () => {
    await memberOfVehicle();
    await testbed.seedDoc(docPath(devices.id(0)), { v: '230' });
    const clock = countedClock();
    const { result } = renderHook(() => ({
      on: useShellyStatus(meter({ localIp: '' }), 600_000, clock),
      off: useShellyStatus(
        meter({ id: 'tqm_sh_off', localIp: '', enabled: false }),
        600_000,
        clock,
      ),
      none: useShellyStatus(
        meter({ id: 'tqm_sh_none', localIp: '', shellyDeviceId: '' }),
        600_000,
        clock,
      ),
    }));
    await until(() => result.current.on.source === 'cloud', 'the enabled record’s snapshot');
    expect(openOn(devices.id(0))).toBe(1);
    expect([...openSubscriptions.keys()]).toEqual([docPath(devices.id(0))]);
    expect(result.current.off.data).toBeNull();
    expect(result.current.none.data).toBeNull();
  });

  it('after unmount no timer runs and the subscription is closed; a restarted road drops the old answer', async () => {
    await memberOfVehicle();
    const clock = countedClock();
    await devices.control.fault({
      device: devices.id(0),
      method: 'Shelly.GetStatus',
      kind: 'slow',
      ms: 2_500,
    });
    const flood = meter({
      role: 'Flood Sensor',
      shellyDeviceId: devices.id(1),
      localIp: devices.host(0),
    });
    const { result, rerender, unmount } = renderHook(
      ({ record }) => useShellyStatus(record, 600_000, clock),
      { initialProps: { record: flood } },
    );
    await until(() => openOn(devices.id(1)) === 1, 'the subscription');
    // The slow device's answer is still on its way when the road restarts at the other address.
    rerender({ record: { ...flood, localIp: devices.host(1) } });
    await until(() => result.current.source === 'local', 'the second address');
    await settle(3_500);
    expect(result.current.data).toHaveProperty('flood:0');
    expect(result.current.data).not.toHaveProperty('pm1:0');

    await devices.control.fault({
      device: devices.id(1),
      method: 'Shelly.GetStatus',
      kind: 'slow',
      ms: 1_500,
    });
    const earlier = await getStatusCount(1);
    rerender({ record: { ...flood, localIp: devices.host(1), id: 'tqm_sh_again' } });
    await untilAsync(async () => (await getStatusCount(1)) > earlier, 'the restarted read');
    expect(clock.liveTimers()).toBe(1);
    // Its answer is still on its way.
    unmount();
    expect(clock.liveTimers()).toBe(0);
    expect(openOn(devices.id(1))).toBe(0);
    const before = await getStatusCount(1);
    act(() => clock.advance(1_200_000));
    await settle(2_000);
    expect(await getStatusCount(1)).toBe(before);
  });
});

describe('useShellyStatus: the vendor’s cloud', () => {
  const CLOUD_URL = /^https:\/\/shelly-cloud\.test\/device\/status\?/;
  const failingLan = async () =>
    devices.control.fault({ device: devices.id(0), kind: 'close', times: 0 });
  const withKeys = () => {
    setItem('sh_server', SERVER);
    setItem('sh_auth_key', AUTH);
  };

  it('with the LAN failing and both keys set, one GET reaches the HTTP plug-in and shows as cloud', async () => {
    await failingLan();
    withKeys();
    shell.http.route(CLOUD_URL, {
      status: 200,
      body: JSON.stringify({
        isok: true,
        data: { device_status: { 'pm1:0': { voltage: 118.2 } } },
      }),
    });
    const { result } = renderHook(() => useShellyStatus(meter(), 600_000, countedClock()));
    await until(() => result.current.source === 'cloud', 'the cloud reading');
    expect(voltage(result.current)).toBe(118.2);
    const urls = shell.http.requests.map((r) => r.url);
    expect(urls).toEqual([
      `https://${SERVER}/device/status?id=${devices.id(0)}&auth_key=auth+key%2F%2B1`,
    ]);
    expect(shell.http.requests[0]?.init.method).toBe('GET');
  });

  it.each<[string, FakeHttpReply]>([
    ['a refusal', { status: 200, body: '{"isok":false,"errors":{"wrong_auth_key":"x"}}' }],
    ['an error status', { status: 500, body: 'Internal Server Error' }],
    ['garbage', { status: 200, body: '<html>' }],
    ['silence', HANG],
  ])('%s shows nothing', async (_name, reply) => {
    await failingLan();
    withKeys();
    shell.http.route(CLOUD_URL, reply);
    const { result } = renderHook(() => useShellyStatus(meter(), 600_000, countedClock()));
    await until(() => shell.http.requests.length === 1, 'the cloud request');
    await settle(reply === HANG ? 11_000 : 1_000);
    expect(result.current).toEqual({ data: null, source: null });
  });

  it.each([
    ['no server', () => setItem('sh_auth_key', AUTH)],
    ['no key', () => setItem('sh_server', SERVER)],
  ])('with %s no request is made', async (_name, setKeys) => {
    await failingLan();
    setKeys();
    shell.http.route(CLOUD_URL, { status: 200, body: '{"isok":true,"data":{"device_status":{}}}' });
    renderHook(() => useShellyStatus(meter(), 600_000, countedClock()));
    await untilAsync(async () => (await getStatusCount(0)) >= 1, 'the LAN attempt');
    await settle(1_000);
    expect(shell.http.requests).toEqual([]);
  });
});
