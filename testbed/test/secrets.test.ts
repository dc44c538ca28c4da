// Per-vehicle secrets kept by the cloud: the webhook secret for members, the Device Password and
// the Vehicle Wi-Fi for those with `view_secrets` / `change_secrets`.
import assert from 'node:assert/strict';
import { before, beforeEach, describe, test } from 'node:test';
import {
  cloud,
  createUser,
  requests,
  reset,
  seedDoc,
  shellyReports,
  type TestUser,
} from '../lib/client.js';
import { patchDoc } from '../lib/firestoreRest.js';
import { requireSet } from './helpers.js';

let coowner: TestUser;
let admin: TestUser;
let monitor: TestUser;
let outsider: TestUser;

async function seedVehicle(vid: string): Promise<void> {
  await seedDoc(`vehicles/${vid}`, {
    lt_vessel_name: vid,
    allowedUsers: [coowner.uid, admin.uid, monitor.uid],
    members: {
      [coowner.uid]: { role: 'coowner', email: coowner.email },
      [admin.uid]: { role: 'admin', email: admin.email },
      [monitor.uid]: { role: 'monitor', email: monitor.email },
    },
    owner: coowner.uid,
  });
}

before(async () => {
  await requireSet();
  await reset({ emulators: true });
  [coowner, admin, monitor, outsider] = (await Promise.all([
    createUser(),
    createUser(),
    createUser(),
    createUser(),
  ])) as [TestUser, TestUser, TestUser, TestUser];
});

describe('webhook secret', () => {
  beforeEach(async () => {
    await reset();
    await seedVehicle('v_hooks0001');
    await seedVehicle('v_hooks0002');
  });

  test('one 43-character secret per vehicle, the same for every member and every call', async () => {
    const a = await cloud('/api/webhooksecret?vid=v_hooks0001', { token: coowner.idToken });
    assert.equal(a.status, 200);
    assert.match(a.body.secret, /^[A-Za-z0-9_-]{43}$/);
    const again = await cloud('/api/webhooksecret?vid=v_hooks0001', { token: monitor.idToken });
    assert.equal(again.body.secret, a.body.secret);
    const other = await cloud('/api/webhooksecret?vid=v_hooks0002', { token: coowner.idToken });
    assert.match(other.body.secret, /^[A-Za-z0-9_-]{43}$/);
    assert.notEqual(other.body.secret, a.body.secret);
  });

  test('refusals: no vid, a malformed vid, an unknown vehicle, a non-member', async () => {
    const cases: [string, TestUser, number, string][] = [
      ['/api/webhooksecret', coowner, 400, 'vid required'],
      ['/api/webhooksecret?vid=v_hooks0001%2Fx', coowner, 400, 'invalid vid'],
      ['/api/webhooksecret?vid=v_nothere01', coowner, 404, 'unknown vehicle'],
      ['/api/webhooksecret?vid=v_hooks0001', outsider, 403, 'forbidden'],
    ];
    for (const [path, who, status, error] of cases) {
      const r = await cloud(path, { token: who.idToken });
      assert.deepEqual([r.status, r.body], [status, { error }], path);
    }
  });

  test('a member just added through the document store is accepted', async () => {
    const before = await cloud('/api/webhooksecret?vid=v_hooks0001', { token: coowner.idToken });
    assert.equal(
      (await cloud('/api/webhooksecret?vid=v_hooks0001', { token: outsider.idToken })).status,
      403,
    );
    const r = await patchDoc(
      'vehicles/v_hooks0001',
      { allowedUsers: [coowner.uid, admin.uid, monitor.uid, outsider.uid] },
      'owner',
    );
    assert.equal(r.status, 200);
    const now = await cloud('/api/webhooksecret?vid=v_hooks0001', { token: outsider.idToken });
    assert.equal(now.status, 200);
    assert.equal(now.body.secret, before.body.secret);
  });
});

describe('reports signed with the webhook secret', () => {
  beforeEach(async () => {
    await reset();
    await seedVehicle('v_hooks0001');
  });

  test('a report with the secret is kept in the order sent; k never reaches the log', async () => {
    const { secret } = (
      await cloud('/api/webhooksecret?vid=v_hooks0001', { token: coowner.idToken })
    ).body as { secret: string };
    const q = new URLSearchParams([
      ['vid', 'v_hooks0001'],
      ['device', 'tqm_gps_abc'],
      ['event', 'gps.measurement'],
      ['k', secret],
      ['lat', '48.117300'],
      ['lon', '11.516700'],
      ['acc', '6'],
    ]);
    const r = await cloud(`/api/shelly?${q}`);
    assert.equal(r.status, 200);
    assert.deepEqual(await shellyReports(), [
      {
        vid: 'v_hooks0001',
        device: 'tqm_gps_abc',
        event: 'gps.measurement',
        params: [
          ['lat', '48.117300'],
          ['lon', '11.516700'],
          ['acc', '6'],
        ],
        order: ['vid', 'device', 'event', 'k', 'lat', 'lon', 'acc'],
      },
    ]);
    const logged = (await requests()).filter((x) => x.path === '/api/shelly');
    assert.equal(logged[0]?.query.k, '<redacted>');
    assert.ok(!JSON.stringify(await requests()).includes(secret));
  });

  test('refusals: no vid (400), no secret minted, a wrong or missing k (403); nothing kept', async () => {
    await cloud('/api/webhooksecret?vid=v_hooks0001', { token: coowner.idToken });
    const cases: [string, number, string][] = [
      ['/api/shelly?device=d&event=e&k=x', 400, 'vid required'],
      ['/api/shelly?vid=v_hooks0002&device=d&event=e&k=x', 403, 'forbidden'],
      ['/api/shelly?vid=v_hooks0001&device=d&event=e&k=wrong', 403, 'forbidden'],
      ['/api/shelly?vid=v_hooks0001&device=d&event=e', 403, 'forbidden'],
    ];
    for (const [path, status, error] of cases) {
      const r = await cloud(path);
      assert.deepEqual([r.status, r.body], [status, { error }], path);
    }
    assert.deepEqual(await shellyReports(), []);
  });
});

describe('Device Password', () => {
  beforeEach(async () => {
    await reset();
    await seedVehicle('v_devpw0001');
  });

  test('a co-owner stores and reads it back; 404 before anything is stored', async () => {
    assert.equal(
      (await cloud('/api/devicepw?vid=v_devpw0001', { token: coowner.idToken })).status,
      404,
    );
    const post = await cloud('/api/devicepw', {
      token: coowner.idToken,
      body: { vid: 'v_devpw0001', password: 'Kx9!pQ2#' },
    });
    assert.equal(post.status, 200);
    const get = await cloud('/api/devicepw?vid=v_devpw0001', { token: coowner.idToken });
    assert.deepEqual([get.status, get.body], [200, { password: 'Kx9!pQ2#' }]);
  });

  test('a monitor and an admin (no view_secrets, no change_secrets) are refused', async () => {
    await cloud('/api/devicepw', {
      token: coowner.idToken,
      body: { vid: 'v_devpw0001', password: 'Kx9!pQ2#' },
    });
    for (const who of [monitor, admin]) {
      assert.equal(
        (await cloud('/api/devicepw?vid=v_devpw0001', { token: who.idToken })).status,
        403,
      );
      assert.equal(
        (
          await cloud('/api/devicepw', {
            token: who.idToken,
            body: { vid: 'v_devpw0001', password: 'mine' },
          })
        ).status,
        403,
      );
    }
    const get = await cloud('/api/devicepw?vid=v_devpw0001', { token: coowner.idToken });
    assert.equal(get.body.password, 'Kx9!pQ2#');
  });

  test('the password is 1 to 128 characters of text', async () => {
    const cases: [unknown, number][] = [
      ['', 400],
      ['x'.repeat(129), 400],
      [12345678, 400],
      ['é'.repeat(128), 200],
    ];
    for (const [password, status] of cases) {
      const r = await cloud('/api/devicepw', {
        token: coowner.idToken,
        body: { vid: 'v_devpw0001', password },
      });
      assert.equal(r.status, status, String(password).slice(0, 10));
    }
  });

  test('a vehicle without a document is claimed by its first writer', async () => {
    const claim = await cloud('/api/devicepw', {
      token: coowner.idToken,
      body: { vid: 'v_nodoc0001', password: 'first' },
    });
    assert.equal(claim.status, 200);
    assert.equal(
      (
        await cloud('/api/devicepw', {
          token: outsider.idToken,
          body: { vid: 'v_nodoc0001', password: 'second' },
        })
      ).status,
      403,
    );
    assert.equal(
      (await cloud('/api/devicepw?vid=v_nodoc0001', { token: outsider.idToken })).status,
      403,
    );
    assert.equal(
      (await cloud('/api/devicepw?vid=v_nodoc0001', { token: coowner.idToken })).body.password,
      'first',
    );
    // Unclaimed and document-less: nothing to read.
    assert.equal(
      (await cloud('/api/devicepw?vid=v_nodoc0002', { token: outsider.idToken })).status,
      404,
    );
    // Once the document exists, its members decide.
    await seedDoc('vehicles/v_nodoc0001', { allowedUsers: [outsider.uid] });
    assert.equal(
      (await cloud('/api/devicepw?vid=v_nodoc0001', { token: outsider.idToken })).body.password,
      'first',
    );
    assert.equal(
      (await cloud('/api/devicepw?vid=v_nodoc0001', { token: coowner.idToken })).status,
      403,
    );
  });
});

describe('Vehicle Wi-Fi', () => {
  beforeEach(async () => {
    await reset();
    await seedVehicle('v_wifi00001');
  });

  test('a co-owner saves, reads, deletes; then 404', async () => {
    const post = await cloud('/api/wificred', {
      token: coowner.idToken,
      body: { vid: 'v_wifi00001', ssid: '  BoatNet ', password: 'sea-breeze-42' },
    });
    assert.equal(post.status, 200);
    const get = await cloud('/api/wificred?vid=v_wifi00001', { token: coowner.idToken });
    assert.deepEqual([get.status, get.body], [200, { ssid: 'BoatNet', password: 'sea-breeze-42' }]);
    const del = await cloud('/api/wificred?vid=v_wifi00001', {
      method: 'DELETE',
      token: coowner.idToken,
    });
    assert.equal(del.status, 200);
    assert.equal(
      (await cloud('/api/wificred?vid=v_wifi00001', { token: coowner.idToken })).status,
      404,
    );
  });

  test('an open network keeps an empty password', async () => {
    await cloud('/api/wificred', {
      token: coowner.idToken,
      body: { vid: 'v_wifi00001', ssid: 'Marina Free', password: '' },
    });
    const get = await cloud('/api/wificred?vid=v_wifi00001', { token: coowner.idToken });
    assert.deepEqual(get.body, { ssid: 'Marina Free', password: '' });
  });

  test('a blank SSID is refused', async () => {
    for (const ssid of ['', '   ', undefined]) {
      const r = await cloud('/api/wificred', {
        token: coowner.idToken,
        body: { vid: 'v_wifi00001', ssid, password: 'x' },
      });
      assert.deepEqual([r.status, r.body], [400, { error: 'ssid required' }]);
    }
  });

  test('a monitor can neither read, write nor delete', async () => {
    await cloud('/api/wificred', {
      token: coowner.idToken,
      body: { vid: 'v_wifi00001', ssid: 'BoatNet', password: 'p' },
    });
    const calls: [string, { method?: string; body?: unknown }][] = [
      ['/api/wificred?vid=v_wifi00001', {}],
      ['/api/wificred', { body: { vid: 'v_wifi00001', ssid: 'Mine', password: 'p' } }],
      ['/api/wificred?vid=v_wifi00001', { method: 'DELETE' }],
    ];
    for (const [path, req] of calls)
      assert.equal(
        (await cloud(path, { ...req, token: monitor.idToken })).status,
        403,
        req.method ?? path,
      );
    assert.equal(
      (await cloud('/api/wificred?vid=v_wifi00001', { token: coowner.idToken })).body.ssid,
      'BoatNet',
    );
  });
});
