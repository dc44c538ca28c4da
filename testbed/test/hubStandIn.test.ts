// The hub stand-in on its own: the keyed and key-less endpoints, the set-up window, the long
// poll, scripted answers, faults, the two roads, and a request log without key values.
/* eslint-disable @typescript-eslint/no-explicit-any -- the stand-ins' JSON answers, whose shape each caller knows */
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { HubControl, secretMark } from '../hub/client.js';
import { HubStandIn } from '../hub/hub.js';

const KEY = 'member-key-0123456789abcdef';
const VALVE = 'AB12CD34EF560001';
let hub: HubStandIn;
let control: HubControl;

interface Answer {
  status: number;
  text: string;
  body: any;
  type: string | null;
}

async function lan(
  path: string,
  opts: { key?: string; method?: string; body?: unknown; timeoutMs?: number } = {},
): Promise<Answer> {
  const headers: Record<string, string> = {};
  if (opts.key !== undefined) headers['x-zorv-key'] = opts.key;
  if (opts.body !== undefined) headers['Content-Type'] = 'application/json';
  const r = await fetch(`${hub.lanUrl}${path}`, {
    method: opts.method ?? (opts.body === undefined ? 'GET' : 'POST'),
    headers,
    body: opts.body === undefined ? undefined : JSON.stringify(opts.body),
    signal: AbortSignal.timeout(opts.timeoutMs ?? 5000),
  });
  const text = await r.text();
  let body: unknown;
  try {
    body = text ? JSON.parse(text) : undefined;
  } catch {
    body = undefined;
  }
  return { status: r.status, text, body, type: r.headers.get('content-type') };
}

async function relayEntry({
  timeoutMs = 5000,
  ...envelope
}: Record<string, unknown> & { timeoutMs?: number }): Promise<any> {
  const r = await fetch(`${hub.controlUrl}/__testbed/relay`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(envelope),
    signal: AbortSignal.timeout(timeoutMs),
  });
  assert.equal(r.status, 200);
  return r.json();
}

before(async () => {
  hub = await HubStandIn.start({
    port: 0,
    controlPort: 0,
    quiet: true,
    valves: [{ id: VALVE, gatewayId: 'G', speed: 6 }],
  });
  control = new HubControl(hub.controlUrl);
});

after(async () => {
  await hub.stop();
});

beforeEach(async () => {
  await control.reset();
  await control.keys({ add: { alice: KEY } });
});

describe('the hub API', () => {
  test('keyed endpoints refuse a missing or unknown key with 401 {"error"}; ping and identity need none', async () => {
    for (const key of [undefined, 'not-a-member']) {
      for (const path of ['/api/hub/status', '/api/hub/logs', '/api/hub/linktap/state']) {
        const r = await lan(path, key === undefined ? {} : { key });
        assert.equal(r.status, 401, `${path} ${key}`);
        assert.equal(typeof r.body.error, 'string');
      }
    }
    assert.deepEqual((await lan('/api/hub/ping')).body, {
      ok: true,
      version: '2.4.1',
      registered: false,
      adoptable: true,
      configDamaged: false,
    });
    assert.deepEqual((await lan('/api/hub/identity')).body, { hubId: 'hub_standin01' });
  });

  test('the status reports its fields and the number of member keys it knows', async () => {
    await control.keys({ add: { bob: 'bob-key-0000000000000000' } });
    await control.setState({ capabilities: [], updateAvailable: '2.5.0', enabled: false });
    const r = await lan('/api/hub/status', { key: KEY });
    assert.deepEqual(r.body, {
      hubId: 'hub_standin01',
      name: 'Stand-in hub',
      vid: '',
      version: '2.4.1',
      platform: 'macos-arm64',
      heartbeatSecs: 60,
      keysSynced: 2,
      enabled: false,
      updateAvailable: '2.5.0',
      shellyIngestArmed: false,
      capabilities: [],
    });
    // Without the capability the valve endpoints are not there.
    assert.equal((await lan('/api/hub/linktap/state', { key: KEY })).status, 404);
  });

  test('the status can answer without a body, on both roads, until set back; a bad mode is refused', async () => {
    for (const [mode, code] of [
      ['no-content', 204],
      ['empty', 200],
    ] as const) {
      await control.setState({ statusAnswer: mode });
      const r = await lan('/api/hub/status', { key: KEY });
      assert.deepEqual([r.status, r.text], [code, ''], mode);
      const relayed = await relayEntry({ method: 'GET', path: '/api/hub/status', key: KEY });
      assert.deepEqual([relayed.status, relayed.body], [code, ''], `${mode} relayed`);
      assert.equal((await lan('/api/hub/ping')).body.ok, true, 'the ping still answers');
    }
    await control.setState({ statusAnswer: 'json' });
    assert.equal((await lan('/api/hub/status', { key: KEY })).body.hubId, 'hub_standin01');
    await assert.rejects(control.setState({ statusAnswer: 'nothing' }));
  });

  test('bootstrap only inside the set-up window and with a sound configuration', async () => {
    const body = { vid: 'v_boat00001', name: 'Saloon', token: 'cred-1', heartbeatSecs: 30 };
    await control.setState({ configDamaged: true });
    const damaged = await lan('/api/hub/bootstrap', { body });
    assert.equal(damaged.status, 403);
    assert.match(damaged.body.error, /damaged/);
    await control.setState({ configDamaged: false });
    assert.equal((await lan('/api/hub/bootstrap', { body: { ...body, vid: '' } })).status, 400);
    const ok = await lan('/api/hub/bootstrap', { body });
    assert.equal(ok.status, 200);
    assert.deepEqual(
      (({ registered, adoptable, vid, name, heartbeatSecs, token }) => ({
        registered,
        adoptable,
        vid,
        name,
        heartbeatSecs,
        token,
      }))(await control.state()),
      {
        registered: true,
        adoptable: false,
        vid: 'v_boat00001',
        name: 'Saloon',
        heartbeatSecs: 30,
        token: secretMark('cred-1'),
      },
    );
    const again = await lan('/api/hub/bootstrap', { body });
    assert.deepEqual(
      [again.status, again.body],
      [403, { error: 'The hub is not in its set-up window.' }],
    );
  });

  test('config merges and reports the Shelly ingest; clear unregisters and forgets the keys; update', async () => {
    const r = await lan('/api/hub/config', {
      key: KEY,
      body: { heartbeatSecs: 15, shellySecret: 'whsec' },
    });
    assert.deepEqual(r.body, { ok: true, shellyIngestArmed: true });
    assert.equal(
      (await lan('/api/hub/config', { key: KEY, body: { heartbeatSecs: 'soon' } })).status,
      400,
    );
    const s = await control.state();
    assert.deepEqual([s.heartbeatSecs, s.name, s.shellyIngestArmed], [15, 'Stand-in hub', true]);

    assert.equal((await lan('/api/hub/update', { key: KEY, method: 'POST' })).status, 200);
    await control.setState({ oldHub: true });
    assert.equal((await lan('/api/hub/update', { key: KEY, method: 'POST' })).status, 404);

    await control.setState({ registered: true, adoptable: false, vid: 'v_x' });
    assert.equal((await lan('/api/hub/clear', { key: KEY, method: 'POST' })).status, 200);
    const cleared = await control.state();
    assert.deepEqual(
      [cleared.registered, cleared.adoptable, cleared.vid, cleared.keysSynced],
      [false, true, '', 0],
    );
    assert.equal((await lan('/api/hub/status', { key: KEY })).status, 401);
  });

  test('valve commands act on the model; a bad record or an unknown valve is refused', async () => {
    const open = {
      devId: ` ${VALVE.toLowerCase()} `,
      action: 'open',
      durationSecs: 300,
      volumeCapL: 13,
      mode: 'normal',
    };
    assert.equal((await lan('/api/hub/linktap/valve', { key: KEY, body: open })).status, 200);
    const { valves } = await control.valves();
    assert.deepEqual(
      [valves[0].record.watering, valves[0].run.mode, valves[0].run.capL],
      ['1', 'normal', 13],
    );
    for (const bad of [
      { ...open, devId: 'NOPE' },
      { ...open, action: 'toggle' },
      { ...open, durationSecs: 0 },
      { ...open, mode: 'fast' },
      { ...open, resumeNormal: false },
    ]) {
      assert.equal(
        (await lan('/api/hub/linktap/valve', { key: KEY, body: bad })).status,
        400,
        JSON.stringify(bad),
      );
    }
    await control.valve(VALVE, 'set', { listed: false });
    assert.equal(
      (await lan('/api/hub/linktap/valve', { key: KEY, body: { devId: VALVE, action: 'close' } }))
        .status,
      400,
    );
  });
});

describe('the long poll', () => {
  const state = (query: string, timeoutMs?: number) =>
    lan(`/api/hub/linktap/state${query}`, { key: KEY, timeoutMs });

  test('answers at once without `since` or with another revision, else holds until a change', async () => {
    const first = await state('');
    assert.equal(first.status, 200);
    assert.equal(typeof first.body.rev, 'number');
    assert.equal((await state(`?since=${first.body.rev - 1}&wait=60`)).body.rev, first.body.rev);

    const started = Date.now();
    const held = state(`?since=${first.body.rev}&wait=60`);
    await new Promise((r) => setTimeout(r, 200));
    await control.valve(VALVE, 'external', { durationSecs: 60 });
    const answer = await held;
    // Held for the change, not for the 60 s wait; the bound leaves room for a stalled machine.
    assert.ok(Date.now() - started < 20_000);
    assert.ok(answer.body.rev > first.body.rev);
    assert.equal(answer.body.valves[0].watering, '1');
  });

  test('a quiet poll ends after `wait` with the current revision; a hold fault delays any poll', async () => {
    const { body } = await state('');
    let started = Date.now();
    const quiet = await state(`?since=${body.rev}&wait=1`);
    assert.ok(Date.now() - started >= 950);
    assert.equal(quiet.body.rev, body.rev);

    await control.fault({ path: '/api/hub/linktap/state', kind: 'hold', seconds: 1 });
    started = Date.now();
    assert.equal((await state('')).status, 200);
    assert.ok(Date.now() - started >= 950);
  });
});

describe('scripts, faults and roads', () => {
  test('a scripted answer replaces the hub’s own, for its road and count', async () => {
    const long = { error: 'x'.repeat(220) };
    await control.script({ path: '/api/hub/status', status: 500, json: long });
    await control.script({ path: '/api/hub/logs', status: 200, times: 2 });
    await control.script({ path: '/api/hub/*', status: 503, text: 'asleep', road: 'relay' });
    const r = await lan('/api/hub/status', { key: KEY });
    assert.deepEqual([r.status, r.body, r.type], [500, long, 'application/json']);
    assert.equal((await lan('/api/hub/status', { key: KEY })).status, 200, 'once only');
    for (let i = 0; i < 2; i++)
      assert.deepEqual([(await lan('/api/hub/logs', { key: KEY })).text], ['']);
    assert.equal((await lan('/api/hub/logs', { key: KEY })).body.path, '/var/log/zorv-hub.log');
    assert.deepEqual(await relayEntry({ method: 'GET', path: '/api/hub/ping' }), {
      status: 503,
      body: 'asleep',
      contentType: 'text/plain; charset=utf-8',
    });
    await control.script({ path: '/api/hub/token', status: 204 });
    const empty = await lan('/api/hub/token', { key: KEY, body: { token: 't' } });
    assert.deepEqual([empty.status, empty.text], [204, '']);
  });

  test('reset drops the connection, hang never answers; both on the LAN only by default', async () => {
    await control.fault({ path: '/api/hub/status', kind: 'reset' });
    await assert.rejects(lan('/api/hub/status', { key: KEY }));
    await control.fault({ path: '/api/hub/status', kind: 'hang' });
    await assert.rejects(lan('/api/hub/status', { key: KEY, timeoutMs: 500 }), {
      name: 'TimeoutError',
    });
    await control.fault({ path: '/api/hub/status', kind: 'hang' });
    const relayed = await relayEntry({ method: 'GET', path: '/api/hub/status', key: KEY });
    assert.equal(relayed.status, 200);
    assert.deepEqual(
      (await control.requests()).map((r) => [r.road, r.outcome]),
      [
        ['lan', 'reset'],
        ['lan', 'hang'],
        ['relay', 'answered'],
      ],
    );
  });

  test('LAN down closes only the LAN port; off leaves the relay no hub; up restores both', async () => {
    await control.network('down');
    await assert.rejects(lan('/api/hub/ping'));
    const relayed = await relayEntry({
      method: 'POST',
      path: '/api/hub/config',
      key: KEY,
      body: { name: 'Via cloud' },
    });
    assert.deepEqual(
      [relayed.status, JSON.parse(relayed.body)],
      [200, { ok: true, shellyIngestArmed: false }],
    );
    assert.equal(
      (await relayEntry({ method: 'GET', path: '/api/hub/status', key: 'wrong' })).status,
      401,
    );
    await control.network('off');
    assert.deepEqual(await relayEntry({ method: 'GET', path: '/api/hub/status', key: KEY }), {
      offline: true,
    });
    await control.network('up');
    assert.equal((await lan('/api/hub/status', { key: KEY })).body.name, 'Via cloud');
  });

  test('silent accepts every request on both roads and answers none; up answers again', async () => {
    await control.network('silent');
    await assert.rejects(lan('/api/hub/ping', { timeoutMs: 500 }), { name: 'TimeoutError' });
    await assert.rejects(lan('/api/hub/linktap/state', { key: KEY, timeoutMs: 500 }), {
      name: 'TimeoutError',
    });
    await assert.rejects(
      relayEntry({ method: 'GET', path: '/api/hub/status', key: KEY, timeoutMs: 500 }),
      { name: 'TimeoutError' },
    );
    assert.deepEqual(
      (await control.requests()).map((r) => [r.road, r.path, r.outcome]),
      [
        ['lan', '/api/hub/ping', 'hang'],
        ['lan', '/api/hub/linktap/state', 'hang'],
        ['relay', '/api/hub/status', 'hang'],
      ],
    );
    await control.network('up');
    assert.equal((await lan('/api/hub/ping')).status, 200);
  });

  test('the request log shows fingerprints, never a key or token value', async () => {
    await lan('/api/hub/token', { key: KEY, body: { token: 'cred-secret-42' } });
    await lan('/api/hub/config', { key: KEY, body: { shellySecret: 'whsec-secret-42' } });
    const log = await control.requests();
    const text = JSON.stringify(log) + JSON.stringify(await control.state());
    for (const secret of [KEY, 'cred-secret-42', 'whsec-secret-42'])
      assert.ok(!text.includes(secret), 'a secret reached the log');
    assert.deepEqual(log[0]?.headers['x-zorv-key'], secretMark(KEY));
    assert.deepEqual(
      [log[0]?.member, log[0]?.body],
      ['alice', { token: secretMark('cred-secret-42') }],
    );
  });

  test('a sensor report needs no key, answers "OK", and logs its query with `k` as a fingerprint', async () => {
    const q = 'vid=v_1&device=shellyflood-a1&event=temperature.change&tC=21.5&k=whsec%2F42';
    const r = await lan(`/api/hub/shelly?${q}`);
    assert.deepEqual([r.status, r.text, r.type], [200, 'OK', 'text/plain; charset=utf-8']);
    assert.equal((await lan(`/api/hub/shelly?${q}`, { method: 'POST', body: {} })).status, 405);
    const [entry] = await control.requests();
    assert.deepEqual(
      [entry?.path, entry?.key, entry?.query],
      [
        '/api/hub/shelly',
        'none',
        {
          vid: 'v_1',
          device: 'shellyflood-a1',
          event: 'temperature.change',
          tC: '21.5',
          k: secretMark('whsec/42'),
        },
      ],
    );
    assert.ok(!JSON.stringify(await control.requests()).includes('whsec'));
  });

  test('listens on loopback or harness addresses only', async () => {
    await assert.rejects(
      HubStandIn.start({ host: '0.0.0.0', port: 0 }),
      /loopback or a harness address/,
    );
    await assert.rejects(
      HubStandIn.start({ host: '192.168.1.20', port: 0 }),
      /loopback or a harness address/,
    );
  });
});

describe('a hub on several addresses', () => {
  test('answers at each of them on one port, and closes them together', async () => {
    const many = await HubStandIn.start({
      host: '127.0.0.1',
      extraHosts: ['127.0.0.2', '127.0.0.1'],
      port: 0,
      quiet: true,
    });
    try {
      const ping = (host: string) =>
        fetch(`http://${host}:${many.lanPort}/api/hub/ping`, {
          signal: AbortSignal.timeout(5000),
        }).then((r) => r.json() as Promise<any>);
      for (const host of ['127.0.0.1', '127.0.0.2']) assert.equal((await ping(host)).ok, true);
      const log = await new HubControl(many.controlUrl).requests();
      assert.deepEqual(
        log.map((r) => r.path),
        ['/api/hub/ping', '/api/hub/ping'],
      );
      await many.setNetwork('down');
      for (const host of ['127.0.0.1', '127.0.0.2']) await assert.rejects(ping(host));
      await many.setNetwork('up');
      assert.equal((await ping('127.0.0.2')).ok, true);
    } finally {
      await many.stop();
    }
  });

  test('takes loopback or harness addresses only', async () => {
    await assert.rejects(
      HubStandIn.start({ host: '127.0.0.1', extraHosts: ['192.168.1.20'], port: 0 }),
      /loopback or a harness address/,
    );
  });
});
