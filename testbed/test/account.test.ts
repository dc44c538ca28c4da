// Account e-mail actions: welcome message, password reset, the e-mail verification code, and a
// password added on a confirmed alternative address.
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { AuthError, ownerLookup, refresh, resetPassword, signIn } from '../lib/authEmulator.js';
import {
  advanceClock,
  cloud,
  createUser,
  outbox,
  reset,
  seedDoc,
  type TestUser,
} from '../lib/client.js';
import { AUTH_URL } from '../lib/endpoints.js';
import { jwtPayload, requireSet } from './helpers.js';

beforeEach(async () => {
  await requireSet();
  await reset({ emulators: true });
});

describe('welcome e-mail', () => {
  test('sent once per account, then "already sent"', async () => {
    const u = await createUser();
    const first = await cloud('/api/auth/welcome', { method: 'POST', token: u.idToken });
    assert.deepEqual([first.status, first.body], [200, { sent: true }]);
    const second = await cloud('/api/auth/welcome', { method: 'POST', token: u.idToken });
    assert.deepEqual([second.status, second.body], [200, { sent: false, reason: 'already sent' }]);
    const other = await createUser();
    assert.deepEqual(
      (await cloud('/api/auth/welcome', { method: 'POST', token: other.idToken })).body,
      { sent: true },
    );
    assert.deepEqual(
      (await outbox()).map((m) => [m.kind, m.to]),
      [
        ['welcome', u.email],
        ['welcome', other.email],
      ],
    );
  });

  test('needs a signed-in caller', async () => {
    assert.equal((await cloud('/api/auth/welcome', { method: 'POST' })).status, 401);
    assert.deepEqual(await outbox(), []);
  });
});

describe('password reset', () => {
  test('known and unknown addresses get the same answer; only the known one gets a code', async () => {
    const u = await createUser();
    const known = await cloud('/api/auth/password-reset', { body: { email: u.email } });
    const unknown = await cloud('/api/auth/password-reset', {
      body: { email: 'nobody-here@berthlark.test' },
    });
    assert.deepEqual([known.status, known.text], [200, '{"ok":true}']);
    assert.deepEqual([unknown.status, unknown.text], [known.status, known.text]);
    const mail = await outbox();
    assert.deepEqual(
      mail.map((m) => [m.kind, m.to]),
      [['password-reset', u.email]],
    );
    assert.equal(typeof mail[0]?.oobCode, 'string');
  });

  test('the code from the outbox sets a new password', async () => {
    const u = await createUser();
    await cloud('/api/auth/password-reset', { body: { email: ` ${u.email} ` } });
    const code = (await outbox())[0]?.oobCode as string;
    assert.equal(await resetPassword(code, 'a-new-password-1'), u.email);
    assert.equal((await signIn(u.email, 'a-new-password-1')).uid, u.uid);
    await assert.rejects(
      signIn(u.email, u.password),
      (e: unknown) => e instanceof AuthError && e.message === 'INVALID_LOGIN_CREDENTIALS',
    );
  });

  test('an address is required', async () => {
    for (const body of [{}, { email: '' }, { email: '   ' }, { email: 42 }]) {
      const r = await cloud('/api/auth/password-reset', { body });
      assert.deepEqual(
        [r.status, r.body],
        [400, { error: 'email required' }],
        JSON.stringify(body),
      );
    }
  });
});

describe('e-mail verification code', () => {
  let u: TestUser;
  const start = () => cloud('/api/verify/start', { token: u.idToken, body: { channel: 'email' } });
  const confirm = (code: string) =>
    cloud('/api/verify/confirm', { token: u.idToken, body: { channel: 'email', code } });
  const lastCode = async () =>
    (await outbox()).filter((m) => m.kind === 'verify').at(-1)?.code as string;
  const wrong = (code: string) => String((Number(code) + 1) % 1_000_000).padStart(6, '0');

  beforeEach(async () => {
    u = await createUser();
  });

  test('the right code, trimmed, verifies the address, also in a refreshed token', async () => {
    const s = await start();
    assert.deepEqual([s.status, s.body], [200, { sentTo: u.email }]);
    const code = await lastCode();
    assert.match(code, /^\d{6}$/);
    assert.equal((await outbox()).at(-1)?.to, u.email);
    const ok = await confirm(` ${code} `);
    assert.deepEqual([ok.status, ok.body], [200, { ok: true }]);
    assert.equal((await ownerLookup(u.uid))?.emailVerified, true);
    assert.equal(jwtPayload((await refresh(u.refreshToken)).idToken).email_verified, true);
    // The code is used up.
    assert.deepEqual((await confirm(code)).body, { error: 'no_code' });
  });

  test('no code pending', async () => {
    const r = await confirm('123456');
    assert.deepEqual([r.status, r.body], [400, { error: 'no_code' }]);
  });

  test('a mismatch, and after five of them even the right code is refused', async () => {
    await start();
    const code = await lastCode();
    for (let i = 0; i < 5; i++)
      assert.deepEqual((await confirm(wrong(code))).body, { error: 'mismatch' });
    assert.deepEqual((await confirm(code)).body, { error: 'too_many_attempts' });
    assert.equal((await ownerLookup(u.uid))?.emailVerified ?? false, false);
    // A new code starts afresh.
    await start();
    assert.deepEqual((await confirm(await lastCode())).body, { ok: true });
  });

  test('a code expires after 10 minutes and is dropped', async () => {
    await start();
    const code = await lastCode();
    await advanceClock(9 * 60 * 1000);
    assert.deepEqual((await confirm(wrong(code))).body, { error: 'mismatch' });
    await advanceClock(60 * 1000);
    assert.deepEqual((await confirm(code)).body, { error: 'expired' });
    assert.deepEqual((await confirm(code)).body, { error: 'no_code' });
  });

  test('a new code replaces the old one', async () => {
    await start();
    const first = await lastCode();
    await start();
    const second = await lastCode();
    if (first !== second) assert.deepEqual((await confirm(first)).body, { error: 'mismatch' });
    assert.deepEqual((await confirm(second)).body, { ok: true });
  });

  test('a channel nobody added is refused', async () => {
    for (const channel of ['voice', undefined, 7]) {
      const s = await cloud('/api/verify/start', {
        token: u.idToken,
        body: { channel, address: '+12025550100' },
      });
      assert.deepEqual([s.status, s.body], [400, { error: 'unsupported channel' }]);
    }
    assert.deepEqual(
      (
        await cloud('/api/verify/confirm', {
          token: u.idToken,
          body: { channel: 'voice', code: '1' },
        })
      ).body,
      {
        error: 'unsupported channel',
      },
    );
    assert.equal((await cloud('/api/verify/start', { body: { channel: 'email' } })).status, 401);
  });
});

describe('setting a password on a confirmed alternative address', () => {
  const RELAY = 'privaterelay.appleid.com';
  let seq = 0;

  // A federated account, signed in with an unsigned ID token as the emulator accepts it.
  async function federatedUser(): Promise<{ uid: string; idToken: string }> {
    seq += 1;
    const claims = {
      sub: `fed-${Date.now()}-${seq}`,
      email: `hidden${seq}@${RELAY}`,
      email_verified: true,
    };
    const r = await fetch(
      `${AUTH_URL}/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=testbed`,
      {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({
          postBody: `id_token=${encodeURIComponent(JSON.stringify(claims))}&providerId=google.com`,
          requestUri: 'http://localhost',
          returnSecureToken: true,
        }),
      },
    );
    assert.equal(r.status, 200);
    const body = (await r.json()) as { localId: string; idToken: string };
    return { uid: body.localId, idToken: body.idToken };
  }

  const setPassword = (token: string, email: string, password = 'a-fine-password') =>
    cloud('/api/auth/set-password', { token, body: { email, password } });

  test('refusals in the order the cloud checks, then the password and the address are the account’s', async () => {
    const u = await federatedUser();
    const alt = `real${seq}@berthlark.test`;
    assert.deepEqual((await setPassword(u.idToken, alt)).body, {
      error: 'not a verified address',
    });
    await seedDoc(`verifiedContacts/${u.uid}`, { altEmail: alt });
    assert.equal((await setPassword(u.idToken, alt, '12345')).status, 400);
    const ok = await setPassword(u.idToken, ` ${alt.toUpperCase()} `);
    assert.deepEqual([ok.status, ok.body], [200, { ok: true }]);
    const account = await ownerLookup(u.uid);
    assert.equal(account?.email, alt);
    assert.equal(account?.emailVerified, true);
    const again = await signIn(alt, 'a-fine-password');
    assert.equal(again.uid, u.uid);
    assert.deepEqual((await setPassword(again.idToken, alt)).body, {
      error: 'already has a password',
    });
  });

  test('needs a sign-in of the last 5 minutes on the virtual clock', async () => {
    const u = await federatedUser();
    const alt = `late${seq}@berthlark.test`;
    await seedDoc(`verifiedContacts/${u.uid}`, { altEmail: alt });
    await advanceClock(6 * 60 * 1000);
    const r = await setPassword(u.idToken, alt);
    assert.deepEqual([r.status, r.text], [401, '{"error":"recent sign-in required"}']);
    assert.equal((await ownerLookup(u.uid))?.email?.endsWith(RELAY), true);
  });

  test('an address that is another account’s is a conflict', async () => {
    const other = await createUser();
    const u = await federatedUser();
    await seedDoc(`verifiedContacts/${u.uid}`, { altEmail: other.email });
    const r = await setPassword(u.idToken, other.email);
    assert.deepEqual(
      [r.status, r.body],
      [409, { error: 'That address already belongs to another account.' }],
    );
  });
});
