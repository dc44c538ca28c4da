// The app's side of the router agent in the cloud: queueing a verb for a router (delivered in
// the agent's next reply until acknowledged) and fetching the router's management key. Both
// need a member allowed to control the vehicle's devices. Keys are compared, never printed.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { before, beforeEach, describe, test } from 'node:test';
import { cloud, createUser, reset, seedCrewVehicle, type TestUser } from '../lib/client.js';
import { requireSet, TESTBED } from './helpers.js';

const VID = 'v_agent0001';
const ROUTER = 'tqm_net_0a1b2c3d4e5f';

let owner: TestUser;
let control: TestUser;
let monitor: TestUser;
let outsider: TestUser;

function queue(who: TestUser | null, body: Record<string, unknown>) {
  return cloud('/api/agent/command', { method: 'POST', token: who?.idToken, body });
}

function userKey(who: TestUser | null, vid = VID, device = ROUTER) {
  return cloud(`/api/agent/mgmt-key?vid=${vid}&device=${device}`, { token: who?.idToken });
}

async function ctl(method: string, p: string, body?: unknown) {
  const r = await cloud(`/__testbed/${p}`, { method, body });
  assert.equal(r.status, 200, `${method} ${p}: ${r.text}`);
  return r.body;
}

before(async () => {
  await requireSet();
  await reset({ emulators: true });
  [owner, control, monitor, outsider] = (await Promise.all([
    createUser(),
    createUser(),
    createUser(),
    createUser(),
  ])) as [TestUser, TestUser, TestUser, TestUser];
});

beforeEach(async () => {
  await reset();
  await seedCrewVehicle(VID, owner, [
    [owner, 'coowner'],
    [control, 'control'],
    [monitor, 'monitor'],
  ]);
});

describe('the command queue', () => {
  test('who may queue, and how a request is refused', async () => {
    const cmd = { vid: VID, deviceId: ROUTER, cmd: 'report_now' };
    const cases: [string, TestUser | null, Record<string, unknown>, number, unknown][] = [
      ['owner', owner, cmd, 200, { pending: 1 }],
      ['control', control, { ...cmd, cmd: 'reboot' }, 200, { pending: 2 }],
      ['monitor', monitor, cmd, 403, { error: 'forbidden' }],
      ['non-member', outsider, cmd, 403, { error: 'forbidden' }],
      ['no token', null, cmd, 401, { error: 'unauthorized' }],
      ['unknown vehicle', owner, { ...cmd, vid: 'v_nothere01' }, 404, { error: 'unknown vehicle' }],
      ['a verb with a hyphen', owner, { ...cmd, cmd: 'report-now' }, 400, null],
      ['an upper-case verb', owner, { ...cmd, cmd: 'Reboot' }, 400, null],
      ['a verb with a blank', owner, { ...cmd, cmd: 'rm -rf' }, 400, null],
      ['no verb', owner, { vid: VID, deviceId: ROUTER }, 400, null],
      ['a path for a device', owner, { ...cmd, deviceId: '../x' }, 400, null],
      ['a path for a vehicle', owner, { ...cmd, vid: 'v_1/x' }, 400, null],
    ];
    for (const [name, who, body, status, answer] of cases) {
      const r = await queue(who, body);
      assert.equal(r.status, status, `${name}: ${r.text}`);
      if (answer) assert.deepEqual(r.body, answer, name);
      else assert.equal(typeof r.body?.error, 'string', name);
    }
    // Only the two accepted reached the queue.
    const { commands } = await ctl('GET', 'agent/commands');
    assert.deepEqual(
      commands.map((c: Record<string, unknown>) => [c.vid, c.deviceId, c.cmd]),
      [
        [VID, ROUTER, 'report_now'],
        [VID, ROUTER, 'reboot'],
      ],
    );
  });

  test('a queued verb rides every report reply until the agent acknowledges it', async () => {
    const { token } = await ctl('POST', 'agent/tokens', { vid: VID, deviceId: ROUTER });
    await queue(owner, { vid: VID, deviceId: ROUTER, cmd: 'gps_on' });
    // Another router's queue is its own.
    assert.deepEqual((await queue(owner, { vid: VID, deviceId: 'rt_2', cmd: 'reboot' })).body, {
      pending: 1,
    });
    const report = (ack?: string) =>
      cloud(
        `/api/agent?vid=${VID}&device=${ROUTER}&event=modem.measurement&t=${token}${ack ? `&ack=${ack}` : ''}`,
      );
    const first = await report();
    assert.equal(first.status, 200);
    const [c] = first.body.commands;
    assert.equal(c.cmd, 'gps_on');
    assert.match(c.id, /^[A-Za-z0-9_-]+$/);
    assert.deepEqual((await report()).body.commands, [c]);
    assert.deepEqual((await report(c.id)).body, {});
    assert.deepEqual((await queue(owner, { vid: VID, deviceId: ROUTER, cmd: 'reboot' })).body, {
      pending: 1,
    });
  });
});

describe('the management key', () => {
  test('a controller gets the key the router gets with its token; others are refused', async () => {
    const { token } = await ctl('POST', 'agent/tokens', { vid: VID, deviceId: ROUTER });
    const agent = await cloud(`/api/agent/mgmt-key?vid=${VID}&device=${ROUTER}&t=${token}`);
    assert.equal(agent.status, 200);
    const key: string = agent.body.key;
    assert.match(key, /^[0-9a-f]{64}$/);
    for (const who of [owner, control]) {
      const r = await userKey(who);
      assert.equal(r.status, 200);
      assert.ok(r.body.key === key, 'the app gets the router’s own key');
    }
    // Another router has another key.
    const other = await userKey(owner, VID, 'rt_2');
    assert.ok(other.body.key !== key && /^[0-9a-f]{64}$/.test(other.body.key));

    const refused: [string, Promise<Awaited<ReturnType<typeof cloud>>>, number][] = [
      ['monitor', userKey(monitor), 403],
      ['non-member', userKey(outsider), 403],
      ['no token', userKey(null), 401],
      ['unknown vehicle', userKey(owner, 'v_nothere01'), 404],
      ['a bad device id', userKey(owner, VID, 'a%20b'), 400],
      [
        'another router’s token',
        cloud(`/api/agent/mgmt-key?vid=${VID}&device=rt_2&t=${token}`),
        401,
      ],
    ];
    for (const [name, call, status] of refused) {
      const r = await call;
      assert.equal(r.status, status, `${name}: ${r.status}`);
      assert.equal(r.body.key, undefined, name);
    }
    // A Bearer does not stand in for a token that is wrong: the token road is taken.
    const wrong = await cloud(`/api/agent/mgmt-key?vid=${VID}&device=${ROUTER}&t=nope`, {
      token: owner.idToken,
    });
    assert.equal(wrong.status, 401);

    const output = await readFile(
      path.join(process.env.TESTBED_RUN_DIR ?? path.join(TESTBED, '.run'), 'cloud.log'),
      'utf8',
    );
    assert.ok(!output.includes(key), 'the key is not in the stand-in’s output');
  });
});
