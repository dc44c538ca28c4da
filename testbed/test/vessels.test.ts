// The cloud stand-in's vessel profiles, over real HTTP with real accounts: who may read and change
// a profile, the opt-in, the nearby listing from positions the boats really reported, the photo
// and the pairing code.
import assert from 'node:assert/strict';
import { before, beforeEach, describe, test } from 'node:test';
import { advanceClock, cloud, createUser, reset, seedDoc, type TestUser } from '../lib/client.js';
import { CLOUD_BASE } from '../lib/endpoints.js';
import { requireSet } from './helpers.js';

const HOUR = 3_600_000;
// Degrees of latitude in one statute mile.
const MILE = 1609.344 / ((6_371_000 * Math.PI) / 180);
const AT = { lat: 30, lon: -80 };

const DEV = 'v_devboat01';
const STRANGER_BOAT = 'v_strange01';
const BLOCKED_BOAT = 'v_blocked01';
const FAR_BOAT = 'v_farboat01';
const PUB30 = 'v_public301';
const RAD1 = 'v_radius101';
const PRIV = 'v_private01';

let owner: TestUser;
let monitor: TestUser;
let friend: TestUser;
let stranger: TestUser;
let blocked: TestUser;
let fleet: TestUser;
let far: TestUser;

// The stand-in's clock has moved on by this much since the accounts signed in.
let clockAhead = 0;

// The account's token as it would be refreshed at the stand-in's (moved) clock.
function token(user: TestUser): string {
  if (clockAhead === 0) return user.idToken;
  const [header = '', payload = ''] = user.idToken.split('.');
  const claims = JSON.parse(Buffer.from(payload, 'base64url').toString('utf8'));
  const shift = Math.ceil(clockAhead / 1000);
  claims.iat += shift;
  claims.exp += shift;
  return `${header}.${Buffer.from(JSON.stringify(claims)).toString('base64url')}.`;
}

async function later(ms: number): Promise<void> {
  await advanceClock(ms);
  clockAhead += ms;
}

const as = (user: TestUser, path: string, body?: unknown) =>
  cloud(path, { token: token(user), ...(body === undefined ? {} : { body }) });

async function photo(user: TestUser, bytes: Buffer, type = 'image/jpeg') {
  const r = await fetch(`${CLOUD_BASE}/api/vessel/photo?vid=${DEV}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token(user)}`, 'Content-Type': type },
    body: bytes,
  });
  return { status: r.status, body: await r.json().catch(() => null) };
}

// A position through the road the program takes: a `gps.measurement` with the webhook secret.
async function report(user: TestUser, vid: string, lat: number, lon: number): Promise<void> {
  const s = await as(user, `/api/webhooksecret?vid=${vid}`);
  assert.equal(s.status, 200, s.text);
  const q = new URLSearchParams({
    vid,
    device: 'tqm_gps_abc',
    event: 'gps.measurement',
    k: s.body.secret,
    lat: lat.toFixed(6),
    lon: lon.toFixed(6),
  });
  const r = await cloud(`/api/shelly?${q}`);
  assert.equal(r.status, 200, r.text);
}

async function optIn(user: TestUser, vid: string, body: Record<string, unknown>) {
  return as(user, '/api/location/discovery/opt-in', { vid, ...body });
}

async function nearby(user: TestUser, miles: number, at = AT): Promise<Record<string, unknown>[]> {
  const r = await as(
    user,
    `/api/location/discovery/nearby?lat=${at.lat}&lon=${at.lon}&miles=${miles}`,
  );
  assert.equal(r.status, 200, r.text);
  return r.body.boats;
}

const ids = (boats: Record<string, unknown>[]) => boats.map((b) => b.id);

before(async () => {
  await requireSet();
  await reset({ emulators: true });
  [owner, monitor, friend, stranger, blocked, fleet, far] = await Promise.all(
    Array.from({ length: 7 }, () => createUser({ verified: true })),
  );
});

beforeEach(async () => {
  await reset();
  clockAhead = 0;
  const own = (u: TestUser, extra: Record<string, unknown> = {}) => ({
    owner: u.uid,
    allowedUsers: [u.uid],
    ...extra,
  });
  await seedDoc(`vehicles/${DEV}`, {
    lt_vessel_name: 'Dev Boat',
    owner: owner.uid,
    allowedUsers: [owner.uid, monitor.uid],
    members: { [monitor.uid]: { role: 'monitor', email: monitor.email } },
  });
  await seedDoc(`vehicles/${DEV}/friends/${friend.uid}`, { uid: friend.uid, email: friend.email });
  await seedDoc(`vehicles/${DEV}/messagingBlocks/${BLOCKED_BOAT}`, { blockedAt: 1 });
  await seedDoc(`vehicles/${STRANGER_BOAT}`, own(stranger));
  await seedDoc(`vehicles/${BLOCKED_BOAT}`, own(blocked));
  await seedDoc(`vehicles/${FAR_BOAT}`, own(far));
  for (const vid of [PUB30, RAD1, PRIV]) await seedDoc(`vehicles/${vid}`, own(fleet));
});

describe('the profile', () => {
  test('is read by the vessel’s own people only', async () => {
    const cases: [string, TestUser, number][] = [
      ['owner', owner, 200],
      ['monitor', monitor, 200],
      ['friend', friend, 403],
      ['stranger', stranger, 403],
      ['member of a blocked vessel', blocked, 403],
    ];
    for (const [who, user, status] of cases) {
      const r = await as(user, `/api/vessel/profile?vid=${DEV}`);
      assert.equal(r.status, status, who);
    }
    assert.equal((await as(owner, '/api/vessel/profile?vid=v_nosuchbt1')).status, 404);
    const r = await as(owner, `/api/vessel/profile?vid=${DEV}`);
    assert.deepEqual(r.body, {
      publicName: '',
      homePort: '',
      messagingName: '',
      hasPhoto: false,
      visibility: 'private',
      radiusMiles: 1,
      allowMessagesFrom: 'friends',
      messagingRadiusMiles: 1,
      disableExternalVessel: false,
      messagingCrewOnly: false,
      messagingAllOff: false,
      allowDm: false,
    });
  });

  test('changes with change_settings; a monitor saves only their own name in messages', async () => {
    const saved = await as(owner, '/api/vessel/profile', {
      vid: DEV,
      publicName: ' Sea Otter ',
      homePort: 'Portsmouth',
      messagingName: 'Skipper',
      allowMessagesFrom: 'anyone',
    });
    assert.equal(saved.status, 200, saved.text);

    const refused = await as(monitor, '/api/vessel/profile', {
      vid: DEV,
      publicName: 'Not Ours',
      homePort: 'Portsmouth',
      messagingName: 'Deckhand',
    });
    assert.equal(refused.status, 403);
    assert.deepEqual(refused.body, {
      error: 'Only an admin of this vessel can change its profile.',
    });

    // The page sends every field; those unchanged pass.
    const own = await as(monitor, '/api/vessel/profile', {
      vid: DEV,
      publicName: 'Sea Otter',
      homePort: 'Portsmouth',
      messagingName: 'Deckhand',
    });
    assert.equal(own.status, 200, own.text);

    const byOwner = (await as(owner, `/api/vessel/profile?vid=${DEV}`)).body;
    assert.equal(byOwner.publicName, 'Sea Otter');
    assert.equal(byOwner.allowMessagesFrom, 'anyone');
    assert.equal(byOwner.messagingName, 'Skipper');
    assert.equal(
      (await as(monitor, `/api/vessel/profile?vid=${DEV}`)).body.messagingName,
      'Deckhand',
    );

    await seedDoc(`vehicles/${DEV}/messagingPrefs/${monitor.uid}`, { allowDm: true, updatedAt: 1 });
    assert.equal((await as(monitor, `/api/vessel/profile?vid=${DEV}`)).body.allowDm, true);
    assert.equal((await as(owner, `/api/vessel/profile?vid=${DEV}`)).body.allowDm, false);
  });

  test('refuses a value the program would not read back, naming the field', async () => {
    const cases: [Record<string, unknown>, string][] = [
      [{ publicName: 'x'.repeat(41) }, 'publicName'],
      [{ messagingName: 'x'.repeat(33) }, 'messagingName'],
      [{ homePort: 'x'.repeat(61) }, 'homePort'],
      [{ publicName: 7 }, 'publicName'],
      [{ allowMessagesFrom: 'all' }, 'allowMessagesFrom'],
      [{ messagingRadiusMiles: 3 }, 'messagingRadiusMiles'],
      [{ messagingAllOff: 'true' }, 'messagingAllOff'],
    ];
    for (const [fields, named] of cases) {
      const r = await as(owner, '/api/vessel/profile', { vid: DEV, ...fields });
      assert.equal(r.status, 400, named);
      assert.match(r.body.error, new RegExp(named));
    }
    const fits = await as(owner, '/api/vessel/profile', {
      vid: DEV,
      publicName: 'x'.repeat(40),
      messagingName: 'x'.repeat(32),
      homePort: 'x'.repeat(60),
    });
    assert.equal(fits.status, 200);
  });
});

describe('the opt-in', () => {
  test('needs the owner or a co-owner and one of the radii', async () => {
    const byMonitor = await optIn(monitor, DEV, {
      discoverable: true,
      visibility: 'public',
      radiusMiles: 5,
    });
    assert.equal(byMonitor.status, 403);
    assert.deepEqual(byMonitor.body, {
      error: "Only the vessel's owner or a co-owner can change who can find it.",
    });
    for (const body of [
      { discoverable: true, visibility: 'radius', radiusMiles: 3 },
      { discoverable: true, visibility: 'hidden', radiusMiles: 5 },
      { discoverable: 'yes' },
    ]) {
      assert.equal((await optIn(owner, DEV, body)).status, 400, JSON.stringify(body));
    }
    assert.equal(
      (await optIn(owner, DEV, { discoverable: true, visibility: 'radius', radiusMiles: 5 }))
        .status,
      200,
    );
    const p = (await as(owner, `/api/vessel/profile?vid=${DEV}`)).body;
    assert.deepEqual([p.visibility, p.radiusMiles], ['radius', 5]);
  });

  test('set to false takes the vessel off the map and out of the search at once', async () => {
    await as(owner, '/api/vessel/profile', { vid: DEV, publicName: 'Sea Otter' });
    await optIn(owner, DEV, { discoverable: true, visibility: 'public', radiusMiles: 1 });
    await report(owner, DEV, AT.lat, AT.lon);
    const search = async () =>
      (await as(stranger, '/api/vessel/search?q=otter')).body.vessels.map(
        (v: { id: string }) => v.id,
      );
    assert.deepEqual(ids(await nearby(stranger, 1)), [DEV]);
    assert.deepEqual(await search(), [DEV]);
    assert.equal((await optIn(owner, DEV, { discoverable: false })).status, 200);
    assert.deepEqual(await nearby(stranger, 1), []);
    assert.deepEqual(await search(), []);
  });
});

describe('the nearby listing', () => {
  beforeEach(async () => {
    const named = async (
      vid: string,
      name: string,
      optin: Record<string, unknown>,
      miles: number,
    ) => {
      await as(fleet, '/api/vessel/profile', { vid, publicName: name });
      assert.equal((await optIn(fleet, vid, optin)).status, 200);
      await report(fleet, vid, AT.lat + miles * MILE, AT.lon);
    };
    await named(
      PUB30,
      'Far Public',
      { discoverable: true, visibility: 'public', radiusMiles: 1 },
      30,
    );
    await named(
      RAD1,
      'Close Only',
      { discoverable: true, visibility: 'radius', radiusMiles: 1 },
      3,
    );
    await named(PRIV, 'Hidden', { discoverable: false }, 0.1);
    await optIn(owner, DEV, { discoverable: true, visibility: 'radius', radiusMiles: 5 });
    await report(owner, DEV, AT.lat + 3 * MILE, AT.lon);
    // The callers' boats, at the centre (private, as a vessel is until it opts in).
    await report(stranger, STRANGER_BOAT, AT.lat, AT.lon);
    await report(blocked, BLOCKED_BOAT, AT.lat, AT.lon);
  });

  test('lists by visibility, distance and where the caller’s boat is', async () => {
    const near = await nearby(stranger, 25);
    assert.deepEqual(ids(near), [DEV]);
    assert.deepEqual(ids(await nearby(stranger, 50)), [DEV, PUB30]);
    for (const boat of await nearby(stranger, 50)) {
      assert.deepEqual(Object.keys(boat).sort(), ['id', 'lat', 'lon', 'name', 'visibility']);
    }
    assert.deepEqual(near[0], {
      id: DEV,
      name: '',
      lat: Number((AT.lat + 3 * MILE).toFixed(6)),
      lon: AT.lon,
      visibility: 'radius',
    });
    // A block between vessels changes nothing of what the map shows.
    assert.deepEqual(await nearby(blocked, 50), await nearby(stranger, 50));
    // Never the caller's own vessel; the owner's boat lies beside the one-mile vessel.
    assert.deepEqual(ids(await nearby(owner, 50)), [RAD1, PUB30]);
    assert.deepEqual(ids(await nearby(monitor, 50)), [RAD1, PUB30]);
  });

  test('a nearby-only vessel stays hidden from a boat outside its distance, wherever it looks', async () => {
    await report(far, FAR_BOAT, AT.lat - 40 * MILE, AT.lon);
    const onIt = { lat: AT.lat + 3 * MILE, lon: AT.lon };
    assert.deepEqual(ids(await nearby(far, 1, onIt)), []);
    assert.deepEqual(ids(await nearby(far, 50, onIt)), [PUB30]);
    // The same centre from the stranger's boat, three miles off: the five-mile vessel only.
    assert.deepEqual(ids(await nearby(stranger, 1, onIt)), [DEV]);
  });

  test('counts positions of the last 24 hours only', async () => {
    await later(25 * HOUR);
    assert.deepEqual(await nearby(stranger, 50), []);
    // The listed boats report again; the caller's boat still has not.
    await report(owner, DEV, AT.lat + 3 * MILE, AT.lon);
    await report(fleet, PUB30, AT.lat + 30 * MILE, AT.lon);
    assert.deepEqual(ids(await nearby(stranger, 50)), [PUB30]);
  });

  test('refuses a bad centre or a distance outside the radii', async () => {
    for (const q of [
      'lat=91&lon=0&miles=5',
      'lat=x&lon=0&miles=5',
      'lon=0&miles=5',
      'lat=0&lon=0&miles=3',
      'lat=0&lon=0',
    ]) {
      assert.equal((await as(stranger, `/api/location/discovery/nearby?${q}`)).status, 400, q);
    }
  });
});

describe('the photo', () => {
  const jpeg = (size: number) => {
    const b = Buffer.alloc(size, 0x11);
    b.set([0xff, 0xd8, 0xff, 0xe0]);
    return b;
  };

  test('takes a JPEG up to 2 MiB from the vessel’s admins', async () => {
    const ok = await photo(owner, jpeg(1_572_864));
    assert.equal(ok.status, 200);
    assert.equal((await as(owner, `/api/vessel/profile?vid=${DEV}`)).body.hasPhoto, true);
    const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0]);
    const cases: [string, Promise<{ status: number; body: unknown }>, number][] = [
      ['PNG bytes', photo(owner, png), 400],
      ['one byte too many', photo(owner, jpeg(2_097_153)), 413],
      ['exactly 2 MiB', photo(owner, jpeg(2_097_152)), 200],
      ['not labelled a JPEG', photo(owner, jpeg(100), 'image/png'), 415],
      ['a stranger', photo(stranger, jpeg(100)), 403],
      ['a monitor', photo(monitor, jpeg(100)), 403],
    ];
    for (const [what, pending, status] of cases) assert.equal((await pending).status, status, what);
    assert.deepEqual((await photo(owner, png)).body, { error: 'not a JPEG image' });
  });
});

describe('the pairing code', () => {
  const code = async (rotate = false) => {
    const r = await as(owner, '/api/friends/pairing-code', { vid: DEV, rotate });
    assert.equal(r.status, 200, r.text);
    return r.body as { code: string; expiresAt: number };
  };
  const pair = (c: string) => as(stranger, '/api/friends/pair', { vid: STRANGER_BOAT, code: c });

  test('holds until rotated; the old one stops at once', async () => {
    const first = await code();
    assert.match(first.code, /^[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{8}$/);
    assert.deepEqual(await code(), first);
    const next = await code(true);
    assert.notEqual(next.code, first.code);
    const old = await pair(first.code);
    assert.deepEqual([old.status, old.body], [404, {}]);
    assert.equal((await pair(next.code)).status, 200);
    const byMonitor = await as(monitor, '/api/friends/pairing-code', { vid: DEV, rotate: true });
    assert.equal(byMonitor.status, 403);
  });

  test('lasts seven days on the stand-in’s clock', async () => {
    const first = await code();
    await later(604_800_000 + 1000);
    const gone = await pair(first.code);
    assert.deepEqual([gone.status, gone.body], [404, {}]);
    const renewed = await code();
    assert.notEqual(renewed.code, first.code);
  });
});
