// readGpsFix of the router kinds against the router stand-ins, through routedFetch and the real
// lan_http_request (plain http), or the fake shell's HTTP plug-in where the road is https.
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import type { LogEntry } from 'testbed/routers/client';
import { fingerprint } from 'testbed/routers/redact';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { rejectionMessage } from '../test/rejection';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { setupGlinetStandIn } from '../test/glinetStandIn';
import { setupRestStandIn } from '../test/restStandIn';
import type { Fix } from './fix';
import {
  CRADLEPOINT_NO_FIX_TEXT,
  GLINET_NO_FIX_TEXT,
  PEPLINK_NO_FIX_TEXT,
  PEPLINK_REFUSED_TEXT,
  readGpsFix,
} from './gpsReaders';
import type { GpsCredentials, GpsSource } from './gpsSources';

const shell = setupFakeShell();
let pageFetch: MockInstance<typeof fetch>;
beforeEach(() => {
  answerLanHttpNatively(shell);
  pageFetch = vi.spyOn(globalThis, 'fetch');
});
afterEach(() => {
  // The control API of the stand-ins is the only thing this file fetches itself.
  const routerFetches = pageFetch.mock.calls.filter(
    ([url]) => !String(url).includes('/__testbed/'),
  );
  expect(routerFetches).toEqual([]);
  // Every router GET went out over lan_http_request with the readers' 5 s limit.
  for (const call of shell.callsOf('lan_http_request')) {
    if (call.method === 'GET') expect(call.timeoutMs).toBe(5000);
  }
  vi.restoreAllMocks();
});

const basic = (userPassword: string) => Buffer.from(userPassword, 'utf8').toString('base64');
const expectNear = (fix: Fix, want: Fix) => {
  expect(fix.lat).toBeCloseTo(want.lat, 6);
  expect(fix.lon).toBeCloseTo(want.lon, 6);
  expect(fix.acc).toBe(want.acc);
};
const lanCalls = () => shell.callsOf('lan_http_request');

describe('cradlepoint', () => {
  const PASSWORD = 'pässword';
  const router = setupRestStandIn('cradlepoint', '127.0.0.3', { password: PASSWORD });
  const source = (): GpsSource => ({
    id: 'tqm_gps_cp',
    gpsSource: 'cradlepoint',
    gpsHost: ` ${router.device().netHost} `,
  });
  const log = (): Promise<LogEntry[]> => router.control.requests();
  const STAND_IN_FIX = {
    lat: 47 + 36 / 60 + 22.4 / 3600,
    lon: -(122 + 19 / 60 + 55.5 / 3600),
    acc: 7,
  };

  it('reads /api/status/gps with Basic over the UTF-8 "admin:pässword"', async () => {
    expectNear(await readGpsFix(source(), { password: PASSWORD }), STAND_IN_FIX);
    expect(
      (await log()).map((e) => `${e.httpMethod} ${e.path} ${e.status} ${e.headers.authorization}`),
    ).toEqual([`GET /api/status/gps 200 Basic ${fingerprint(basic('admin:pässword'))}`]);
    expect(lanCalls()).toMatchObject([
      {
        url: `${router.base()}/api/status/gps`,
        method: 'GET',
        headers: { Authorization: `Basic ${basic('admin:pässword')}` },
        timeoutMs: 5000,
      },
    ]);
  });

  it('a given user name signs in as that user', async () => {
    await router.control.setState({ username: 'ops' });
    await readGpsFix(source(), { username: 'ops', password: PASSWORD });
    expect((await log())[0]?.headers.authorization).toBe(
      `Basic ${fingerprint(basic('ops:pässword'))}`,
    );
  });

  it('without a password sends no Authorization header', async () => {
    expect(await rejectionMessage(readGpsFix(source(), { username: 'admin' }))).toBe('HTTP 401');
    expect((await log()).map((e) => e.headers)).toEqual([{}]);
    expect(lanCalls()[0]?.headers).toEqual({});
  });

  it.each<[string, () => Promise<unknown>, string]>([
    [
      'HTTP 500',
      () => router.control.fault({ path: '/api/status/gps', status: 500, body: 'oops' }),
      'HTTP 500',
    ],
    ['no fix', () => router.control.setState({ gps: null }), CRADLEPOINT_NO_FIX_TEXT],
    [
      'an answer that is no JSON',
      () => router.control.fault({ path: '/api/status/gps', body: '<html>NCOS</html>' }),
      CRADLEPOINT_NO_FIX_TEXT,
    ],
  ])('%s', async (_name, arrange, text) => {
    await arrange();
    expect(await rejectionMessage(readGpsFix(source(), { password: PASSWORD }))).toBe(text);
  });

  it("a router that never answers fails with the LAN command's own text after 5 s", async () => {
    await router.control.fault({ path: '/api/status/gps', hang: true });
    expect(await rejectionMessage(readGpsFix(source(), { password: PASSWORD }))).toContain(
      'timed out after 5000 ms',
    );
  });
});

describe('peplink', () => {
  const PASSWORD = 'pepwave-pässword';
  const router = setupRestStandIn('peplink', '127.0.0.4', { password: PASSWORD });
  const source = (port?: number): GpsSource => ({
    id: 'tqm_gps_pl',
    gpsSource: 'peplink',
    gpsHost: router.device().netHost,
    ...(port === undefined ? {} : { gpsPort: port }),
  });
  const creds: GpsCredentials = { password: PASSWORD };

  it('port 80 reads http://<host>/api/info.location over the LAN command, with Basic', async () => {
    expect(await readGpsFix(source(80), creds)).toEqual({ lat: 22.28552, lon: 114.15769, acc: 9 });
    expect(lanCalls().map((c) => c.url)).toEqual([
      `http://${router.device().netHost}/api/info.location`,
    ]);
    expect((await router.control.requests())[0]?.headers.authorization).toBe(
      `Basic ${fingerprint(basic(`admin:${PASSWORD}`))}`,
    );
  });

  it.each([[undefined], [8443], [443]])(
    'port %s makes the HTTP plug-in fetch https://<host>/api/info.location',
    async (port) => {
      const host = router.device().netHost;
      shell.http.route(`https://${host}/api/info.location`, {
        status: 200,
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({
          stat: 'ok',
          response: { location: { latitude: '-8.65', longitude: '115.21' } },
        }),
      });
      expect(await readGpsFix(source(port), creds)).toEqual({ lat: -8.65, lon: 115.21 });
      expect(shell.http.requests.map((r) => r.url)).toEqual([`https://${host}/api/info.location`]);
      expect(shell.http.requests[0]?.init.headers).toContainEqual([
        'Authorization',
        `Basic ${basic(`admin:${PASSWORD}`)}`,
      ]);
      expect(lanCalls()).toEqual([]);
    },
  );

  it.each<[string, () => Promise<unknown>, string]>([
    [
      'stat fail (a wrong password)',
      () => router.control.setState({ password: 'other' }),
      PEPLINK_REFUSED_TEXT,
    ],
    [
      'no fix',
      () => router.control.setState({ location: { shape: 'response.location', fix: null } }),
      PEPLINK_NO_FIX_TEXT,
    ],
    [
      'HTTP 502',
      () => router.control.fault({ path: '/api/info.location', status: 502, body: 'bad gateway' }),
      'HTTP 502',
    ],
  ])('%s', async (_name, arrange, text) => {
    await arrange();
    expect(await rejectionMessage(readGpsFix(source(80), creds))).toBe(text);
  });
});

describe('glinet', () => {
  const PASSWORD = 'a&b=c+ d';
  const routers = setupGlinetStandIn([
    { password: PASSWORD, gnss: 'fix' },
    { password: PASSWORD, mode: '3x' },
  ]);
  const source = (i: number, kind = 'glinet'): GpsSource => ({
    id: `tqm_gps_gl${i}`,
    gpsSource: kind,
    gpsHost: routers.device(i).netHost,
    gpsPort: routers.device(i).netPort,
  });
  const creds: GpsCredentials = { password: PASSWORD };
  const olderCalls = () => lanCalls().filter((c) => String(c.url).includes('/api/router/'));

  it("a 4.x router gives the modem's fix with its accuracy", async () => {
    expect(await readGpsFix(source(0), creds)).toEqual({ lat: 47.60621, lon: -122.33207, acc: 6 });
  });

  it('a 404 at /rpc takes the older road: a form sign-in, then the read with its token', async () => {
    expect(await readGpsFix(source(1), creds)).toEqual({ lat: 47.60621, lon: -122.33207, acc: 8 });
    const [login, get] = olderCalls();
    expect(login).toMatchObject({
      url: `${routers.base(1)}/api/router/login`,
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'pwd=a%26b%3Dc%2B%20d',
    });
    expect(String(get?.url)).toMatch(
      new RegExp(`^${routers.base(1)}/api/router/gps/get\\?token=[0-9a-f]{32}$`),
    );
    expect(get).toMatchObject({ method: 'GET', timeoutMs: 5000 });
    const outcomes = (await routers.control.requests()).map(
      (e) => `${e.httpMethod} ${e.path} ${e.outcome}`,
    );
    expect(outcomes).toEqual([
      'POST /rpc no 4.x',
      'POST /api/router/login login ok',
      'GET /api/router/gps/get gps',
    ]);
  });

  const SHAPES = ['result.info', 'result', 'info', 'data', 'top'] as const;
  const KEYS = [
    ['lat', 'lng'],
    ['latitude', 'lon'],
    ['lat', 'longitude'],
  ] as const;
  it.each(
    SHAPES.flatMap((shape) => KEYS.map(([latKey, lonKey]) => [shape, latKey, lonKey] as const)),
  )('the answer variant %s with %s and %s gives its fix', async (shape, latKey, lonKey) => {
    await routers.control.setState({
      router: routers.name(1),
      gps3x: { shape, latKey, lonKey, fix: { lat: '-41.28646', lon: 174.77624, accuracy: '12' } },
    });
    expect(await readGpsFix(source(1), creds)).toEqual({ lat: -41.28646, lon: 174.77624, acc: 12 });
  });

  it('a failed sign-in sends the read without a token', async () => {
    expect(await rejectionMessage(readGpsFix(source(1), { password: 'wrong' }))).toBe(
      GLINET_NO_FIX_TEXT,
    );
    expect(olderCalls().map((c) => c.url)).toEqual([
      `${routers.base(1)}/api/router/login`,
      `${routers.base(1)}/api/router/gps/get`,
    ]);
  });

  it('a sign-in that fails outright leaves the token empty too', async () => {
    await routers.control.fault({
      router: routers.name(1),
      path: '/api/router/login',
      status: 500,
      body: 'x',
    });
    expect(await rejectionMessage(readGpsFix(source(1), creds))).toBe(GLINET_NO_FIX_TEXT);
    expect(olderCalls()[1]?.url).toBe(`${routers.base(1)}/api/router/gps/get`);
  });

  it('no fix on the older road', async () => {
    await routers.control.setState({
      router: routers.name(1),
      gps3x: { shape: 'result.info', latKey: 'lat', lonKey: 'lng', fix: null },
    });
    expect(await rejectionMessage(readGpsFix(source(1), creds))).toBe(GLINET_NO_FIX_TEXT);
  });

  it('the kind "xyz" takes the GL.iNet road', async () => {
    expect(await readGpsFix(source(1, 'xyz'), creds)).toEqual({
      lat: 47.60621,
      lon: -122.33207,
      acc: 8,
    });
  });

  it("a 4.x failure other than a missing API is the driver's text, and no older road", async () => {
    expect(await rejectionMessage(readGpsFix(source(0), { password: 'wrong' }))).toBe(
      'Router sign-in failed — check the admin password (4.x signs in as root with the web-UI password).',
    );
    expect(olderCalls()).toEqual([]);
  });
});
