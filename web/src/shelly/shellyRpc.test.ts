import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { failWith, setupFakeShell, type FakeArgs } from '../bridge/testing/fakeShell';
import { setRandomByteSource } from '../core/secureRandom';
import { scriptedBytes } from '../core/testing/profileFixture';
import { bodyChallenge, expectedResponse, ha1Of, wwwAuthenticate } from 'testbed/shelly/digest';
import {
  AUTH_FAILED_TEXT,
  CHALLENGE_NOT_UNDERSTOOD_TEXT,
  NEEDS_PASSWORD_TEXT,
  randomCnonce,
  sha256Hex,
  shellyLanCall,
  shellyRpc,
} from './shellyRpc';

const shell = setupFakeShell();

interface Reply {
  status: number;
  body: string;
  headers?: Record<string, string>;
}

/** Answers `lan_http_request` from a list, one reply per request, and keeps the frames. */
function device(...replies: Reply[]) {
  const frames: Record<string, unknown>[] = [];
  shell.answer('lan_http_request', (args: FakeArgs) => {
    frames.push(JSON.parse(String(args.body)) as Record<string, unknown>);
    const reply = replies.shift();
    if (!reply) throw new Error('no more replies scripted');
    return { headers: {}, ...reply };
  });
  return frames;
}

const ok = (result: unknown): Reply => ({ status: 200, body: JSON.stringify({ id: 1, result }) });
const json = (status: number, value: unknown): Reply => ({ status, body: JSON.stringify(value) });
const REALM = 'shellyplus1-a1b2c3';
const PASSWORD = 'Harbour-Light 7';
const header = (nonce: number | string): Reply => ({
  status: 401,
  body: '',
  headers: { 'www-authenticate': wwwAuthenticate(REALM, nonce) },
});

describe('shellyRpc over the LAN', () => {
  it('an unprotected device: one POST of the frame to /rpc, and its result', async () => {
    const frames = device(ok({ id: REALM, gen: 2 }));
    await expect(shellyRpc('10.213.0.7', 'Shelly.GetDeviceInfo')).resolves.toEqual({
      id: REALM,
      gen: 2,
    });
    expect(shell.callsOf('lan_http_request')).toEqual([
      {
        url: 'http://10.213.0.7/rpc',
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: '{"id":1,"method":"Shelly.GetDeviceInfo","params":{}}',
        timeoutMs: null,
      },
    ]);
    expect(frames).toHaveLength(1);
  });

  it.each<[string, number | string]>([
    ['a numeric nonce stays a number', 1734567890],
    ['a hex nonce stays text', '6a1f09c3b2'],
  ])('a header challenge: %s, and the retry answers it', async (_n, nonce) => {
    setRandomByteSource(scriptedBytes([1, 2, 3, 4]));
    try {
      const frames = device(header(nonce), ok({ was_on: false }));
      const result = await shellyRpc('10.213.0.7', 'Switch.Set', { id: 0, on: true }, PASSWORD);
      expect(result).toEqual({ was_on: false });
      expect(frames[1]).toEqual({
        id: 2,
        method: 'Switch.Set',
        params: { id: 0, on: true },
        auth: {
          realm: REALM,
          username: 'admin',
          nonce,
          cnonce: 16909060,
          response: expectedResponse(ha1Of(REALM, PASSWORD), nonce, 16909060),
          algorithm: 'SHA-256',
        },
      });
    } finally {
      setRandomByteSource(null);
    }
  });

  it('an unquoted header nonce after a cnonce-like parameter is read as the nonce', async () => {
    const frames = device(
      {
        status: 401,
        body: '',
        headers: {
          'www-authenticate':
            'Digest CNONCE="99", Realm=dev-1, qop=auth, NONCE = 4711, algorithm=SHA-256',
        },
      },
      ok(1),
    );
    await expect(shellyRpc('h', 'M', {}, PASSWORD)).resolves.toBe(1);
    expect(frames[1]?.auth).toMatchObject({ realm: 'dev-1', nonce: 4711 });
  });

  it('a challenge in the body is taken before the header, its nonce of the JSON type', async () => {
    const frames = device(
      {
        status: 401,
        body: JSON.stringify({
          id: 1,
          error: { code: 401, message: bodyChallenge('body-realm', '00123') },
        }),
        headers: { 'www-authenticate': wwwAuthenticate('header-realm', 555) },
      },
      ok(true),
    );
    await expect(shellyRpc('h.local', 'Shelly.GetStatus', {}, PASSWORD)).resolves.toBe(true);
    expect(frames[1]?.auth).toMatchObject({ realm: 'body-realm', nonce: '00123' });
  });

  it('an error code 401 in a 200 body asks for the digest too', async () => {
    const frames = device(
      json(200, { id: 1, error: { code: 401, message: bodyChallenge(REALM, 42) } }),
      ok({ ok: 1 }),
    );
    await expect(shellyRpc('h', 'M', {}, PASSWORD)).resolves.toEqual({ ok: 1 });
    expect(frames[1]?.auth).toMatchObject({ realm: REALM, nonce: 42 });
  });

  it.each<[string, Reply[], string | null | undefined, string, number]>([
    [
      'neither form',
      [{ status: 401, body: 'Unauthorized' }],
      PASSWORD,
      CHALLENGE_NOT_UNDERSTOOD_TEXT,
      1,
    ],
    [
      'a header without a nonce',
      [{ status: 401, body: '', headers: { 'www-authenticate': 'Digest realm="x"' } }],
      PASSWORD,
      CHALLENGE_NOT_UNDERSTOOD_TEXT,
      1,
    ],
    ['no password', [header(7)], undefined, NEEDS_PASSWORD_TEXT, 1],
    ['an empty password', [header(7)], '', NEEDS_PASSWORD_TEXT, 1],
    ['a refused answer', [header(7), header(8)], PASSWORD, AUTH_FAILED_TEXT, 2],
    [
      'a refused answer in the body form',
      [
        json(200, { error: { code: 401, message: bodyChallenge(REALM, 7) } }),
        json(200, { error: { code: 401, message: bodyChallenge(REALM, 8) } }),
      ],
      PASSWORD,
      AUTH_FAILED_TEXT,
      2,
    ],
  ])('a protected device, %s', async (_n, replies, password, text, requests) => {
    device(...replies);
    await expect(shellyRpc('h', 'Shelly.GetStatus', {}, password)).rejects.toThrow(text);
    expect(shell.callsOf('lan_http_request')).toHaveLength(requests);
  });

  it.each<[string, Reply[], unknown]>([
    [
      'an error with its message',
      [json(200, { error: { code: -103, message: 'Invalid argument' } })],
      'Invalid argument',
    ],
    ['an error without message', [json(200, { error: { code: -1 } })], 'Shelly RPC error'],
    [
      'an error on the retry',
      [header(1), json(200, { error: { code: -1 } })],
      'Shelly RPC auth error',
    ],
    [
      'an error page',
      [{ status: 404, body: '<html><h1>Not Found</h1></html>' }],
      'Shelly RPC error (HTTP 404)',
    ],
    ['a JSON 500 without error', [json(500, { busy: true })], 'Shelly RPC error (HTTP 500)'],
    [
      'an error page on the retry',
      [header(1), { status: 502, body: 'Bad gateway' }],
      'Shelly RPC error (HTTP 502)',
    ],
    ['a JSON error under an error status', [json(500, { error: { message: 'Busy' } })], 'Busy'],
    ['a 200 "OK"', [{ status: 200, body: 'OK' }], null],
    ['a body without result', [json(200, { id: 1, fine: true })], { id: 1, fine: true }],
  ])('answers: %s', async (_n, replies, outcome) => {
    device(...replies);
    const call = shellyRpc('h', 'M', {}, PASSWORD);
    if (typeof outcome === 'string') await expect(call).rejects.toThrow(outcome);
    else await expect(call).resolves.toEqual(outcome);
  });

  it('a transport failure rejects unchanged', async () => {
    shell.answer('lan_http_request', failWith('Request failed: timed out after 8000 ms'));
    await expect(shellyRpc('h', 'M')).rejects.toBe('Request failed: timed out after 8000 ms');
  });

  it.each(['10.213.0.7/x?', 'a@b', '127.0.0.2 ', '', 'h:0', 'h:65536', 'h:', '[::1]', 'h#x'])(
    'the address %j is refused before anything is sent',
    async (host) => {
      device(ok(1));
      await expect(shellyRpc(host, 'M')).rejects.toThrow(`Invalid device address: ${host}`);
      expect(shell.callsOf('lan_http_request')).toEqual([]);
    },
  );

  it.each(['127.0.0.2:80', 'shellyplus1-abc.local', 'h:65535', 'my_device'])(
    'the address %j passes',
    async (host) => {
      device(ok(1));
      await expect(shellyRpc(host, 'M')).resolves.toBe(1);
      expect(shell.callsOf('lan_http_request')[0]?.url).toBe(`http://${host}/rpc`);
    },
  );

  it('shellyLanCall binds the host and the password', async () => {
    const frames = device(header('ab'), ok('done'));
    await expect(shellyLanCall('10.0.0.9', PASSWORD)('Shelly.Reboot')).resolves.toBe('done');
    expect(frames.map((f) => [f.id, f.method, f.params])).toEqual([
      [1, 'Shelly.Reboot', {}],
      [2, 'Shelly.Reboot', {}],
    ]);
    expect(shell.callsOf('lan_http_request')[1]?.url).toBe('http://10.0.0.9/rpc');
  });
});

describe('digest pieces', () => {
  it.each(['', 'abc', 'Ä€𝄞'])('sha256Hex(%j) agrees with Node', async (text) => {
    const hex = await sha256Hex(text);
    expect(hex).toBe(createHash('sha256').update(text, 'utf8').digest('hex'));
    expect(hex).toMatch(/^[0-9a-f]{64}$/);
  });

  it.each<[number[], number]>([
    [[1, 2, 3, 4], 16909060],
    [[255, 0, 0, 0], 4278190080],
    [[255, 255, 255, 255], 4294967295],
  ])('cnonce of bytes %j is %d', (bytes, cnonce) => {
    setRandomByteSource(scriptedBytes(bytes));
    try {
      expect(randomCnonce()).toBe(cnonce);
    } finally {
      setRandomByteSource(null);
    }
  });
});
