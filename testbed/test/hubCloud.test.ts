// The cloud stand-in's hub calls with a hub stand-in registered for the vehicle: keys made on
// first ask and handed to the hub (unless held back), the push after membership changes, and
// the relay with its refusals, its pass-through of the hub's answer and its own limits.
/* eslint-disable @typescript-eslint/no-explicit-any -- the stand-ins' JSON answers, whose shape each caller knows */
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import {
  cloudHubSettings,
  cloudHubState,
  HubControl,
  registerHub,
  rotateHubKey,
  unregisterHub,
} from '../hub/client.js';
import { HubStandIn } from '../hub/hub.js';
import {
  addFault,
  cloud,
  createUser,
  requests,
  reset,
  seedDoc,
  type TestUser,
} from '../lib/client.js';
import { requireSet } from './helpers.js';

const VID = 'v_hubboat01';
let hub: HubStandIn;
let control: HubControl;
let owner: TestUser;
let crew: TestUser;
let outsider: TestUser;

async function seedVehicle(members: TestUser[]): Promise<void> {
  await seedDoc(`vehicles/${VID}`, {
    owner: owner.uid,
    allowedUsers: members.map((m) => m.uid),
    members: Object.fromEntries(
      members.map((m) => [m.uid, { role: m === owner ? 'coowner' : 'monitor', email: m.email }]),
    ),
  });
}

const keyOf = async (who: TestUser, vid = VID): Promise<string> => {
  const r = await cloud(`/api/hub/key?vid=${vid}`, { token: who.idToken });
  assert.equal(r.status, 200, r.text);
  return r.body.key as string;
};

const relay = (who: TestUser, envelope: Record<string, unknown>, timeoutMs?: number) =>
  cloud('/api/hub/relay', { token: who.idToken, body: envelope, timeoutMs });

before(async () => {
  await requireSet();
  await reset({ emulators: true });
  [owner, crew, outsider] = (await Promise.all([createUser(), createUser(), createUser()])) as [
    TestUser,
    TestUser,
    TestUser,
  ];
  hub = await HubStandIn.start({ port: 0, controlPort: 0, quiet: true });
  control = new HubControl(hub.controlUrl);
});

after(async () => {
  await hub.stop();
});

beforeEach(async () => {
  await reset();
  await control.reset();
  await seedVehicle([owner, crew]);
  await registerHub(VID, hub.controlUrl);
});

describe('hub keys', () => {
  test('one key per member and vehicle, made on first ask and handed to the hub at once', async () => {
    const a = await keyOf(owner);
    assert.match(a, /^[A-Za-z0-9_-]{43}$/);
    assert.ok((await keyOf(owner)) === a, 'the same key on every ask');
    const b = await keyOf(crew);
    assert.ok(b !== a, 'each member has a key of their own');
    assert.deepEqual((await control.state()).keys, [owner.uid, crew.uid]);
    const s = await lanStatus(a);
    assert.equal(s.status, 200);
    assert.equal(s.body.keysSynced, 2);
  });

  test('held sync keeps a new key from the hub; rotation gives a new one; refresh pushes the members’', async () => {
    await cloudHubSettings({ holdSync: true });
    const a = await keyOf(owner);
    assert.deepEqual((await control.state()).keys, []);
    assert.equal((await lanStatus(a)).status, 401);

    const refreshed = await cloud('/api/hub/keys/refresh', {
      token: owner.idToken,
      body: { vid: VID },
    });
    assert.deepEqual([refreshed.status, refreshed.body], [200, { ok: true, pushed: true }]);
    // Every current member, also one who never asked for a key yet.
    assert.deepEqual((await control.state()).keys, [owner.uid, crew.uid]);
    assert.equal((await lanStatus(a)).status, 200);

    await cloudHubSettings({ holdSync: false });
    await rotateHubKey(VID, owner.uid);
    const rotated = await keyOf(owner);
    assert.ok(rotated !== a);
    assert.equal((await lanStatus(a)).status, 401, 'the old key is gone from the hub');
    assert.equal((await lanStatus(rotated)).status, 200);

    // The crew member leaves: the next refresh takes their key off the hub.
    await seedVehicle([owner]);
    await cloud('/api/hub/keys/refresh', { token: owner.idToken, body: { vid: VID } });
    assert.deepEqual((await control.state()).keys, [owner.uid]);
    assert.deepEqual(
      (await cloudHubState()).keys
        .filter((k) => k.vid === VID)
        .map((k) => k.uid)
        .sort(),
      [owner.uid, crew.uid].sort(),
    );
  });

  test('one who has left gives their key up with a refresh of their own', async () => {
    await keyOf(owner);
    await keyOf(crew);
    // The crew member takes themselves off the vehicle, then asks for the refresh.
    await seedVehicle([owner]);
    const r = await cloud('/api/hub/keys/refresh', { token: crew.idToken, body: { vid: VID } });
    assert.deepEqual([r.status, r.body], [200, { ok: true, pushed: true }]);
    assert.deepEqual((await control.state()).keys, [owner.uid]);
    assert.deepEqual(
      (await cloudHubState()).keys.filter((k) => k.vid === VID).map((k) => k.uid),
      [owner.uid],
    );
    // Their key is gone: a second ask is a stranger's.
    const again = await cloud('/api/hub/keys/refresh', { token: crew.idToken, body: { vid: VID } });
    assert.equal(again.status, 403);
  });

  test('refusals: no token, an unknown vehicle, a non-member', async () => {
    const cases: [string, TestUser | null, number][] = [
      [`/api/hub/key?vid=${VID}`, null, 401],
      ['/api/hub/key?vid=v_nothere01', owner, 404],
      [`/api/hub/key?vid=${VID}`, outsider, 403],
    ];
    for (const [path, who, status] of cases) {
      const r = await cloud(path, who ? { token: who.idToken } : {});
      assert.equal(r.status, status, path);
      assert.equal(typeof r.body.error, 'string');
    }
    const r = await cloud('/api/hub/keys/refresh', { token: outsider.idToken, body: { vid: VID } });
    assert.equal(r.status, 403);
  });
});

function lanStatus(key: string) {
  return fetch(`${hub.lanUrl}/api/hub/status`, {
    headers: { 'x-zorv-key': key },
    signal: AbortSignal.timeout(5000),
  }).then(async (r) => ({
    status: r.status,
    body: (await r.json()) as any,
  }));
}

describe('the relay', () => {
  test('carries the request with the caller’s key and passes the hub’s answer on unchanged', async () => {
    await control.network('down');
    const status = await relay(crew, { vid: VID, path: '/api/hub/status' });
    assert.equal(status.status, 200);
    assert.equal(status.body.hubId, 'hub_standin01');
    await control.script({ path: '/api/hub/config', status: 418, text: 'short and stout' });
    const teapot = await relay(owner, {
      vid: VID,
      method: 'post',
      path: '/api/hub/config',
      body: { name: 'N' },
    });
    assert.deepEqual(
      [teapot.status, teapot.text, teapot.headers.get('content-type')],
      [418, 'short and stout', 'text/plain; charset=utf-8'],
    );
    await control.script({ path: '/api/hub/clear', status: 204 });
    const empty = await relay(owner, { vid: VID, method: 'POST', path: '/api/hub/clear' });
    assert.deepEqual([empty.status, empty.text], [204, '']);
    assert.deepEqual(
      (await control.requests()).map((r) => [r.road, r.method, r.path, r.member, r.body]),
      [
        ['relay', 'GET', '/api/hub/status', crew.uid, null],
        ['relay', 'POST', '/api/hub/config', owner.uid, { name: 'N' }],
        ['relay', 'POST', '/api/hub/clear', owner.uid, null],
      ],
    );
  });

  test('refuses a non-member and a path outside /api/hub/, before the hub hears anything', async () => {
    const cases: [TestUser, Record<string, unknown>, number][] = [
      [outsider, { vid: VID, path: '/api/hub/status' }, 403],
      [owner, { vid: VID, path: '/__testbed/reset' }, 400],
      [owner, { vid: VID, path: '/api/hub/../../__testbed/reset' }, 400],
      [owner, { vid: VID, path: '/api/hub/%2e%2e/x' }, 400],
      [owner, { vid: VID, path: 'api/hub/status' }, 400],
      [owner, { vid: VID, path: '/api/hub/status', method: 'DELETE' }, 400],
      [owner, { path: '/api/hub/status' }, 400],
    ];
    for (const [who, envelope, status] of cases) {
      const r = await relay(who, envelope);
      assert.equal(r.status, status, JSON.stringify(envelope));
      assert.equal(typeof r.body.error, 'string');
    }
    assert.deepEqual(await control.requests(), []);
  });

  test('503 with an empty body when no hub is registered or the hub is off', async () => {
    await control.network('off');
    const off = await relay(owner, { vid: VID, path: '/api/hub/status' });
    assert.deepEqual([off.status, off.text], [503, '']);
    await unregisterHub(VID);
    const none = await relay(owner, { vid: VID, path: '/api/hub/status' });
    assert.deepEqual([none.status, none.text], [503, '']);
  });

  test('504 with an empty body when the hub does not answer within the relay’s own time', async () => {
    await cloudHubSettings({ relayTimeoutMs: 800 });
    await control.fault({ path: '/api/hub/status', kind: 'hang', road: 'relay' });
    const started = Date.now();
    const r = await relay(owner, { vid: VID, path: '/api/hub/status' });
    assert.deepEqual([r.status, r.text], [504, '']);
    assert.ok(Date.now() - started >= 750);
  });

  test('its faults: a scripted answer and a dropped connection', async () => {
    await addFault({ match: { path: '/api/hub/relay' }, respond: { status: 504, text: 'slow' } });
    const slow = await relay(owner, { vid: VID, path: '/api/hub/status' });
    assert.deepEqual([slow.status, slow.text], [504, 'slow']);
    await addFault({ match: { path: '/api/hub/relay' }, close: true });
    await assert.rejects(relay(owner, { vid: VID, path: '/api/hub/status' }));
    const log = (await requests()).filter((r) => r.path === '/api/hub/relay');
    assert.deepEqual(
      log.map((r) => r.fault),
      ['respond', 'close'],
    );
  });

  test('hubs are registered at loopback or harness addresses only', async () => {
    for (const control of [
      'http://192.168.1.5:8723',
      'https://127.0.0.1:8723',
      'http://127.0.0.1:8723/x',
      'file:///tmp',
    ]) {
      const r = await cloud('/__testbed/hub/register', { body: { vid: VID, control } });
      assert.equal(r.status, 400, control);
    }
    assert.equal(
      (
        await cloud('/__testbed/hub/register', {
          body: { vid: VID, control: 'http://10.213.0.7:8723' },
        })
      ).status,
      200,
    );
  });
});
