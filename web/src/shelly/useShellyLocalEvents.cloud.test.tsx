// The local-event hook against the Shelly stand-in over the real lan_http_request: the native
// event comes from the fake shell, this computer's address from its `get_local_ip` answer and
// the webhook secret from its keyring.
import { renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { settle, until, untilAsync } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { cacheDevicePassword } from '../core/vehicleSecretsClient';
import { getDevices, saveDevices, type DeviceRecord } from '../core/VehicleManager';
import { onWindowEvent, type ShellyStatusDetail } from '../core/windowEvents';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { setupShellyStandIn } from './testing/shellyStandIn';
import { shellyReportUrl } from './webhookProvisioning';
import { LOCAL_EVENT, useShellyLocalEvents } from './useShellyLocalEvents';

const { shell } = setupProfile();
const PASSWORD = 'device-pw-1';
const devices = setupShellyStandIn([
  { profile: 'flood', password: PASSWORD, hookTypes: ['flood.alarm', 'flood.alarm_off'] },
]);

const VID = 'v_shlocal01';
const SECRET = 'whsec-local+1';
const APP_IP = '10.213.0.1';
const OLD_APP_IP = '10.213.0.50';

const record = (patch: Partial<DeviceRecord> = {}): DeviceRecord => ({
  id: 'tqm_sh_local0001',
  type: 'shelly_sensor',
  role: 'Flood Sensor',
  shellyDeviceId: devices.id(0),
  localIp: '10.213.0.99',
  webhookAppIp: OLD_APP_IP,
  ...patch,
});
const url = (base: string, event: string) =>
  shellyReportUrl(base, '/api/shelly', VID, devices.id(0), event, SECRET);

const log = () => devices.control.requests();
// With a password each call is a challenge and an answered retry: count the answered ones.
const answered = async (method: string) =>
  (await log()).filter((r) => r.method === method && r.auth !== null && r.auth !== undefined)
    .length;

async function alarmHooks(event = 'flood.alarm'): Promise<string[][]> {
  const hooks = (await devices.control.stateOf(devices.id(0))).hooks as {
    event: string;
    urls: string[];
  }[];
  return hooks.filter((h) => h.event === event).map((h) => h.urls);
}
// The hook writes the device answered: each provisioning run makes one or more per event type.
const writes = async () =>
  (await log()).filter(
    (r) => r.auth !== null && /^Webhook\.(Create|Update|Delete)$/.test(r.method ?? ''),
  ).length;

function mount(): ShellyStatusDetail[] {
  const announced: ShellyStatusDetail[] = [];
  const stop = onWindowEvent('shelly_status', (d) => announced.push(d));
  const hook = renderHook(() => useShellyLocalEvents());
  afterEachStops.push(() => {
    stop();
    hook.unmount();
  });
  return announced;
}
const afterEachStops: (() => void)[] = [];

beforeEach(() => {
  answerLanHttpNatively(shell);
  shell.answer('get_local_ip', APP_IP);
  shell.answer('set_listener_key', null);
  setItem('lt_active_vehicle_id', VID);
  setItem('sh_webhook_secret', SECRET);
  cacheDevicePassword(VID, PASSWORD);
  return () => {
    for (const stop of afterEachStops.splice(0)) stop();
  };
});

const emit = (payload: Record<string, unknown>) => shell.emit(LOCAL_EVENT, payload);

describe('useShellyLocalEvents', () => {
  it.each<[string, Partial<DeviceRecord> | null, Record<string, unknown>]>([
    ['a Shelly id with no record', null, { device: 'shellyflood-unknown', ip: '' }],
    ['a disabled record', { enabled: false }, {}],
    ['an empty ip', {}, { ip: '' }],
    ['an empty device', {}, { device: '' }],
  ])('%s causes no RPC', async (_name, patch, payloadPatch) => {
    saveDevices(patch ? [record(patch)] : []);
    mount();
    await until(() => shell.listenerCount(LOCAL_EVENT) === 1, 'the listener');
    emit({
      device: devices.id(0),
      event: 'flood.alarm',
      ip: devices.host(0),
      vid: VID,
      ...payloadPatch,
    });
    await settle(1_500);
    expect(await log()).toEqual([]);
    expect(shell.callsOf('lan_http_request')).toEqual([]);
  });

  it('reads the device at the reporting address, caches and announces it, moves the record and its hooks', async () => {
    saveDevices([record()]);
    await devices.control.setState({
      device: devices.id(0),
      hooks: [{ event: 'flood.alarm', urls: [url(`http://${OLD_APP_IP}:3030`, 'flood.alarm')] }],
    });
    const announced = mount();
    await until(() => shell.listenerCount(LOCAL_EVENT) === 1, 'the listener');
    const before = Date.now();
    emit({ device: devices.id(0), event: 'flood.alarm', ip: devices.host(0), vid: VID });
    await untilAsync(async () => getDevices()[0]?.webhookAppIp === APP_IP, 'the provisioning');

    // The read is one answered call ahead of the provisioning (which lists the device's hooks).
    const calls = (await log()).filter((r) => r.auth !== null && r.auth !== undefined);
    const provisioning = calls.findIndex((r) => r.method === 'Webhook.ListSupported');
    expect(calls.slice(0, provisioning).map((r) => r.method)).toEqual(['Shelly.GetStatus']);
    expect((await log()).every((r) => r.address === devices.stand.devices[0]?.address)).toBe(true);
    const cached = JSON.parse(getItem(`sh_last_status_${devices.id(0)}`) ?? 'null') as {
      at: number;
      status: Record<string, unknown>;
    };
    expect(cached.at).toBeGreaterThanOrEqual(before);
    expect(cached.status).toHaveProperty('flood:0');
    expect(announced).toEqual([{ deviceId: devices.id(0), status: cached.status }]);
    expect(getDevices()[0]?.localIp).toBe(devices.host(0));
    expect(await alarmHooks()).toEqual([[url(`http://${APP_IP}:3030`, 'flood.alarm')]]);
  });

  it('two events at once run two reads and two provisionings; the next run leaves one hook per event', async () => {
    saveDevices([record({ localIp: devices.host(0), webhookAppIp: APP_IP })]);
    await devices.control.setState({ device: devices.id(0), hooks: [] });
    const reads = mount();
    await until(() => shell.listenerCount(LOCAL_EVENT) === 1, 'the listener');
    const payload = { device: devices.id(0), event: 'flood.alarm', ip: devices.host(0), vid: VID };
    emit(payload);
    emit(payload);
    // Two runs over two event types: at least four writes.
    await untilAsync(async () => (await writes()) >= 4, 'both runs', 60_000);
    await settle(2_000);
    // Each read is announced once.
    expect(reads).toHaveLength(2);
    expect(await answered('Webhook.ListSupported')).toBe(2);
    const twice = await alarmHooks();
    expect(twice.length).toBeGreaterThanOrEqual(1);
    expect(twice.length).toBeLessThanOrEqual(2);

    const before = await writes();
    emit(payload);
    await untilAsync(async () => (await writes()) >= before + 2, 'the next run', 60_000);
    await settle(3_000);
    const local = (event: string) => [url(`http://${APP_IP}:3030`, event)];
    expect(await alarmHooks()).toEqual([local('flood.alarm')]);
    expect(await alarmHooks('flood.alarm_off')).toEqual([local('flood.alarm_off')]);
  });
});
