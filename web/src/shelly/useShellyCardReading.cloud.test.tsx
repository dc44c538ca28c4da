// The sensor card's reader against the Shelly stand-in over the real lan_http_request, the
// Firestore emulator for the sensor-state document, and the fake shell's HTTP plug-in for the
// vendor's cloud.
import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { resolveWorkerBase } from '../bridge/workerBase';
import { setItem } from '../core/profileStorage';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import {
  settle,
  setupFirebaseSession,
  signInNewUser,
  until,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { scriptedScheduler } from '../core/testing/scriptedScheduler';
import { getDevices, saveDevices, type DeviceRecord } from '../core/VehicleManager';
import { emitWindowEvent } from '../core/windowEvents';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import type { ShellyStatus } from './shellyValues';
import { setupShellyStandIn } from './testing/shellyStandIn';
import {
  OFFLINE_TEXT,
  readShellyLive,
  UNREACHABLE_TEXT,
  useShellyCardReading,
} from './useShellyCardReading';
import type { ShellySource } from './useShellyStatus';
import { resetWebhookUpkeep } from './webhookUpkeep';

const { shell } = setupProfile();
setupCloudStandIn();
setupFirebaseSession();
const devices = setupShellyStandIn([
  { profile: 'flood', hookTypes: ['flood.alarm', 'flood.alarm_off'] },
  { profile: 'flood', hookTypes: ['flood.alarm', 'flood.alarm_off'] },
  { profile: 'meter', hookTypes: ['pm1.voltage_change'] },
]);

const VID = 'v_shcard001';
const SECRET = 'whsec-card+1';
const APP_IP = '10.213.0.1';
const SERVER = 'shelly-cloud.test';
const CLOUD_URL = /^https:\/\/shelly-cloud\.test\/device\/status\?/;

beforeEach(() => {
  answerLanHttpNatively(shell);
  shell.answer('get_local_ip', APP_IP);
  resetWebhookUpkeep();
  setItem('lt_active_vehicle_id', VID);
  setItem('sh_webhook_secret', SECRET);
});

interface Seen {
  applied: { status: ShellyStatus; source: ShellySource }[];
  errors: string[];
}

function target(shown: ShellySource | null = null) {
  const seen: Seen = { applied: [], errors: [] };
  return {
    seen,
    target: {
      apply: (status: ShellyStatus, source: ShellySource) => seen.applied.push({ status, source }),
      fail: (text: string) => seen.errors.push(text),
      shownSource: () => shown,
    },
  };
}

const lanUrls = () => shell.callsOf('lan_http_request').map((a) => String(a.url));

async function hookUrls(device: number, event: string): Promise<string[]> {
  const hooks = (await devices.control.stateOf(devices.id(device))).hooks as {
    event: string;
    urls: string[];
  }[];
  return hooks.filter((h) => h.event === event).flatMap((h) => h.urls);
}

describe('readShellyLive', () => {
  it('tries the address, then the name the Shelly id implies', async () => {
    await devices.control.fault({ device: devices.id(0), kind: 'close', times: 0 });
    const record: DeviceRecord = {
      id: 'tqm_sh_names001',
      type: 'shelly_sensor',
      role: 'Switch',
      shellyDeviceId: 'ShellyPlus1PM-AA',
      localIp: devices.host(0),
    };
    const { target: t } = target();
    expect(await readShellyLive(record, t)).toBe(false);
    expect(lanUrls()).toEqual([
      `http://${devices.host(0)}/rpc`,
      'http://shellyplus1pm-aa.local/rpc',
    ]);
  });

  it('with the first candidate silent the second answers as local, and both hook modes are kept up', async () => {
    await devices.control.setState({ device: devices.id(0), silent: true });
    const record: DeviceRecord = {
      id: 'tqm_sh_second01',
      type: 'shelly_sensor',
      role: 'Flood Sensor',
      shellyDeviceId: devices.id(1),
      localIp: devices.host(0),
      mdnsHost: devices.host(1),
    };
    saveDevices([record]);
    const { seen, target: t } = target();
    expect(await readShellyLive(record, t)).toBe(true);
    expect(seen.applied).toHaveLength(1);
    expect(seen.applied[0]?.source).toBe('local');
    expect(seen.applied[0]?.status).toHaveProperty('flood:0');
    const urls = await hookUrls(1, 'flood.alarm');
    expect(urls.some((u) => u.startsWith(`http://${APP_IP}:3030/`))).toBe(true);
    expect(urls.some((u) => u.startsWith(`${resolveWorkerBase()}/`))).toBe(true);
    expect(getDevices()[0]?.webhookAppIp).toBe(APP_IP);
  });

  it('a mains device gets the cloud upkeep only', async () => {
    const record: DeviceRecord = {
      id: 'tqm_sh_mains001',
      type: 'shelly_sensor',
      role: 'High Power Sensor',
      shellyDeviceId: devices.id(2),
      localIp: devices.host(2),
    };
    saveDevices([record]);
    const { seen, target: t } = target();
    expect(await readShellyLive(record, t)).toBe(true);
    expect(seen.applied[0]?.source).toBe('local');
    const urls = await hookUrls(2, 'pm1.voltage_change');
    expect(urls.length).toBeGreaterThan(0);
    expect(urls.every((u) => u.startsWith(`${resolveWorkerBase()}/`))).toBe(true);
  });

  // The LAN candidate (when there is one) refuses at once; the vendor's cloud answers 500.
  it.each<
    [
      string,
      { keys: boolean; sleepy: boolean; shown: ShellySource | null; candidate: boolean },
      string[],
    ]
  >([
    ['keys, mains', { keys: true, sleepy: false, shown: null, candidate: true }, [OFFLINE_TEXT]],
    [
      'keys, mains, no candidate',
      { keys: true, sleepy: false, shown: null, candidate: false },
      [OFFLINE_TEXT],
    ],
    [
      'keys, mains, a local reading shown',
      { keys: true, sleepy: false, shown: 'local', candidate: true },
      [OFFLINE_TEXT],
    ],
    [
      'keys, mains, a cloud reading shown',
      { keys: true, sleepy: false, shown: 'cloud', candidate: true },
      [],
    ],
    ['keys, sleepy', { keys: true, sleepy: true, shown: null, candidate: true }, []],
    [
      'no keys, mains',
      { keys: false, sleepy: false, shown: null, candidate: true },
      [UNREACHABLE_TEXT],
    ],
    [
      'no keys, mains, no candidate',
      { keys: false, sleepy: false, shown: null, candidate: false },
      [],
    ],
    [
      'no keys, mains, a cloud reading shown',
      { keys: false, sleepy: false, shown: 'cloud', candidate: true },
      [],
    ],
    ['no keys, sleepy', { keys: false, sleepy: true, shown: null, candidate: true }, []],
  ])('errors: %s', async (_name, c, expected) => {
    await devices.control.fault({ device: devices.id(2), kind: 'close', times: 0 });
    if (c.keys) {
      setItem('sh_server', SERVER);
      setItem('sh_auth_key', 'key-1');
    }
    shell.http.route(CLOUD_URL, { status: 500, body: 'down' });
    const record: DeviceRecord = {
      id: 'tqm_sh_errors01',
      type: 'shelly_sensor',
      role: 'High Power Sensor',
      shellyDeviceId: 'pm-0001',
      localIp: c.candidate ? devices.host(2) : '',
      batteryPowered: c.sleepy,
    };
    const { seen, target: t } = target(c.shown);
    expect(await readShellyLive(record, t)).toBe(false);
    expect(seen.errors).toEqual(expected);
    expect(seen.applied).toEqual([]);
    expect(shell.http.requests).toHaveLength(c.keys ? 1 : 0);
  });
});

describe('useShellyCardReading', () => {
  // No LAN candidate and no cloud keys: only the document, the cache and the events feed it.
  const floodCard = (patch: Partial<DeviceRecord> = {}): DeviceRecord => ({
    id: 'tqm_sh_card0001',
    type: 'shelly_sensor',
    role: 'Flood Sensor',
    shellyDeviceId: 'flood-card-1',
    localIp: '',
    ...patch,
  });

  async function member(): Promise<void> {
    const user = await signInNewUser();
    await testbed.seedDoc(`vehicles/${VID}`, { owner: user.uid, allowedUsers: [user.uid] });
  }

  it('a snapshot records the last report, repairs the address and applies its reading', async () => {
    await member();
    const record = floodCard({ localIp: '10.213.0.7' });
    saveDevices([record]);
    await testbed.seedDoc(`vehicles/${VID}/sensorState/flood-card-1`, {
      event: 'flood.alarm',
      at: 1_700_000_000_000,
      ip: '10.213.0.20',
    });
    const { result } = renderHook(() => useShellyCardReading(record));
    await until(() => result.current.lastReport !== null, 'the snapshot');
    expect(result.current.lastReport).toEqual({ event: 'flood.alarm', at: 1_700_000_000_000 });
    expect(getDevices()[0]?.localIp).toBe('10.213.0.20');
    expect(result.current.source).toBe('cloud');
    expect(result.current.status).toEqual({ 'flood:0': { alarm: true } });
  });

  it.each(['10.0.0', 'abc', '10.213.0.256'])('a document address %s writes nothing', async (ip) => {
    await member();
    const record = floodCard({ localIp: '10.213.0.7' });
    saveDevices([record]);
    await testbed.seedDoc(`vehicles/${VID}/sensorState/flood-card-1`, {
      event: 'flood.alarm_off',
      ip,
    });
    const { result } = renderHook(() => useShellyCardReading(record));
    await until(() => result.current.lastReport !== null, 'the snapshot');
    await settle(300);
    expect(getDevices()[0]?.localIp).toBe('10.213.0.7');
  });

  it('shows the cached status at mount with its own time, then only its own announcements', () => {
    const clock = scriptedScheduler();
    act(() => clock.advance(5_000_000));
    const cachedAt = 1_234_000;
    setItem(
      'sh_last_status_flood-card-1',
      JSON.stringify({
        at: cachedAt,
        status: { 'flood:0': { alarm: false }, wifi: { rssi: -61 } },
      }),
    );
    const { result } = renderHook(() =>
      useShellyCardReading(floodCard(), { scheduler: clock.scheduler, now: clock.now }),
    );
    expect(result.current).toMatchObject({
      source: 'local',
      updatedAt: cachedAt,
      lanReadAt: cachedAt,
      rssi: { dbm: -61, at: cachedAt },
      status: { 'flood:0': { alarm: false } },
    });

    act(() =>
      emitWindowEvent('shelly_status', {
        deviceId: 'other-id',
        status: { 'flood:0': { alarm: true } },
      }),
    );
    expect(result.current.status).toEqual({ 'flood:0': { alarm: false }, wifi: { rssi: -61 } });

    act(() => clock.advance(1_000));
    act(() =>
      emitWindowEvent('shelly_status', {
        deviceId: 'flood-card-1',
        status: { 'flood:0': { alarm: true }, wifi: { rssi: -72 } },
      }),
    );
    expect(result.current).toMatchObject({
      source: 'local',
      updatedAt: 5_001_000,
      rssi: { dbm: -72, at: 5_001_000 },
      status: { 'flood:0': { alarm: true } },
      error: null,
    });
  });

  it('a failed read on demand shows its error and says the read failed', async () => {
    await devices.control.fault({ device: devices.id(2), kind: 'close', times: 0 });
    const record: DeviceRecord = {
      id: 'tqm_sh_demand01',
      type: 'shelly_sensor',
      role: 'High Power Sensor',
      shellyDeviceId: 'pm-0002',
      localIp: devices.host(2),
    };
    const clock = scriptedScheduler();
    const { result } = renderHook(() =>
      useShellyCardReading(record, { scheduler: clock.scheduler, now: clock.now }),
    );
    await until(() => result.current.lastReadFailed, 'the first read');
    expect(result.current.error).toBe(UNREACHABLE_TEXT);
    await devices.control.clearFaults();
    await act(() => result.current.readNow());
    expect(result.current.lastReadFailed).toBe(false);
    expect(result.current.error).toBeNull();
    expect(result.current.source).toBe('local');
  });
});
