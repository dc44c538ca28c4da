import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import http from 'node:http';
import { after, before, beforeEach, test } from 'node:test';
import { ShellyControl } from './client.js';
import { addressAllowed, redact, ShellyStandIn } from './shelly.js';

const hex = (t: string) => createHash('sha256').update(t, 'utf8').digest('hex');

let stand: ShellyStandIn;
let control: ShellyControl;
const PASSWORD = 'Dock-7 ä';

before(async () => {
  stand = await ShellyStandIn.start({
    quiet: true,
    controlPort: 0,
    devices: [
      { address: '127.0.0.2', port: 0, profile: 'switch', password: PASSWORD },
      { address: '127.0.0.3', port: 0, profile: 'flood', hooks: 'one' },
      { address: '127.0.0.4', port: 0, profile: 'uni', hooks: 'full', asleep: true, rebootMs: 300 },
      { address: '127.0.0.5', port: 0, profile: 'climate' },
      {
        address: '127.0.0.6',
        port: 0,
        profile: 'uni',
        voltmeter: 'status',
        listSupported: 'types',
      },
      { address: '127.0.0.7', port: 0, profile: 'meter', listSupported: 'fails' },
      {
        address: '127.0.0.8',
        port: 0,
        profile: 'switch',
        hookTypes: ['switch.on', 'temperature.change'],
        components: { 'temperature:1': { id: 1, tC: 20 } },
        hookTable: [
          { id: 7, event: 'switch.on', urls: ['http://10.99.0.1/a'] },
          { event: 'temperature.change', name: 'theirs', urls: ['not a url'] },
        ],
      },
    ],
  });
  control = new ShellyControl(stand.controlUrl);
});
after(() => stand.stop());
beforeEach(() => control.reset());

interface Answer {
  status: number;
  headers: http.IncomingHttpHeaders;
  body: string;
  json: any; // eslint-disable-line @typescript-eslint/no-explicit-any -- each case knows its shape
}

function post(address: string, frame: unknown): Promise<Answer> {
  const d = stand.device(address);
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: address,
        port: d.port,
        path: '/rpc',
        method: 'POST',
        // A fresh connection each time: a reset or reboot drops pooled ones.
        agent: false,
        headers: { 'content-type': 'application/json' },
      },
      (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (c: string) => (body += c));
        res.on('end', () => {
          let json: unknown = null;
          try {
            json = JSON.parse(body);
          } catch {
            json = null;
          }
          resolve({ status: res.statusCode ?? 0, headers: res.headers, body, json });
        });
      },
    );
    req.on('error', reject);
    req.end(JSON.stringify(frame));
  });
}

/** The answer to a challenge, from the formula as written, for `password`. */
function answer(realm: string, nonce: number | string, password: string, cnonce = 305419896) {
  const ha1 = hex(`admin:${realm}:${password}`);
  const ha2 = hex('dummy_method:dummy_uri');
  return {
    realm,
    username: 'admin',
    nonce,
    cnonce,
    response: hex(`${ha1}:${nonce}:1:${cnonce}:auth:${ha2}`),
    algorithm: 'SHA-256',
  };
}

function headerChallenge(a: Answer): { realm: string; nonce: string } {
  const h = String(a.headers['www-authenticate']);
  const realm = /realm="([^"]*)"/.exec(h)?.[1];
  const nonce = /nonce="([^"]*)"/.exec(h)?.[1];
  assert.ok(realm && nonce, h);
  return { realm, nonce };
}

test('the header challenge: fresh nonces, the formula accepted, a nonce used once, a wrong answer refused', async () => {
  const id = stand.device('127.0.0.2').id;
  const first = await post('127.0.0.2', { id: 1, method: 'Shelly.GetDeviceInfo', params: {} });
  assert.equal(first.status, 401);
  assert.match(
    String(first.headers['www-authenticate']),
    /^Digest qop="auth", realm="[^"]+", nonce="\d+", algorithm=SHA-256$/,
  );
  const c = headerChallenge(first);
  assert.equal(c.realm, id);
  const again = headerChallenge(await post('127.0.0.2', { id: 1, method: 'Shelly.GetDeviceInfo' }));
  assert.notEqual(again.nonce, c.nonce);

  const wrong = await post('127.0.0.2', {
    id: 2,
    method: 'Shelly.GetDeviceInfo',
    auth: answer(c.realm, Number(c.nonce), 'nope'),
  });
  assert.equal(wrong.status, 401);
  // The nonce as text is not the number the device issued.
  const asText = await post('127.0.0.2', {
    id: 2,
    method: 'Shelly.GetDeviceInfo',
    auth: answer(c.realm, again.nonce, PASSWORD),
  });
  assert.equal(asText.status, 401);
  const right = await post('127.0.0.2', {
    id: 2,
    method: 'Shelly.GetDeviceInfo',
    auth: answer(again.realm, Number(again.nonce), PASSWORD),
  });
  assert.equal(right.status, 200);
  assert.equal(right.json.id, 2);
  assert.equal(right.json.result.id, id);
  assert.equal(right.json.result.auth_en, true);
  const replay = await post('127.0.0.2', {
    id: 2,
    method: 'Shelly.GetDeviceInfo',
    auth: answer(again.realm, Number(again.nonce), PASSWORD),
  });
  assert.equal(replay.status, 401, 'a nonce is good for one answer');
});

test('the body form, both forms (only the body nonce counts), hex nonces, and neither', async () => {
  await control.setState({ device: '127.0.0.2', challenge: 'body', nonce: 'hex' });
  const body = await post('127.0.0.2', { id: 1, method: 'Shelly.GetStatus' });
  assert.equal(body.status, 200);
  assert.equal(body.headers['www-authenticate'], undefined);
  assert.equal(body.json.error.code, 401);
  const inBody = JSON.parse(body.json.error.message);
  assert.match(inBody.nonce, /^[0-9a-f]{16}$/);

  await control.setState({ device: '127.0.0.2', challenge: 'both', nonce: 'digits' });
  const both = await post('127.0.0.2', { id: 1, method: 'Shelly.GetStatus' });
  assert.equal(both.status, 401);
  const h = headerChallenge(both);
  const b = JSON.parse(both.json.error.message);
  assert.equal(typeof b.nonce, 'number');
  assert.notEqual(String(b.nonce), h.nonce);
  assert.equal(
    (
      await post('127.0.0.2', {
        id: 2,
        method: 'Shelly.GetStatus',
        auth: answer(h.realm, Number(h.nonce), PASSWORD),
      })
    ).status,
    401,
  );
  const ok = await post('127.0.0.2', {
    id: 2,
    method: 'Shelly.GetStatus',
    auth: answer(b.realm, b.nonce, PASSWORD),
  });
  assert.equal(ok.status, 200);
  assert.ok(ok.json.result['switch:0']);

  await control.setState({ device: '127.0.0.2', challenge: 'neither' });
  const neither = await post('127.0.0.2', { id: 1, method: 'Shelly.GetStatus' });
  assert.deepEqual(
    [neither.status, neither.headers['www-authenticate'], neither.json],
    [401, undefined, null],
  );
});

test('the log redacts ha1, pass and auth.response; the state shows no secret; check compares', async () => {
  const d = stand.device('127.0.0.5');
  const ha1 = hex(`admin:${d.id}:Quay-9`);
  await post('127.0.0.5', {
    id: 1,
    method: 'Wifi.SetConfig',
    params: { config: { sta: { ssid: 'BoatNet', pass: 'wifi-secret-1', enable: true } } },
  });
  await post('127.0.0.5', {
    id: 1,
    method: 'Shelly.SetAuth',
    params: { user: 'admin', realm: d.id, ha1 },
  });
  const c = headerChallenge(await post('127.0.0.5', { id: 1, method: 'Wifi.GetStatus' }));
  await post('127.0.0.5', {
    id: 2,
    method: 'Wifi.GetStatus',
    auth: answer(c.realm, Number(c.nonce), 'Quay-9'),
  });
  const log = JSON.stringify(await control.requests());
  const state = JSON.stringify(await control.state());
  for (const secret of [
    ha1,
    'wifi-secret-1',
    'Quay-9',
    answer(c.realm, Number(c.nonce), 'Quay-9').response,
  ]) {
    assert.ok(!log.includes(secret), 'log holds a secret');
    assert.ok(!state.includes(secret), 'state holds a secret');
  }
  assert.ok(
    log.includes('"ha1":"<redacted>"') &&
      log.includes('"pass":"<redacted>"') &&
      log.includes('"response":"<redacted>"'),
  );
  const view = await control.stateOf('127.0.0.5');
  assert.deepEqual(
    [view.authSet, view.sta, view.staPassSet],
    [true, { ssid: 'BoatNet', is_open: false, enable: true }, true],
  );
  assert.equal(await control.check('127.0.0.5', { password: 'Quay-9' }), true);
  assert.equal(await control.check('127.0.0.5', { password: 'Quay-8' }), false);
  assert.equal(await control.check('127.0.0.5', { wifiPass: 'wifi-secret-1' }), true);
  assert.deepEqual(redact({ auth: { response: 'x', nonce: 1 }, params: { ha1: null } }), {
    auth: { response: '<redacted>', nonce: 1 },
    params: { ha1: null },
  });
});

test('the hook table: ids, the URL limit, the one-URL and full variants', async () => {
  const create = (address: string, urls: string[], event = 'flood.alarm') =>
    post(address, {
      id: 1,
      method: 'Webhook.Create',
      params: { cid: 0, enable: true, event, name: 'zorv-local', urls },
    });
  const one = await create('127.0.0.3', ['http://127.0.0.1:3030/a']);
  assert.equal(one.json.result.id, 1);
  assert.equal((await create('127.0.0.3', ['http://a/1', 'http://a/2'])).json.error.code, -103);
  assert.equal(
    (await create('127.0.0.3', ['http://a/1'], 'switch.on')).json.error.message,
    'Invalid argument: event',
  );
  const listed = await post('127.0.0.3', { id: 1, method: 'Webhook.List' });
  assert.deepEqual(
    listed.json.result.hooks.map((h: { id: number }) => h.id),
    [1],
  );
  assert.equal(
    (await post('127.0.0.3', { id: 1, method: 'Webhook.Delete', params: { id: 9 } })).json.error
      .code,
    -105,
  );

  const climate = '127.0.0.5';
  const five = ['1', '2', '3', '4', '5'].map((n) => `http://127.0.0.1:3030/${n}`);
  const made = await create(climate, five, 'temperature.change');
  assert.equal(
    (
      await post(climate, {
        id: 1,
        method: 'Webhook.Update',
        params: { id: made.json.result.id, urls: [...five, 'http://x/6'] },
      })
    ).json.error.code,
    -103,
  );
  assert.ok(
    (
      await post(climate, {
        id: 1,
        method: 'Webhook.Update',
        params: { id: made.json.result.id, enable: false },
      })
    ).json.result.rev > 0,
  );
  assert.equal((await control.stateOf(climate)).hooks[0].enable, false);

  await control.wake('127.0.0.4', 30);
  const full = await create('127.0.0.4', ['http://a/1'], 'voltmeter.change');
  assert.equal(full.json.error.message, 'Maximum number of hooks reached');
});

test('emit fills the tokens, dials from the device address, and refuses targets outside', async () => {
  const seen: { url: string; from: string }[] = [];
  const listener = http.createServer((req, res) => {
    seen.push({ url: req.url ?? '', from: req.socket.remoteAddress ?? '' });
    res.end('ok');
  });
  await new Promise<void>((r) => listener.listen(0, '127.0.0.1', r));
  const port = (listener.address() as { port: number }).port;
  try {
    const urls = [
      `http://127.0.0.1:${port}/api/shelly?event=flood.alarm&tC=\${ev.tC}&ip=\${status.wifi.sta_ip}`,
      'http://8.8.8.8/api/shelly',
      'http://192.168.1.10:3030/x',
      'https://127.0.0.1/x',
    ];
    await post('127.0.0.3', {
      id: 1,
      method: 'Webhook.Create',
      params: { event: 'flood.alarm', urls: [urls[0]] },
    });
    await post('127.0.0.3', {
      id: 1,
      method: 'Webhook.Create',
      params: { event: 'flood.alarm', urls: [urls[1]] },
    });
    await post('127.0.0.3', {
      id: 1,
      method: 'Webhook.Create',
      params: { event: 'flood.alarm', urls: [urls[2]] },
    });
    await post('127.0.0.3', {
      id: 1,
      method: 'Webhook.Create',
      params: { event: 'flood.alarm', urls: [urls[3]] },
    });
    await post('127.0.0.3', {
      id: 1,
      method: 'Webhook.Create',
      params: { event: 'flood.alarm_off', urls: [urls[0]] },
    });
    const results = await control.emit('127.0.0.3', 'flood.alarm', { tC: 18.5 });
    assert.deepEqual(
      results.map((r) => [r.status ?? null, Boolean(r.refused)]),
      [
        [200, false],
        [null, true],
        [null, true],
        [null, true],
      ],
    );
    assert.deepEqual(seen, [
      { url: '/api/shelly?event=flood.alarm&tC=18.5&ip=127.0.0.3', from: '127.0.0.3' },
    ]);
    const log = await control.requests();
    assert.equal(
      log.filter((e) => e.httpMethod === 'EMIT' && e.outcome.startsWith('refused')).length,
      3,
    );
  } finally {
    await new Promise<void>((r) => listener.close(() => r()));
  }
});

test('asleep refuses connections until woken; a reboot goes away and brings the added voltmeter', async () => {
  await assert.rejects(post('127.0.0.4', { id: 1, method: 'Shelly.GetStatus' }), /ECONNREFUSED/);
  await control.wake('127.0.0.4', 30);
  const added = await post('127.0.0.4', {
    id: 1,
    method: 'SensorAddon.AddPeripheral',
    params: { type: 'voltmeter' },
  });
  assert.deepEqual(added.json.result, { 'voltmeter:100': {} });
  assert.equal(
    (await post('127.0.0.4', { id: 1, method: 'Shelly.GetStatus' })).json.result['voltmeter:100'],
    undefined,
  );
  await post('127.0.0.4', { id: 1, method: 'Shelly.Reboot' });
  const down = Date.now();
  let sawRefusal = false;
  for (;;) {
    try {
      const status = await post('127.0.0.4', { id: 1, method: 'Shelly.GetStatus' });
      if (sawRefusal) {
        assert.ok(status.json.result['voltmeter:100']);
        break;
      }
    } catch (e) {
      // Going down drops what was open; then the address refuses.
      assert.match(String(e), /ECONNREFUSED|ECONNRESET|socket hang up/);
      if (/ECONNREFUSED/.test(String(e))) sawRefusal = true;
    }
    assert.ok(Date.now() - down < 60_000, 'the device never came back');
    await new Promise((r) => setTimeout(r, 25));
  }
});

test('faults: raw bodies, error frames, a closed connection, a hang; GET /rpc and /shelly', async () => {
  await control.fault({
    device: '127.0.0.5',
    method: 'Shelly.GetStatus',
    kind: 'raw',
    status: 404,
    body: '<html>404</html>',
  });
  await control.fault({ device: '127.0.0.5', method: 'Shelly.GetStatus', kind: 'error', code: -1 });
  await control.fault({ device: '127.0.0.5', method: 'Shelly.GetStatus', kind: 'close' });
  const raw = await post('127.0.0.5', { id: 1, method: 'Shelly.GetStatus' });
  assert.deepEqual([raw.status, raw.body], [404, '<html>404</html>']);
  assert.deepEqual((await post('127.0.0.5', { id: 1, method: 'Shelly.GetStatus' })).json.error, {
    code: -1,
  });
  await assert.rejects(
    post('127.0.0.5', { id: 1, method: 'Shelly.GetStatus' }),
    /socket hang up|ECONNRESET/,
  );
  assert.ok(
    (await post('127.0.0.5', { id: 1, method: 'Shelly.GetStatus' })).json.result['humidity:0'],
  );

  const port = stand.device('127.0.0.5').port;
  const get = async (path: string) => {
    const r = await fetch(`http://127.0.0.5:${port}${path}`);
    return [r.status, await r.json()] as const;
  };
  const [s1, shelly] = await get('/shelly');
  assert.equal(s1, 200);
  assert.deepEqual(
    Object.keys(shelly).sort(),
    ['app', 'auth_domain', 'auth_en', 'fw_id', 'gen', 'id', 'mac', 'model', 'ver'].sort(),
  );
  const [s2, sw] = await get('/rpc/HT_UI.SetConfig?config=%7B%22temperature_unit%22%3A%22F%22%7D');
  assert.deepEqual([s2, sw], [200, { restart_required: false }]);
  assert.equal((await control.stateOf('127.0.0.5')).tempUnit, 'F');

  await control.fault({ device: '127.0.0.5', path: '/shelly', kind: 'hang' });
  const hung = fetch(`http://127.0.0.5:${port}/shelly`, { signal: AbortSignal.timeout(500) });
  await assert.rejects(hung, /TimeoutError|aborted/);
});

test('devices listen only on loopback past 127.0.0.1, harness addresses and the set-up address', async () => {
  const cases: [string, boolean][] = [
    ['127.0.0.2', true],
    ['127.0.0.1', false],
    ['10.213.0.7', true],
    ['10.213.0.0', false],
    ['192.168.33.1', true],
    ['192.168.1.20', false],
    ['0.0.0.0', false],
    ['::1', false],
  ];
  for (const [address, allowed] of cases) assert.equal(addressAllowed(address), allowed, address);
  await assert.rejects(
    ShellyStandIn.start({ devices: [{ address: '192.168.1.20', profile: 'switch' }] }),
    /refusing to listen/,
  );
});

test('a voltmeter calibration gives xvoltage from its expression, and clearing it drops xvoltage', async () => {
  const status = async () =>
    (await post('127.0.0.6', { id: 1, method: 'Shelly.GetStatus' })).json.result['voltmeter:100'];
  assert.deepEqual(await status(), { id: 100, voltage: 12.61 });
  const set = (xvoltage: unknown) =>
    post('127.0.0.6', {
      id: 1,
      method: 'Voltmeter.SetConfig',
      params: { id: 100, config: { xvoltage } },
    });
  assert.deepEqual((await set({ expr: 'x + (-0.15)', unit: 'V' })).json.result, {
    restart_required: false,
  });
  assert.deepEqual(await status(), { id: 100, voltage: 12.61, xvoltage: 12.46 });
  assert.equal((await set({ expr: 'process.exit()', unit: 'V' })).json.error.code, -103);
  await set({ expr: null, unit: null });
  assert.deepEqual(await status(), { id: 100, voltage: 12.61 });
  assert.equal(
    (
      await post('127.0.0.6', {
        id: 1,
        method: 'Voltmeter.SetConfig',
        params: { id: 101, config: {} },
      })
    ).json.error.code,
    -105,
  );
});

test('Webhook.ListSupported in its three forms', async () => {
  const supported = async (address: string) =>
    (await post(address, { id: 1, method: 'Webhook.ListSupported' })).json;
  assert.ok((await supported('127.0.0.3')).result.hook_types.includes('flood.alarm'));
  assert.ok('voltmeter.change' in (await supported('127.0.0.6')).result.types);
  assert.equal((await supported('127.0.0.7')).error.code, 404);
});

test('a slow answer comes after its hold, with the call already done', async () => {
  // A hold long enough that a loaded machine sees the change well before the answer.
  await control.fault({ device: '127.0.0.5', method: 'HT_UI.SetConfig', kind: 'slow', ms: 3000 });
  const started = Date.now();
  let answered = false;
  const answer = post('127.0.0.5', {
    id: 1,
    method: 'HT_UI.SetConfig',
    params: { config: { temperature_unit: 'F' } },
  }).then((r) => {
    answered = true;
    return r;
  });
  const end = Date.now() + 30_000;
  while ((await control.stateOf('127.0.0.5')).tempUnit !== 'F') {
    assert.ok(Date.now() < end, 'the change was never made');
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.equal(answered, false, 'answered before the change was made');
  assert.deepEqual((await answer).json.result, { restart_required: false });
  assert.ok(Date.now() - started >= 3000, 'answered before its hold');
  assert.equal((await control.requests()).at(-1)?.outcome, 'answered late');
});

test('a fixture hook table, hook types and components; a state patch replaces the table', async () => {
  const rpc = async (method: string, params: unknown = {}) =>
    (await post('127.0.0.8', { id: 1, method, params })).json;
  assert.deepEqual((await rpc('Webhook.ListSupported')).result.hook_types, [
    'switch.on',
    'temperature.change',
  ]);
  assert.deepEqual((await rpc('Shelly.GetStatus')).result['temperature:1'], { id: 1, tC: 20 });
  assert.ok('switch:0' in (await rpc('Shelly.GetStatus')).result);
  assert.deepEqual(
    (await rpc('Webhook.List')).result.hooks.map((h: { id: number; name: string }) => [
      h.id,
      h.name,
    ]),
    [
      [7, ''],
      [8, 'theirs'],
    ],
  );
  // Create takes the fixture's types only, and numbers on from the table.
  assert.equal((await rpc('Webhook.Create', { event: 'switch.off', urls: [] })).error.code, -103);
  assert.equal((await rpc('Webhook.Create', { event: 'switch.on', urls: [] })).result.id, 9);
  await control.setState({ device: '127.0.0.8', hooks: [{ event: 'switch.on', urls: ['x'] }] });
  assert.deepEqual(
    (await control.stateOf('127.0.0.8')).hooks.map((h: { id: number }) => h.id),
    [1],
  );
  await control.reset();
  assert.equal((await control.stateOf('127.0.0.8')).hooks.length, 2);
});

test('emit shows a report key as redacted in its results and its log, yet sends it', async () => {
  const seen: string[] = [];
  const listener = http.createServer((req, res) => {
    seen.push(req.url ?? '');
    res.end('OK');
  });
  await new Promise<void>((r) => listener.listen(0, '127.0.0.1', r));
  const port = (listener.address() as { port: number }).port;
  try {
    const url = `http://127.0.0.1:${port}/api/shelly?event=switch.on&k=s%2F3%2B&out=1`;
    await control.setState({ device: '127.0.0.8', hooks: [{ event: 'switch.on', urls: [url] }] });
    const [result] = await control.emit('127.0.0.8', 'switch.on');
    assert.equal(result?.url, url.replace('k=s%2F3%2B', 'k=<redacted>'));
    assert.deepEqual(seen, ['/api/shelly?event=switch.on&k=s%2F3%2B&out=1']);
    // The Update that wrote the hook shows its URL without the key too.
    await post('127.0.0.8', { id: 1, method: 'Webhook.Update', params: { id: 1, urls: [url] } });
    assert.ok(!JSON.stringify(await control.requests()).includes('s%2F3%2B'));
  } finally {
    await new Promise<void>((r) => listener.close(() => r()));
  }
});

test('a shown sta_ip apart from the bound address; the log times arrival and answer', async () => {
  const before = Date.now();
  await control.setState({ device: '127.0.0.5', staIp: '10.213.0.9' });
  const status = await post('127.0.0.5', { id: 1, method: 'Shelly.GetStatus' });
  assert.equal(status.json.result.wifi.sta_ip, '10.213.0.9');
  await control.setState({ device: '127.0.0.5', staIp: null });
  const back = await post('127.0.0.5', { id: 2, method: 'Shelly.GetStatus' });
  assert.equal(back.json.result.wifi.sta_ip, '127.0.0.5');

  await control.fault({ device: '127.0.0.5', path: '/shelly', kind: 'slow', ms: 200 });
  await new Promise<void>((resolve, reject) => {
    http
      .get({ host: '127.0.0.5', port: stand.device('127.0.0.5').port, path: '/shelly' }, (res) => {
        res.resume();
        res.on('end', resolve);
      })
      .on('error', reject);
  });
  const log = await control.requests();
  const identity = log.find((e) => e.path === '/shelly');
  assert.ok(identity && identity.answeredAt !== null, JSON.stringify(identity));
  assert.ok(identity.at >= before);
  assert.ok(identity.answeredAt - identity.at >= 200, 'answered before its hold');
  for (const e of log) assert.ok(e.answeredAt === null || e.answeredAt >= e.at);
});
