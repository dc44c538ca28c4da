// The two webhook callers against the Shelly stand-in, through routedFetch and the real
// lan_http_request: the local mode with the shell's address, and the cloud-or-hub upkeep with
// its memo and record fields. The secret comes from the profile as it would in the app.
import { beforeEach, describe, expect, it } from 'vitest';
import { flushSecretWrites } from '../bridge/secretStore';
import { resolveWorkerBase } from '../bridge/workerBase';
import { getItem, removeItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { getDevices, saveDevices, type DeviceRecord } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import type { ReportTarget } from '../hub/reportTarget';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { shellyLanCall } from './shellyRpc';
import { setupShellyStandIn } from './testing/shellyStandIn';
import { shellyReportUrl } from './webhookProvisioning';
import {
  provisionLocalHooks,
  resetWebhookUpkeep,
  upkeepCloudOrHubHooks,
  type UpkeepOptions,
} from './webhookUpkeep';

const { shell } = setupProfile();
const devices = setupShellyStandIn([
  { profile: 'flood', hookTypes: ['flood.alarm', 'flood.alarm_off'] },
]);

const VID = 'v_upkeep01';
const SECRET = 'whsec-upkeep+1';
const APP_IP = '10.213.0.1';
const OLD_APP_IP = '10.213.0.50';
const HUB = 'http://10.213.0.1:8722';
const OLD_CLOUD = 'https://old-cloud.test';
const FOREIGN = 'http://10.99.0.1/alert';
const cloudBase = resolveWorkerBase();

const record = (): DeviceRecord => ({
  id: 'tqm_sh_upkeep001',
  type: 'shelly_sensor',
  role: 'Flood Sensor',
  shellyDeviceId: devices.id(0),
  localIp: devices.host(0),
});
const stored = () => getDevices()[0] as DeviceRecord;
const call = () => shellyLanCall(devices.host(0));
const url = (base: string, event: string, path = '/api/shelly', vid = VID) =>
  shellyReportUrl(base, path, vid, devices.id(0), event, SECRET);

async function alarmUrls(): Promise<string[][]> {
  const hooks = (await devices.control.stateOf(devices.id(0))).hooks as {
    event: string;
    urls: string[];
  }[];
  return hooks.filter((h) => h.event === 'flood.alarm').map((h) => h.urls);
}
const requestCount = async () => (await devices.control.requests()).length;

let recordWrites = 0;
beforeEach(() => {
  answerLanHttpNatively(shell);
  shell.answer('get_local_ip', APP_IP);
  resetWebhookUpkeep();
  setItem('lt_active_vehicle_id', VID);
  setItem('sh_webhook_secret', SECRET);
  recordWrites = 0;
  return onWindowEvent('settings_updated', () => recordWrites++);
});

function seed(patch: Partial<DeviceRecord> = {}): DeviceRecord {
  const r = { ...record(), ...patch };
  saveDevices([r]);
  recordWrites = 0;
  return r;
}

describe('provisionLocalHooks', () => {
  it('moves the hooks from the old address to this computer’s, and records the address once', async () => {
    const r = seed({ webhookAppIp: OLD_APP_IP });
    await devices.control.setState({
      device: devices.id(0),
      hooks: [
        { event: 'flood.alarm', urls: [url(`http://${OLD_APP_IP}:3030`, 'flood.alarm'), FOREIGN] },
      ],
    });
    expect(await provisionLocalHooks(r, call())).toEqual(['flood.alarm', 'flood.alarm_off']);
    expect(await alarmUrls()).toEqual([[url(`http://${APP_IP}:3030`, 'flood.alarm'), FOREIGN]]);
    expect(stored().webhookAppIp).toBe(APP_IP);
    expect(recordWrites).toBe(1);

    // Again from the same address: the hooks are written again, the record is not.
    recordWrites = 0;
    expect(await provisionLocalHooks(stored(), call())).toHaveLength(2);
    expect(recordWrites).toBe(0);
  });

  it('names the vehicle given (a local event’s own), else the active one', async () => {
    await provisionLocalHooks(seed(), call(), { vid: 'v_payload1' });
    expect(await alarmUrls()).toEqual([
      [url(`http://${APP_IP}:3030`, 'flood.alarm', '/api/shelly', 'v_payload1')],
    ]);
  });

  it('outside the desktop shell nothing is sent', async () => {
    const r = seed({ webhookAppIp: OLD_APP_IP });
    await flushSecretWrites();
    shell.uninstall();
    expect(await provisionLocalHooks(r, call())).toBeNull();
    expect(await requestCount()).toBe(0);
    expect(stored().webhookAppIp).toBe(OLD_APP_IP);
  });

  it('a device that takes nothing keeps the old address on the record, to name the stale URLs next time', async () => {
    await devices.control.fault({ device: devices.id(0), kind: 'close', times: 0 });
    expect(await provisionLocalHooks(seed({ webhookAppIp: OLD_APP_IP }), call())).toEqual([]);
    expect(stored().webhookAppIp).toBe(OLD_APP_IP);
  });
});

describe('upkeepCloudOrHubHooks', () => {
  let target: ReportTarget = { kind: 'cloud', base: cloudBase, reason: '' };
  const options: UpkeepOptions = { resolveTarget: async () => target };
  beforeEach(() => {
    target = { kind: 'cloud', base: cloudBase, reason: '' };
  });

  it('cloud, then the same target sends nothing, then the hub target runs hub mode', async () => {
    const r = seed();
    expect(await upkeepCloudOrHubHooks(r, call(), options)).toHaveLength(2);
    expect(await alarmUrls()).toEqual([[url(cloudBase, 'flood.alarm')]]);
    expect(stored().webhookCloudBase).toBe(cloudBase);
    expect(recordWrites).toBe(1);

    const before = await requestCount();
    expect(await upkeepCloudOrHubHooks(stored(), call(), options)).toBeNull();
    expect(await requestCount()).toBe(before);

    target = { kind: 'hub', base: HUB, reason: '' };
    recordWrites = 0;
    expect(await upkeepCloudOrHubHooks(stored(), call(), options)).toHaveLength(2);
    expect(await alarmUrls()).toEqual([
      [url(cloudBase, 'flood.alarm'), url(HUB, 'flood.alarm', '/api/hub/shelly')],
    ]);
    // The cloud base did not change, so the record is left alone.
    expect(recordWrites).toBe(0);
  });

  it('a silent device removes the memo, so the next read sends again', async () => {
    const r = seed();
    await devices.control.setState({ device: devices.id(0), silent: true });
    expect(await upkeepCloudOrHubHooks(r, call(), options)).toEqual([]);
    expect(stored().webhookCloudBase).toBeUndefined();
    await devices.control.setState({ device: devices.id(0), silent: false });
    expect(await upkeepCloudOrHubHooks(r, call(), options)).toHaveLength(2);
    expect(stored().webhookCloudBase).toBe(cloudBase);
  }, 90_000);

  it('a stored cloud base that differs is the prior base', async () => {
    const r = seed({ webhookCloudBase: OLD_CLOUD });
    await devices.control.setState({
      device: devices.id(0),
      hooks: [{ event: 'flood.alarm', urls: [url(OLD_CLOUD, 'flood.alarm'), FOREIGN] }],
    });
    await upkeepCloudOrHubHooks(r, call(), options);
    expect(await alarmUrls()).toEqual([[url(cloudBase, 'flood.alarm'), FOREIGN]]);
    expect(stored().webhookCloudBase).toBe(cloudBase);
  });

  it.each<[string, Partial<DeviceRecord>, string | null]>([
    ['no Shelly id', { shellyDeviceId: '' }, VID],
    ['no active vehicle', {}, null],
  ])('sends nothing without %s', async (_n, patch, vid) => {
    if (vid === null) removeItem('lt_active_vehicle_id');
    expect(await upkeepCloudOrHubHooks(seed(patch), call(), options)).toBeNull();
    expect(await requestCount()).toBe(0);
  });
});

describe('without the webhook secret', () => {
  it('neither caller sends, sets a memo or writes the record; once the secret is back, they provision', async () => {
    const r = seed({ webhookAppIp: OLD_APP_IP });
    removeItem('sh_webhook_secret');
    const target: ReportTarget = { kind: 'cloud', base: cloudBase, reason: '' };
    const options: UpkeepOptions = { resolveTarget: async () => target };
    expect(await provisionLocalHooks(r, call())).toBeNull();
    expect(await upkeepCloudOrHubHooks(r, call(), options)).toBeNull();
    expect(await requestCount()).toBe(0);
    expect(stored()).toEqual(r);
    expect(recordWrites).toBe(0);

    setItem('sh_webhook_secret', SECRET);
    expect(getItem('sh_webhook_secret')).toBe(SECRET);
    expect(await upkeepCloudOrHubHooks(r, call(), options)).toHaveLength(2);
    expect(await provisionLocalHooks(stored(), call())).toHaveLength(2);
    expect(stored()).toMatchObject({ webhookCloudBase: cloudBase, webhookAppIp: APP_IP });
    // The local mode keeps the cloud's URL: it is another receiver's.
    expect(await alarmUrls()).toEqual([
      [url(`http://${APP_IP}:3030`, 'flood.alarm'), url(cloudBase, 'flood.alarm')],
    ]);
  });
});
