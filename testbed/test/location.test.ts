// The cloud stand-in's public location links: members create and revoke them, the link serves
// the live position only while the share is live, and nobody else can touch them.
import assert from 'node:assert/strict';
import { before, beforeEach, describe, test } from 'node:test';
import {
  advanceClock,
  cloud,
  createUser,
  readDoc,
  reset,
  seedDoc,
  type TestUser,
} from '../lib/client.js';
import { runQuery } from '../lib/firestoreRest.js';
import { requireSet } from './helpers.js';

const HOUR = 3_600_000;
const VID = 'v_shareboat';

let owner: TestUser;
let quiet: TestUser;
let stranger: TestUser;

const share = (body: Record<string, unknown>, token = owner.idToken) =>
  cloud('/api/location/share', { token, body: { vid: VID, ...body } });
const revoke = (body: Record<string, unknown>, token = owner.idToken) =>
  cloud('/api/location/share/revoke', { token, body });
const link = (token: string) => cloud(`/s/${token}`);

before(async () => {
  await requireSet();
  await reset({ emulators: true });
  [owner, quiet, stranger] = await Promise.all([
    createUser({ verified: true }),
    createUser({ verified: true }),
    createUser({ verified: true }),
  ]);
});

beforeEach(async () => {
  await reset();
  await seedDoc(`vehicles/${VID}`, {
    owner: owner.uid,
    allowedUsers: [owner.uid, quiet.uid],
    members: { [quiet.uid]: { role: 'monitor_quiet', email: quiet.email } },
  });
  await seedDoc(`vehicles/${VID}/livePosition/current`, {
    lat: 43.5,
    lon: -70.25,
    ts: 1_700_000_000_000,
    updatedAt: 1_700_000_000_000,
  });
});

describe('public location links', () => {
  test('a share answers its token, link and end, and stores a public share', async () => {
    const before = Date.now();
    const r = await share({ durationMs: 30 * 60_000 });
    assert.equal(r.status, 200, r.text);
    const { token, url, expiresAt } = r.body as { token: string; url: string; expiresAt: number };
    assert.match(token, /^[A-Za-z0-9_-]{43}$/);
    assert.match(url, new RegExp(`^https://[^/]+/s/${token}$`));
    // 30 minutes is held to the one-hour minimum.
    assert.ok(expiresAt >= before + HOUR && expiresAt <= Date.now() + HOUR, String(expiresAt));
    const stored = await runQuery(`vehicles/${VID}/locationShares`, [], 'owner');
    assert.equal(stored.docs.length, 1);
    assert.deepEqual(
      { ...stored.docs[0]?.data, startedAt: 0 },
      { kind: 'public', token, startedAt: 0, expiresAt, createdBy: owner.uid },
    );
  });

  test('durations are bounded and "indefinite" has no end', async () => {
    const cases: [Record<string, unknown>, (start: number, end: unknown) => boolean][] = [
      [{ durationMs: 2 * 365 * 24 * HOUR }, (s, e) => e === s + 365 * 24 * HOUR],
      [{ durationMs: 'soon' }, (s, e) => e === s + 24 * HOUR],
      [{}, (s, e) => e === s + 24 * HOUR],
      [{ indefinite: true, durationMs: HOUR }, (_s, e) => e === null],
    ];
    for (const [body, ok] of cases) {
      const r = await share(body, quiet.idToken);
      assert.equal(r.status, 200, r.text);
      const [doc] = (
        await runQuery(
          `vehicles/${VID}/locationShares`,
          [{ field: 'token', op: 'EQUAL', value: (r.body as { token: string }).token }],
          'owner',
        )
      ).docs;
      assert.ok(ok(doc?.data.startedAt as number, doc?.data.expiresAt), JSON.stringify(body));
    }
  });

  test('the link serves the position while live; not after a revoke', async () => {
    const { token } = (await share({ indefinite: true })).body as { token: string };
    const live = await link(token);
    assert.equal(live.status, 200, live.text);
    assert.deepEqual(live.body, { lat: 43.5, lon: -70.25, ts: 1_700_000_000_000 });

    assert.deepEqual((await revoke({ vid: VID, token })).body, { revoked: true });
    const gone = await link(token);
    assert.equal(gone.status, 404);
    assert.deepEqual(gone.body, {});
    assert.deepEqual((await revoke({ vid: VID, token })).body, {
      revoked: false,
      error: 'not found',
    });
  });

  test('the link ends with its share on the stand-in clock', async () => {
    const { token } = (await share({ durationMs: HOUR })).body as { token: string };
    assert.equal((await link(token)).status, 200);
    await advanceClock(HOUR + 60_000);
    assert.equal((await link(token)).status, 404);
  });

  test('without a live position, or with an unknown token, the link says nothing', async () => {
    const { token } = (await share({})).body as { token: string };
    await seedDoc(`vehicles/${VID}/livePosition/current`, {
      lat: 'x',
      lon: 1,
      ts: 1,
      updatedAt: 1,
    });
    for (const t of [token, 'A'.repeat(43), '%E0%A4%A']) {
      const r = await link(t);
      assert.equal(r.status, 404, t);
      assert.deepEqual(r.body, {});
    }
  });

  test('only members create and revoke links', async () => {
    const { token } = (await share({})).body as { token: string };
    assert.equal((await share({}, stranger.idToken)).status, 403);
    assert.equal((await revoke({ vid: VID, token }, stranger.idToken)).status, 403);
    assert.equal((await cloud('/api/location/share', { body: { vid: VID } })).status, 401);
    assert.equal(
      (await cloud('/api/location/share', { token: owner.idToken, body: { vid: 'v_nonesuch' } }))
        .status,
      404,
    );
    const missing = await revoke({ vid: VID });
    assert.equal(missing.status, 400);
    assert.deepEqual(missing.body, { error: 'missing vid or token' });
    // The stranger's refusals left the link alone.
    assert.equal((await link(token)).status, 200);
    assert.ok(await readDoc(`vehicles/${VID}/livePosition/current`));
  });
});
