import { afterEach, describe, expect, it, vi } from 'vitest';
import { failWith, setupFakeShell } from '../bridge/testing/fakeShell';
import { setRandomByteSource } from '../core/secureRandom';
import { scriptedBytes } from '../core/testing/profileFixture';
import { markFederatedPending } from './federated';
import {
  authorizationUrl,
  decodeTokenPayload,
  GOOGLE_LOOPBACK_PORT,
  GoogleLoopbackFlow,
  LOOPBACK_RESPONSE,
  randomNonceHex,
  readRedirect,
  tokenIsOurs,
  type LoopbackHooks,
} from './googleSignIn';

const shell = setupFakeShell();

afterEach(() => {
  setRandomByteSource(null);
  sessionStorage.clear();
  vi.useRealTimers();
});

function b64url(value: unknown): string {
  const bytes = new TextEncoder().encode(JSON.stringify(value));
  return btoa(String.fromCharCode(...bytes))
    .replace(/\+/g, '-')
    .replace(/\//g, '_')
    .replace(/=+$/, '');
}

/** An unsigned JWT, as the Auth emulator takes it. */
function token(claims: Record<string, unknown>): string {
  return `${b64url({ alg: 'none', typ: 'JWT' })}.${b64url(claims)}.`;
}

describe('randomNonceHex', () => {
  it('turns 32 bytes of the secure source into 64 lower-case hex digits', () => {
    setRandomByteSource(scriptedBytes([0x00, 0x0f, 0xa5, 0xff, ...Array<number>(28).fill(0x10)]));
    expect(randomNonceHex()).toBe(`000fa5ff${'10'.repeat(28)}`);
  });

  it('differs between calls from the platform source', () => {
    const a = randomNonceHex();
    expect(a).toMatch(/^[0-9a-f]{64}$/);
    expect(randomNonceHex()).not.toBe(a);
  });
});

describe('authorizationUrl', () => {
  it('asks for an ID token sent back to the loopback port', () => {
    const url = authorizationUrl({
      port: 14205,
      nonce: 'n'.repeat(64),
      state: 's'.repeat(64),
      clientId: 'client 1.apps',
      endpoint: 'https://accounts.example/',
    });
    expect(url).toBe(
      'https://accounts.example/o/oauth2/v2/auth?client_id=client%201.apps' +
        '&redirect_uri=http%3A%2F%2F127.0.0.1%3A14205%2F&response_type=id_token' +
        `&scope=email%20profile%20openid&nonce=${'n'.repeat(64)}&state=${'s'.repeat(64)}`,
    );
  });
});

describe('readRedirect', () => {
  const base = 'http://127.0.0.1:14205/';
  const failed = (url: string) => ({
    kind: 'failed',
    message: `Failed to extract Google login token. URL was: ${url.slice(0, 50)}...`,
  });
  const ignored = { kind: 'ignored' };
  it.each<[string, string, unknown]>([
    ['no fragment', `${base}?state=S`, failed(`${base}?state=S`)],
    [
      'no fragment, even with an error in the query',
      `${base}?state=S&error=x`,
      failed(`${base}?state=S&error=x`),
    ],
    [
      'a fragment without a token, the error in the query',
      `${base}?error=access_denied#state=S`,
      { kind: 'failed', message: 'Google returned an error: access_denied' },
    ],
    [
      'the fragment’s error before the query’s',
      `${base}?error=q#error=f&state=S`,
      { kind: 'failed', message: 'Google returned an error: f' },
    ],
    [
      'an error of markup: the code’s characters alone',
      `${base}#state=S&error=${encodeURIComponent('<script>x</script>')}`,
      { kind: 'failed', message: 'Google returned an error: scriptxscript' },
    ],
    ['neither token nor error', `${base}#state=S&foo=bar`, failed(`${base}#state=S&foo=bar`)],
    ['a token with our state', `${base}#id_token=a.b.&state=S`, { kind: 'token', idToken: 'a.b.' }],
    ['a token with another state', `${base}#id_token=a.b.&state=T`, ignored],
    ['a token without a state', `${base}#id_token=a.b.`, ignored],
    ['an error without a state', `${base}#error=x`, ignored],
    ['an error with another state', `${base}#error=x&state=T`, ignored],
    ['an error in the query with another state', `${base}?error=x&state=T#`, ignored],
    ['no fragment and no state', `${base}?error=x`, ignored],
    ['nothing at all', base, ignored],
  ])('%s', (_name, url, expected) => {
    expect(readRedirect(url, 'S')).toEqual(expected);
  });
});

describe('tokenIsOurs', () => {
  it.each<[string, Record<string, unknown>, boolean]>([
    ['our nonce and client', { nonce: 'N', aud: 'C' }, true],
    ['our client among an audience list', { nonce: 'N', aud: ['C'] }, true],
    ['another nonce', { nonce: 'M', aud: 'C' }, false],
    ['no nonce', { aud: 'C' }, false],
    ['another client', { nonce: 'N', aud: 'D' }, false],
    ['an audience list with another client', { nonce: 'N', aud: ['C', 'D'] }, false],
  ])('%s', (_name, claims, expected) => {
    expect(tokenIsOurs(token(claims), 'N', 'C')).toBe(expected);
  });

  it('refuses what is not a JWT', () => {
    expect(tokenIsOurs('not-a-token', 'N', 'C')).toBe(false);
    expect(decodeTokenPayload('a.%%%.')).toBeNull();
    expect(decodeTokenPayload(token({ email: 'Ä@x.test' }))).toEqual({ email: 'Ä@x.test' });
  });
});

describe('GoogleLoopbackFlow', () => {
  function setup(now = () => Date.now()) {
    const opened: string[] = [];
    shell.answers({ 'plugin:oauth|start': GOOGLE_LOOPBACK_PORT, 'plugin:oauth|cancel': null });
    const flow = new GoogleLoopbackFlow({
      openExternal: async (url) => {
        opened.push(url);
      },
      now,
      checkEveryMs: 10,
      clientId: 'C',
    });
    const hooks = { token: vi.fn(), failed: vi.fn(), lapsed: vi.fn() } satisfies LoopbackHooks;
    const sent = () => new URL(opened[opened.length - 1] ?? '').searchParams;
    return { flow, hooks, opened, sent };
  }

  const redirect = (fragment: string) =>
    shell.emit('oauth://url', `http://127.0.0.1:14205/#${fragment}`);

  it('cancels the port, listens with the page text, then opens the authorisation page', async () => {
    const { flow, hooks, opened, sent } = setup();
    await flow.begin(hooks);
    expect(shell.calls.map((c) => c.cmd)).toEqual(['plugin:oauth|cancel', 'plugin:oauth|start']);
    expect(shell.callsOf('plugin:oauth|cancel')).toEqual([{ port: 14205 }]);
    expect(shell.callsOf('plugin:oauth|start')).toEqual([
      { config: { ports: [14205], response: LOOPBACK_RESPONSE } },
    ]);
    expect(opened).toHaveLength(1);
    expect(sent().get('nonce')).toMatch(/^[0-9a-f]{64}$/);
    expect(sent().get('state')).toMatch(/^[0-9a-f]{64}$/);
    expect(sent().get('state')).not.toBe(sent().get('nonce'));
    expect(shell.listenerCount('oauth://url')).toBe(1);
    expect(flow.waiting).toBe(true);
    flow.end();
  });

  it('ignores a token with a foreign state and keeps waiting for ours', async () => {
    const { flow, hooks, sent } = setup();
    await flow.begin(hooks);
    const ours = token({ nonce: sent().get('nonce'), aud: 'C' });
    redirect(`id_token=${ours}&state=${'0'.repeat(64)}`);
    redirect(`id_token=${ours}`);
    expect(hooks.token).not.toHaveBeenCalled();
    expect(shell.listenerCount('oauth://url')).toBe(1);
    expect(shell.callsOf('plugin:oauth|cancel')).toHaveLength(1);

    redirect(`id_token=${ours}&state=${sent().get('state')}`);
    expect(hooks.token).toHaveBeenCalledWith(ours);
    expect(flow.waiting).toBe(false);
    expect(shell.listenerCount('oauth://url')).toBe(0);
    await vi.waitFor(() => expect(shell.callsOf('plugin:oauth|cancel')).toHaveLength(2));
    // Whatever comes after the first answer is not looked at.
    redirect(`id_token=${ours}&state=${sent().get('state')}`);
    expect(hooks.token).toHaveBeenCalledTimes(1);
  });

  it.each<[string, (nonce: string) => Record<string, unknown>]>([
    ['a wrong nonce', () => ({ nonce: 'x'.repeat(64), aud: 'C' })],
    ['a wrong audience', (nonce) => ({ nonce, aud: 'someone-else' })],
    ['no nonce', () => ({ aud: 'C' })],
  ])('ends the wait unverified on %s', async (_name, claims) => {
    const { flow, hooks, sent } = setup();
    await flow.begin(hooks);
    redirect(`id_token=${token(claims(sent().get('nonce') ?? ''))}&state=${sent().get('state')}`);
    expect(hooks.token).not.toHaveBeenCalled();
    expect(hooks.failed).toHaveBeenCalledWith(
      'Google sign-in could not be verified. Please try again.',
    );
    expect(flow.waiting).toBe(false);
  });

  it('ends the wait with the text of a redirect without a token, only with our state', async () => {
    const { flow, hooks, sent } = setup();
    await flow.begin(hooks);
    shell.emit('oauth://url', 'http://127.0.0.1:14205/?error=access_denied#');
    expect(hooks.failed).not.toHaveBeenCalled();
    expect(flow.waiting).toBe(true);
    shell.emit(
      'oauth://url',
      `http://127.0.0.1:14205/?error=access_denied#state=${sent().get('state')}`,
    );
    expect(hooks.failed).toHaveBeenCalledWith('Google returned an error: access_denied');
    expect(flow.waiting).toBe(false);
  });

  it('a second begin stops the first wait and starts again on 14205', async () => {
    const { flow, hooks, opened } = setup();
    await flow.begin(hooks);
    await flow.begin(hooks);
    expect(shell.callsOf('plugin:oauth|start')).toHaveLength(2);
    // The first wait's port, then the start-up cancel of the second.
    expect(shell.calls.map((c) => c.cmd)).toEqual([
      'plugin:oauth|cancel',
      'plugin:oauth|start',
      'plugin:oauth|cancel',
      'plugin:oauth|cancel',
      'plugin:oauth|start',
    ]);
    expect(shell.listenerCount('oauth://url')).toBe(1);
    expect(new Set(opened).size).toBe(2);
    flow.end();
  });

  it('ends by itself, silently, once the pending mark is 15 minutes old', async () => {
    let clock = 1_000_000;
    const { flow, hooks } = setup(() => clock);
    markFederatedPending(clock);
    await flow.begin(hooks);
    clock += 899_999;
    await new Promise((r) => setTimeout(r, 40));
    expect(flow.waiting).toBe(true);
    clock += 1;
    await vi.waitFor(() => expect(hooks.lapsed).toHaveBeenCalledTimes(1));
    expect(flow.waiting).toBe(false);
    expect(shell.listenerCount('oauth://url')).toBe(0);
    await vi.waitFor(() => expect(shell.callsOf('plugin:oauth|cancel')).toHaveLength(2));
    expect(hooks.failed).not.toHaveBeenCalled();
  });

  it('a port that cannot be had fails begin with the shell’s text and leaves nothing behind', async () => {
    const { flow, hooks, opened } = setup();
    const text = 'Could not listen on 127.0.0.1:14205: Address already in use';
    shell.answer('plugin:oauth|start', failWith(text));
    await expect(flow.begin(hooks)).rejects.toBe(text);
    expect(opened).toEqual([]);
    expect(flow.waiting).toBe(false);
  });

  it('a browser that cannot be opened ends the wait', async () => {
    shell.answers({ 'plugin:oauth|start': 14205, 'plugin:oauth|cancel': null });
    const flow = new GoogleLoopbackFlow({
      openExternal: () => Promise.reject('plugin:opener|open: no program opens this link'),
    });
    await expect(flow.begin({ token: vi.fn(), failed: vi.fn(), lapsed: vi.fn() })).rejects.toBe(
      'plugin:opener|open: no program opens this link',
    );
    expect(flow.waiting).toBe(false);
    expect(shell.listenerCount('oauth://url')).toBe(0);
  });
});
