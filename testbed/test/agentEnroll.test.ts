// Enrolment of a hub or router agent: the cloud issues a device credential to the vehicle's
// owner or a co-owner, keeps only its digest, replaces it on a re-issue and revokes it on
// request. Credentials are compared by fingerprint, never printed.
import assert from 'node:assert/strict';
import { before, beforeEach, describe, test } from 'node:test';
import {
  agentEnrolFault,
  agentEnrolments,
  cloud,
  createUser,
  reset,
  seedCrewVehicle,
  type TestUser,
} from '../lib/client.js';
import { secretMark } from '../lib/secretMark.js';
import { requireSet } from './helpers.js';

const VID = 'v_enrol0001';
const HUB = 'hub_standin01';
const REFUSED = 'Only the vehicle’s owner or a co-owner can do this.';

let owner: TestUser;
let coowner: TestUser;
let admin: TestUser;
let outsider: TestUser;

const enrol = (who: TestUser | null, body: unknown) =>
  cloud('/api/agent/enroll', { method: 'POST', token: who?.idToken, body });
const revoke = (who: TestUser | null, query: string) =>
  cloud(`/api/agent/enroll?${query}`, { method: 'DELETE', token: who?.idToken });
// The agent's own report road, which takes the credential as `t`.
const report = (token: string) =>
  cloud(`/api/agent?vid=${VID}&device=${HUB}&event=ping&t=${encodeURIComponent(token)}`);

before(async () => {
  await requireSet();
  await reset({ emulators: true });
  [owner, coowner, admin, outsider] = (await Promise.all([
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
    [coowner, 'coowner'],
    [admin, 'admin'],
  ]);
});

describe('enrolment', () => {
  test('issues 32 random bytes that the agent road accepts; a re-issue replaces it at once', async () => {
    const first = await enrol(owner, { vid: VID, deviceId: HUB });
    assert.equal(first.status, 200);
    const token = String(first.body.token);
    assert.match(token, /^[A-Za-z0-9_-]{43}$/);
    assert.equal(Buffer.from(token, 'base64url').length, 32);
    assert.deepEqual(await agentEnrolments(), [
      { vid: VID, deviceId: HUB, token: secretMark(token), revoked: false },
    ]);
    assert.equal((await report(token)).status, 200);

    const second = await enrol(coowner, { vid: VID, deviceId: HUB });
    assert.equal(second.status, 200);
    const next = String(second.body.token);
    assert.ok(next !== token, 'a new credential');
    assert.deepEqual(
      (await agentEnrolments()).map((e) => e.token),
      [secretMark(next)],
    );
    assert.equal((await report(token)).status, 401, 'the old credential stops working');
    assert.equal((await report(next)).status, 200);
  });

  test('revocation ends the credential, and answers 200 for a device never enrolled', async () => {
    const token = String((await enrol(owner, { vid: VID, deviceId: HUB })).body.token);
    const r = await revoke(owner, `vid=${VID}&device=${HUB}`);
    assert.equal(r.status, 200);
    assert.deepEqual(
      (await agentEnrolments()).map((e) => [e.deviceId, e.revoked]),
      [[HUB, true]],
    );
    assert.equal((await report(token)).status, 401);
    assert.equal((await revoke(coowner, `vid=${VID}&device=tqm_net_0a1b2c3d4e5f`)).status, 200);
  });

  test('who may enrol and revoke, and how a request is refused', async () => {
    const ok = { vid: VID, deviceId: HUB };
    const cases: [string, TestUser | null, unknown, number, unknown][] = [
      ['no token', null, ok, 401, undefined],
      ['no vid', owner, { deviceId: HUB }, 400, 'vid required'],
      ['no deviceId', owner, { vid: VID }, 400, 'deviceId required'],
      ['an admin', admin, ok, 403, REFUSED],
      ['a stranger', outsider, ok, 403, REFUSED],
      ['a vehicle that does not exist', owner, { vid: 'v_nothere01', deviceId: HUB }, 403, REFUSED],
    ];
    for (const [name, who, body, status, error] of cases) {
      const r = await enrol(who, body);
      assert.equal(r.status, status, `enrol, ${name}`);
      if (error !== undefined) assert.equal(r.body.error, error, `enrol, ${name}`);
    }
    const deletes: [string, TestUser | null, string, number][] = [
      ['no token', null, `vid=${VID}&device=${HUB}`, 401],
      ['no device', owner, `vid=${VID}`, 400],
      ['an admin', admin, `vid=${VID}&device=${HUB}`, 403],
      ['a stranger', outsider, `vid=${VID}&device=${HUB}`, 403],
    ];
    for (const [name, who, query, status] of deletes)
      assert.equal((await revoke(who, query)).status, status, `revoke, ${name}`);
    assert.deepEqual(await agentEnrolments(), []);
  });

  test('an injected fault answers the next calls, then the road works again', async () => {
    await agentEnrolFault({ status: 500, body: { error: 'cloud down' }, times: 2 });
    const a = await enrol(owner, { vid: VID, deviceId: HUB });
    const b = await revoke(owner, `vid=${VID}&device=${HUB}`);
    assert.deepEqual([a.status, a.body, b.status], [500, { error: 'cloud down' }, 500]);
    assert.deepEqual(await agentEnrolments(), []);
    assert.equal((await enrol(owner, { vid: VID, deviceId: HUB })).status, 200);
    // The fault comes after the right is checked: a stranger is still refused.
    await agentEnrolFault({ status: 200, body: { token: 'x' } });
    assert.equal((await enrol(outsider, { vid: VID, deviceId: HUB })).status, 403);
  });
});
