// The hub client over the real routedFetch and the fake shell's lan_http_request: a scripted
// hub and cloud answer by URL, and every request the client made is read back from the shell.
import { beforeEach, describe, expect, it } from 'vitest';
import { failWith, type FakeArgs, type FakeFailure } from '../bridge/testing/fakeShell';
import { DEFAULT_WORKER_URL } from '../bridge/workerBase';
import { setIdTokenSource } from '../core/cloudAuth';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import {
  clearHub,
  getHubHost,
  getHubIdentity,
  getHubKey,
  getHubLogs,
  getHubPort,
  getHubStatus,
  HEARTBEAT_OPTIONS,
  hubBaseUrl,
  hubErrorText,
  HubHttpError,
  hubRequest,
  hubSetupRequest,
  hubStatusSafe,
  isLocalHubHost,
  localHubPresence,
  pollHubLinkTapState,
  postHubBootstrap,
  probeHubAt,
  refreshHubKeys,
  sendHubValveCommand,
  setHubConfig,
  setHubHost,
  setHubPort,
  setHubToken,
  updateHub,
} from './hubClient';

const { shell, keyring } = setupProfile();

const CLOUD = DEFAULT_WORKER_URL;
const HUB = 'http://127.0.0.1:8722';
const TOKEN = 'id-token-1';
const UNREACHABLE = 'connect: Connection refused';

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string> | null;
  body: string | null;
  timeoutMs: number | null;
}

type Answer = { status: number; body?: string } | FakeFailure;
type Route = { method: string; url: string; answer: Answer | ((s: Sent) => Answer) };

let routes: Route[] = [];

/** Answers `method url…` (the latest route wins); unanswered requests find nothing listening. */
function on(method: string, url: string, answer: Route['answer']): void {
  routes.unshift({ method, url, answer });
}

function sent(): Sent[] {
  return shell.callsOf('lan_http_request') as unknown as Sent[];
}

function sentTo(prefix: string): Sent[] {
  return sent().filter((s) => s.url.startsWith(prefix));
}

const relays = () => sentTo(`${CLOUD}/api/hub/relay`);
const keyFetches = () => sentTo(`${CLOUD}/api/hub/key`);
const direct = () => sentTo(HUB);
const json = (status: number, value: unknown): Answer => ({ status, body: JSON.stringify(value) });

beforeEach(() => {
  routes = [];
  shell.answer('lan_http_request', (args: FakeArgs) => {
    const s = args as unknown as Sent;
    const route = routes.find((r) => r.method === s.method && s.url.startsWith(r.url));
    if (!route) return failWith(UNREACHABLE);
    const a = typeof route.answer === 'function' ? route.answer(s) : route.answer;
    return 'status' in a ? { status: a.status, body: a.body ?? '', headers: {} } : a;
  });
  setItem('lt_active_vehicle_id', 'v_1');
  setIdTokenSource(() => TOKEN);
});

/** A stored key for v_1, so calls go straight to the hub. */
function storedKey(key = 'k-stored'): void {
  setItem('lt_hub_key_v_1', key);
}

describe('settings', () => {
  it.each([
    [null, 8722],
    ['70000', 8722],
    ['0', 8722],
    ['abc', 8722],
    ['', 8722],
    ['8080.9', 8080],
    [' 9000 ', 9000],
    ['65535', 65535],
  ])('a stored lt_hub_port of %j reads as %d', (stored, port) => {
    if (stored !== null) setItem('lt_hub_port', stored);
    expect(getHubPort()).toBe(port);
  });

  it('setHubPort stores the floored port in range and removes the key otherwise', () => {
    setHubPort(8080.9);
    expect(getItem('lt_hub_port')).toBe('8080');
    for (const bad of [70000, 0, NaN, Infinity, -5]) {
      setHubPort(8080);
      setHubPort(bad);
      expect(getItem('lt_hub_port')).toBeNull();
    }
  });

  it('the host is trimmed; a blank one is removed and the base falls back to 127.0.0.1:8722', () => {
    setHubHost('  10.0.0.5 ');
    expect(getItem('lt_hub_host')).toBe('10.0.0.5');
    setHubPort(9001);
    expect([hubBaseUrl(), isLocalHubHost()]).toEqual(['http://10.0.0.5:9001', false]);
    setHubPort(0);
    setHubHost('  ');
    expect(getItem('lt_hub_host')).toBeNull();
    expect([getHubHost(), hubBaseUrl(), isLocalHubHost()]).toEqual([
      '127.0.0.1',
      'http://127.0.0.1:8722',
      true,
    ]);
    setHubHost('localhost');
    expect(isLocalHubHost()).toBe(true);
  });

  it('offers the heartbeat choices in order', () => {
    expect(HEARTBEAT_OPTIONS.map((o) => [o.secs, o.label])).toEqual([
      [15, 'Every 15 seconds'],
      [30, 'Every 30 seconds'],
      [60, 'Every minute'],
      [300, 'Every 5 minutes'],
      [600, 'Every 10 minutes'],
      [900, 'Every 15 minutes'],
    ]);
  });
});

describe('hubErrorText', () => {
  const long = 'x'.repeat(250);
  it.each([
    [
      401,
      '',
      'The hub does not recognise this account’s key yet. If it has just been set up, give it a few minutes to sync with the cloud.',
    ],
    [403, '', 'Your role on this vehicle does not allow that.'],
    [403, '{"error":"Monitors may not open valves."}', 'Monitors may not open valves.'],
    [404, '{"error":"nope"}', 'That hub does not offer this — it may be running an older version.'],
    [503, '  ', 'No hub is connected for this vehicle right now.'],
    [503, 'hub asleep', 'hub asleep'],
    [504, '', 'The hub did not answer in time.'],
    [504, 'slow', 'slow'],
    [500, JSON.stringify({ error: long }), `The hub refused: ${'x'.repeat(200)} (HTTP 500)`],
    [500, long, `The hub refused: ${'x'.repeat(200)} (HTTP 500)`],
    [418, '', 'The hub refused the request (HTTP 418).'],
    [502, '{"error":42}', 'The hub refused: {"error":42} (HTTP 502)'],
  ])('%d with %j', (status, body, text) => {
    expect(hubErrorText(status, body)).toBe(text);
  });

  it('cuts by characters, never inside one', () => {
    const text = hubErrorText(500, '🌊'.repeat(201));
    expect(text).toBe(`The hub refused: ${'🌊'.repeat(200)} (HTTP 500)`);
  });
});

describe('the hub key', () => {
  it('with no stored key: one Bearer GET, the key kept in the secret store, then no cloud call', async () => {
    on('GET', `${CLOUD}/api/hub/key`, json(200, { key: 'k-fresh' }));
    on('GET', HUB, json(200, { hubId: 'hub_1' }));

    expect(await getHubStatus()).toEqual({ hubId: 'hub_1' });
    await getHubStatus();

    expect(keyFetches()).toEqual([
      {
        url: `${CLOUD}/api/hub/key?vid=v_1`,
        method: 'GET',
        headers: { Authorization: `Bearer ${TOKEN}` },
        body: null,
        timeoutMs: 8000,
      },
    ]);
    expect(direct().map((s) => s.headers)).toEqual([
      { 'x-zorv-key': 'k-fresh' },
      { 'x-zorv-key': 'k-fresh' },
    ]);
    expect(keyring.get('lt_hub_key_v_1')).toBe('k-fresh');
    expect(localStorage.getItem('lt_hub_key_v_1')).toBeNull();
  });

  it('the vehicle id is URL-encoded and the option overrides the active vehicle', async () => {
    on('GET', `${CLOUD}/api/hub/key`, json(200, { key: 'k' }));
    await getHubKey({ vid: 'v 1/&x' });
    expect(keyFetches()[0]?.url).toBe(`${CLOUD}/api/hub/key?vid=v%201%2F%26x`);
    expect(getItem('lt_hub_key_v 1/&x')).toBe('k');
  });

  it.each([
    ['no vehicle', () => setItem('lt_active_vehicle_id', ''), null, 'No active vehicle.'],
    ['no token', () => setIdTokenSource(null), null, 'Sign in to manage this vehicle’s hub.'],
    [
      'a token source that throws',
      () =>
        setIdTokenSource(() => {
          throw new Error('expired');
        }),
      null,
      'Sign in to manage this vehicle’s hub.',
    ],
    [
      'a non-member',
      () => {},
      json(403, { error: 'forbidden' }),
      'Could not get this account’s hub key (HTTP 403).',
    ],
    [
      'a 2xx without a key',
      () => {},
      json(200, { ok: true }),
      'The server did not return a hub key.',
    ],
    ['an empty key', () => {}, json(200, { key: '' }), 'The server did not return a hub key.'],
    [
      'a body that is not JSON',
      () => {},
      { status: 200, body: 'key' },
      'The server did not return a hub key.',
    ],
  ])('%s fails with its text', async (_name, arrange, answer, text) => {
    arrange();
    if (answer) on('GET', `${CLOUD}/api/hub/key`, answer);
    await expect(getHubKey()).rejects.toThrow(text);
    expect(getItem('lt_hub_key_v_1')).toBeNull();
  });

  it('a forced fetch replaces the stored key; a failed one keeps it', async () => {
    storedKey('k-old');
    on('GET', `${CLOUD}/api/hub/key`, json(500, {}));
    await expect(getHubKey({}, true)).rejects.toThrow('(HTTP 500)');
    expect(getItem('lt_hub_key_v_1')).toBe('k-old');
    on('GET', `${CLOUD}/api/hub/key`, json(200, { key: 'k-new' }));
    expect(await getHubKey({}, true)).toBe('k-new');
    expect(getItem('lt_hub_key_v_1')).toBe('k-new');
  });
});

describe('request shape', () => {
  beforeEach(() => storedKey());

  it('a GET carries the key and no content type or body; a POST carries JSON', async () => {
    on('GET', HUB, json(200, {}));
    on('POST', HUB, json(200, { ok: true, shellyIngestArmed: false }));
    await getHubStatus();
    await setHubConfig({ name: 'A' });
    expect(direct()).toEqual([
      {
        url: `${HUB}/api/hub/status`,
        method: 'GET',
        headers: { 'x-zorv-key': 'k-stored' },
        body: null,
        timeoutMs: 8000,
      },
      {
        url: `${HUB}/api/hub/config`,
        method: 'POST',
        headers: { 'x-zorv-key': 'k-stored', 'Content-Type': 'application/json' },
        body: '{"name":"A"}',
        timeoutMs: 8000,
      },
    ]);
  });

  it('each wrapper asks its own path and method with its body', async () => {
    on('GET', HUB, json(200, {}));
    on('POST', HUB, json(200, {}));
    await setHubToken('t');
    await clearHub();
    await updateHub();
    await sendHubValveCommand({ devId: 'ABC', action: 'close' });
    expect(direct().map((s) => [s.method, s.url.slice(HUB.length), s.body])).toEqual([
      ['POST', '/api/hub/token', '{"token":"t"}'],
      ['POST', '/api/hub/clear', null],
      ['POST', '/api/hub/update', null],
      ['POST', '/api/hub/linktap/valve', '{"devId":"ABC","action":"close"}'],
    ]);
  });

  it('logs come back as texts, empty when the hub leaves them out', async () => {
    on('GET', `${HUB}/api/hub/logs`, json(200, { path: '/var/log/hub.log', lines: 7 }));
    expect(await getHubLogs()).toEqual({ path: '/var/log/hub.log', lines: '' });
  });

  it('the configured host and port are where direct requests go', async () => {
    setHubHost('127.0.0.9');
    setHubPort(9123);
    on('GET', 'http://127.0.0.9:9123/', json(200, { hubId: 'hub_x' }));
    expect(await getHubStatus()).toEqual({ hubId: 'hub_x' });
  });
});

describe('a 401 from the hub', () => {
  it('fetches the key once more and repeats the request with it', async () => {
    storedKey('k-stale');
    on('GET', `${CLOUD}/api/hub/key`, json(200, { key: 'k-fresh' }));
    on('GET', HUB, (s) =>
      s.headers?.['x-zorv-key'] === 'k-fresh' ? json(200, { ok: 1 }) : json(401, {}),
    );
    expect(await getHubStatus()).toEqual({ ok: 1 });
    expect(direct().map((s) => s.headers?.['x-zorv-key'])).toEqual(['k-stale', 'k-fresh']);
    expect(keyFetches()).toHaveLength(1);
    expect(getItem('lt_hub_key_v_1')).toBe('k-fresh');
  });

  it.each([
    ['the fresh key is refused too', json(200, { key: 'k-fresh' }), 2],
    ['no fresh key comes', json(403, {}), 1],
  ])('is final when %s, and the relay is not tried', async (_name, keyAnswer, requests) => {
    storedKey('k-stale');
    on('GET', `${CLOUD}/api/hub/key`, keyAnswer);
    on('GET', HUB, json(401, { error: 'unknown key' }));
    on('POST', `${CLOUD}/api/hub/relay`, json(200, {}));
    await expect(getHubStatus()).rejects.toThrow(
      'The hub does not recognise this account’s key yet. If it has just been set up, give it a few minutes to sync with the cloud.',
    );
    expect(direct()).toHaveLength(requests);
    expect(relays()).toEqual([]);
  });
});

describe('the relay', () => {
  it('carries a request that got no answer: GET without body, POST with it, 20 s', async () => {
    storedKey();
    on('POST', `${CLOUD}/api/hub/relay`, json(200, { relayed: true }));
    expect(await getHubStatus()).toEqual({ relayed: true });
    await setHubToken('t');
    expect(relays().map((s) => [JSON.parse(s.body ?? ''), s.headers, s.timeoutMs])).toEqual([
      [
        { vid: 'v_1', method: 'GET', path: '/api/hub/status' },
        { Authorization: `Bearer ${TOKEN}`, 'Content-Type': 'application/json' },
        20000,
      ],
      [
        { vid: 'v_1', method: 'POST', path: '/api/hub/token', body: { token: 't' } },
        { Authorization: `Bearer ${TOKEN}`, 'Content-Type': 'application/json' },
        20000,
      ],
    ]);
    expect(direct()).toHaveLength(2);
  });

  it('a direct request that dies after a 401 and a fresh key goes to the relay too', async () => {
    storedKey('k-stale');
    on('GET', `${CLOUD}/api/hub/key`, json(200, { key: 'k-fresh' }));
    on('GET', HUB, (s) =>
      s.headers?.['x-zorv-key'] === 'k-fresh' ? failWith('timed out') : json(401, {}),
    );
    on('POST', `${CLOUD}/api/hub/relay`, json(200, { via: 'relay' }));
    expect(await getHubStatus()).toEqual({ via: 'relay' });
  });

  it.each([
    [{ status: 503, body: '' }, 'No hub is connected for this vehicle right now.'],
    [{ status: 504, body: 'slow' }, 'slow'],
    [json(401, {}), 'The hub does not recognise this account’s key yet.'],
  ])('its answer is read like the hub’s own: %j', async (answer, text) => {
    storedKey();
    on('POST', `${CLOUD}/api/hub/relay`, answer);
    await expect(getHubStatus()).rejects.toThrow(text);
    // A relayed 401 does not fetch a key.
    expect(keyFetches()).toEqual([]);
  });

  it('with no key and the cloud unreachable it goes straight to the relay and fails with its failure', async () => {
    on('GET', HUB, json(200, {}));
    await expect(getHubStatus()).rejects.toThrow(UNREACHABLE);
    expect(sent().map((s) => s.url)).toEqual([
      `${CLOUD}/api/hub/key?vid=v_1`,
      `${CLOUD}/api/hub/relay`,
    ]);
  });

  it.each([
    ['no vehicle', () => setItem('lt_active_vehicle_id', ''), 'No active vehicle.'],
    ['no token', () => setIdTokenSource(null), 'Sign in to manage this vehicle’s hub.'],
  ])('needs a vehicle and a token: %s', async (_name, arrange, text) => {
    arrange();
    await expect(getHubStatus()).rejects.toThrow(text);
    expect(sent()).toEqual([]);
  });
});

describe('answers of the hub', () => {
  beforeEach(() => storedKey());
  const long = 'e'.repeat(250);
  it.each([
    [json(500, { error: long }), `The hub refused: ${'e'.repeat(200)} (HTTP 500)`],
    [{ status: 403, body: '' }, 'Your role on this vehicle does not allow that.'],
    [
      { status: 404, body: 'Not Found' },
      'That hub does not offer this — it may be running an older version.',
    ],
    [{ status: 418, body: '' }, 'The hub refused the request (HTTP 418).'],
    [{ status: 200, body: 'OK' }, 'The hub sent an answer that is not JSON (HTTP 200).'],
  ])('%j fails with its text and never tries the relay', async (answer, text) => {
    on('POST', HUB, answer);
    await expect(setHubConfig({ name: 'A' })).rejects.toThrow(text);
    expect(relays()).toEqual([]);
  });

  it.each([
    [{ status: 204, body: '' }],
    [{ status: 200, body: '' }],
    [{ status: 200, body: ' \n ' }],
  ])('%j is a success with null', async (answer) => {
    on('POST', HUB, answer);
    expect(await hubRequest('/api/hub/clear', { method: 'POST' })).toBeNull();
    expect(relays()).toEqual([]);
  });
});

describe('HubHttpError', () => {
  beforeEach(() => storedKey());
  it.each([401, 404, 500])(
    'an HTTP %d answer carries its status and the shown text',
    async (code) => {
      // A 401 stays a 401 only when no fresh key can be had.
      on('GET', `${CLOUD}/api/hub/key`, { status: 500, body: '' });
      on('POST', HUB, json(code, { error: 'read-only' }));
      const failure: unknown = await updateHub().catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(HubHttpError);
      expect(failure).toBeInstanceOf(Error);
      expect((failure as HubHttpError).status).toBe(code);
      expect((failure as HubHttpError).message).toBe(hubErrorText(code, '{"error":"read-only"}'));
    },
  );

  it('a failure without an HTTP answer is not one', async () => {
    on('POST', `${CLOUD}/api/hub/relay`, failWith(UNREACHABLE));
    const failure: unknown = await updateHub().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(failure).not.toBeInstanceOf(HubHttpError);
  });
});

describe('the LinkTap long poll', () => {
  beforeEach(() => storedKey());

  it.each([
    [{ since: 0, waitSecs: 60 }, '/api/hub/linktap/state?since=0&wait=60', 65000],
    [{ since: null, waitSecs: 0 }, '/api/hub/linktap/state', 8000],
    [{ since: 41 }, '/api/hub/linktap/state?since=41', 8000],
    [{ waitSecs: 10 }, '/api/hub/linktap/state?wait=10', 15000],
    [{ since: '7', waitSecs: 60 }, '/api/hub/linktap/state?since=7&wait=60', 65000],
  ])('%j asks %s under %d ms', async (poll, path, timeoutMs) => {
    on('GET', HUB, json(200, { rev: 1, valves: [] }));
    expect(await pollHubLinkTapState(poll)).toEqual({ rev: 1, valves: [] });
    expect(direct().map((s) => [s.url.slice(HUB.length), s.timeoutMs])).toEqual([
      [path, timeoutMs],
    ]);
  });

  it('through the relay it asks for at most 15 s of wait', async () => {
    on('POST', `${CLOUD}/api/hub/relay`, json(200, { rev: 2, valves: [] }));
    await pollHubLinkTapState({ since: 1, waitSecs: 60 });
    await pollHubLinkTapState({ since: 1, waitSecs: 5 });
    expect(relays().map((s) => [JSON.parse(s.body ?? '').path, s.timeoutMs])).toEqual([
      ['/api/hub/linktap/state?since=1&wait=15', 20000],
      ['/api/hub/linktap/state?since=1&wait=5', 20000],
    ]);
    expect(direct().map((s) => s.timeoutMs)).toEqual([65000, 10000]);
  });
});

describe('the set-up road', () => {
  it('fails with its own text when nothing answers', async () => {
    await expect(getHubIdentity()).rejects.toThrow(
      'No hub service is answering on this computer. Install the background service first, then set the hub up.',
    );
  });

  it('sends no key, uses the configured port for a given host, and needs a hub id', async () => {
    storedKey();
    setHubPort(9100);
    on('GET', 'http://10.1.2.3:9100/api/hub/identity', json(200, { hubId: 'hub_ab' }));
    on('GET', 'http://127.0.0.1:9100/api/hub/identity', json(200, { version: '2' }));
    on('POST', 'http://127.0.0.1:9100/api/hub/bootstrap', { status: 200, body: '' });
    expect(await getHubIdentity('10.1.2.3')).toEqual({ hubId: 'hub_ab' });
    await expect(getHubIdentity()).rejects.toThrow('The hub did not return an id.');
    const boot = { vid: 'v_1', name: 'Hub', token: 't0', heartbeatSecs: 60 };
    expect(await postHubBootstrap(boot)).toBeNull();
    expect(sent().map((s) => [s.method, s.url, s.headers, s.body, s.timeoutMs])).toEqual([
      ['GET', 'http://10.1.2.3:9100/api/hub/identity', {}, null, 8000],
      ['GET', 'http://127.0.0.1:9100/api/hub/identity', {}, null, 8000],
      [
        'POST',
        'http://127.0.0.1:9100/api/hub/bootstrap',
        { 'Content-Type': 'application/json' },
        JSON.stringify(boot),
        8000,
      ],
    ]);
  });

  it.each([
    [
      json(403, { error: 'The hub is not in its set-up window.' }),
      'The hub is not in its set-up window.',
    ],
    [{ status: 200, body: 'OK' }, 'The hub sent an answer that is not JSON (HTTP 200).'],
  ])('a refusal %j fails with its text', async (answer, text) => {
    on('POST', 'http://127.0.0.1:8722/api/hub/bootstrap', answer);
    await expect(
      hubSetupRequest('/api/hub/bootstrap', { method: 'POST', body: {} }),
    ).rejects.toThrow(text);
  });
});

describe('calls that never fail', () => {
  it('probeHubAt refuses a bad address without a request', async () => {
    storedKey();
    for (const [host, port] of [
      ['127.0.0.1', 0],
      ['127.0.0.1', 70000],
      ['', 8722],
      [null, 8722],
    ] as const) {
      expect(await probeHubAt(host, port)).toEqual({ reachable: false });
    }
    expect(sent()).toEqual([]);
  });

  it('probeHubAt asks the given address, retries once after a 401, and never uses the relay', async () => {
    storedKey('k-stale');
    on('GET', `${CLOUD}/api/hub/key`, json(200, { key: 'k-fresh' }));
    on('GET', 'http://10.0.0.7:8722/api/hub/status', (s) =>
      s.headers?.['x-zorv-key'] === 'k-fresh' ? json(200, { vid: 'v_1' }) : json(401, {}),
    );
    expect(await probeHubAt('10.0.0.7', 8722)).toEqual({ reachable: true, status: { vid: 'v_1' } });
    expect(await probeHubAt('10.0.0.8', 8722)).toEqual({ reachable: false });
    on('GET', 'http://10.0.0.9:8722/', json(500, {}));
    expect(await probeHubAt('10.0.0.9', 8722)).toEqual({ reachable: false });
    expect(relays()).toEqual([]);
  });

  it('probeHubAt without a key is unreachable', async () => {
    setIdTokenSource(null);
    expect(await probeHubAt('10.0.0.7', 8722)).toEqual({ reachable: false });
    expect(sent()).toEqual([]);
  });

  it('localHubPresence pings this computer on the configured port within 5 s', async () => {
    setHubHost('10.0.0.7');
    setHubPort(9200);
    expect(await localHubPresence()).toEqual({ present: false, registered: false });
    on('GET', 'http://127.0.0.1:9200/api/hub/ping', json(200, { ok: true, registered: false }));
    expect(await localHubPresence()).toEqual({ present: true, registered: false });
    on('GET', 'http://127.0.0.1:9200/api/hub/ping', json(503, { ok: true, registered: true }));
    expect(await localHubPresence()).toEqual({ present: false, registered: false });
    on('GET', 'http://127.0.0.1:9200/api/hub/ping', { status: 200, body: 'pong' });
    expect(await localHubPresence()).toEqual({ present: false, registered: false });
    expect(sent().map((s) => s.timeoutMs)).toEqual([5000, 5000, 5000, 5000]);
  });

  it('hubStatusSafe reports the failure of both roads as its error', async () => {
    storedKey();
    on('POST', `${CLOUD}/api/hub/relay`, { status: 503, body: '' });
    expect(await hubStatusSafe()).toEqual({
      reachable: false,
      error: 'No hub is connected for this vehicle right now.',
    });
    on('GET', HUB, json(200, { hubId: 'hub_1' }));
    expect(await hubStatusSafe()).toEqual({ reachable: true, status: { hubId: 'hub_1' } });
  });
});

describe('a hub that answers without a readable status', () => {
  beforeEach(() => storedKey());
  it.each([
    [{ status: 204, body: '' }],
    [{ status: 200, body: '' }],
    [json(200, null)],
    [json(200, ['hub_1'])],
    [json(200, 'ok')],
  ])('%j: reachable with the status unknown, on every road the client reads it', async (answer) => {
    on('GET', `${HUB}/api/hub/status`, answer);
    on('GET', 'http://10.0.0.7:8722/api/hub/status', answer);
    expect(await hubStatusSafe()).toEqual({ reachable: true, status: null });
    expect(await getHubStatus()).toBeNull();
    expect(await probeHubAt('10.0.0.7', 8722)).toEqual({ reachable: true });
    expect(relays()).toEqual([]);
  });
});

describe('refreshHubKeys', () => {
  it('posts the vehicle and swallows every failure', async () => {
    on('POST', `${CLOUD}/api/hub/keys/refresh`, json(500, {}));
    await refreshHubKeys('v_2');
    expect(sentTo(CLOUD).map((s) => [s.body, s.headers, s.timeoutMs])).toEqual([
      [
        '{"vid":"v_2"}',
        { Authorization: `Bearer ${TOKEN}`, 'Content-Type': 'application/json' },
        8000,
      ],
    ]);
    routes = [];
    await expect(refreshHubKeys('v_2')).resolves.toBeUndefined();
  });

  it('makes no call without a token or a vehicle id', async () => {
    await refreshHubKeys('');
    setIdTokenSource(null);
    await refreshHubKeys('v_2');
    expect(sent()).toEqual([]);
  });
});
