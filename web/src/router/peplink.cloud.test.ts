// The Peplink driver against the router stand-in, through routedFetch and the real
// lan_http_request (plain http at port 80).
import { beforeEach, describe, expect, it } from 'vitest';
import type { LogEntry } from 'testbed/routers/client';
import { fingerprint } from 'testbed/routers/redact';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import {
  login,
  NO_FIX_TEXT,
  NO_IDENTITY_TEXT,
  NO_MODEM_TEXT,
  NO_WAN_TEXT,
  NOT_JSON_TEXT,
  probe,
  readGps,
  readModem,
  readWan,
  REFUSED_TEXT,
  signInFailedText,
  UNEXPECTED_TEXT,
  type PeplinkSession,
} from './peplink';
import { getRouterDriver } from './routerDrivers';
import { RouterError, type ModemStatus } from './routerTypes';
import { setupRestStandIn } from '../test/restStandIn';

const shell = setupFakeShell();
beforeEach(() => answerLanHttpNatively(shell));

const PASSWORD = 'Quay «7» & Ölhafen';
const routers = setupRestStandIn('peplink', '127.0.0.2', { password: PASSWORD });

const log = (): Promise<LogEntry[]> => routers.control.requests();
const set = (patch: Record<string, unknown>) => routers.control.setState(patch);
const signIn = () => login(routers.device(), { password: PASSWORD });
const failure = (p: Promise<unknown>) =>
  p.then(
    () => {
      throw new Error('resolved');
    },
    (e: unknown) => e,
  );
const failText = async (p: Promise<unknown>) => {
  const e = await failure(p);
  expect(e).toBeInstanceOf(RouterError);
  return (e as RouterError).message;
};

// A WAN answer of connections (plus `order`), numbered from 1.
const wan = (...connections: Record<string, unknown>[]) => ({
  wan: {
    order: connections.map((_, i) => i + 1),
    ...Object.fromEntries(connections.map((c, i) => [String(i + 1), c])),
  },
});

describe('sign-in', () => {
  it.each<[string, string | undefined, string]>([
    ['no user name', undefined, 'admin'],
    ['an empty one', '', 'admin'],
    ['a given one', 'ops', 'ops'],
  ])('%s: the body holds the user name and the password', async (_n, username, sent) => {
    await set({ username: sent });
    const session = await login(routers.device(), { username, password: PASSWORD });
    expect(session.base).toBe(routers.base());
    const [entry] = await log();
    expect(entry).toMatchObject({
      httpMethod: 'POST',
      path: '/api/login',
      params: { username: sent, password: '<redacted>' },
      outcome: 'login ok',
    });
    const [call] = shell.callsOf('lan_http_request');
    expect(call).toMatchObject({
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      timeoutMs: 8000,
    });
    expect(JSON.parse(call?.body as string)).toEqual({ username: sent, password: PASSWORD });
  });

  it('every GET carries the session cookie, through the registry driver', async () => {
    const driver = getRouterDriver('peplink');
    const session = (await driver?.login(routers.device(), {
      password: PASSWORD,
    })) as PeplinkSession;
    expect(session.cookie).toMatch(/^bauth=[\w-]{20,}$/);
    await driver?.probe(session);
    await driver?.readWan(session);
    await driver?.readModem(session);
    await driver?.readGps(session);
    const entries = await log();
    expect(entries.map((e) => `${e.httpMethod} ${e.path} ${e.headers.cookie ?? '-'}`)).toEqual([
      'POST /api/login -',
      ...[
        '/api/status.system.info',
        '/api/status.wan.connection',
        '/api/status.wan.connection',
        '/api/info.location',
      ].map((p) => `GET ${p} bauth=${fingerprint(session.cookie.slice('bauth='.length))}`),
    ]);
    expect(shell.callsOf('lan_http_request').map((c) => c.timeoutMs)).toEqual(Array(5).fill(8000));
  });

  it('a login that sets no cookie still gives a session; the router then refuses', async () => {
    await set({ loginNoCookie: true });
    const session = await signIn();
    expect(session).toEqual({ base: routers.base(), cookie: '' });
    expect(await failText(probe(session))).toBe('Unauthorized');
    const [, get] = await log();
    expect(get?.headers).toEqual({});
    expect(shell.callsOf('lan_http_request')[1]?.headers).toEqual({});
  });

  it.each<[string, () => Promise<unknown>, string]>([
    [
      'a wrong password',
      () => set({ password: 'other' }),
      signInFailedText('Invalid username or password'),
    ],
    [
      'a refusal with a message',
      () =>
        routers.control.fault({ path: '/api/login', body: { stat: 'fail', message: 'Invalid' } }),
      'Router sign-in failed: Invalid',
    ],
    [
      'a refusal without one',
      () => routers.control.fault({ path: '/api/login', status: 403, body: { stat: 'fail' } }),
      signInFailedText(REFUSED_TEXT),
    ],
    [
      'a page instead of JSON',
      () => set({ loginNotJson: true }),
      'Router sign-in failed: The router did not answer with JSON.',
    ],
    [
      'JSON that is no object',
      () => routers.control.fault({ path: '/api/login', body: '["ok"]' }),
      signInFailedText(NOT_JSON_TEXT),
    ],
    [
      'a stat no one knows',
      () => set({ loginStat: 'maybe' }),
      'Router sign-in failed: Unexpected response from the router.',
    ],
  ])('%s', async (_n, arrange, text) => {
    await arrange();
    expect(await failText(signIn())).toBe(text);
  });

  it("a transport failure's text passes unchanged", async () => {
    await routers.control.fault({ path: '/api/login', close: true });
    const text = await failText(signIn());
    expect(text).not.toMatch(/^Router sign-in failed/);
    expect(text).not.toBe('');
  });

  it("a silent router: the transport's own time-out text after the driver's 8 s", async () => {
    const session = await signIn();
    await routers.control.fault({ path: '/api/status.system.info', hang: true });
    const text = await failText(probe(session));
    expect(text).not.toBe('');
    expect([REFUSED_TEXT, UNEXPECTED_TEXT, NOT_JSON_TEXT, NO_IDENTITY_TEXT]).not.toContain(text);
    expect((await log()).map((e) => e.outcome)).toEqual(['login ok', 'hang']);
  });

  it.each<[string, unknown, string]>([
    ['{stat "fail"}', { stat: 'fail' }, REFUSED_TEXT],
    ['{stat "fail", message}', { stat: 'fail', message: 'Busy' }, 'Busy'],
    ['a stat no one knows', { stat: 'maybe' }, UNEXPECTED_TEXT],
    ['no stat', { response: {} }, UNEXPECTED_TEXT],
    ['an HTML page', '<html>login</html>', NOT_JSON_TEXT],
  ])('a GET answered with %s', async (_n, body, text) => {
    const session = await signIn();
    await routers.control.fault({ path: '/api/status.system.info', status: 200, body });
    expect(await failText(probe(session))).toBe(text);
  });
});

describe('probe', () => {
  it.each<[string, Record<string, unknown>, unknown]>([
    [
      'productName, firmwareVersion and mac under response',
      {},
      { model: 'MAX BR1 Pro 5G', firmware: '8.4.1 build 5532', mac: '00:1A:DD:C4:5E:10' },
    ],
    [
      'model and firmware, read at the top level',
      { system: { model: 'Balance One', firmware: '8.3.0' }, systemAtTop: true },
      { model: 'Balance One', firmware: '8.3.0' },
    ],
    [
      'productName before model, firmwareVersion before firmware',
      { system: { productName: 'P', model: 'M', firmwareVersion: 'F1', firmware: 'F2' } },
      { model: 'P', firmware: 'F1' },
    ],
    ['a mac alone', { system: { mac: '00:1A:DD:00:00:01' } }, { mac: '00:1A:DD:00:00:01' }],
    ['nothing', { system: { serial: 'X', model: '' } }, NO_IDENTITY_TEXT],
  ])('%s', async (_n, patch, expected) => {
    await set(patch);
    const session = await signIn();
    if (typeof expected === 'string') expect(await failText(probe(session))).toBe(expected);
    else expect(await probe(session)).toEqual(expected);
  });
});

describe('readWan', () => {
  const eth = { type: 'ethernet', statusLed: 'green', message: 'Connected', ip: '192.0.2.10' };
  const cell = { type: 'cellular', statusLed: 'gray', message: 'Standby', ip: '100.64.0.9' };
  const wifi = { type: 'wifi', statusLed: 'green', message: 'Connected', ip: '10.9.8.7' };
  it.each<[string, Record<string, unknown>, unknown]>([
    [
      'only a green Wi-Fi connection',
      wan({ ...eth, statusLed: 'red', message: 'Disconnected' }, cell, wifi),
      { wan: 'repeater', up: true, ip: '10.9.8.7' },
    ],
    [
      'a gray connection whose message says connected',
      wan({ ...cell, message: 'Connected (3G)' }),
      { wan: 'lte', up: true, ip: '100.64.0.9' },
    ],
    [
      '"Cellular" is lte',
      wan({ ...cell, type: 'Cellular', statusLed: 'green' }),
      { wan: 'lte', up: true, ip: '100.64.0.9' },
    ],
    ['"modem" is lte', wan({ type: 'modem', statusLed: 'green' }), { wan: 'lte', up: true }],
    ['ethernet is wired', wan(eth, wifi), { wan: 'wired', up: true, ip: '192.0.2.10' }],
    ['no type is wired', wan({ statusLed: 'green' }), { wan: 'wired', up: true }],
    [
      'nothing up',
      wan({ ...eth, statusLed: 'red', message: 'Disconnected' }, cell),
      { wan: 'none', up: false },
    ],
    ['order is no connection', { wan: { order: { statusLed: 'green' } } }, NO_WAN_TEXT],
    ['no connection objects', { wan: { order: [1], 1: 'WAN', 2: null, 3: [1] } }, NO_WAN_TEXT],
  ])('%s', async (_n, patch, expected) => {
    await set(patch);
    const session = await signIn();
    if (typeof expected === 'string') expect(await failText(readWan(session))).toBe(expected);
    else expect(await readWan(session)).toEqual(expected);
  });
});

describe('readModem', () => {
  const up = { type: 'cellular', statusLed: 'green', message: 'Connected', ip: '100.64.0.9' };
  it.each<[string, unknown, unknown, Partial<ModemStatus>]>([
    ['"SIM Card is Ready"', 'SIM Card is Ready', undefined, { sim: 'ok' }],
    ['"ready"', 'ready', undefined, { sim: 'ok' }],
    ['"No SIM Card Detected"', 'No SIM Card Detected', undefined, { sim: 'missing' }],
    ['"no sim"', 'no sim', undefined, { sim: 'missing' }],
    ['"SIM Card is Locked"', 'SIM Card is Locked', undefined, { sim: 'locked' }],
    ['"locked"', 'LOCKED', undefined, { sim: 'locked' }],
    ['"weird"', 'weird', undefined, { sim: 'unknown' }],
    ['simStatus before sim', 'ready', 'no sim', { sim: 'ok' }],
    ['sim when simStatus is missing', undefined, 'no sim', { sim: 'missing' }],
    ['neither', undefined, undefined, { sim: 'unknown' }],
  ])('the SIM: %s', async (_n, simStatus, sim, expected) => {
    await set(wan({ ...up, cellular: { simStatus, sim } }));
    expect(await readModem(await signIn())).toMatchObject(expected);
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>, unknown]>([
    [
      'carrier and dataTechnology, the signal object',
      up,
      {
        carrier: 'Harbour',
        operator: 'Other',
        dataTechnology: 'LTE',
        network: '3G',
        signal: { rssi: -60, rsrp: '-90', rsrq: -9, sinr: 'x' },
        sinr: 12,
      },
      {
        sim: 'unknown',
        carrier: 'Harbour',
        mode: 'LTE',
        rssi: -60,
        rsrp: -90,
        rsrq: -9,
        sinr: 12,
        connected: true,
        ip: '100.64.0.9',
      },
    ],
    [
      'operator and network, signalLevel, the connection down',
      { type: 'cellular', statusLed: 'red', message: 'Disconnected' },
      { operator: 'Other', network: '3G', signalLevel: { rssi: -70 }, rsrp: -100 },
      { sim: 'unknown', carrier: 'Other', mode: '3G', rssi: -70, rsrp: -100, connected: false },
    ],
    [
      'the values on cellular itself; connected by the message',
      { type: 'cellular', statusLed: 'gray', message: 'connected (LTE)' },
      { rssi: '-71', rsrp: -101, rsrq: null, sinr: '' },
      { sim: 'unknown', rssi: -71, rsrp: -101, connected: true },
    ],
  ])('%s', async (_n, connection, cellular, expected) => {
    await set(wan({ type: 'ethernet', statusLed: 'green' }, { ...connection, cellular }));
    expect(await readModem(await signIn())).toEqual(expected);
  });

  it('no connection with a cellular object', async () => {
    await set(wan({ type: 'ethernet', statusLed: 'green' }, { ...up, cellular: 'LTE' }));
    expect(await failText(readModem(await signIn()))).toBe(NO_MODEM_TEXT);
  });
});

describe('readGps', () => {
  const fix = { latitude: '22.28552', longitude: 114.15769, accuracy: 9 };
  it.each(['response.location', 'response', 'location', 'top'])('a fix under %s', async (shape) => {
    await set({ location: { shape, fix } });
    expect(await readGps(await signIn())).toEqual({ lat: 22.28552, lon: 114.15769, acc: 9 });
  });

  it.each([
    ['no fix', null],
    ['a fix at 0/0', { latitude: 0, longitude: 0 }],
  ])('%s: the Peplink text', async (_n, noFix) => {
    await set({ location: { shape: 'response.location', fix: noFix } });
    expect(await failText(readGps(await signIn()))).toBe(NO_FIX_TEXT);
  });
});
