// The user's contacts: the cloud's verification of a mobile number (SMS or WhatsApp) and of an
// alternative address, what it records in `verifiedContacts`, and the rules that let a contact
// record call its number verified only once the cloud confirmed it. Real ID tokens over REST.
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { cloud, createUser, outbox, readDoc, reset, type TestUser } from '../lib/client.js';
import { getDoc, patchDoc, type Fields } from '../lib/firestoreRest.js';
import { requireSet } from './helpers.js';

const NUMBER = '+15551234567';

let u: TestUser;

beforeEach(async () => {
  await requireSet();
  await reset({ emulators: true });
  u = await createUser();
});

const writeContact = async (contact: Fields, token = u.idToken) =>
  (await patchDoc(`users/${u.uid}`, { contact }, token)).status;
const start = (channel: string, address?: string) =>
  cloud('/api/verify/start', { token: u.idToken, body: { channel, address } });
const confirm = (channel: string, code: string) =>
  cloud('/api/verify/confirm', { token: u.idToken, body: { channel, code } });

async function lastVerify(): Promise<{ to: string; channel: unknown; code: string }> {
  const m = (await outbox()).filter((x) => x.kind === 'verify').at(-1);
  assert.ok(m, 'a verification message in the outbox');
  return { to: m.to, channel: m.channel, code: m.code as string };
}

async function verifyNumber(channel: 'sms' | 'whatsapp'): Promise<void> {
  const s = await start(channel);
  assert.deepEqual([s.status, s.body], [200, { sentTo: NUMBER }]);
  const sent = await lastVerify();
  assert.deepEqual([sent.to, sent.channel], [NUMBER, channel]);
  assert.deepEqual((await confirm(channel, sent.code)).body, { ok: true });
}

describe('mobile number verification', () => {
  test('the code goes to the stored number only; a number that is not one is "no number"', async () => {
    for (const mobile of [undefined, '', '5551234567', '+123', '+1234567890123456']) {
      if (mobile !== undefined) assert.equal(await writeContact({ mobile }), 200);
      const r = await start('sms', NUMBER);
      assert.deepEqual([r.status, r.body], [400, { error: 'no number' }], String(mobile));
    }
    assert.deepEqual(await outbox(), []);
  });

  test('verified is the cloud’s word: refused before the confirm, accepted after, for that number and channel only', async () => {
    const flagged = (over: Fields = {}) => ({
      mobile: NUMBER,
      messaging: 'sms',
      verified: { mobile: true },
      ...over,
    });
    assert.equal(await writeContact({ mobile: NUMBER, verified: { mobile: false } }), 200);
    assert.equal(await writeContact(flagged()), 403);

    await verifyNumber('sms');
    assert.deepEqual(await readDoc(`verifiedContacts/${u.uid}`), {
      mobile: NUMBER,
      mobileChannel: 'sms',
    });
    // No `messaging` means SMS.
    for (const [contact, want] of [
      [flagged({ messaging: 'whatsapp' }), 403],
      [flagged({ mobile: '+15550000000' }), 403],
      [flagged({ messaging: 'pager' }), 200],
      [flagged(), 200],
    ] as const)
      assert.equal(await writeContact(contact), want, JSON.stringify(contact));
    // A write that leaves the contact record alone is not judged by it.
    assert.equal((await patchDoc(`users/${u.uid}`, { lastLoginAt: 1 }, u.idToken)).status, 200);

    await verifyNumber('whatsapp');
    assert.equal(await writeContact(flagged({ messaging: 'whatsapp' })), 200);
    assert.equal(await writeContact(flagged()), 403);
  });

  test('a wrong code records nothing', async () => {
    assert.equal(await writeContact({ mobile: NUMBER }), 200);
    await start('whatsapp');
    const { code } = await lastVerify();
    const wrong = String((Number(code) + 1) % 1_000_000).padStart(6, '0');
    assert.deepEqual((await confirm('whatsapp', wrong)).body, { error: 'mismatch' });
    assert.equal(await readDoc(`verifiedContacts/${u.uid}`), null);
  });
});

describe('alternative address verification', () => {
  test('only a valid address that is not the account’s own', async () => {
    for (const address of [
      undefined,
      '',
      'not-an-address',
      u.email,
      ` ${u.email.toUpperCase()} `,
    ]) {
      const r = await start('altEmail', address);
      assert.deepEqual([r.status, r.body], [400, { error: 'invalid address' }], String(address));
    }
  });

  test('the code goes to the address, trimmed and lower-cased; confirmed it joins the number', async () => {
    assert.equal(await writeContact({ mobile: NUMBER }), 200);
    await verifyNumber('sms');
    const s = await start('altEmail', '  Real.Me@Berthlark.TEST ');
    assert.deepEqual(s.body, { sentTo: 'real.me@berthlark.test' });
    const sent = await lastVerify();
    assert.deepEqual([sent.to, sent.channel], ['real.me@berthlark.test', 'altEmail']);
    assert.deepEqual((await confirm('altEmail', sent.code)).body, { ok: true });
    assert.deepEqual(await readDoc(`verifiedContacts/${u.uid}`), {
      mobile: NUMBER,
      mobileChannel: 'sms',
      altEmail: 'real.me@berthlark.test',
    });
  });
});

describe('verifiedContacts', () => {
  test('its user reads it, a stranger does not, and no client writes it', async () => {
    const stranger = await createUser();
    await writeContact({ mobile: NUMBER });
    await verifyNumber('sms');
    const path = `verifiedContacts/${u.uid}`;
    assert.equal((await getDoc(path, u.idToken)).status, 200);
    assert.equal((await getDoc(path, stranger.idToken)).status, 403);
    for (const token of [u.idToken, stranger.idToken]) {
      const w = await patchDoc(path, { mobile: '+15550000000', mobileChannel: 'sms' }, token);
      assert.equal(w.status, 403);
    }
    const fresh = await patchDoc(
      `verifiedContacts/${stranger.uid}`,
      { altEmail: 'x@y.test' },
      stranger.idToken,
    );
    assert.equal(fresh.status, 403);
    assert.equal((await readDoc(path))?.mobile, NUMBER);
  });
});
