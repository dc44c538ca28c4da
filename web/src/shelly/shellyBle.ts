// The BLE transport: the same RPC frames over the devices' GATT service, for the set-up
// wizard where a Bluetooth LE plug-in exists. The plug-in is reached through `BleClient`; this
// build has none, so `getBleClient()` gives null and every call here rejects. Load this module
// only through `loadShellyBle()` (shellyBleLoader.ts), which the desktop never takes.
import { randomInt } from '../core/secureRandom';
import { getWebhookSecret } from '../core/webhookSecret';
import type { RpcParams, ShellyCall } from './shellyRpc';
import { scanAnswerNetworks, type WifiNetwork } from './shellyDevice';
import { installCloudWebhooksFresh } from './webhookProvisioning';

export { strongestNetworks, type WifiNetwork } from './shellyDevice';

export const BLE_UNAVAILABLE_TEXT = 'Bluetooth LE is not available in this build.';
export const NO_BLE_RESPONSE_TEXT = 'No BLE response from device';
export const INCOMPLETE_BLE_RESPONSE_TEXT = 'Incomplete BLE response from device';

export const RPC_SERVICE = '5f6d4f53-5f52-5043-5f53-56435f49445f';
export const DATA_CHAR = '5f6d4f53-5f52-5043-5f64-6174615f5f5f';
export const TX_CTL_CHAR = '5f6d4f53-5f52-5043-5f74-785f63746c5f';
export const RX_CTL_CHAR = '5f6d4f53-5f52-5043-5f72-785f63746c5f';

const SLICE = 20;
const LENGTH_POLLS = 60;
const LENGTH_POLL_MS = 100;
const MAX_READS = 200;
const EMPTY_READ_MS = 50;
const CONNECT_TIMEOUT_MS = 12_000;

export interface BleScanResult {
  deviceId: string;
  /** The device name, else the advertised local name. */
  name?: string | null;
  localName?: string | null;
}

/** What the transport needs of a Bluetooth LE plug-in. */
export interface BleClient {
  initialize(options: { androidNeverForLocation: boolean }): Promise<void>;
  /** Starts an LE scan without duplicate reports. */
  startScan(onResult: (result: BleScanResult) => void): Promise<void>;
  stopScan(): Promise<void>;
  connect(deviceId: string, timeoutMs: number): Promise<void>;
  disconnect(deviceId: string): Promise<void>;
  read(deviceId: string, service: string, characteristic: string): Promise<Uint8Array>;
  write(
    deviceId: string,
    service: string,
    characteristic: string,
    value: Uint8Array,
  ): Promise<void>;
}

let installed: BleClient | null = null;
let initialised: Promise<void> | null = null;

/** The plug-in's client; null in a build without one (the desktop). */
export function getBleClient(): BleClient | null {
  return installed;
}

/** Set by a build that has a plug-in (and by tests); null removes it. */
export function installBleClient(client: BleClient | null): void {
  installed = client;
  initialised = null;
}

/** The client, initialised once per page life. */
async function ready(): Promise<BleClient> {
  const client = getBleClient();
  if (!client) throw new Error(BLE_UNAVAILABLE_TEXT);
  initialised ??= client.initialize({ androidNeverForLocation: true }).catch((e: unknown) => {
    initialised = null;
    throw e;
  });
  await initialised;
  return client;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function uint32(n: number): Uint8Array {
  return new Uint8Array([(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255]);
}

function readUint32(bytes: Uint8Array): number {
  if (bytes.length < 4) return 0;
  return (
    (bytes[0] ?? 0) * 16777216 + (bytes[1] ?? 0) * 65536 + (bytes[2] ?? 0) * 256 + (bytes[3] ?? 0)
  );
}

/** A uniform frame id in 0..999999 from random bytes. */
function frameId(): number {
  // 16,000,000 is the largest multiple of a million under 2^24: above it would bias the result.
  for (;;) {
    const n = randomInt(256) * 65536 + randomInt(256) * 256 + randomInt(256);
    if (n < 16_000_000) return n % 1_000_000;
  }
}

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

/** One RPC call over BLE to a connected device. */
export async function bleRpc(
  deviceId: string,
  method: string,
  params: RpcParams = {},
): Promise<unknown> {
  const client = await ready();
  const frame = new TextEncoder().encode(
    JSON.stringify({ id: frameId(), src: 'zorv', method, params }),
  );
  await client.write(deviceId, RPC_SERVICE, TX_CTL_CHAR, uint32(frame.length));
  for (let at = 0; at < frame.length; at += SLICE) {
    await client.write(deviceId, RPC_SERVICE, DATA_CHAR, frame.slice(at, at + SLICE));
  }
  let length = 0;
  for (let i = 0; i < LENGTH_POLLS; i++) {
    length = readUint32(await client.read(deviceId, RPC_SERVICE, RX_CTL_CHAR));
    if (length !== 0) break;
    if (i < LENGTH_POLLS - 1) await wait(LENGTH_POLL_MS);
  }
  if (length === 0) throw new Error(NO_BLE_RESPONSE_TEXT);
  const buffer = new Uint8Array(length);
  let filled = 0;
  for (let reads = 0; filled < length && reads < MAX_READS; reads++) {
    const chunk = await client.read(deviceId, RPC_SERVICE, DATA_CHAR);
    if (chunk.length === 0) {
      await wait(EMPTY_READ_MS);
      continue;
    }
    const take = chunk.subarray(0, length - filled);
    buffer.set(take, filled);
    filled += take.length;
  }
  // A short answer would only fail as broken JSON; say what happened instead.
  if (filled < length) throw new Error(INCOMPLETE_BLE_RESPONSE_TEXT);
  const answer: unknown = JSON.parse(new TextDecoder().decode(buffer));
  const error = member(answer, 'error');
  if (error !== undefined) {
    const message = member(error, 'message');
    throw new Error(
      typeof message === 'string' && message !== '' ? message : 'Shelly BLE RPC error',
    );
  }
  return member(answer, 'result');
}

/** The call function of one connected device over BLE. */
export function shellyBleCall(deviceId: string): ShellyCall {
  return (method, params = {}) => bleRpc(deviceId, method, params);
}

export interface ShellyBleDevice {
  deviceId: string;
  name: string;
}

/** Devices advertising a name with "shelly" in it, once each, found within `durationMs`. */
export async function scanShellyDevices(durationMs = 7000): Promise<ShellyBleDevice[]> {
  const client = await ready();
  const found = new Map<string, ShellyBleDevice>();
  await client.startScan((result) => {
    const name = result.name || result.localName || '';
    if (/shelly/i.test(name) && !found.has(result.deviceId)) {
      found.set(result.deviceId, { deviceId: result.deviceId, name });
    }
  });
  await wait(durationMs);
  try {
    await client.stopScan();
  } catch {
    // The list is complete either way.
  }
  return [...found.values()];
}

async function disconnectQuietly(client: BleClient, deviceId: string): Promise<void> {
  try {
    await client.disconnect(deviceId);
  } catch {
    // Already gone.
  }
}

export async function bleScanWifi(deviceId: string): Promise<WifiNetwork[]> {
  const client = await ready();
  try {
    await client.connect(deviceId, CONNECT_TIMEOUT_MS);
    const answer = await bleRpc(deviceId, 'Wifi.Scan');
    return scanAnswerNetworks(answer);
  } finally {
    await disconnectQuietly(client, deviceId);
  }
}

/** True when the device's `app` or `model` names a Uni. */
export function isShellyUni(info: unknown): boolean {
  return ['app', 'model'].some((key) => {
    const text = member(info, key);
    return typeof text === 'string' && /uni/i.test(text);
  });
}

export interface CloudAlertStep {
  (
    call: ShellyCall,
    target: { shellyId: string; webhookBase: string; vid: string },
  ): Promise<unknown>;
}

export interface BleProvisionOptions {
  ssid: string;
  password: string;
  webhookBase?: string;
  vid?: string;
  onProgress?: (text: string) => void;
  /** Programs the cloud alerts over BLE; `cloudAlertsOverBle` unless given. */
  cloudAlerts?: CloudAlertStep;
}

/** Cloud-mode hooks with the vehicle's webhook secret: a new device holds no URLs of ours yet. */
export const cloudAlertsOverBle: CloudAlertStep = async (call, target) =>
  installCloudWebhooksFresh(
    call,
    target.webhookBase,
    target.vid,
    target.shellyId,
    await getWebhookSecret(),
  );

export interface BleProvisionResult {
  info: unknown;
  localIp?: string;
  lastStatus: unknown;
}

const JOIN_POLLS = 24;
const JOIN_POLL_MS = 2500;
const RECONNECT_WAIT_MS = 4000;
const MAX_POLL_FAILURES = 3;

/** Hands the device the Wi-Fi and waits for it to join, over BLE. */
export async function bleProvision(
  deviceId: string,
  options: BleProvisionOptions,
): Promise<BleProvisionResult> {
  const client = await ready();
  const progress = options.onProgress ?? (() => {});
  const call = shellyBleCall(deviceId);
  try {
    await client.connect(deviceId, CONNECT_TIMEOUT_MS);
    const info = await call('Shelly.GetDeviceInfo');
    const { webhookBase, vid, cloudAlerts = cloudAlertsOverBle } = options;
    if (webhookBase && vid && !isShellyUni(info)) {
      progress('Setting up cloud alerts…');
      const id = member(info, 'id');
      const mac = member(info, 'mac');
      try {
        await cloudAlerts(call, { shellyId: String(id || mac || ''), webhookBase, vid });
      } catch {
        // Alerts can be set up later; the Wi-Fi matters now.
      }
    }
    progress('Sending Wi-Fi credentials…');
    const set = await call('Wifi.SetConfig', {
      config: {
        sta: {
          ssid: options.ssid,
          pass: options.password,
          is_open: options.password === '',
          enable: true,
        },
      },
    });
    if (member(set, 'restart_required') === true) {
      try {
        await call('Shelly.Reboot');
      } catch {
        // It restarts regardless, or joins without.
      }
    }
    progress('Waiting for the device to join Wi-Fi…');
    let localIp: string | undefined;
    let lastStatus: unknown = undefined;
    let failures = 0;
    for (let poll = 0; poll < JOIN_POLLS; poll++) {
      try {
        const status = await call('Wifi.GetStatus');
        lastStatus = member(status, 'status');
        const ip = member(status, 'sta_ip');
        if (typeof ip === 'string' && ip !== '' && ip !== '0.0.0.0') {
          localIp = ip;
          break;
        }
      } catch {
        if (failures >= MAX_POLL_FAILURES) break;
        failures++;
        progress('Reconnecting to the device…');
        await disconnectQuietly(client, deviceId);
        await wait(RECONNECT_WAIT_MS);
        try {
          await client.connect(deviceId, CONNECT_TIMEOUT_MS);
        } catch {
          break;
        }
      }
      if (poll < JOIN_POLLS - 1) await wait(JOIN_POLL_MS);
    }
    return { info, ...(localIp === undefined ? {} : { localIp }), lastStatus };
  } finally {
    await disconnectQuietly(client, deviceId);
  }
}
