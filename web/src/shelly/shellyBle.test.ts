import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setRandomByteSource } from '../core/secureRandom';
import { scriptedBytes } from '../core/testing/profileFixture';
import {
  BLE_UNAVAILABLE_TEXT,
  DATA_CHAR,
  INCOMPLETE_BLE_RESPONSE_TEXT,
  NO_BLE_RESPONSE_TEXT,
  RPC_SERVICE,
  RX_CTL_CHAR,
  TX_CTL_CHAR,
  bleProvision,
  bleRpc,
  bleScanWifi,
  installBleClient,
  isShellyUni,
  scanShellyDevices,
  type BleClient,
  type BleScanResult,
} from './shellyBle';
import { loadShellyBle } from './shellyBleLoader';

type Handler = (frame: { id: number; method: string; params: unknown }) => unknown;

/** A device behind a fake plug-in: it reassembles written frames and answers them in chunks. */
class FakeBle implements BleClient {
  readonly log: string[] = [];
  readonly writes: { char: string; bytes: number[] }[] = [];
  readonly frames: { id: number; src: string; method: string; params: unknown }[] = [];
  chunk = 20;
  /** Empty data reads before each chunk. */
  emptyReads = 0;
  /** Bytes of the answer withheld (a device that stops sending). */
  withhold = 0;
  connectFails = 0;
  /** Which connect (1 = the first) fails; 0 for none. */
  failingConnect = 0;
  private connects = 0;
  scanResults: BleScanResult[] = [];
  private expected = 0;
  private incoming: number[] = [];
  private outgoing: number[] = [];
  private rxLength = 0;
  private empties = 0;

  constructor(private readonly handler: Handler) {}

  async initialize(options: { androidNeverForLocation: boolean }) {
    this.log.push(`initialize ${JSON.stringify(options)}`);
  }
  async startScan(onResult: (r: BleScanResult) => void) {
    this.log.push('startScan');
    for (const r of this.scanResults) onResult(r);
  }
  async stopScan() {
    this.log.push('stopScan');
    throw new Error('not scanning');
  }
  async connect(deviceId: string, timeoutMs: number) {
    this.log.push(`connect ${deviceId} ${timeoutMs}`);
    if (++this.connects === this.failingConnect) throw new Error('connect failed');
    if (this.connectFails > 0) {
      this.connectFails--;
      throw new Error('connect failed');
    }
  }
  async disconnect(deviceId: string) {
    this.log.push(`disconnect ${deviceId}`);
  }
  async write(_id: string, service: string, char: string, value: Uint8Array) {
    expect(service).toBe(RPC_SERVICE);
    this.writes.push({ char, bytes: [...value] });
    if (char === TX_CTL_CHAR) {
      this.expected = new DataView(value.buffer, value.byteOffset).getUint32(0);
      this.incoming = [];
      return;
    }
    this.incoming.push(...value);
    if (this.incoming.length < this.expected) return;
    const frame = JSON.parse(new TextDecoder().decode(new Uint8Array(this.incoming)));
    this.frames.push(frame);
    let answer: unknown;
    try {
      answer = { id: frame.id, src: 'dev', result: this.handler(frame) };
    } catch (e) {
      answer = { id: frame.id, src: 'dev', error: (e as { error: unknown }).error };
    }
    if (answer === undefined) return;
    const bytes = [...new TextEncoder().encode(JSON.stringify(answer))];
    this.rxLength = bytes.length;
    this.outgoing = bytes.slice(0, bytes.length - this.withhold);
  }
  async read(_id: string, service: string, char: string): Promise<Uint8Array> {
    expect(service).toBe(RPC_SERVICE);
    if (char === RX_CTL_CHAR) {
      this.log.push('read rx');
      const out = new Uint8Array(4);
      new DataView(out.buffer).setUint32(0, this.rxLength);
      return out;
    }
    expect(char).toBe(DATA_CHAR);
    this.log.push('read data');
    if (this.empties < this.emptyReads || this.outgoing.length === 0) {
      this.empties++;
      return new Uint8Array();
    }
    this.empties = 0;
    return new Uint8Array(this.outgoing.splice(0, this.chunk));
  }
}

const rpcError = (error: unknown) => {
  throw { error };
};

let fake: FakeBle;
function device(handler: Handler): FakeBle {
  fake = new FakeBle(handler);
  installBleClient(fake);
  return fake;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  installBleClient(null);
  setRandomByteSource(null);
});

/** Runs `p` with the timers run out, as a slow device would make it wait. */
async function settle<T>(p: Promise<T>): Promise<T> {
  const caught = p.then(
    (v) => ({ v }),
    (e: unknown) => ({ e }),
  );
  await vi.runAllTimersAsync();
  const r = await caught;
  if ('e' in r) throw r.e;
  return r.v;
}

describe('framing', () => {
  it('a 45-byte frame goes as its 4-byte length, then slices of 20, 20 and 5', async () => {
    const ble = device(() => ({ ok: true }));
    setRandomByteSource(scriptedBytes([0, 0, 5]));
    // The shortest frame there is: one id digit, no method name, no parameters.
    await expect(settle(bleRpc('dev-1', ''))).resolves.toEqual({ ok: true });
    const sent = '{"id":5,"src":"zorv","method":"","params":{}}';
    expect(sent).toHaveLength(45);
    expect(ble.writes.map((w) => [w.char, w.bytes.length])).toEqual([
      [TX_CTL_CHAR, 4],
      [DATA_CHAR, 20],
      [DATA_CHAR, 20],
      [DATA_CHAR, 5],
    ]);
    expect(ble.writes[0]?.bytes).toEqual([0x00, 0x00, 0x00, 0x2d]);
    const data = ble.writes.slice(1).flatMap((w) => w.bytes);
    expect(new TextDecoder().decode(new Uint8Array(data))).toBe(sent);
  });

  it('frame ids stay in 0..999999, biased bytes redrawn', async () => {
    device(() => null);
    // 0xF42400 = 16,000,000 is redrawn; 0xF423FF = 15,999,999 gives 999,999.
    setRandomByteSource(scriptedBytes([0xf4, 0x24, 0x00, 0xf4, 0x23, 0xff]));
    await settle(bleRpc('d', 'M', { a: 1 }));
    expect(fake.frames[0]).toEqual({ id: 999999, src: 'zorv', method: 'M', params: { a: 1 } });
  });

  it('an answer in chunks with empty reads between is put together', async () => {
    const ble = device(() => ({ text: 'é'.repeat(40) }));
    ble.chunk = 7;
    ble.emptyReads = 2;
    await expect(settle(bleRpc('d', 'M'))).resolves.toEqual({ text: 'é'.repeat(40) });
  });

  it('a receive length that stays 0 gives no response, after 60 polls', async () => {
    const ble = device(() => undefined);
    vi.spyOn(ble, 'write').mockResolvedValue();
    await expect(settle(bleRpc('d', 'M'))).rejects.toThrow(NO_BLE_RESPONSE_TEXT);
    expect(ble.log.filter((l) => l === 'read rx')).toHaveLength(60);
  });

  it('an answer that stops short fails after 200 reads', async () => {
    const ble = device(() => 'a long enough answer');
    ble.withhold = 3;
    await expect(settle(bleRpc('d', 'M'))).rejects.toThrow(INCOMPLETE_BLE_RESPONSE_TEXT);
    expect(ble.log.filter((l) => l === 'read data')).toHaveLength(200);
  });

  it.each<[unknown, string]>([
    [{ code: -103, message: 'Invalid argument' }, 'Invalid argument'],
    [{ code: -1 }, 'Shelly BLE RPC error'],
  ])('an error %j fails with %j', async (error, text) => {
    device(() => rpcError(error));
    await expect(settle(bleRpc('d', 'M'))).rejects.toThrow(text);
  });

  it('the client is initialised once', async () => {
    const ble = device(() => 1);
    await settle(bleRpc('d', 'A'));
    await settle(bleRpc('d', 'B'));
    expect(ble.log.filter((l) => l.startsWith('initialize'))).toEqual([
      'initialize {"androidNeverForLocation":true}',
    ]);
  });
});

describe('bleScanWifi', () => {
  it('drops blank SSIDs, keeps the strongest per SSID (missing = -100), sorts, disconnects', async () => {
    const ble = device(({ method }) => {
      expect(method).toBe('Wifi.Scan');
      return {
        results: [
          { ssid: 'Marina', rssi: -71 },
          { ssid: 'BoatNet', rssi: -58 },
          { ssid: '  ', rssi: -20 },
          { ssid: 'BoatNet', rssi: -49 },
          { ssid: 'Quiet' },
          { ssid: 'Marina', rssi: -80 },
          { rssi: -10 },
        ],
      };
    });
    await expect(settle(bleScanWifi('dev-9'))).resolves.toEqual([
      { ssid: 'BoatNet', rssi: -49 },
      { ssid: 'Marina', rssi: -71 },
      { ssid: 'Quiet', rssi: -100 },
    ]);
    expect(ble.log[1]).toBe('connect dev-9 12000');
    expect(ble.log.at(-1)).toBe('disconnect dev-9');
  });

  it('takes `aps` too, and disconnects after a failure', async () => {
    const ble = device(() => ({ aps: [{ ssid: 'A', rssi: -1 }] }));
    await expect(settle(bleScanWifi('d'))).resolves.toEqual([{ ssid: 'A', rssi: -1 }]);
    installBleClient(ble);
    ble.connectFails = 1;
    await expect(settle(bleScanWifi('d'))).rejects.toThrow('connect failed');
    expect(ble.log.at(-1)).toBe('disconnect d');
  });
});

it('scanShellyDevices lists Shelly names once per device and ignores a failing stop', async () => {
  const ble = device(() => null);
  ble.scanResults = [
    { deviceId: 'a', name: 'ShellyPlusUni-0A1B' },
    { deviceId: 'b', name: null, localName: 'shellyflood-77' },
    { deviceId: 'a', name: 'ShellyPlusUni-0A1B' },
    { deviceId: 'c', name: 'Speaker' },
  ];
  const listed = settle(scanShellyDevices(3000));
  await expect(listed).resolves.toEqual([
    { deviceId: 'a', name: 'ShellyPlusUni-0A1B' },
    { deviceId: 'b', name: 'shellyflood-77' },
  ]);
  expect(ble.log).toContain('stopScan');
});

it.each<[unknown, boolean]>([
  [{ app: 'PlusUni', model: 'x' }, true],
  [{ app: 'x', model: 'BL-UNI-G2' }, true],
  [{ app: 'Plus1PM', model: 'BL-SW1PM-G2', id: 'uni-like-id' }, false],
  [null, false],
])('isShellyUni(%j) is %s', (info, uni) => {
  expect(isShellyUni(info)).toBe(uni);
});

describe('bleProvision', () => {
  it('alerts, Wi-Fi, a reboot, a dropped link reconnected, then the address', async () => {
    let polls = 0;
    const ble = device(({ method }) => {
      if (method === 'Shelly.GetDeviceInfo')
        return { id: 'shellyflood-77', mac: 'AA', app: 'Flood' };
      if (method === 'Wifi.SetConfig') return { restart_required: true };
      if (method === 'Shelly.Reboot') return rpcError({ code: -1 });
      polls++;
      if (polls === 2) return rpcError({ code: -1, message: 'link lost' });
      return polls < 4
        ? { sta_ip: '0.0.0.0', status: 'connecting' }
        : { sta_ip: '10.213.0.9', status: 'got ip' };
    });
    const progress: string[] = [];
    const alerts: unknown[] = [];
    const result = await settle(
      bleProvision('d1', {
        ssid: 'BoatNet',
        password: '',
        webhookBase: 'https://cloud.test',
        vid: 'v_1',
        onProgress: (t) => progress.push(t),
        cloudAlerts: async (call, target) => {
          alerts.push(target);
          await call('Webhook.List');
          throw new Error('cloud down');
        },
      }),
    );
    expect(result).toEqual({
      info: { id: 'shellyflood-77', mac: 'AA', app: 'Flood' },
      localIp: '10.213.0.9',
      lastStatus: 'got ip',
    });
    expect(alerts).toEqual([
      { shellyId: 'shellyflood-77', webhookBase: 'https://cloud.test', vid: 'v_1' },
    ]);
    expect(progress).toEqual([
      'Setting up cloud alerts…',
      'Sending Wi-Fi credentials…',
      'Waiting for the device to join Wi-Fi…',
      'Reconnecting to the device…',
    ]);
    expect(ble.frames.find((f) => f.method === 'Wifi.SetConfig')?.params).toEqual({
      config: { sta: { ssid: 'BoatNet', pass: '', is_open: true, enable: true } },
    });
    expect(ble.frames.map((f) => f.method)).toContain('Shelly.Reboot');
    expect(ble.log.filter((l) => l.startsWith('connect'))).toHaveLength(2);
    expect(ble.log.at(-1)).toBe('disconnect d1');
  });

  it('without the alert step, or for a Uni, no alerts; a device that never joins gives no address', async () => {
    const ble = device(({ method }) => {
      if (method === 'Shelly.GetDeviceInfo') return { id: 'u1', app: 'PlusUni' };
      if (method === 'Wifi.SetConfig') return { restart_required: false };
      return { sta_ip: null, status: 'disconnected' };
    });
    const step = vi.fn(async () => undefined);
    const result = await settle(
      bleProvision('d2', {
        ssid: 'S',
        password: 'pw',
        webhookBase: 'b',
        vid: 'v',
        cloudAlerts: step,
      }),
    );
    expect(step).not.toHaveBeenCalled();
    expect(result).toEqual({ info: { id: 'u1', app: 'PlusUni' }, lastStatus: 'disconnected' });
    expect(ble.frames.filter((f) => f.method === 'Wifi.GetStatus')).toHaveLength(24);
    expect(ble.frames.map((f) => f.method)).not.toContain('Shelly.Reboot');
  });

  it('stops polling after three reconnects, and when a reconnect fails', async () => {
    const ble = device(({ method }) => {
      if (method === 'Shelly.GetDeviceInfo') return { id: 'x' };
      if (method === 'Wifi.SetConfig') return {};
      return rpcError({ message: 'gone' });
    });
    await expect(settle(bleProvision('d3', { ssid: 'S', password: 'p' }))).resolves.toEqual({
      info: { id: 'x' },
      lastStatus: undefined,
    });
    expect(ble.frames.filter((f) => f.method === 'Wifi.GetStatus')).toHaveLength(4);
    const again = device(({ method }) =>
      method === 'Wifi.GetStatus' ? rpcError({ message: 'gone' }) : { id: 'y' },
    );
    again.failingConnect = 2;
    await settle(bleProvision('d4', { ssid: 'S', password: 'p' }));
    expect(again.frames.filter((f) => f.method === 'Wifi.GetStatus')).toHaveLength(1);
  });
});

describe('in this build', () => {
  it('there is no plug-in: every BLE call rejects and the loader gives nothing', async () => {
    installBleClient(null);
    const calls = [
      bleRpc('d', 'Shelly.GetDeviceInfo'),
      scanShellyDevices(),
      bleScanWifi('d'),
      bleProvision('d', { ssid: 's', password: 'p' }),
    ];
    for (const outcome of await Promise.allSettled(calls)) {
      expect(outcome).toMatchObject({
        status: 'rejected',
        reason: new Error(BLE_UNAVAILABLE_TEXT),
      });
    }
    await expect(loadShellyBle()).resolves.toBeNull();
  });
});
