import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import https from 'node:https';
import { after, before, beforeEach, test } from 'node:test';
import { RoutersControl } from './client.js';
import { RoutersStandIn } from './frame.js';

const PASSWORD = 'Dock & Co = 4+2 Grüße';
let stand: RoutersStandIn;
let control: RoutersControl;
let base4: string;
let base3: string;
let tlsPorts: { trusted: number; untrusted: number };

before(async () => {
  stand = await RoutersStandIn.start({
    quiet: true,
    controlPort: 0,
    routers: [
      {
        vendor: 'glinet',
        name: 'four',
        password: PASSWORD,
        listen: [
          { address: '127.0.0.2', port: 0 },
          { address: '127.0.0.2', port: 0, tls: 'trusted' },
          { address: '127.0.0.2', port: 0, tls: 'untrusted' },
        ],
      },
      {
        vendor: 'glinet',
        name: 'three',
        password: PASSWORD,
        mode: '3x',
        listen: [{ address: '127.0.0.3', port: 0 }],
      },
    ],
  });
  control = new RoutersControl(stand.controlUrl);
  const [four, three] = stand.routers;
  base4 = `http://127.0.0.2:${four?.listeners[0]?.port}`;
  base3 = `http://127.0.0.3:${three?.listeners[0]?.port}`;
  tlsPorts = { trusted: four?.listeners[1]?.port ?? 0, untrusted: four?.listeners[2]?.port ?? 0 };
});
after(() => stand.stop());
beforeEach(() => control.reset());

async function rpc(method: string, params: unknown): Promise<Record<string, unknown>> {
  const r = await fetch(`${base4}/rpc`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 0, method, params }),
  });
  return (await r.json()) as Record<string, unknown>;
}

const opensslCrypt = (alg: number, salt: string, password: string) =>
  execFileSync('openssl', ['passwd', `-${alg}`, '-salt', salt, '-stdin'], {
    input: `${password}\n`,
    encoding: 'utf8',
  }).trim();

async function answer(password = PASSWORD): Promise<{ hash: string; nonce: string }> {
  const { result } = (await rpc('challenge', { username: 'root' })) as {
    result: { alg: number; salt: string; nonce: string; 'hash-method': string };
  };
  const crypt = opensslCrypt(result.alg, result.salt, password);
  const hash = createHash(result['hash-method'])
    .update(`root:${crypt}:${result.nonce}`)
    .digest('hex');
  return { hash, nonce: result.nonce };
}

test('the 4.x sign-in: a right answer once, a sid that calls, and nothing secret in the log', async () => {
  const { hash } = await answer();
  const login = (await rpc('login', { username: 'root', hash })) as { result: { sid: string } };
  assert.match(login.result.sid, /^[0-9a-f]{32}$/);
  assert.deepEqual((await rpc('login', { username: 'root', hash })).error, {
    code: -32000,
    message: 'Access denied',
  });
  const info = (await rpc('call', [login.result.sid, 'system', 'get_info', {}])) as {
    result: { model: string };
  };
  assert.equal(info.result.model, 'x3000');
  assert.equal(
    ((await rpc('call', ['nope', 'system', 'get_info', {}])).error as { code: number }).code,
    -32000,
  );
  const log = await control.requests();
  assert.deepEqual(
    log.map((e) => [e.method, e.outcome]),
    [
      ['challenge', 'challenge'],
      ['login', 'login ok'],
      ['login', 'login refused'],
      ['system.get_info', 'call'],
      ['system.get_info', 'denied'],
    ],
  );
  assert.ok(!JSON.stringify(log).includes(hash) && !JSON.stringify(log).includes(login.result.sid));
});

test('a wrong password and a session that lasts two calls', async () => {
  const wrong = await answer('not it');
  assert.ok((await rpc('login', { username: 'root', hash: wrong.hash })).error);
  await control.setState({ sessionCalls: 2 });
  const { hash } = await answer();
  const { result } = (await rpc('login', { username: 'root', hash })) as {
    result: { sid: string };
  };
  const codes: unknown[] = [];
  for (let i = 0; i < 3; i++) {
    const a = await rpc('call', [result.sid, 'cable', 'get_status', {}]);
    codes.push((a.error as { code?: number } | undefined)?.code ?? 'ok');
  }
  assert.deepEqual(codes, ['ok', 'ok', -32000]);
});

test('faults: a non-JSON page, a closed connection, taken after skipping', async () => {
  await control.fault({ path: '/rpc', status: 200, body: '<html>hi</html>' });
  await control.fault({ method: 'challenge', close: true, skip: 1 });
  const page = await fetch(`${base4}/rpc`, { method: 'POST', body: '{}' });
  assert.equal(await page.text(), '<html>hi</html>');
  assert.ok(((await rpc('challenge', { username: 'root' })).result as { nonce: string }).nonce);
  await assert.rejects(rpc('challenge', { username: 'root' }));
  assert.ok(((await rpc('challenge', { username: 'root' })).result as { nonce: string }).nonce);
});

for (const [name, pwd] of [
  ['the password', PASSWORD],
  ['another', 'Dock & Co = 4 2 Grüße'],
] as const) {
  test(`3.x: the form sign-in with ${name}`, async () => {
    const r = await fetch(`${base3}/api/router/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: `pwd=${encodeURIComponent(pwd).replace(/%20/g, '+')}`,
    });
    const body = (await r.json()) as { code: number; token?: string };
    assert.equal(body.code, pwd === PASSWORD ? 0 : -1);
    assert.equal(typeof body.token, pwd === PASSWORD ? 'string' : 'undefined');
  });
}

test('3.x: the GPS read in each shape, without a fix, with a bad token; /rpc is 404', async () => {
  const r = await fetch(`${base3}/api/router/login`, {
    method: 'POST',
    body: new URLSearchParams({ pwd: PASSWORD }),
  });
  const { token } = (await r.json()) as { token: string };
  const gps = async (t: string) =>
    (await (await fetch(`${base3}/api/router/gps/get?token=${t}`)).json()) as Record<
      string,
      unknown
    >;
  const fix = { lat: '12.5', lon: -3.25, accuracy: 4 };
  const cases: [string, string, string, (b: Record<string, unknown>) => unknown][] = [
    ['result.info', 'lat', 'lng', (b) => (b.result as { info: unknown }).info],
    ['result', 'latitude', 'longitude', (b) => b.result],
    ['info', 'lat', 'lon', (b) => b.info],
    ['data', 'latitude', 'lng', (b) => b.data],
    ['top', 'lat', 'lng', (b) => ({ ...b, code: undefined })],
  ];
  for (const [shape, latKey, lonKey, pick] of cases) {
    await control.setState({ router: 'three', gps3x: { shape, latKey, lonKey, fix } });
    const got = pick(await gps(token)) as Record<string, unknown>;
    assert.deepEqual([got[latKey], got[lonKey], got.accuracy], ['12.5', -3.25, 4], shape);
  }
  await control.setState({
    router: 'three',
    gps3x: { shape: 'data', latKey: 'lat', lonKey: 'lng', fix: null },
  });
  assert.deepEqual((await gps(token)).data, { lat: 0, lng: 0 });
  assert.equal((await gps('bad')).code, -1);
  assert.equal((await fetch(`${base3}/rpc`, { method: 'POST', body: '{}' })).status, 404);
});

test("https: the run's CA verifies its leaf, the stranger's does not", async () => {
  const get = (port: number) =>
    new Promise<number>((resolve, reject) => {
      const req = https.request(
        {
          host: '127.0.0.2',
          port,
          path: '/rpc',
          method: 'POST',
          ca: readFileSync(stand.ca.trusted),
        },
        (res) => {
          res.resume();
          resolve(res.statusCode ?? 0);
        },
      );
      req.on('error', reject);
      req.end('{}');
    });
  assert.equal(await get(tlsPorts.trusted), 200);
  await assert.rejects(get(tlsPorts.untrusted), /self[- ]signed|unable to verify|certificate/i);
});

test('a router on an address outside loopback and the harness is refused', async () => {
  await assert.rejects(
    RoutersStandIn.start({
      routers: [{ vendor: 'glinet', listen: [{ address: '192.168.8.1', port: 0 }] }],
    }),
    /loopback or a harness address only/,
  );
});
