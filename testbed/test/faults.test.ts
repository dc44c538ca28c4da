// The cloud stand-in's control surface: injected faults, the request log (which must hold no
// secret), CORS for the program's origins, and its plain refusals.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { beforeEach, describe, test } from 'node:test';
import {
  addFault,
  clearFaults,
  cloud,
  createUser,
  outbox,
  requests,
  reset,
  seedDoc,
} from '../lib/client.js';
import { requireSet, TESTBED } from './helpers.js';

const PATH = '/api/webhooksecret';

beforeEach(async () => {
  await requireSet();
  await reset();
});

describe('faults', () => {
  test('a one-time 500 comes before the Bearer check, then the call works again', async () => {
    await addFault({
      match: { method: 'GET', path: PATH },
      respond: { status: 500, body: { error: 'boom' } },
    });
    const first = await cloud(PATH);
    assert.deepEqual([first.status, first.body], [500, { error: 'boom' }]);
    assert.equal((await cloud(PATH)).status, 401);
  });

  test('times, method and path decide which calls a fault hits', async () => {
    await addFault({
      match: { method: 'POST', path: PATH },
      times: 2,
      respond: { status: 503, body: {} },
    });
    await addFault({ match: { path: '/api/verify/*' }, respond: { status: 429, body: {} } });
    assert.equal((await cloud(PATH)).status, 401, 'a GET is not the POST fault');
    assert.equal((await cloud(PATH, { method: 'POST' })).status, 503);
    assert.equal((await cloud(PATH, { method: 'POST' })).status, 503);
    assert.equal((await cloud(PATH, { method: 'POST' })).status, 405);
    assert.equal((await cloud('/api/verify/confirm', { body: {} })).status, 429);
    assert.equal((await cloud('/api/verify/confirm', { body: {} })).status, 401);
  });

  test('close drops the connection unanswered: a network error', async () => {
    await addFault({ match: { path: PATH }, close: true });
    await assert.rejects(
      cloud(PATH),
      (e: unknown) => e instanceof TypeError && /fetch failed/.test(e.message),
    );
    assert.equal((await cloud(PATH)).status, 401);
  });

  test('hang never answers: the client times out', async () => {
    await addFault({ match: { path: PATH }, hang: true });
    const t0 = Date.now();
    await assert.rejects(
      cloud(PATH, { timeoutMs: 300 }),
      (e: unknown) => e instanceof Error && e.name === 'TimeoutError',
    );
    assert.ok(Date.now() - t0 >= 290);
    assert.equal((await cloud(PATH)).status, 401);
  });

  test('a delay holds the real answer back', async () => {
    await addFault({ match: { path: PATH }, delayMs: 250 });
    const t0 = Date.now();
    assert.equal((await cloud(PATH)).status, 401);
    assert.ok(Date.now() - t0 >= 240);
  });

  test('a non-JSON answer', async () => {
    await addFault({
      match: { path: PATH },
      respond: { status: 200, text: '<html>gateway</html>', contentType: 'text/html' },
    });
    const r = await cloud(PATH);
    assert.equal(r.status, 200);
    assert.equal(r.text, '<html>gateway</html>');
    assert.equal(r.body, undefined);
    assert.match(r.headers.get('content-type') ?? '', /^text\/html/);
  });

  test('reset and DELETE /faults clear pending faults', async () => {
    await addFault({ match: { path: PATH }, times: 5, respond: { status: 500, body: {} } });
    await reset();
    assert.equal((await cloud(PATH)).status, 401);
    await addFault({ match: { path: PATH }, times: 5, respond: { status: 500, body: {} } });
    await clearFaults();
    assert.equal((await cloud(PATH)).status, 401);
  });

  test('a malformed fault is refused', async () => {
    for (const f of [
      {},
      { match: { path: 'api' }, close: true },
      { match: { path: PATH } },
      { match: { path: PATH }, close: true, hang: true },
    ]) {
      const r = await cloud('/__testbed/faults', { body: f });
      assert.equal(r.status, 400, JSON.stringify(f));
    }
  });
});

describe('request log', () => {
  test('method, path, query, uid and status, with no secret, code or token value', async () => {
    await reset({ emulators: true });
    const u = await createUser();
    await seedDoc('vehicles/v_logged001', { allowedUsers: [u.uid], owner: u.uid });
    const devicePassword = 'Dp-7f3a9c1e55';
    const wifiPassword = 'Wf-b8d2e4a6';
    const secret = (await cloud('/api/webhooksecret?vid=v_logged001', { token: u.idToken })).body
      .secret as string;
    await cloud('/api/devicepw', {
      token: u.idToken,
      body: { vid: 'v_logged001', password: devicePassword },
    });
    await cloud('/api/wificred', {
      token: u.idToken,
      body: { vid: 'v_logged001', ssid: 'LogNet', password: wifiPassword },
    });
    await cloud('/api/verify/start', { token: u.idToken, body: { channel: 'email' } });
    const code = (await outbox()).find((m) => m.kind === 'verify')?.code as string;
    await cloud('/api/verify/confirm', { token: u.idToken, body: { channel: 'email', code } });
    await cloud('/api/auth/password-reset', { body: { email: u.email } });
    const oobCode = (await outbox()).find((m) => m.kind === 'password-reset')?.oobCode as string;
    await cloud(`/api/webhooksecret?vid=v_logged001&k=${secret}&token=${u.idToken}`, {
      token: u.idToken,
    });

    const log = await requests();
    assert.deepEqual(
      log.map((e) => [e.method, e.path, e.status]),
      [
        ['GET', '/api/webhooksecret', 200],
        ['POST', '/api/devicepw', 200],
        ['POST', '/api/wificred', 200],
        ['POST', '/api/verify/start', 200],
        ['POST', '/api/verify/confirm', 200],
        ['POST', '/api/auth/password-reset', 200],
        ['GET', '/api/webhooksecret', 200],
      ],
    );
    assert.equal(log[0]?.uid, u.uid);
    assert.equal(log[5]?.uid, null);
    assert.deepEqual(log[0]?.query, { vid: 'v_logged001' });
    assert.deepEqual(log[1]?.body, { vid: 'v_logged001', password: '<redacted>' });
    assert.deepEqual(log[2]?.body, { vid: 'v_logged001', ssid: 'LogNet', password: '<redacted>' });
    assert.deepEqual(log[4]?.body, { channel: 'email', code: '<redacted>' });
    assert.deepEqual(log[6]?.query, { vid: 'v_logged001', k: '<redacted>', token: '<redacted>' });

    const cloudLog = await readFile(
      path.join(process.env.TESTBED_RUN_DIR ?? path.join(TESTBED, '.run'), 'cloud.log'),
      'utf8',
    );
    for (const [text, name] of [
      [JSON.stringify(log), 'the request log'],
      [cloudLog, "the stand-in's output"],
    ] as const) {
      for (const value of [
        u.idToken,
        u.password,
        devicePassword,
        wifiPassword,
        secret,
        code,
        oobCode,
      ]) {
        assert.ok(!text.includes(value), `${name} leaks a value`);
      }
    }
    assert.match(cloudLog, /^POST \/api\/devicepw 200$/m);
  });
});

describe('CORS and plain refusals', () => {
  test('preflight from the program and the dev server is allowed; other origins get no grant', async () => {
    for (const origin of [
      'berthlark://localhost',
      'http://localhost:5173',
      'http://127.0.0.1:5173',
    ]) {
      const r = await cloud(PATH, {
        method: 'OPTIONS',
        headers: {
          Origin: origin,
          'Access-Control-Request-Method': 'GET',
          'Access-Control-Request-Headers': 'authorization',
        },
      });
      assert.equal(r.status, 204);
      assert.equal(r.headers.get('access-control-allow-origin'), origin);
      assert.match(
        r.headers.get('access-control-allow-headers') ?? '',
        /Authorization, Content-Type/,
      );
    }
    const foreign = await cloud(PATH, {
      method: 'OPTIONS',
      headers: { Origin: 'https://example.com' },
    });
    assert.equal(foreign.headers.get('access-control-allow-origin'), null);
  });

  test('answers, refusals and injected faults are readable from the program origin', async () => {
    const headers = { Origin: 'berthlark://localhost' };
    const denied = await cloud(PATH, { headers });
    assert.equal(denied.status, 401);
    assert.equal(denied.headers.get('access-control-allow-origin'), 'berthlark://localhost');
    await addFault({ match: { path: PATH }, respond: { status: 500, body: {} } });
    assert.equal(
      (await cloud(PATH, { headers })).headers.get('access-control-allow-origin'),
      'berthlark://localhost',
    );
    assert.equal(
      (await cloud(PATH, { headers: { Origin: 'https://example.com' } })).headers.get(
        'access-control-allow-origin',
      ),
      null,
    );
  });

  test('unknown path 404, wrong method 405, broken JSON 400', async () => {
    const u = await createUser();
    assert.deepEqual((await cloud('/api/nothing')).body, { error: 'not found' });
    assert.equal((await cloud('/api/nothing')).status, 404);
    assert.equal((await cloud('/api/devicepw', { method: 'PUT', body: {} })).status, 405);
    const broken = await cloud('/api/devicepw', { token: u.idToken, body: '{"vid": ' });
    assert.deepEqual([broken.status, broken.body], [400, { error: 'invalid JSON' }]);
  });
});
