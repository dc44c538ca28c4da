// The Google road of the sign-in form against the Auth emulator: the fake shell plays the
// loopback listener and the system opener, the test plays Google's redirect.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ownerLookup } from 'testbed/lib/authEmulator';
import { googleOAuthClientId } from '../bridge/deployment';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import { settle, setupFirebaseSession } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { onWindowEvent } from '../core/windowEvents';
import { currentUser } from '../core/auth';
import { FEDERATED_PENDING_KEY, UNCONFIRMED_SIGNUP_KEY } from './federated';
import { GoogleLoopbackFlow, LOOPBACK_RESPONSE } from './googleSignIn';
import { LoginForm } from './LoginForm';
import { linkPromptText, wrongAccountText } from './texts';
import {
  answerGoogleRoad,
  authorisationRequest,
  googleIdToken,
  openedUrls,
  redirectFor,
} from './testing/fakeGoogle';

const { shell } = setupProfile();
setupCloudStandIn();
setupFirebaseSession();

let stops: (() => void)[] = [];
afterEach(() => {
  for (const stop of stops) stop();
  stops = [];
  vi.restoreAllMocks();
});

function resolvedCount(): () => number {
  let n = 0;
  stops.push(onWindowEvent('federated_signin_resolved', () => n++));
  return () => n;
}

async function renderForm(flow?: GoogleLoopbackFlow) {
  answerGoogleRoad(shell);
  render(<LoginForm googleFlow={flow} />);
  const google = screen.getByRole('button', { name: 'Continue with Google' });
  await waitFor(() => expect(google).toBeEnabled());
  return google;
}

async function pressGoogle(n = 1): Promise<URLSearchParams> {
  fireEvent.click(screen.getByRole('button', { name: 'Continue with Google' }));
  return authorisationRequest(shell, n);
}

function redirect(url: string) {
  act(() => shell.emit('oauth://url', url));
}

const email = () => `g${Date.now()}${Math.floor(Math.random() * 1e6)}@berthlark.test`;

describe('the authorisation request', () => {
  it('opens Google for an ID token back to 127.0.0.1:14205, after freeing and taking the port', async () => {
    await renderForm();
    const query = await pressGoogle();
    const [url] = openedUrls(shell);
    expect(url?.pathname).toBe('/o/oauth2/v2/auth');
    const raw = String(shell.callsOf('plugin:opener|open')[0]?.path);
    expect(raw).toContain('redirect_uri=http%3A%2F%2F127.0.0.1%3A14205%2F');
    expect(raw).toContain('scope=email%20profile%20openid');
    expect(query.get('client_id')).toBe(googleOAuthClientId);
    expect(query.get('response_type')).toBe('id_token');
    expect(query.get('nonce')).toMatch(/^[0-9a-f]{64}$/);
    expect(query.get('state')).toMatch(/^[0-9a-f]{64}$/);
    expect(shell.calls.filter((c) => c.cmd.startsWith('plugin:oauth|'))).toEqual([
      { cmd: 'plugin:oauth|cancel', args: JSON.stringify({ port: 14205 }) },
      {
        cmd: 'plugin:oauth|start',
        args: JSON.stringify({ config: { ports: [14205], response: LOOPBACK_RESPONSE } }),
      },
    ]);
    expect(sessionStorage.getItem(FEDERATED_PENDING_KEY)).toMatch(/^\d+$/);
  });
});

describe('the redirect', () => {
  const base = 'http://127.0.0.1:14205/';
  const extract = (url: string) =>
    `Failed to extract Google login token. URL was: ${url.slice(0, 50)}...`;
  it.each<[string, string, (url: string) => string]>([
    ['no fragment', `${base}?state=STATE`, extract],
    ['no fragment with an error in the query', `${base}?state=STATE&error=x`, extract],
    [
      'a fragment without a token, the error in the query',
      `${base}?error=access_denied#state=STATE`,
      () => 'Google returned an error: access_denied',
    ],
    [
      'an error with markup and a description: the code alone',
      `${base}#state=STATE&error=${encodeURIComponent('<b>x</b> denied')}`,
      () => 'Google returned an error: bxbdenied',
    ],
    ['neither token nor error', `${base}#state=STATE&x=1`, extract],
  ])('with our state, %s ends the wait with its text', async (_name, template, text) => {
    const resolved = resolvedCount();
    await renderForm();
    const url = template.replaceAll('STATE', (await pressGoogle()).get('state') ?? '');
    redirect(url);
    expect(await screen.findByRole('alert')).toHaveTextContent(text(url));
    expect(shell.listenerCount('oauth://url')).toBe(0);
    expect(currentUser()).toBeNull();
    expect(resolved()).toBe(1);
  });

  it('an error code is shown cut to 100 characters', async () => {
    await renderForm();
    const state = (await pressGoogle()).get('state') ?? '';
    redirect(`${base}#error=${'e'.repeat(300)}&state=${state}`);
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain(`Google returned an error: ${'e'.repeat(100)}`);
    expect(alert.textContent).not.toContain('e'.repeat(101));
  });

  it('answers without our state are ignored, and the wait ends only with ours', async () => {
    const resolved = resolvedCount();
    await renderForm();
    const state = (await pressGoogle()).get('state') ?? '';
    for (const url of [
      `${base}#error=x`,
      `${base}#error=x&state=${'f'.repeat(64)}`,
      `${base}?error=x&state=${'f'.repeat(64)}#`,
      `${base}?error=x`,
      base,
      `${base}#error=${encodeURIComponent('<img src=x onerror=alert(1)>')}`,
    ]) {
      redirect(url);
    }
    await settle(300);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(shell.listenerCount('oauth://url')).toBe(1);
    expect(resolved()).toBe(0);

    redirect(`${base}#error=x&state=${state}`);
    expect(await screen.findByRole('alert')).toHaveTextContent('Google returned an error: x');
    expect(shell.listenerCount('oauth://url')).toBe(0);
    expect(resolved()).toBe(1);
  });

  it('a token without our state is ignored: no sign-in, still listening', async () => {
    await renderForm();
    const query = await pressGoogle();
    const token = googleIdToken({
      sub: 'g-1',
      email: email(),
      nonce: query.get('nonce') ?? '',
      aud: googleOAuthClientId,
    });
    redirect(`${base}#id_token=${token}&state=${'f'.repeat(64)}`);
    redirect(`${base}#id_token=${token}`);
    await settle(300);
    expect(currentUser()).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(shell.listenerCount('oauth://url')).toBe(1);
    expect(shell.callsOf('plugin:oauth|cancel')).toHaveLength(1);
  });

  it.each<[string, Record<string, string>]>([
    ['a wrong nonce', { nonce: '0'.repeat(64) }],
    ['a wrong audience', { aud: 'someone-else.apps.googleusercontent.com' }],
  ])('a token with %s is not used', async (_name, override) => {
    await renderForm();
    const query = await pressGoogle();
    redirect(redirectFor(query, { sub: 'g-2', email: email(), email_verified: true, ...override }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Google sign-in could not be verified. Please try again.',
    );
    await settle(200);
    expect(currentUser()).toBeNull();
    expect(shell.listenerCount('oauth://url')).toBe(0);
  });
});

describe('a new Google account', () => {
  async function signInNew(address: string) {
    await renderForm();
    const query = await pressGoogle();
    redirect(redirectFor(query, { sub: `sub-${address}`, email: address, email_verified: true }));
    await screen.findByRole('region', { name: 'Create a new account?' });
    const user = currentUser();
    if (!user) throw new Error('not signed in');
    return user;
  }

  it('asks first; "Create account" keeps it and resolves the sign-in', async () => {
    const address = email();
    const resolved = resolvedCount();
    const user = await signInNew(address);
    expect(
      screen.getByText(`No Berthlark account exists for ${address}. Create one?`),
    ).toBeVisible();
    expect(localStorage.getItem(UNCONFIRMED_SIGNUP_KEY)).toBe(user.uid);
    expect(resolved()).toBe(0);
    const create = screen.getByRole('button', { name: 'Create account' });
    expect(create).toBeDisabled();
    const card = screen.getByRole('region', { name: 'Create a new account?' });
    fireEvent.click(card.querySelector('input[type="checkbox"]') as Element);
    fireEvent.click(create);
    expect(resolved()).toBe(1);
    expect(localStorage.getItem(UNCONFIRMED_SIGNUP_KEY)).toBeNull();
    expect(sessionStorage.getItem(FEDERATED_PENDING_KEY)).toBeNull();
    expect(await ownerLookup(user.uid)).not.toBeNull();
    expect(currentUser()?.uid).toBe(user.uid);
  });

  it('"Cancel" deletes it, and its message survives a reload', async () => {
    const text =
      'No account was created. Check which Google account you are signed into and try again.';
    const resolved = resolvedCount();
    const user = await signInNew(email());
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(resolved()).toBe(1));
    expect(screen.getByRole('alert')).toHaveTextContent(text);
    expect(await ownerLookup(user.uid)).toBeNull();
    expect(currentUser()).toBeNull();
    expect(localStorage.getItem(UNCONFIRMED_SIGNUP_KEY)).toBeNull();

    // The page again: the message once, then gone.
    cleanup();
    render(<LoginForm />);
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    cleanup();
    render(<LoginForm />);
    await settle(100);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a form that mounts for a user still unconfirmed shows the card again', async () => {
    const address = email();
    await signInNew(address);
    cleanup();
    render(<LoginForm />);
    expect(
      await screen.findByText(`No Berthlark account exists for ${address}. Create one?`),
    ).toBeVisible();
  });
});

describe('linking Google to an existing account', () => {
  async function conflict(address: string, password: string) {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await testbed.createUser({ email: address, password });
    await renderForm();
    const query = await pressGoogle();
    // An address Google does not vouch for: the emulator refuses to merge it into the account.
    redirect(redirectFor(query, { sub: `sub-${address}`, email: address, email_verified: false }));
    await screen.findByRole('region', { name: 'Finish connecting Google sign-in' });
    // Code and message only: the error's data holds the ID token.
    expect(logged.mock.calls).toEqual([
      [
        'Callback error:',
        'auth/account-exists-with-different-credential Firebase: Error (auth/account-exists-with-different-credential).',
      ],
    ]);
  }

  function signInWithPassword(address: string, password: string) {
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: address } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: password } });
    fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
  }

  it('shows the prompt, then links the credential at the next password sign-in', async () => {
    const address = email();
    await conflict(address, 'harbour-pw-1');
    expect(screen.getByText(linkPromptText('Google', address))).toBeVisible();
    expect(currentUser()).toBeNull();

    signInWithPassword(address, 'harbour-pw-1');
    await waitFor(() =>
      expect(
        currentUser()
          ?.providerData.map((p) => p.providerId)
          .sort(),
      ).toEqual(['google.com', 'password']),
    );
    expect(screen.queryByRole('region', { name: 'Finish connecting Google sign-in' })).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    // The emulator's own record has both methods.
    const raw = (await ownerLookup(currentUser()?.uid ?? '')) as unknown as {
      providerUserInfo?: { providerId: string }[];
    };
    expect(raw.providerUserInfo?.map((p) => p.providerId).sort()).toEqual([
      'google.com',
      'password',
    ]);
  });

  it('"Not now" drops the link and says how to sign in', async () => {
    const address = email();
    await conflict(address, 'harbour-pw-1');
    fireEvent.click(screen.getByRole('button', { name: 'Not now' }));
    expect(screen.queryByRole('region', { name: 'Finish connecting Google sign-in' })).toBeNull();
    expect(screen.getByRole('alert')).toHaveTextContent(
      `You already have a Berthlark account for ${address}. Sign in the way you did originally — with Apple, or with your email and password.`,
    );
  });

  it('a password sign-in to another account connects nothing', async () => {
    const address = email();
    const other = email();
    await testbed.createUser({ email: other, password: 'other-pw-22' });
    await conflict(address, 'harbour-pw-1');
    signInWithPassword(other, 'other-pw-22');
    expect(await screen.findByRole('alert')).toHaveTextContent(wrongAccountText('Google', address));
    expect(currentUser()?.providerData.map((p) => p.providerId)).toEqual(['password']);
  });
});

describe('the wait for the browser', () => {
  it('keeps both buttons usable; a second press starts again on 14205', async () => {
    const google = await renderForm();
    await pressGoogle();
    await waitFor(() => expect(google).toBeEnabled());
    expect(screen.getByRole('button', { name: 'Sign In' })).toBeEnabled();
    const second = await pressGoogle(2);
    expect(shell.callsOf('plugin:oauth|start')).toHaveLength(2);
    expect(shell.callsOf('plugin:oauth|cancel').length).toBeGreaterThanOrEqual(2);
    expect(shell.listenerCount('oauth://url')).toBe(1);
    // Only the second request's redirect counts.
    const first = openedUrls(shell)[0]?.searchParams as URLSearchParams;
    redirect(redirectFor(first, { sub: 'sub-old', email: email() }));
    await settle(200);
    expect(currentUser()).toBeNull();
    redirect(redirectFor(second, { sub: 'sub-new', email: email(), email_verified: true }));
    await waitFor(() => expect(currentUser()).not.toBeNull());
  });

  it('an e-mail sign-in ends it', async () => {
    const account = await testbed.createUser();
    const resolved = resolvedCount();
    await renderForm();
    await pressGoogle();
    expect(sessionStorage.getItem(FEDERATED_PENDING_KEY)).not.toBeNull();
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: account.email } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: account.password } });
    fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    await waitFor(() => expect(currentUser()?.uid).toBe(account.uid));
    expect(sessionStorage.getItem(FEDERATED_PENDING_KEY)).toBeNull();
    expect(shell.listenerCount('oauth://url')).toBe(0);
    expect(shell.callsOf('plugin:oauth|cancel')).toHaveLength(2);
    expect(resolved()).toBe(1);
  });

  it('ends by itself after 15 minutes', async () => {
    let clock = Date.now();
    const resolved = resolvedCount();
    await renderForm(new GoogleLoopbackFlow({ now: () => clock, checkEveryMs: 20 }));
    await pressGoogle();
    clock += 15 * 60 * 1000;
    await waitFor(() => expect(shell.listenerCount('oauth://url')).toBe(0));
    expect(resolved()).toBe(1);
    expect(sessionStorage.getItem(FEDERATED_PENDING_KEY)).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
