// The set-up over BLE with its default cloud-alert step: the signed-in user's webhook secret
// comes from the cloud stand-in, and the hooks travel as BLE frames to a device in memory.
// The secret is never compared as a value (a failure would print it).
import { afterEach, expect, it } from 'vitest';
import { setupCloudStandIn, signIn, testbed } from '../core/testing/cloudStandIn';
import { setupProfile } from '../core/testing/profileFixture';
import { saveVehiclesMap, switchVehicle } from '../core/VehicleManager';
import { getStoredWebhookSecret } from '../core/webhookSecret';
import {
  DATA_CHAR,
  RX_CTL_CHAR,
  TX_CTL_CHAR,
  bleProvision,
  installBleClient,
  type BleClient,
} from './shellyBle';
import { shellyReportUrl } from './webhookProvisioning';

setupProfile();
setupCloudStandIn();
afterEach(() => installBleClient(null));

const VID = 'v_bleprov01';
const CLOUD = 'https://cloud.test';
const OLD = 'https://old-cloud.test/api/shelly?vid=v_bleprov01&event=flood.alarm';
const SHELLY_ID = 'shellyflood-b1e';

interface Frame {
  method: string;
  params: Record<string, unknown>;
}

/** A flood sensor behind a BLE link: whole frames in, whole answers out. */
class MemoryBle implements BleClient {
  readonly frames: Frame[] = [];
  hooks: { id: number; event: string; name: string; urls: string[] }[] = [
    { id: 1, event: 'flood.alarm', name: 'old', urls: [OLD] },
  ];
  private incoming: number[] = [];
  private expected = 0;
  private answer: number[] = [];

  async initialize() {}
  async startScan() {}
  async stopScan() {}
  async connect() {}
  async disconnect() {}
  async write(_id: string, _s: string, char: string, value: Uint8Array) {
    if (char === TX_CTL_CHAR) {
      this.expected = new DataView(value.buffer, value.byteOffset).getUint32(0);
      this.incoming = [];
      return;
    }
    this.incoming.push(...value);
    if (this.incoming.length < this.expected) return;
    const frame = JSON.parse(new TextDecoder().decode(new Uint8Array(this.incoming))) as Frame & {
      id: number;
    };
    this.frames.push({ method: frame.method, params: frame.params });
    const result = this.handle(frame);
    this.answer = [...new TextEncoder().encode(JSON.stringify({ id: frame.id, result }))];
  }
  async read(_id: string, _s: string, char: string): Promise<Uint8Array> {
    if (char === RX_CTL_CHAR) {
      const out = new Uint8Array(4);
      new DataView(out.buffer).setUint32(0, this.answer.length);
      return out;
    }
    expect(char).toBe(DATA_CHAR);
    return new Uint8Array(this.answer.splice(0, this.answer.length));
  }
  private handle({ method, params }: Frame): unknown {
    switch (method) {
      case 'Shelly.GetDeviceInfo':
        return { id: SHELLY_ID, mac: 'A0B1C2000001', app: 'Flood' };
      case 'Webhook.ListSupported':
        return { hook_types: ['flood.alarm', 'flood.alarm_off', 'devicepower.change'] };
      case 'Shelly.GetStatus':
        return { 'flood:0': {} };
      case 'Webhook.List':
        return { hooks: structuredClone(this.hooks) };
      case 'Webhook.Update':
        Object.assign(this.hooks.find((h) => h.id === params.id) ?? {}, params);
        return {};
      case 'Webhook.Create':
        this.hooks.push({
          id: this.hooks.length + 1,
          ...(params as { event: string; name: string; urls: string[] }),
        });
        return { id: this.hooks.length };
      case 'Wifi.SetConfig':
        return { restart_required: false };
      case 'Wifi.GetStatus':
        return { sta_ip: '10.213.0.9', status: 'got ip' };
      default:
        return null;
    }
  }
}

it('writes cloud hooks with the fetched secret over BLE frames, treating no earlier base as stale', async () => {
  const user = await signIn();
  await testbed.seedDoc(`vehicles/${VID}`, { allowedUsers: [user.uid] });
  saveVehiclesMap({ [VID]: { id: VID, config: {} } });
  switchVehicle(VID);
  const ble = new MemoryBle();
  installBleClient(ble);

  const result = await bleProvision('ble-1', {
    ssid: 'BoatNet',
    password: 'pw',
    webhookBase: CLOUD,
    vid: VID,
  });
  expect(result.localIp).toBe('10.213.0.9');
  expect(ble.frames.map((f) => f.method)).toEqual([
    'Shelly.GetDeviceInfo',
    'Webhook.ListSupported',
    'Shelly.GetStatus',
    'Webhook.List',
    'Webhook.Update',
    'Webhook.Create',
    'Wifi.SetConfig',
    'Wifi.GetStatus',
  ]);
  const secret = getStoredWebhookSecret();
  expect(secret).not.toBe('');
  const withoutKey = (url: string) => url.replace(`&k=${encodeURIComponent(secret)}`, '&k=…');
  const expected = (event: string) =>
    withoutKey(shellyReportUrl(CLOUD, '/api/shelly', VID, SHELLY_ID, event, secret));
  expect(ble.hooks.map((h) => [h.event, h.name, h.urls.map(withoutKey)])).toEqual([
    ['flood.alarm', 'old', [expected('flood.alarm'), OLD]],
    ['flood.alarm_off', 'zorv-local', [expected('flood.alarm_off')]],
  ]);
  expect(expected('flood.alarm')).toContain('&k=…');
});
