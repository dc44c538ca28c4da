// A camera's motion webhook at the cloud stand-in: the right secret writes the camera's
// sensor-state document on the stand-in's clock; anything else is refused and writes nothing.
import assert from 'node:assert/strict';
import { before, beforeEach, describe, test } from 'node:test';
import { advanceClock, cloud, readDoc, requests, reset, seedDoc } from '../lib/client.js';
import { requireSet } from './helpers.js';

const VID = 'v_camhook01';
const CAM = 'tqm_cam_abc123xyz';
const SECRET = 'cam s/3+=&secret';
const DOC = `vehicles/${VID}/sensorState/${CAM}`;

const url = (q: Record<string, string>) => `/api/camera?${new URLSearchParams(q)}`;
const good = { vid: VID, device: CAM, event: 'camera.motion', k: SECRET };
// What a camera posts: its own JSON, which the route ignores.
const cameraBody = JSON.stringify({ alarm: { type: 'MD', channel: 0, device: 'Cockpit' } });

before(requireSet);

beforeEach(async () => {
  await reset({ emulators: true });
  await seedDoc(`vehicles/${VID}`, { allowedUsers: ['someone'] });
  const r = await cloud('/__testbed/webhooksecret', { body: { vid: VID, secret: SECRET } });
  assert.equal(r.status, 200);
});

describe('POST /api/camera', () => {
  test('the right secret writes {event, at} on the stand-in clock and answers {"ok":true}', async () => {
    await advanceClock(3_600_000);
    const before = Date.now() + 3_600_000;
    const r = await cloud(url(good), { method: 'POST', body: cameraBody });
    assert.equal(r.status, 200);
    assert.deepEqual(r.body, { ok: true });
    const doc = await readDoc(DOC);
    assert.equal(doc?.event, 'camera.motion');
    assert.ok(typeof doc?.at === 'number' && doc.at >= before && doc.at <= Date.now() + 3_600_000);

    // A body that is no JSON at all is as good: cameras send what they send.
    const plain = await cloud(url({ ...good, event: 'camera.online' }), {
      method: 'POST',
      body: 'motion=1&<x>',
      headers: { 'Content-Type': 'text/plain' },
    });
    assert.equal(plain.status, 200);
    assert.equal((await readDoc(DOC))?.event, 'camera.online');
  });

  test('refusals write nothing', async (t) => {
    const { vid, device, event } = good;
    const cases: [string, string, number][] = [
      ['a wrong secret', url({ ...good, k: `${SECRET}x` }), 403],
      [
        'a secret of the same length, one character off',
        url({ ...good, k: `${SECRET.slice(0, -1)}y` }),
        403,
      ],
      ['no secret', url({ vid, device, event }), 403],
      ['an empty secret', url({ ...good, k: '' }), 403],
      ['an unknown vehicle', url({ ...good, vid: 'v_nocam0001' }), 404],
      ['no event', url({ vid, device, k: SECRET }), 400],
      ['no device', url({ vid: VID, event: 'camera.motion', k: SECRET }), 400],
      ['a device id naming another path', url({ ...good, device: '../x' }), 400],
      ['a vid naming another path', url({ ...good, vid: 'v_x/sensorState' }), 400],
    ];
    for (const [name, path, status] of cases) {
      await t.test(name, async () => {
        const r = await cloud(path, { method: 'POST', body: cameraBody });
        assert.equal(r.status, status);
        assert.equal(await readDoc(DOC), null);
      });
    }
  });

  test('a vehicle whose secret was never made refuses every secret', async () => {
    await reset();
    const r = await cloud(url(good), { method: 'POST', body: cameraBody });
    assert.equal(r.status, 403);
    assert.equal(await readDoc(DOC), null);
  });

  test('other methods get 405, a body over 64 KiB 413', async () => {
    for (const method of ['GET', 'PUT', 'DELETE']) {
      assert.equal((await cloud(url(good), { method })).status, 405, method);
    }
    const big = await cloud(url(good), { method: 'POST', body: 'x'.repeat(64 * 1024 + 1) });
    assert.equal(big.status, 413);
    assert.equal(await readDoc(DOC), null);
    const edge = await cloud(url(good), { method: 'POST', body: 'x'.repeat(64 * 1024) });
    assert.equal(edge.status, 200);
  });

  test('the request log keeps the secret and the body out', async () => {
    await cloud(url(good), { method: 'POST', body: cameraBody });
    await cloud(url({ ...good, k: 'wrong-guess' }), { method: 'POST', body: cameraBody });
    const log = (await requests()).filter((r) => r.path === '/api/camera');
    assert.deepEqual(
      log.map((r) => [r.status, r.query]),
      [200, 403].map((s) => [
        s,
        { vid: VID, device: CAM, event: 'camera.motion', k: '<redacted>' },
      ]),
    );
    const text = JSON.stringify(await requests());
    assert.ok(!text.includes('wrong-guess') && !text.includes(SECRET) && !text.includes('Cockpit'));
  });
});
