// The Cradlepoint driver against the router stand-in, through routedFetch and the real
// lan_http_request (plain http at port 80). The stand-in checks Basic credentials as UTF-8.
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
  REJECTED_TEXT,
  UNEXPECTED_TEXT,
  type CradlepointSession,
} from './cradlepoint';
import { getRouterDriver } from './routerDrivers';
import { RouterError, type ModemStatus } from './routerTypes';
import { setupRestStandIn } from '../test/restStandIn';

const shell = setupFakeShell();
beforeEach(() => answerLanHttpNatively(shell));

const PASSWORD = 'pässword';
const routers = setupRestStandIn('cradlepoint', '127.0.0.3', { password: PASSWORD });

const log = (): Promise<LogEntry[]> => routers.control.requests();
const set = (patch: Record<string, unknown>) => routers.control.setState(patch);
const signIn = () => login(routers.device(), { password: PASSWORD });
const failText = (p: Promise<unknown>) =>
  p.then(
    () => {
      throw new Error('resolved');
    },
    (e: unknown) => {
      expect(e).toBeInstanceOf(RouterError);
      return (e as RouterError).message;
    },
  );
// Base64 of the UTF-8 bytes, as the stand-in's own runtime writes it.
const basic = (userPassword: string) => Buffer.from(userPassword, 'utf8').toString('base64');

describe('sign-in', () => {
  it('one GET of product_info with the UTF-8 Basic header, and the same header after', async () => {
    const driver = getRouterDriver('cradlepoint');
    const session = (await driver?.login(routers.device(), {
      password: PASSWORD,
    })) as CradlepointSession;
    expect(session).toEqual({ base: routers.base(), auth: basic('admin:pässword') });
    const first = await log();
    expect(first.map((e) => `${e.httpMethod} ${e.path} ${e.status}`)).toEqual([
      'GET /api/status/product_info 200',
    ]);
    await driver?.readModem(session);
    const header = `Basic ${fingerprint(basic('admin:pässword'))}`;
    expect((await log()).map((e) => e.headers.authorization)).toEqual([header, header]);
    expect(shell.callsOf('lan_http_request')[0]).toMatchObject({
      method: 'GET',
      headers: { Authorization: `Basic ${basic('admin:pässword')}` },
      timeoutMs: 8000,
    });
  });

  it('a given user name', async () => {
    await set({ username: 'ops' });
    const session = await login(routers.device(), { username: 'ops', password: PASSWORD });
    expect(session.auth).toBe(basic('ops:pässword'));
  });

  it.each<[string, () => Promise<unknown>, string]>([
    ['a wrong password', () => set({ password: 'other' }), REJECTED_TEXT],
    ['success false with a reason', () => set({ refuse: { reason: 'busy' } }), 'busy'],
    ['success false with data', () => set({ refuse: { data: 'nope' } }), 'nope'],
    ['success false with neither', () => set({ refuse: {} }), REFUSED_TEXT],
    [
      'success false with a reason that is no text',
      () => set({ refuse: { reason: { code: 3 } } }),
      REFUSED_TEXT,
    ],
    [
      '{}',
      () => routers.control.fault({ path: '/api/status/product_info', body: {} }),
      UNEXPECTED_TEXT,
    ],
    [
      'success true without data is the payload itself',
      () => routers.control.fault({ path: '/api/status/product_info', body: { success: true } }),
      '',
    ],
    [
      'HTML',
      () =>
        routers.control.fault({
          path: '/api/status/product_info',
          body: '<html><body>NCOS</body></html>',
        }),
      NOT_JSON_TEXT,
    ],
    [
      'a 401 with a JSON body',
      () =>
        routers.control.fault({
          path: '/api/status/product_info',
          status: 401,
          body: { success: true, data: {} },
        }),
      REJECTED_TEXT,
    ],
  ])('%s', async (_n, arrange, text) => {
    await arrange();
    if (text === '') await expect(signIn()).resolves.toMatchObject({ base: routers.base() });
    else expect(await failText(signIn())).toBe(text);
  });

  it("a transport failure's text passes unchanged", async () => {
    await routers.control.fault({ path: '/api/status/product_info', close: true });
    const text = await failText(signIn());
    expect(text).not.toBe('');
    expect([REJECTED_TEXT, NOT_JSON_TEXT, UNEXPECTED_TEXT]).not.toContain(text);
  });
});

describe('probe', () => {
  it.each<[string, Record<string, unknown>, unknown]>([
    [
      'product_name, mac0 and the three version numbers',
      { fwInfo: { major_version: 7, minor_version: 22, patch_version: 1 } },
      { model: 'IBR900-600M', firmware: '7.22.1', mac: '00:30:44:2A:7B:91' },
    ],
    [
      'two version numbers',
      { fwInfo: { major_version: 7, minor_version: 22 } },
      { model: 'IBR900-600M', firmware: '7.22', mac: '00:30:44:2A:7B:91' },
    ],
    [
      'a text firmware payload',
      { fwInfo: '7.22.1' },
      { model: 'IBR900-600M', firmware: '7.22.1', mac: '00:30:44:2A:7B:91' },
    ],
    [
      'no major version',
      { fwInfo: { minor_version: 22 } },
      { model: 'IBR900-600M', mac: '00:30:44:2A:7B:91' },
    ],
    [
      'fw_info answering 500',
      { fwFault: '500' },
      { model: 'IBR900-600M', mac: '00:30:44:2A:7B:91' },
    ],
    ['fw_info refused', { fwFault: 'refused' }, { model: 'IBR900-600M', mac: '00:30:44:2A:7B:91' }],
    [
      'a product payload that is a text',
      { productInfo: 'CBA850', fwInfo: { major_version: 6 } },
      { model: 'CBA850', firmware: '6' },
    ],
    [
      'a firmware alone',
      { productInfo: { mac0: '00:30:44:00:00:01' }, fwInfo: '7.1.0' },
      { firmware: '7.1.0', mac: '00:30:44:00:00:01' },
    ],
    [
      'neither model nor firmware, a mac notwithstanding',
      { productInfo: { mac0: '00:30:44:00:00:01' }, fwFault: '500' },
      NO_IDENTITY_TEXT,
    ],
  ])('%s', async (_n, patch, expected) => {
    const session = await signIn();
    await set(patch);
    if (typeof expected === 'string') expect(await failText(probe(session))).toBe(expected);
    else expect(await probe(session)).toEqual(expected);
  });
});

const device = (state: string, ip?: string, diagnostics: Record<string, unknown> = {}) => ({
  status: { connection_state: state, ipinfo: ip ? { ip_address: ip } : {} },
  diagnostics,
  stats: { in: 10, out: 20 },
});

describe('readWan', () => {
  it.each<[string, Record<string, unknown>, unknown]>([
    [
      'a modem that is CONNECTED',
      { 'ethernet-wan': device('disconnected'), 'mdm-1a2b': device('CONNECTED', '100.64.1.2') },
      { wan: 'lte', up: true, ip: '100.64.1.2' },
    ],
    [
      'a Wi-Fi uplink',
      { 'wwan-x': device('connected', '10.1.1.5') },
      { wan: 'repeater', up: true, ip: '10.1.1.5' },
    ],
    ['ethernet', { 'ethernet-wan': device('Connected') }, { wan: 'wired', up: true }],
    [
      'the first connected device decides',
      {
        'mdm-a': device('disconnected', '100.64.0.1'),
        'ethernet-wan': device('connected', '192.0.2.4'),
        'wwan-b': device('connected', '10.0.0.9'),
      },
      { wan: 'wired', up: true, ip: '192.0.2.4' },
    ],
    [
      'none connected',
      { 'ethernet-wan': device('disconnected'), 'mdm-1': device('connecting') },
      { wan: 'none', up: false },
    ],
    ['no device objects', { 'ethernet-wan': 'up', 'mdm-1': null, 'wwan-2': [] }, NO_WAN_TEXT],
  ])('%s', async (_n, wanDevices, expected) => {
    await set({ wanDevices });
    const session = await signIn();
    if (typeof expected === 'string') expect(await failText(readWan(session))).toBe(expected);
    else expect(await readWan(session)).toEqual(expected);
  });
});

describe('readModem', () => {
  it('of two modems the connected one, every field read', async () => {
    await set({
      wanDevices: {
        'ethernet-wan': device('connected', '192.0.2.4'),
        'mdm-a': device('disconnected', undefined, { CARRID: 'First', PIN_STATUS: 'READY' }),
        'mdm-b': {
          ...device('connected', '100.64.9.9', {
            CARRID: ' ',
            HOMECARRID: ' Harbour Mobile ',
            SIM: 'SIM Absent',
            SERDIS: '',
            MODEMSYSMODE: 'LTE',
            SRVC_TYPE: '3G',
            DBM: 'x',
            RSSI: '-97',
            RSRP: -101,
            RSRQ: '-11.5',
            SINR: 'n/a',
          }),
          stats: { in: '7000', out: 3000 },
        },
      },
    });
    expect(await readModem(await signIn())).toEqual({
      sim: 'missing',
      carrier: 'Harbour Mobile',
      mode: 'LTE',
      rssi: -97,
      rsrp: -101,
      rsrq: -11.5,
      connected: true,
      ip: '100.64.9.9',
      txBytes: 3000,
      rxBytes: 7000,
    });
  });

  it('none connected: the first modem, and no connected field at all', async () => {
    await set({
      wanDevices: {
        'mdm-a': device('disconnected', undefined, { MDN: '1555', DBM: '-80', SRVC_TYPE: 'LTE' }),
        'mdm-b': device('disconnected', undefined, { CARRID: 'Second' }),
      },
    });
    const modem = await readModem(await signIn());
    expect(modem).toEqual({ sim: 'unknown', mode: 'LTE', rssi: -80, txBytes: 20, rxBytes: 10 });
    expect('connected' in modem).toBe(false);
  });

  it.each<[string, Record<string, unknown>, ModemStatus['sim']]>([
    ['READY', { PIN_STATUS: 'READY' }, 'ok'],
    ['OK', { SIM: 'OK' }, 'ok'],
    ['SIM Absent', { SIM_STATUS: 'SIM Absent' }, 'missing'],
    ['NOSIM', { PIN_STATUS: 'NOSIM' }, 'missing'],
    ['PIN Locked', { PIN_STATUS: 'PIN Locked' }, 'locked'],
    ['SIM locked', { SIM: 'SIM locked' }, 'locked'],
    ['PIN_STATUS before SIM and SIM_STATUS', { PIN_STATUS: 'READY', SIM: 'absent' }, 'ok'],
    ['SIM before SIM_STATUS', { SIM: 'locked', SIM_STATUS: 'READY' }, 'locked'],
    ['something else', { PIN_STATUS: 'SIM PUK' }, 'unknown'],
  ])('the SIM: %s', async (_n, sim, expected) => {
    await set({ wanDevices: { 'mdm-1': device('connected', undefined, { CARRID: 'C', ...sim }) } });
    expect((await readModem(await signIn())).sim).toBe(expected);
  });

  it.each(['CARRID', 'RSRP', 'HOMECARRID', 'MDN'])(
    '%s alone makes a device a modem',
    async (key) => {
      await set({
        wanDevices: {
          'ethernet-wan': device('connected', '192.0.2.1'),
          'x-1': device('disconnected', '100.64.3.3', { [key]: '' }),
        },
      });
      expect((await readModem(await signIn())).ip).toBe('100.64.3.3');
    },
  );

  it('no device with modem diagnostics', async () => {
    await set({
      wanDevices: {
        'ethernet-wan': device('connected', undefined, { DBM: '-50', SIM: 'READY' }),
        'mdm-1': { status: { connection_state: 'connected' }, diagnostics: 'CARRID' },
      },
    });
    expect(await failText(readModem(await signIn()))).toBe(NO_MODEM_TEXT);
  });
});

describe('readGps', () => {
  it('degrees, minutes and seconds, minus zero degrees as the router writes it', async () => {
    // As text: JSON.stringify writes -0 as 0.
    await routers.control.fault({
      path: '/api/status/gps',
      contentType: 'application/json',
      body: '{"success":true,"data":{"fix":{"latitude":{"degree":-0,"minute":30,"second":0},"longitude":{"degree":10,"minute":0,"second":0}}}}',
    });
    expect(await readGps(await signIn())).toEqual({ lat: -0.5, lon: 10 });
  });

  it('decimal with an accuracy text', async () => {
    await set({ gps: { lat: '47.5', lng: -122.25, accuracy: '12' } });
    expect(await readGps(await signIn())).toEqual({ lat: 47.5, lon: -122.25, acc: 12 });
  });

  it.each([
    ['no fix', null],
    ['0/0', { fix: { lat: 0, lng: 0 } }],
  ])('%s: the Cradlepoint text', async (_n, gps) => {
    await set({ gps });
    expect(await failText(readGps(await signIn()))).toBe(NO_FIX_TEXT);
  });
});
