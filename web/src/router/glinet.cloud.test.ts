// The GL.iNet driver against the router stand-in, through routedFetch and the real
// lan_http_request. The stand-in checks every sign-in answer with openssl's crypt.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import SHAPES from 'testbed/routers/glinet/shapes.json';
import type { LogEntry } from 'testbed/routers/client';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import {
  check_initialized,
  clearGlinetSession,
  enableModemGps,
  GlinetRpcError,
  glinetRpc,
  GNSS_OFF_TEXT,
  GPS_ACQUIRING_TEXT,
  GPS_UNREADABLE_TEXT,
  init,
  isGlinet4xUnavailable,
  login,
  NO_AT_PORT_TEXT,
  NO_CHALLENGE_TEXT,
  NO_IDENTITY_TEXT,
  NO_MODEM_STATUS_TEXT,
  NO_MODEM_TEXT,
  NO_RPC_404_TEXT,
  NOT_JSON_RPC_TEXT,
  probe,
  readGps,
  readGpsHealth,
  readModem,
  readModemGps,
  readWan,
  SETUP_REFUSED_TEXT,
  SIGN_IN_FAILED_TEXT,
  type GlinetSession,
} from './glinet';
import { crypt } from './routerHash';
import { setupGlinetStandIn } from '../test/glinetStandIn';

// The real crypt, counted.
vi.mock('./routerHash', async (original) => {
  const real = await original<typeof import('./routerHash')>();
  return { ...real, crypt: vi.fn(real.crypt) };
});

const shell = setupFakeShell();
beforeEach(() => answerLanHttpNatively(shell));

const PASSWORD = 'Harbour & Co = 42+ Ü';
const routers = setupGlinetStandIn([{ password: PASSWORD }]);
const R = 0;
const BUS_A = '0001:01:00.0';

beforeEach(() => {
  clearGlinetSession(routers.base(R));
  vi.mocked(crypt).mockClear();
});

const credentials = { password: PASSWORD };
const session = (): GlinetSession => ({ base: routers.base(R), password: PASSWORD });
const log = (): Promise<LogEntry[]> => routers.control.requests();
const methods = async () => (await log()).map((e) => e.method);
const atCommands = async () =>
  (await log())
    .filter((e) => e.method === 'modem.send_at_command')
    .map((e) => ((e.params as unknown[])[3] as { command: string }).command);
const set = (patch: Record<string, unknown>) => routers.control.setState(patch);
const rpcBody = (x: Record<string, unknown>) => ({ jsonrpc: '2.0', id: 0, ...x });
const failure = (p: Promise<unknown>) =>
  p.then(
    () => {
      throw new Error('resolved');
    },
    (e: unknown) => e,
  );

describe('no 4.x API', () => {
  it.each<[string, () => Promise<unknown>, string]>([
    ['/rpc answers 404', () => set({ mode: '3x' }), NO_RPC_404_TEXT],
    [
      'a 200 HTML page',
      () => routers.control.fault({ path: '/rpc', status: 200, body: '<html>GL.iNet</html>' }),
      NOT_JSON_RPC_TEXT,
    ],
    ['a challenge without nonce', () => set({ challengeNoNonce: true }), NO_CHALLENGE_TEXT],
  ])('%s', async (_name, arrange, text) => {
    await arrange();
    const e = await failure(login(routers.device(R), credentials));
    expect((e as Error).message).toBe(text);
    expect(isGlinet4xUnavailable(e)).toBe(true);
  });

  it('readModemGps on a 3.x router says so', async () => {
    await set({ mode: '3x' });
    const { netHost, netPort } = routers.device(R);
    const e = await failure(readModemGps({ gpsHost: netHost, gpsPort: netPort }, credentials));
    expect(isGlinet4xUnavailable(e)).toBe(true);
  });

  it.each<[string, () => Promise<unknown>, number | undefined]>([
    ['an RPC error', () => set({ challengeError: { code: -1, message: 'busy' } }), undefined],
    ['a time-out', () => routers.control.fault({ path: '/rpc', hang: true }), 1500],
  ])('%s is another failure', async (_name, arrange, timeoutMs) => {
    await arrange();
    const e = await failure(
      timeoutMs
        ? glinetRpc(routers.base(R), 'challenge', { username: 'root' }, timeoutMs)
        : login(routers.device(R), credentials),
    );
    expect(e).toBeInstanceOf(Error);
    expect(isGlinet4xUnavailable(e)).toBe(false);
  });

  it('a 500 with a JSON-RPC error body reads as that error', async () => {
    await routers.control.fault({
      path: '/rpc',
      status: 500,
      body: rpcBody({ error: { code: -32601, message: 'Method not found' } }),
    });
    const e = await failure(glinetRpc(routers.base(R), 'challenge', { username: 'root' }));
    expect(e).toBeInstanceOf(GlinetRpcError);
    expect([(e as GlinetRpcError).code, (e as Error).message]).toEqual([
      -32601,
      'Method not found',
    ]);
  });
});

describe('sign-in', () => {
  it.each([
    [6, 'hash-method', 'sha256'],
    [5, 'hash_method', 'SHA512'],
    [1, 'none', ''],
  ])(
    'alg %i, %s %s: challenge, login, then calls with the session id',
    async (alg, key, method) => {
      await set({ alg, hashMethodKey: key, hashMethod: method, salt: `S${alg}alt9xQ` });
      const s = await login(routers.device(R), credentials);
      expect(await probe(s)).toEqual({
        model: 'GL-X3000',
        firmware: '4.5.16',
        mac: '94:83:c4:12:34:56',
      });
      await readModem(s);
      const entries = await log();
      expect(entries.map((e) => [e.method, e.outcome])).toEqual([
        ['challenge', 'challenge'],
        ['login', 'login ok'],
        ['system.get_info', 'call'],
        ['modem.get_info', 'call'],
        ['modem.get_status', 'call'],
      ]);
      expect(entries[1]?.params).toEqual({ username: 'root', hash: '<redacted>' });
      expect((entries[2]?.params as unknown[])[0]).toBe('<redacted>');
    },
  );

  it.each<[string, Record<string, unknown>, string]>([
    ['a wrong password', { password: 'not-it' }, SIGN_IN_FAILED_TEXT],
    ['a result without sid', { loginNoSid: true }, SIGN_IN_FAILED_TEXT],
    [
      'a refused challenge',
      { challengeError: { code: -1, message: 'busy' } },
      'Router refused the sign-in challenge: busy',
    ],
  ])('%s', async (_name, patch, text) => {
    await set(patch);
    await expect(login(routers.device(R), credentials)).rejects.toThrow(text);
  });

  it('a challenge asking for too many rounds is refused before any crypt or login', async () => {
    await set({ alg: 6, salt: 'rounds=999999999$ab' });
    await expect(login(routers.device(R), credentials)).rejects.toThrow(
      "The router's sign-in challenge asks for 999999999 hash rounds; this app accepts at most 100000.",
    );
    expect(await methods()).toEqual(['challenge']);
    expect(crypt).not.toHaveBeenCalled();
  });

  it('rounds up to the limit sign in', async () => {
    await set({ alg: 5, salt: 'rounds=20000$Lim1t' });
    await probe(await login(routers.device(R), credentials));
    expect(await methods()).toEqual(['challenge', 'login', 'system.get_info']);
  });
});

describe('the session cache', () => {
  it('an expired session id: one new challenge and login, and the call once more', async () => {
    const s = await login(routers.device(R), credentials);
    await set({ expireSessions: true });
    await probe(s);
    expect((await log()).slice(2).map((e) => [e.method, e.outcome])).toEqual([
      ['system.get_info', 'denied'],
      ['challenge', 'challenge'],
      ['login', 'login ok'],
      ['system.get_info', 'call'],
    ]);
  });

  it('access denied again on the repeat fails with its message', async () => {
    const s = await login(routers.device(R), credentials);
    await routers.control.fault({
      method: 'system.get_info',
      body: rpcBody({ error: { code: -32000, message: 'Access denied' } }),
      times: 2,
    });
    await expect(probe(s)).rejects.toThrow('Access denied');
    expect((await methods()).slice(2)).toEqual([
      'system.get_info',
      'challenge',
      'login',
      'system.get_info',
    ]);
  });

  it('calls in flight on an empty cache share one sign-in', async () => {
    await Promise.all([probe(session()), readModem(session()), readWan(session())]);
    const m = await methods();
    expect(m.filter((x) => x === 'challenge')).toHaveLength(1);
    expect(m.filter((x) => x === 'login')).toHaveLength(1);
  });

  it('another password signs in anew', async () => {
    await login(routers.device(R), credentials);
    await expect(probe({ base: routers.base(R), password: 'other' })).rejects.toThrow(
      SIGN_IN_FAILED_TEXT,
    );
    expect(await methods()).toEqual(['challenge', 'login', 'challenge', 'login']);
  });

  it('the crypt is computed once while salt and password stay', async () => {
    await login(routers.device(R), credentials);
    await login(routers.device(R), credentials);
    expect(crypt).toHaveBeenCalledTimes(1);
    await set({ salt: 'NewSalt7' });
    await login(routers.device(R), credentials);
    expect(crypt).toHaveBeenCalledTimes(2);
  });

  it('clearGlinetSession forces a challenge', async () => {
    const s = await login(routers.device(R), credentials);
    await probe(s);
    clearGlinetSession(s.base);
    await probe(s);
    expect(await methods()).toEqual([
      'challenge',
      'login',
      'system.get_info',
      'challenge',
      'login',
      'system.get_info',
    ]);
  });
});

describe('RPC errors and the modem', () => {
  it.each<[string, Record<string, unknown>, string]>([
    ['an error without message', { error: { code: -32601 } }, 'RPC error'],
    ['err_code without message', { result: { err_code: 3 } }, 'err_code 3'],
    ['err_code with its message', { result: { err_code: 7, err_msg: 'not now' } }, 'not now'],
  ])('%s', async (_name, answer, text) => {
    await routers.control.fault({ method: 'system.get_info', body: rpcBody(answer) });
    await expect(probe(session())).rejects.toThrow(text);
  });

  it('err_code 0 succeeds', async () => {
    await routers.control.fault({
      method: 'system.get_info',
      body: rpcBody({ result: { err_code: 0, model: 'x3000' } }),
    });
    expect(await probe(session())).toEqual({ model: 'X3000' });
  });

  it('the type-0 modem is the one; get_info is asked once', async () => {
    await set({
      gnss: 'fix',
      modemInfo: {
        modems: [
          { type: 1, bus: 'usb-1', at_port: '/dev/ttyUSB9' },
          { type: 0, bus: BUS_A, at_port: '/dev/ttyUSB2' },
        ],
      },
    });
    await readGps(session());
    await readGps(session());
    const entries = await log();
    expect(entries.filter((e) => e.method === 'modem.get_info')).toHaveLength(1);
    const at = entries.filter((e) => e.method === 'modem.send_at_command');
    expect(at.map((e) => (e.params as unknown[])[3])).toEqual([
      { bus: BUS_A, port: '/dev/ttyUSB2', command: 'AT+QGPSLOC=2' },
      { bus: BUS_A, port: '/dev/ttyUSB2', command: 'AT+QGPSLOC=2' },
    ]);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['no modem', { modems: [] }, NO_MODEM_TEXT],
    ['a modem without bus', { modems: [{ type: 0, bus: '' }] }, NO_MODEM_TEXT],
    ['no AT port', { modems: [{ type: 0, bus: BUS_A, at_port: '' }] }, NO_AT_PORT_TEXT],
  ])('%s', async (_name, modemInfo, text) => {
    await set({ modemInfo });
    await expect(readGps(session())).rejects.toThrow(text);
  });

  it('AT commands are given 15 s', async () => {
    await set({ gnss: 'fix' });
    await readGps(session());
    const timeouts = shell.callsOf('lan_http_request').map((a) => a.timeoutMs);
    expect(timeouts.at(-1)).toBe(15000);
    expect(timeouts.slice(0, -1).every((t) => t === 8000)).toBe(true);
  });
});

describe('readGps', () => {
  const LAT = 47.60621;
  const LON = -122.33207;
  it.each<[string, Record<string, unknown>, object | string]>([
    [
      'HDOP 1.2',
      { gnss: 'fix', fix: { lat: LAT, lon: LON, hdop: 1.2 } },
      { lat: LAT, lon: LON, acc: 6 },
    ],
    ['HDOP 0', { gnss: 'fix', fix: { lat: LAT, lon: LON, hdop: 0 } }, { lat: LAT, lon: LON }],
    ['HDOP empty', { gnss: 'fix', fix: { lat: LAT, lon: LON, hdop: '' } }, { lat: LAT, lon: LON }],
    ['0,0', { gnss: 'fix', fix: { lat: 0, lon: 0, hdop: 1 } }, GPS_UNREADABLE_TEXT],
    ['latitude 91', { gnss: 'fix', fix: { lat: 91, lon: LON, hdop: 1 } }, GPS_UNREADABLE_TEXT],
    [
      'an empty latitude',
      { gnss: 'fix', fix: { lat: '', lon: LON, hdop: 1 } },
      GPS_UNREADABLE_TEXT,
    ],
    ['CME 516', { gnss: 'acquiring' }, GPS_ACQUIRING_TEXT],
    [
      'an unknown reply',
      { gnss: 'fix', cme: {}, fix: { lat: 'x', lon: 'y', hdop: 1 } },
      GPS_UNREADABLE_TEXT,
    ],
  ])('%s', async (_name, patch, want) => {
    await set(patch);
    if (typeof want === 'string') await expect(readGps(session())).rejects.toThrow(want);
    else expect(await readGps(session())).toEqual(want);
  });

  it("readModemGps reads the modem's fix at a GPS source's address", async () => {
    await set({ gnss: 'fix', fix: { lat: LAT, lon: LON, hdop: 2 } });
    const { netHost, netPort } = routers.device(R);
    expect(await readModemGps({ gpsHost: ` ${netHost} `, gpsPort: netPort }, credentials)).toEqual({
      lat: LAT,
      lon: LON,
      acc: 10,
    });
  });

  it('CME 505: the GNSS-off text, marked', async () => {
    await set({ gnss: 'off' });
    const e = await failure(readGps(session()));
    expect([(e as Error).message, (e as { mark?: string }).mark]).toEqual([
      GNSS_OFF_TEXT,
      'gnss-off',
    ]);
  });
});

describe('readGpsHealth', () => {
  it.each<[string, Record<string, unknown>, object, string[]]>([
    ['receiver off', { gnss: 'off' }, { state: 'off' }, ['AT+QGPS?']],
    [
      'a fix',
      { gnss: 'fix', fix: { lat: 10.5, lon: 20.25, hdop: 2 } },
      { state: 'fix', fix: { lat: 10.5, lon: 20.25, acc: 10 } },
      ['AT+QGPS?', 'AT+QGPSLOC=2'],
    ],
    [
      'acquiring, two talkers',
      { gnss: 'acquiring', satellites: { GP: [8, 9, 9], GL: [4, 4] } },
      { state: 'acquiring', sats: 13 },
      ['AT+QGPS?', 'AT+QGPSLOC=2', 'AT+QGPSGNMEA="GSV"'],
    ],
    [
      'no satellites',
      { gnss: 'acquiring', satellites: {} },
      { state: 'no-signal', sats: 0 },
      ['AT+QGPS?', 'AT+QGPSLOC=2', 'AT+QGPSGNMEA="GSV"'],
    ],
    [
      'on, but the position read says off',
      { gnss: 'acquiring', cme: { 'AT+QGPSLOC=2': 505 } },
      { state: 'off' },
      ['AT+QGPS?', 'AT+QGPSLOC=2'],
    ],
  ])('%s', async (_name, patch, health, commands) => {
    await set(patch);
    expect(await readGpsHealth(session())).toEqual(health);
    expect(await atCommands()).toEqual(commands);
  });

  it('a failing position read is no failure', async () => {
    await set({ gnss: 'acquiring' });
    await routers.control.fault({ method: 'modem.send_at_command', close: true, skip: 1 });
    expect(await readGpsHealth(session())).toEqual({ state: 'acquiring', sats: 13 });
  });

  it.each([
    ['AT+QGPS?', 0],
    ['the GSV read', 2],
  ])('a transport failure of %s rejects', async (_name, skip) => {
    await set({ gnss: 'acquiring' });
    await routers.control.fault({ method: 'modem.send_at_command', close: true, skip });
    await expect(readGpsHealth(session())).rejects.toThrow();
  });
});

describe('readModem', () => {
  const modem = (m: Record<string, unknown>) => ({
    modemStatus: { modems: [{ bus: BUS_A, ...m }] },
  });
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['no simcard', modem({}), { sim: 'missing' }],
    ['status 0', modem({ simcard: { status: 0 } }), { sim: 'ok' }],
    ['status 1', modem({ simcard: { status: 1 } }), { sim: 'unregistered' }],
    ['status 2', modem({ simcard: { status: 2 } }), { sim: 'locked' }],
    ['status 9', modem({ simcard: { status: 9 } }), { sim: 'unknown' }],
    [
      'mode 41',
      modem({ simcard: { status: 0, signal: { mode: 41 } } }),
      { sim: 'ok', mode: 'LTE+' },
    ],
    ['mode 5', modem({ simcard: { status: 0, signal: { mode: 5 } } }), { sim: 'ok', mode: 'NR5G' }],
    ['mode 7', modem({ simcard: { status: 0, signal: { mode: 7 } } }), { sim: 'ok', mode: '7' }],
    [
      'numeric texts, and a word left out',
      modem({
        simcard: {
          status: '0',
          carrier: 'Sea',
          signal: { mode: '4', rsrp: '-97', rssi: 'n/a', sinr: '' },
        },
      }),
      { sim: 'ok', carrier: 'Sea', mode: 'LTE', rsrp: -97 },
    ],
    [
      'connected at network status 0',
      modem({
        simcard: { status: 0 },
        network: { status: 0, ipv4: { ip: '10.1.2.3' }, tx: '5', rx: 6 },
      }),
      { sim: 'ok', connected: true, ip: '10.1.2.3', txBytes: 5, rxBytes: 6 },
    ],
    [
      'not at network status 1',
      modem({ simcard: { status: 0 }, network: { status: 1 } }),
      { sim: 'ok', connected: false },
    ],
    [
      'the discovered bus wins over the first',
      {
        modemStatus: {
          modems: [
            { bus: 'other', simcard: { status: 2 } },
            { bus: BUS_A, simcard: { status: 0 } },
          ],
        },
      },
      { sim: 'ok' },
    ],
  ])('%s', async (_name, patch, status) => {
    await set(patch);
    expect(await readModem(session())).toEqual(status);
  });

  it('no modem list', async () => {
    await set({ modemStatus: {} });
    await expect(readModem(session())).rejects.toThrow(NO_MODEM_STATUS_TEXT);
  });
});

describe('readWan', () => {
  const up = { network: { status: 0 } };
  const down = { network: { status: 1 } };
  const cableUp = { mode: 0, status: 1, ipv4: { ip: '192.168.1.50' } };
  const cableDown = { mode: 0, status: 0 };
  const rep = (state: unknown) => ({ [SHAPES.repeater.state]: state, ipv4: { ip: '172.20.0.9' } });
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    [
      'cable up and modem connected',
      { cable: cableUp, modemStatus: { modems: [up] }, repeater: rep(2) },
      { wan: 'wired', up: true, ip: '192.168.1.50' },
    ],
    ...SHAPES.repeater.connected.map(
      (state): [string, Record<string, unknown>, Record<string, unknown>] => [
        `repeater state ${JSON.stringify(state)}`,
        { cable: cableDown, modemStatus: { modems: [up] }, repeater: rep(state) },
        { wan: 'repeater', up: true, ip: '172.20.0.9' },
      ],
    ),
    ...SHAPES.repeater.notConnected.map(
      (state): [string, Record<string, unknown>, Record<string, unknown>] => [
        `repeater state ${JSON.stringify(state)}, modem only`,
        { cable: cableDown, modemStatus: { modems: [up] }, repeater: rep(state) },
        { wan: 'lte', up: true },
      ],
    ),
    [
      'nothing',
      { cable: cableDown, modemStatus: { modems: [down] }, repeater: rep(0) },
      { wan: 'none', up: false },
    ],
    [
      'cable mode 1 (not the WAN port)',
      { cable: { mode: 1, status: 1 }, modemStatus: { modems: [down] }, repeater: rep(0) },
      { wan: 'none', up: false },
    ],
  ])('%s', async (_name, patch, wan) => {
    await set(patch);
    expect(await readWan(session())).toEqual(wan);
  });

  it('only the cable call failing: still read', async () => {
    await set({ modemStatus: { modems: [up] }, repeater: rep(0) });
    await routers.control.fault({ method: 'cable.get_status', close: true });
    expect(await readWan(session())).toEqual({ wan: 'lte', up: true });
  });

  it('all three failing: rejects with the first failure', async () => {
    await login(routers.device(R), credentials);
    await routers.control.fault({
      method: 'cable.get_status',
      body: rpcBody({ error: { code: -5, message: 'cable gone' } }),
    });
    await routers.control.fault({ method: 'modem.get_status', close: true });
    await routers.control.fault({ method: 'repeater.get_status', close: true });
    await expect(readWan(session())).rejects.toThrow('cable gone');
  });
});

describe('probe', () => {
  it.each<[string, Record<string, unknown>, object | string]>([
    ['an empty hostname', { model: 'x3000', board_info: { hostname: '' } }, { model: 'X3000' }],
    [
      'no board info',
      { model: 'xe3000', firmware_version: '4.6.0' },
      { model: 'XE3000', firmware: '4.6.0' },
    ],
    ['only a MAC', { mac: 'aa:bb' }, { mac: 'aa:bb' }],
    ['none of the three', { board_info: {} }, NO_IDENTITY_TEXT],
  ])('%s', async (_name, system, want) => {
    await set({ system });
    if (typeof want === 'string') await expect(probe(session())).rejects.toThrow(want);
    else expect(await probe(session())).toEqual(want);
  });
});

describe('first-time set-up', () => {
  const host = () => routers.device(R);
  const c = SHAPES.checkInitialized;

  it('check_initialized: key-less, and its three fields', async () => {
    await set({ initialized: false });
    expect(await check_initialized(host().netHost, host().netPort)).toEqual({
      initialized: false,
      model: 'x3000',
      firmware: '4.5.16',
    });
    expect((await log()).map((e) => [e.method, e.params])).toEqual([
      ['ui.check_initialized', ['', 'ui', 'check_initialized']],
    ]);
  });

  it('an answer without `initialized` reads as set up', async () => {
    await routers.control.fault({
      method: 'ui.check_initialized',
      body: rpcBody({ result: { [c.model]: 'x3000' } }),
    });
    expect(await check_initialized(host().netHost, host().netPort)).toEqual({
      initialized: true,
      model: 'x3000',
    });
  });

  it.each<[string, [string?, string?], string[]]>([
    [
      'a Wi-Fi name and password',
      ['Berth 7', 'wifi-pass-1'],
      ['lang', 'username', 'password', 'ssid', 'password_wifi'],
    ],
    ['a Wi-Fi name alone', ['Berth 7'], ['lang', 'username', 'password', 'ssid']],
    ['no Wi-Fi name', [undefined, 'wifi-pass-1'], ['lang', 'username', 'password']],
  ])('init with %s', async (_name, [ssid, wifi], keys) => {
    await set({ initialized: false });
    await init(host().netHost, host().netPort, 'new-admin-pw', ssid, wifi);
    const entry = (await log()).find((e) => e.method === 'ui.init');
    const args = (entry?.params as unknown[])[3] as Record<string, unknown>;
    expect(Object.keys(args)).toEqual(keys);
    expect(args).toMatchObject({ lang: 'auto', username: 'root', password: '<redacted>' });
    expect(shell.callsOf('lan_http_request').at(-1)?.timeoutMs).toBe(20000);
    // The router took the new password: it signs in with it.
    await login(host(), { password: 'new-admin-pw' });
  });

  it.each([
    ['message', 'Password too weak'],
    ['bare', SETUP_REFUSED_TEXT],
  ])('init refused (%s)', async (initFails, text) => {
    await set({ initialized: false, initFails });
    await expect(init(host().netHost, host().netPort, 'pw')).rejects.toThrow(text);
  });
});

describe('enableModemGps', () => {
  const source = () => ({ gpsHost: routers.device(R).netHost, gpsPort: routers.device(R).netPort });
  const ORDER = ['AT+QGPSCFG="autogps",1', 'AT+QGPS=1'];

  it.each([
    ['off: both commands, and the receiver starts', 'off'],
    ['already on: CME 504 is success', 'acquiring'],
  ])('%s', async (_name, gnss) => {
    await set({ gnss });
    await enableModemGps(source(), credentials);
    expect(await atCommands()).toEqual(ORDER);
    expect(await routers.control.state()).toMatchObject({ gnss: 'acquiring', autogps: true });
  });

  it('another CME error names its code', async () => {
    await set({ gnss: 'off', cme: { 'AT+QGPS=1': 3 } });
    await expect(enableModemGps(source(), credentials)).rejects.toThrow(
      "The router's modem refused the GPS enable command (CME error 3).",
    );
  });
});
