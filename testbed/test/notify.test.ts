// The cloud stand-in's notification destinations: members changing their own destinations,
// the consent link for someone else's address, and whom the cloud would actually alert.
import assert from 'node:assert/strict';
import { before, beforeEach, describe, test } from 'node:test';
import {
  advanceClock,
  cloud,
  createUser,
  notifyRecipients,
  outbox,
  readDoc,
  reset,
  seedDoc,
  type TestUser,
} from '../lib/client.js';
import { CATEGORY_KEYS } from '../cloud/src/notifyList.js';
import { requireSet } from './helpers.js';

const VID = 'v_notifyb01';
const ALL = [...CATEGORY_KEYS];
const STRANGER_EMAIL = 'Crew.Friend@Example.com';

let owner: TestUser;
let coowner: TestUser;
let monitor: TestUser;
let quiet: TestUser;
let former: TestUser;
let stranger: TestUser;

type Dest = Record<string, unknown>;

const push = (uid: string, categories: string[], extra: Dest = {}): Dest => ({
  id: `push:${uid}`,
  channel: 'push',
  address: uid,
  label: 'Me',
  categories,
  verified: true,
  memberUid: uid,
  ...extra,
});

const strangerEmail: Dest = {
  id: 'email:crew.friend@example.com',
  channel: 'email',
  address: 'crew.friend@example.com',
  label: 'Friend',
  categories: ['flood'],
  verified: false,
};

async function seedList(list: Dest[]): Promise<void> {
  await seedDoc(`vehicles/${VID}`, {
    allowedUsers: [owner.uid, coowner.uid, monitor.uid, quiet.uid],
    owner: owner.uid,
    members: {
      [coowner.uid]: { role: 'coowner' },
      [monitor.uid]: { role: 'monitor' },
      [quiet.uid]: { role: 'monitor_quiet' },
    },
    sh_notify_endpoints: JSON.stringify(list),
  });
}

async function storedList(): Promise<Dest[]> {
  const doc = await readDoc(`vehicles/${VID}`);
  return JSON.parse(String(doc?.sh_notify_endpoints ?? '[]')) as Dest[];
}

const saveOwn = (who: TestUser, endpoints: unknown, extra: Dest = {}) =>
  cloud('/api/notify/own-endpoints', {
    token: who.idToken,
    body: { vid: VID, endpoints, ...extra },
  });

const requestConsent = (who: TestUser, address: string) =>
  cloud('/api/notify/request-consent', { token: who.idToken, body: { vid: VID, address } });

async function recipientIds(category = 'flood'): Promise<string[]> {
  return (await notifyRecipients(VID, category)).map((r) => r.id);
}

before(async () => {
  await requireSet();
  await reset({ emulators: true });
  [owner, coowner, monitor, quiet, former, stranger] = await Promise.all([
    createUser({ verified: true }),
    createUser({ verified: true }),
    createUser(),
    createUser(),
    createUser({ verified: true }),
    createUser({ verified: true }),
  ]);
});

beforeEach(async () => {
  await reset();
  await seedList([]);
  for (const u of [owner, coowner, monitor, quiet, former, stranger]) {
    await seedDoc(`users/${u.uid}`, {});
    await seedDoc(`verifiedContacts/${u.uid}`, {});
  }
});

describe('own destinations', () => {
  test('a monitor and a monitor_quiet each replace their own push; the rest stays', async () => {
    await seedList([
      push(owner.uid, ALL),
      push(monitor.uid, ['flood']),
      strangerEmail,
      push(quiet.uid, ['flood']),
    ]);
    // Muting: the push destination stays with no categories; `verified` and `locked` are not
    // the caller's to set.
    const muted = await saveOwn(monitor, [
      push(monitor.uid, [], { verified: false, locked: true }),
    ]);
    assert.equal(muted.status, 200, muted.text);
    const afterMonitor = [
      push(owner.uid, ALL),
      push(monitor.uid, []),
      strangerEmail,
      push(quiet.uid, ['flood']),
    ];
    assert.deepEqual(JSON.parse(muted.body.endpoints), afterMonitor);

    const quietSave = await saveOwn(quiet, [push(quiet.uid, ['battery'])]);
    assert.equal(quietSave.status, 200, quietSave.text);
    const afterQuiet = [...afterMonitor.slice(0, 3), push(quiet.uid, ['battery'])];
    assert.deepEqual(JSON.parse(quietSave.body.endpoints), afterQuiet);
    assert.deepEqual(await storedList(), afterQuiet);
  });

  test('members saving at the same moment all land', async () => {
    await seedList([strangerEmail]);
    const members = [owner, coowner, monitor, quiet];
    const answers = await Promise.all(
      members.map((m) => saveOwn(m, [push(m.uid, ['flood', 'battery'])])),
    );
    assert.deepEqual(
      answers.map((a) => a.status),
      [200, 200, 200, 200],
      answers.map((a) => a.text).join('\n'),
    );
    const ids = (await storedList()).map((d) => d.id).sort();
    assert.deepEqual(ids, [strangerEmail.id, ...members.map((m) => `push:${m.uid}`)].sort());
  });

  test('what a caller may not put on the list', async () => {
    const theirs = {
      ...strangerEmail,
      id: 'email:theirs@example.com',
      address: 'theirs@example.com',
    };
    await seedList([{ ...theirs, memberUid: owner.uid }]);
    const cases: [string, TestUser, unknown, Dest, number, string?][] = [
      ['a stranger', stranger, [push(stranger.uid, ALL)], {}, 403],
      ['a former member', former, [push(former.uid, ALL)], {}, 403],
      [
        'another member as owner of it',
        monitor,
        [push(quiet.uid, ALL)],
        {},
        400,
        'not your destination',
      ],
      [
        'another member’s push as their own',
        monitor,
        [push(quiet.uid, ALL, { memberUid: monitor.uid })],
        {},
        400,
        'not your destination',
      ],
      [
        'an unconfirmed account address',
        monitor,
        [
          {
            channel: 'email',
            address: monitor.email,
            categories: ['flood'],
            memberUid: monitor.uid,
          },
        ],
        {},
        400,
        'not your destination',
      ],
      [
        'a number that is not on the account',
        monitor,
        [
          {
            channel: 'sms',
            address: '+15550001111',
            categories: ['flood'],
            memberUid: monitor.uid,
          },
        ],
        {},
        400,
        'not your destination',
      ],
      [
        'a voice call',
        owner,
        [
          {
            channel: 'voice',
            address: '+15551234567',
            categories: ['flood'],
            memberUid: owner.uid,
          },
        ],
        {},
        400,
        'not your destination',
      ],
      [
        'a webhook',
        owner,
        [
          {
            channel: 'webhook',
            address: 'https://hooks.example.com/x',
            categories: ['flood'],
            memberUid: owner.uid,
          },
        ],
        {},
        400,
        'not your destination',
      ],
      ['no vehicle', owner, [], { vid: '' }, 400],
      ['an unknown vehicle', owner, [], { vid: 'v_nothere01' }, 404],
    ];
    for (const [name, who, endpoints, extra, status, error] of cases) {
      const r = await saveOwn(who, endpoints, extra);
      assert.equal(r.status, status, `${name}: ${r.text}`);
      if (error) assert.equal(r.body.error, error, name);
    }
    // The coowner's confirmed alternative is theirs, but the owner's entry already holds it.
    await seedDoc(`verifiedContacts/${coowner.uid}`, { altEmail: 'Theirs@Example.com' });
    const taken = await saveOwn(coowner, [
      {
        channel: 'email',
        address: 'theirs@example.com',
        categories: ['flood'],
        memberUid: coowner.uid,
      },
    ]);
    assert.deepEqual(
      [taken.status, taken.body.error],
      [409, 'That destination is already on the list.'],
    );
    assert.deepEqual(
      await storedList(),
      [{ ...theirs, memberUid: owner.uid }],
      'nothing was written',
    );
  });

  test('an own number counts as verified only once the cloud confirmed it', async () => {
    await seedDoc(`users/${monitor.uid}`, { contact: { mobile: '+1 (555) 123-4567' } });
    const sms = {
      channel: 'sms',
      address: '+15551234567',
      label: 'Me',
      categories: ['flood'],
      verified: true,
      memberUid: monitor.uid,
    };
    const first = await saveOwn(monitor, [sms]);
    assert.equal(first.status, 200, first.text);
    assert.equal((await storedList())[0]?.verified, false);
    assert.deepEqual(await recipientIds(), []);

    // Confirmed for WhatsApp is not confirmed for text messages.
    await seedDoc(`verifiedContacts/${monitor.uid}`, {
      mobile: '+15551234567',
      mobileChannel: 'whatsapp',
    });
    await saveOwn(monitor, [sms]);
    assert.equal((await storedList())[0]?.verified, false);
    assert.deepEqual(await recipientIds(), []);

    await seedDoc(`verifiedContacts/${monitor.uid}`, {
      mobile: '+15551234567',
      mobileChannel: 'sms',
    });
    await saveOwn(monitor, [sms]);
    assert.equal((await storedList())[0]?.verified, true);
    assert.deepEqual(await recipientIds(), ['sms:+15551234567']);
  });

  test('seedOthers gives an empty list every other member’s push first', async () => {
    const r = await saveOwn(monitor, [push(monitor.uid, [])], { seedOthers: true });
    assert.equal(r.status, 200, r.text);
    const seeded = (uid: string) => push(uid, ALL, { label: 'This account' });
    assert.deepEqual(JSON.parse(r.body.endpoints), [
      seeded(owner.uid),
      seeded(coowner.uid),
      seeded(quiet.uid),
      push(monitor.uid, []),
    ]);
    // A list that has entries is not seeded again.
    await seedList([strangerEmail]);
    const again = await saveOwn(monitor, [push(monitor.uid, [])], { seedOthers: true });
    assert.deepEqual(JSON.parse(again.body.endpoints), [strangerEmail, push(monitor.uid, [])]);
  });
});

describe('consent of an added address', () => {
  test('only managers ask; the link confirms once and expires after seven days', async () => {
    await seedList([push(owner.uid, ALL), strangerEmail]);
    assert.equal((await requestConsent(monitor, STRANGER_EMAIL)).status, 403);
    assert.equal((await requestConsent(owner, 'not-an-address')).status, 400);
    const asked = await requestConsent(owner, ` ${STRANGER_EMAIL} `);
    assert.deepEqual([asked.status, asked.body], [200, { status: 'pending' }]);

    const [mail] = await outbox();
    assert.deepEqual(
      { kind: mail?.kind, to: mail?.to, vid: mail?.vid },
      { kind: 'notify-consent', to: 'crew.friend@example.com', vid: VID },
    );
    assert.match(String(mail?.token), /^[A-Za-z0-9_-]{43}$/);
    assert.deepEqual(await recipientIds(), [`push:${owner.uid}`], 'not before consent');

    const link = await cloud(`/api/notify/consent?token=${String(mail?.token)}`);
    assert.deepEqual(
      [link.status, link.text],
      [200, "Confirmed. You will receive this vehicle's alerts."],
    );
    assert.equal((await storedList())[1]?.verified, true);
    assert.deepEqual(await recipientIds(), [`push:${owner.uid}`, strangerEmail.id]);
    assert.deepEqual((await requestConsent(owner, STRANGER_EMAIL)).body, { status: 'confirmed' });

    assert.equal((await cloud('/api/notify/consent?token=not-a-token')).status, 404);
    await requestConsent(owner, 'later@example.com');
    const later = (await outbox()).find((m) => m.to === 'later@example.com');
    await advanceClock(7 * 24 * 60 * 60 * 1000);
    assert.equal((await cloud(`/api/notify/consent?token=${String(later?.token)}`)).status, 404);
  });
});

describe('recipients', () => {
  test('the cloud alerts only what it has verified itself', async () => {
    // Everything here was written by the owner as a whole list, every `verified` set true.
    await seedList([
      push(owner.uid, ['flood']),
      push(monitor.uid, ['flood']),
      push(quiet.uid, ['flood']),
      push(former.uid, ['flood']),
      push(coowner.uid, ['battery']),
      { ...strangerEmail, verified: true },
      {
        ...strangerEmail,
        id: `email:${owner.email}`,
        address: owner.email,
        memberUid: owner.uid,
        verified: true,
      },
      {
        ...strangerEmail,
        id: `email:${monitor.email}`,
        address: monitor.email,
        memberUid: monitor.uid,
        verified: true,
      },
      {
        id: 'sms:+15550002222',
        channel: 'sms',
        address: '+15550002222',
        label: '',
        categories: ['flood'],
        verified: true,
      },
      {
        id: 'voice:+15551234567',
        channel: 'voice',
        address: '+15551234567',
        label: '',
        categories: ['flood'],
        verified: true,
        memberUid: owner.uid,
      },
      {
        id: 'webhook:https://10.0.0.1/',
        channel: 'webhook',
        address: 'https://10.0.0.1/',
        label: '',
        categories: ['flood'],
        verified: true,
      },
    ]);
    assert.deepEqual(await recipientIds(), [
      `push:${owner.uid}`,
      `push:${monitor.uid}`,
      `email:${owner.email}`,
    ]);
    assert.deepEqual(await recipientIds('battery'), [`push:${coowner.uid}`]);

    // A public webhook is delivered; a second one would not be on the list at all.
    await seedList([
      {
        id: 'webhook:https://hooks.example.com/a',
        channel: 'webhook',
        address: 'https://hooks.example.com/a#x',
        label: '',
        categories: ['flood'],
        verified: false,
        template: 'slack',
      },
    ]);
    assert.deepEqual(await recipientIds(), ['webhook:https://hooks.example.com/a']);
  });
});
