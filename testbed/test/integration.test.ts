// The cloud stand-in's integrations: read-API tokens kept only as hashes and good only within
// their scope and vehicle, and the outgoing webhook delivered to a loopback receiver in each
// format, never to a private address.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { cloud, createUser, requests, reset, seedDoc, type TestUser } from '../lib/client.js';
import {
  playAlert,
  startReceiver,
  webhookDeliveries,
  type Receiver,
} from '../webhook-receiver/receiver.js';
import { CATEGORY_KEYS } from '../cloud/src/notifyList.js';
import { requireSet } from './helpers.js';

const VID = 'v_integr001';
const OTHER = 'v_integr002';
const HOOK = 'https://hooks.example.test/h/abc';
const ALL = [...CATEGORY_KEYS];

let owner: TestUser;
let coowner: TestUser;
let crew: TestUser;
let receiver: Receiver;

function webhook(template: string, address = HOOK, categories = ALL): Record<string, unknown> {
  return {
    id: `webhook:${address}`,
    channel: 'webhook',
    address,
    label: template,
    categories,
    verified: true,
    template,
  };
}

async function seedVehicles(list: Record<string, unknown>[] = []): Promise<void> {
  await seedDoc(`vehicles/${VID}`, {
    lt_vessel_name: 'Sea Breeze',
    allowedUsers: [owner.uid, coowner.uid, crew.uid],
    owner: owner.uid,
    members: { [coowner.uid]: { role: 'coowner' }, [crew.uid]: { role: 'admin' } },
    sh_notify_endpoints: JSON.stringify(list),
  });
  await seedDoc(`vehicles/${OTHER}`, { allowedUsers: [owner.uid], owner: owner.uid });
}

const tokenCall = (user: TestUser, method: string, vid = VID, body?: unknown) =>
  cloud(method === 'POST' ? '/api/integration/token' : `/api/integration/token?vid=${vid}`, {
    method,
    token: user.idToken,
    body: method === 'POST' ? (body ?? { vid }) : undefined,
  });

const status = (token: string, vid = VID) =>
  cloud(`/api/integration/status?vid=${vid}`, { headers: { Authorization: `Bearer ${token}` } });

const valve = (token: string, body: Record<string, unknown>) =>
  cloud('/api/integration/valve', {
    body: { vid: VID, ...body },
    headers: { Authorization: `Bearer ${token}` },
  });

async function created(scope: string, vid = VID): Promise<string> {
  const r = await tokenCall(owner, 'POST', vid, { vid, scope });
  assert.equal(r.status, 200, r.text);
  return r.body.token as string;
}

before(async () => {
  await requireSet();
  receiver = await startReceiver();
});
after(async () => {
  await receiver?.stop();
});

beforeEach(async () => {
  await reset({ emulators: true });
  await receiver.reset();
  await receiver.mapInCloud();
  [owner, coowner, crew] = await Promise.all([createUser(), createUser(), createUser()]);
  await seedVehicles();
});

describe('read-API tokens', () => {
  test('the token is answered once; the cloud keeps only its hash and prefix', async () => {
    const r = await tokenCall(owner, 'POST', VID, { vid: VID, scope: 'read' });
    assert.equal(r.status, 200);
    const token = r.body.token as string;
    assert.match(token, /^blk_[A-Za-z0-9_-]{43}$/);
    assert.deepEqual(r.body, {
      token,
      scope: 'read',
      createdAt: r.body.createdAt,
      tokenPrefix: token.slice(0, 9),
    });
    assert.equal(typeof r.body.createdAt, 'number');

    const again = await tokenCall(owner, 'GET');
    assert.deepEqual(again.body, {
      token: null,
      scope: 'read',
      createdAt: r.body.createdAt,
      tokenPrefix: token.slice(0, 9),
    });
    assert.equal((await status(token)).status, 200);

    const store = await cloud('/__testbed/integration/tokens');
    const log = await requests();
    const secret = token.slice(9);
    assert.ok(!store.text.includes(secret), 'the store holds no token text');
    assert.ok(!JSON.stringify(log).includes(secret), 'the request log holds no token text');
    assert.equal(store.body.tokens[0].tokenPrefix, token.slice(0, 9));
  });

  test('a rotated token stops working; a revoked one too', async () => {
    const first = await created('read');
    const second = await created('control');
    assert.notEqual(first, second);
    assert.equal((await status(first)).status, 401);
    assert.equal((await status(second)).status, 200);
    assert.equal((await tokenCall(owner, 'GET')).body.scope, 'control');

    const revoked = await tokenCall(owner, 'DELETE');
    assert.deepEqual(revoked.body, {
      token: null,
      scope: null,
      createdAt: null,
      tokenPrefix: null,
    });
    assert.equal((await status(second)).status, 401);
    assert.equal((await tokenCall(owner, 'GET')).body.scope, null);
  });

  test('scopes through the read API', async () => {
    const cases: [scope: string, call: Record<string, unknown> | 'status', code: number][] = [
      ['read', 'status', 200],
      ['read', { action: 'close' }, 403],
      ['read', { action: 'open', minutes: 5 }, 403],
      ['safe', 'status', 200],
      ['safe', { action: 'close' }, 200],
      ['safe', { action: 'open', minutes: 5 }, 403],
      ['control', { action: 'close' }, 200],
      ['control', { action: 'open', minutes: 5 }, 200],
      ['control', { action: 'open' }, 400],
      ['control', { action: 'flood' }, 400],
    ];
    for (const [scope, call, code] of cases) {
      const token = await created(scope);
      const r = call === 'status' ? await status(token) : await valve(token, call);
      assert.equal(r.status, code, `${scope} ${JSON.stringify(call)}: ${r.text}`);
    }
    const control = await created('control');
    const capped = await valve(control, { action: 'open', minutes: 90 });
    assert.deepEqual(capped.body, { ok: true, vid: VID, action: 'open', minutes: 60 });
    assert.equal((await status(control)).body.vesselName, 'Sea Breeze');
    // The action reaches the request log, the token does not.
    const logged = (await requests()).filter((e) => e.path === '/api/integration/valve');
    assert.deepEqual(logged.at(-1)?.body, { vid: VID, action: 'open', minutes: 90 });
  });

  test("another vehicle's token is refused, an unknown one is not signed in", async () => {
    const other = await created('control', OTHER);
    await created('control');
    assert.equal((await status(other)).status, 403);
    assert.equal((await valve(other, { action: 'close' })).status, 403);
    assert.equal((await status('blk_not-a-token')).status, 401);
    assert.equal((await cloud(`/api/integration/status?vid=${VID}`)).status, 401);
  });

  test('only the owner and co-owners manage the token', async () => {
    await created('read');
    for (const method of ['GET', 'POST', 'DELETE'])
      assert.equal((await tokenCall(crew, method)).status, 403, `${method} as crew`);
    const stranger = await createUser();
    assert.equal((await tokenCall(stranger, 'GET')).status, 403);
    assert.equal((await tokenCall(coowner, 'GET')).status, 200);
    assert.equal((await tokenCall(owner, 'POST', VID, { vid: VID, scope: 'admin' })).status, 400);
  });
});

describe('outgoing webhooks', () => {
  const fireAndClear = async (category = 'flood') => [
    ...(await playAlert({ vid: VID, category, state: 'fired', title: 'Flood', message: 'Bilge' })),
    ...(await playAlert({ vid: VID, category, state: 'cleared', title: 'Flood', message: 'Dry' })),
  ];

  test('each format gets its body, once for fired and once for cleared', async () => {
    const formats: [string, (state: string, message: string) => unknown][] = [
      ['slack', (_s, m) => ({ text: `Flood: ${m}` })],
      ['discord', (_s, m) => ({ content: `Flood: ${m}` })],
      ['ifttt', (s, m) => ({ value1: 'Flood', value2: m, value3: s })],
      [
        'generic',
        (s, m) => ({
          event: `alert.${s}`,
          vid: VID,
          category: 'flood',
          title: 'Flood',
          message: m,
        }),
      ],
      [
        'home_assistant',
        (s, m) => ({
          event: `alert.${s}`,
          vid: VID,
          category: 'flood',
          title: 'Flood',
          message: m,
        }),
      ],
    ];
    for (const [template, expected] of formats) {
      await receiver.reset();
      await seedVehicles([webhook(template)]);
      const done = await fireAndClear();
      assert.deepEqual(
        done.map((d) => [d.status, d.error]),
        [
          [200, null],
          [200, null],
        ],
        template,
      );
      const got = await receiver.requests();
      assert.deepEqual(
        got.map((r) => [r.method, r.path, r.headers.host]),
        [
          ['POST', '/h/abc', 'hooks.example.test'],
          ['POST', '/h/abc', 'hooks.example.test'],
        ],
      );
      const bodies = got.map((r) => JSON.parse(r.body) as Record<string, unknown>);
      // `at` is the cloud's time of the alert; everything else is fixed by the format.
      for (const b of bodies) if ('at' in b) assert.ok(!Number.isNaN(Date.parse(String(b.at))));
      assert.deepEqual(
        bodies.map((b) => Object.fromEntries(Object.entries(b).filter(([k]) => k !== 'at'))),
        [expected('fired', 'Bilge'), expected('cleared', 'Dry')],
        template,
      );
    }
  });

  test('a category the destination does not hold sends nothing', async () => {
    await seedVehicles([webhook('slack', HOOK, ['flood'])]);
    assert.deepEqual(await fireAndClear('climate'), []);
    assert.deepEqual(await receiver.requests(), []);
  });

  test('a private address written past the program is refused, not called', async () => {
    await seedVehicles([webhook('generic', 'https://localhost:8451/h')]);
    const done = await playAlert({ vid: VID, category: 'flood', state: 'fired', title: 'F' });
    assert.deepEqual(done, [
      {
        address: 'https://localhost:8451/h',
        category: 'flood',
        state: 'fired',
        status: 0,
        error: 'refused: private address',
      },
    ]);
    assert.deepEqual(await receiver.requests(), []);
    assert.deepEqual(await webhookDeliveries(), done);
  });

  test('a name outside the host table is looked up and not called when it does not resolve', async () => {
    await seedVehicles([webhook('generic', 'https://nowhere.example.test/h')]);
    const [d] = await playAlert({ vid: VID, category: 'flood', state: 'fired', title: 'F' });
    assert.equal(d?.status, 0);
    assert.match(String(d?.error), /^(lookup failed|refused: private address)/);
  });

  test('an answer is recorded as it came: an error status, a redirect not followed', async () => {
    await seedVehicles([webhook('slack')]);
    for (const code of [500, 302]) {
      await receiver.reset();
      await receiver.setStatus(code);
      const [d] = await playAlert({ vid: VID, category: 'flood', state: 'fired', title: 'F' });
      assert.deepEqual([d?.status, d?.error], [code, null]);
      assert.equal((await receiver.requests()).length, 1);
    }
  });

  test('a removed webhook gets nothing', async () => {
    await seedVehicles([webhook('slack')]);
    await fireAndClear();
    await seedVehicles([]);
    await receiver.reset();
    assert.deepEqual(await fireAndClear(), []);
    assert.deepEqual(await receiver.requests(), []);
  });
});
