// The client against the device stand-in, through routedFetch and the real lan_http_request.
import { beforeEach, describe, expect, it } from 'vitest';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import {
  AUTH_FAILED_TEXT,
  CHALLENGE_NOT_UNDERSTOOD_TEXT,
  NEEDS_PASSWORD_TEXT,
  shellyLanCall,
  shellyRpc,
} from './shellyRpc';
import { setupShellyStandIn } from './testing/shellyStandIn';

const shell = setupFakeShell();
beforeEach(() => answerLanHttpNatively(shell));

const PASSWORD = 'Anchor-Watch 42';
const devices = setupShellyStandIn([
  { profile: 'switch' },
  { profile: 'meter', password: PASSWORD },
  { profile: 'climate' },
]);
const OPEN = 0;
const PROTECTED = 1;

async function rpcLog(device: number) {
  const id = devices.id(device);
  return (await devices.control.requests()).filter((e) => e.device === id && e.path === '/rpc');
}

describe('an unprotected device', () => {
  it('one request: the frame as JSON with its content type, and the result', async () => {
    const info = (await shellyRpc(devices.host(OPEN), 'Shelly.GetDeviceInfo')) as Record<
      string,
      unknown
    >;
    expect(info).toMatchObject({ id: devices.id(OPEN), gen: 2, auth_en: false });
    const log = await rpcLog(OPEN);
    expect(log).toHaveLength(1);
    expect(log[0]).toMatchObject({
      httpMethod: 'POST',
      contentType: 'application/json',
      id: 1,
      method: 'Shelly.GetDeviceInfo',
      params: {},
      auth: null,
      status: 200,
    });
  });
});

describe('a protected device', () => {
  it.each<[string, { challenge: 'header' | 'body' | 'both'; nonce: 'digits' | 'hex' }, string]>([
    ['header, numeric nonce', { challenge: 'header', nonce: 'digits' }, 'number'],
    ['header, hex nonce', { challenge: 'header', nonce: 'hex' }, 'string'],
    ['body form', { challenge: 'body', nonce: 'hex' }, 'string'],
    ['both forms, different nonces', { challenge: 'both', nonce: 'digits' }, 'number'],
  ])('%s: the retry answers the challenge and succeeds', async (_n, form, nonceType) => {
    await devices.control.setState({ device: devices.id(PROTECTED), ...form });
    const status = (await shellyRpc(devices.host(PROTECTED), 'Shelly.GetStatus', {}, PASSWORD)) as
      Record<string, unknown> | undefined;
    expect(status?.['pm1:0']).toMatchObject({ voltage: 121.4 });
    const log = await rpcLog(PROTECTED);
    expect(log.map((e) => [e.id, e.outcome])).toEqual([
      [1, 'challenged'],
      [2, 'answered'],
    ]);
    const auth = log[1]?.auth as Record<string, unknown>;
    expect(auth).toMatchObject({
      realm: devices.id(PROTECTED),
      username: 'admin',
      response: '<redacted>',
      algorithm: 'SHA-256',
    });
    expect(typeof auth.nonce).toBe(nonceType);
    expect(Number.isInteger(auth.cnonce)).toBe(true);
  });

  it.each<[string, Record<string, unknown>, string | undefined, string, number]>([
    ['neither form', { challenge: 'neither' }, PASSWORD, CHALLENGE_NOT_UNDERSTOOD_TEXT, 1],
    ['a wrong password', {}, 'Anchor-Watch 41', AUTH_FAILED_TEXT, 2],
    ['a wrong password, body form', { challenge: 'body' }, 'x', AUTH_FAILED_TEXT, 2],
    ['no password', {}, undefined, NEEDS_PASSWORD_TEXT, 1],
  ])('%s', async (_n, state, password, text, requests) => {
    await devices.control.setState({ device: devices.id(PROTECTED), ...state });
    await expect(
      shellyRpc(devices.host(PROTECTED), 'Shelly.GetStatus', {}, password),
    ).rejects.toThrow(text);
    expect(await rpcLog(PROTECTED)).toHaveLength(requests);
  });

  it('calls in flight together each answer their own challenge', async () => {
    const call = shellyLanCall(devices.host(PROTECTED), PASSWORD);
    const methods = [
      'Shelly.GetStatus',
      'Shelly.GetDeviceInfo',
      'Shelly.GetConfig',
      'Wifi.GetStatus',
    ];
    const results = await Promise.all(methods.map((m) => call(m)));
    expect(results.every((r) => typeof r === 'object' && r !== null)).toBe(true);
    const log = await rpcLog(PROTECTED);
    expect(log.filter((e) => e.outcome === 'answered')).toHaveLength(methods.length);
    expect(log.filter((e) => e.outcome === 'refused')).toEqual([]);
  });

  it('every call costs two requests: nothing is carried over', async () => {
    const call = shellyLanCall(devices.host(PROTECTED), PASSWORD);
    await call('Shelly.GetDeviceInfo');
    await call('Shelly.GetStatus');
    expect((await rpcLog(PROTECTED)).map((e) => [e.id, e.method])).toEqual([
      [1, 'Shelly.GetDeviceInfo'],
      [2, 'Shelly.GetDeviceInfo'],
      [1, 'Shelly.GetStatus'],
      [2, 'Shelly.GetStatus'],
    ]);
  });
});

describe('error answers', () => {
  it.each<[string, Record<string, unknown>, number, unknown]>([
    [
      'an error frame',
      { kind: 'error', code: -103, message: 'Invalid argument' },
      OPEN,
      'Invalid argument',
    ],
    ['an error without message', { kind: 'error', code: -1 }, OPEN, 'Shelly RPC error'],
    [
      'an error on the retry',
      { kind: 'error', code: -1, skip: 1 },
      PROTECTED,
      'Shelly RPC auth error',
    ],
    [
      'a 404 page',
      { kind: 'raw', status: 404, body: '<html><body>Not Found</body></html>' },
      OPEN,
      'Shelly RPC error (HTTP 404)',
    ],
    ['a 200 "OK"', { kind: 'raw', status: 200, body: 'OK', contentType: 'text/plain' }, OPEN, null],
  ])('%s', async (_n, fault, device, outcome) => {
    await devices.control.fault({ device: devices.id(device), ...fault } as never);
    const call = shellyRpc(devices.host(device), 'Shelly.GetStatus', {}, PASSWORD);
    if (typeof outcome === 'string') await expect(call).rejects.toThrow(outcome);
    else await expect(call).resolves.toBe(outcome);
  });

  it('an unknown method gives the device text', async () => {
    await expect(shellyRpc(devices.host(OPEN), 'Nope.Nothing')).rejects.toThrow(
      'No handler for Nope.Nothing',
    );
  });

  it('a dropped connection rejects with the transport failure', async () => {
    await devices.control.fault({ device: devices.id(OPEN), kind: 'close' });
    await expect(shellyRpc(devices.host(OPEN), 'Shelly.GetStatus')).rejects.toEqual(
      expect.stringMatching(/^Request failed: /),
    );
  });
});

describe('the host is only a host', () => {
  it.each(['10.213.0.7/x?', 'a@b', '127.0.0.2 '])(
    '%j is refused and nothing is sent',
    async (host) => {
      await expect(shellyRpc(host, 'Shelly.GetStatus')).rejects.toThrow(
        `Invalid device address: ${host}`,
      );
      expect(shell.callsOf('lan_http_request')).toEqual([]);
      expect(await devices.control.requests()).toEqual([]);
    },
  );

  it('an address with its port passes', async () => {
    const [address, port = '80'] = devices.host(OPEN).split(':');
    await expect(shellyRpc(`${address}:${port}`, 'Shelly.GetDeviceInfo')).resolves.toMatchObject({
      id: devices.id(OPEN),
    });
  });
});
