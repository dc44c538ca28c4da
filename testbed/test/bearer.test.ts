// The cloud stand-in's Bearer check: only live emulator tokens of this project pass.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { ownerDelete } from '../lib/authEmulator.js';
import { advanceClock, cloud, createUser, reset, type TestUser } from '../lib/client.js';
import { jwtPayload, requireSet } from './helpers.js';

// The same unsigned token with some header or payload claims replaced.
function forge(
  token: string,
  payload: Record<string, unknown>,
  header: Record<string, unknown> = {},
): string {
  const [h = '', p = ''] = token.split('.');
  const enc = (o: object) => Buffer.from(JSON.stringify(o)).toString('base64url');
  const hdr = { ...JSON.parse(Buffer.from(h, 'base64url').toString()), ...header };
  return `${enc(hdr)}.${enc({ ...JSON.parse(Buffer.from(p, 'base64url').toString()), ...payload })}.`;
}

const PROBE = '/api/webhooksecret?vid=v_unknown01';

describe('Bearer check', () => {
  let user: TestUser;

  before(async () => {
    await requireSet();
    await reset({ emulators: true });
    user = await createUser();
  });

  test('a live token passes to the handler', async () => {
    const r = await cloud(PROBE, { token: user.idToken });
    assert.equal(r.status, 404);
    assert.deepEqual(r.body, { error: 'unknown vehicle' });
  });

  const refused: [string, () => Promise<Record<string, string>>][] = [
    ['no Authorization header', async () => ({})],
    ['another scheme', async () => ({ Authorization: `Basic ${user.idToken}` })],
    ['a malformed token', async () => ({ Authorization: 'Bearer not-a-jwt' })],
    [
      'a signed token (not the emulator kind)',
      async () => ({ Authorization: `Bearer ${forge(user.idToken, {}, { alg: 'RS256' })}sig` }),
    ],
    [
      'a wrong audience',
      async () => ({ Authorization: `Bearer ${forge(user.idToken, { aud: 'other-project' })}` }),
    ],
    [
      'a wrong issuer',
      async () => ({
        Authorization: `Bearer ${forge(user.idToken, { iss: 'https://securetoken.google.com/other-project' })}`,
      }),
    ],
    [
      'an empty subject',
      async () => ({ Authorization: `Bearer ${forge(user.idToken, { sub: '' })}` }),
    ],
    [
      'a past expiry',
      async () => ({
        Authorization: `Bearer ${forge(user.idToken, { exp: Math.floor(Date.now() / 1000) - 60 })}`,
      }),
    ],
    [
      'a deleted user',
      async () => {
        const gone = await createUser();
        await ownerDelete(gone.uid);
        return { Authorization: `Bearer ${gone.idToken}` };
      },
    ],
  ];
  for (const [name, headers] of refused) {
    test(`401 for ${name}`, async () => {
      const r = await cloud(PROBE, { headers: await headers() });
      assert.equal(r.status, 401);
      assert.deepEqual(r.body, { error: 'unauthorized' });
    });
  }

  test('expiry is judged on the virtual clock', async () => {
    const fresh = await createUser();
    const exp = jwtPayload(fresh.idToken).exp as number;
    await advanceClock(exp * 1000 - Date.now() + 1000);
    const r = await cloud(PROBE, { token: fresh.idToken });
    assert.equal(r.status, 401);
    await reset();
    assert.equal((await cloud(PROBE, { token: fresh.idToken })).status, 404);
  });

  test('the handler sees the account as the emulator has it', async () => {
    const r = await cloud('/api/verify/start', { token: user.idToken, body: { channel: 'email' } });
    assert.equal(r.status, 200);
    assert.deepEqual(r.body, { sentTo: user.email });
  });
});
