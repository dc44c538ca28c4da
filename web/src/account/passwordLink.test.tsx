// Adding a password to a Google account, and the Password card's modes.
import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeShell, setupFakeShell } from '../bridge/testing/fakeShell';
import type { User } from '../core/auth';
import { DEMO_EMAIL } from './demoAccount';
import { PasswordCard } from './PasswordCard';
import { linkPasswordCredential, passwordLinkErrorText } from './passwordLink';

const auth = vi.hoisted(() => ({
  link: vi.fn<(user: unknown, email: string, password: string) => Promise<void>>(),
  popup: vi.fn<(user: unknown) => Promise<void>>(),
}));

vi.mock('../core/auth', async (original) => ({
  ...(await original<typeof import('../core/auth')>()),
  linkPasswordToUser: auth.link,
  reauthenticateWithGooglePopup: auth.popup,
}));

setupFakeShell();

function user(email: string | null, providers: string[]): User {
  return {
    email,
    providerData: providers.map((providerId) => ({ providerId })),
  } as unknown as User;
}

const failure = (code: string, message = 'x') => Object.assign(new Error(message), { code });
const change = { newPassword: 'secret-1', confirmPassword: 'secret-1' };

beforeEach(() => {
  auth.link.mockReset().mockResolvedValue(undefined);
  auth.popup.mockReset().mockResolvedValue(undefined);
});

describe('passwordLinkErrorText', () => {
  it.each([
    [
      'auth/credential-already-in-use',
      'That email already has a password on another account. Sign in with it instead.',
    ],
    [
      'auth/email-already-in-use',
      'That email already has a password on another account. Sign in with it instead.',
    ],
    ['auth/provider-already-linked', 'This account already has a password.'],
    ['auth/weak-password', 'Password is too weak.'],
    ['auth/too-many-requests', 'Too many attempts — please try again later.'],
    ['auth/requires-recent-login', 'For security, please sign out and back in, then retry.'],
    ['auth/other', 'The server said no'],
  ])('%s', (code, text) => {
    expect(passwordLinkErrorText(failure(code, 'The server said no'))).toBe(text);
  });

  it('falls back without a message', () => {
    expect(passwordLinkErrorText({})).toBe('Could not set a password.');
  });
});

describe('linkPasswordCredential', () => {
  const google = user('me@x.test', ['google.com']);

  it('links the account address with the new password', async () => {
    expect(await linkPasswordCredential(change, undefined, google)).toEqual({ ok: true });
    expect(auth.link).toHaveBeenCalledWith(google, 'me@x.test', 'secret-1');
  });

  it('checks the passwords first', async () => {
    const r = await linkPasswordCredential(
      { newPassword: 'abc', confirmPassword: 'abc' },
      undefined,
      google,
    );
    expect(r).toEqual({ ok: false, error: 'New password must be at least 6 characters.' });
    expect(auth.link).not.toHaveBeenCalled();
  });

  it('in the shell asks for a fresh sign-in at once, without a popup', async () => {
    auth.link.mockRejectedValue(failure('auth/requires-recent-login'));
    expect(await linkPasswordCredential(change, undefined, google)).toEqual({
      ok: false,
      error: 'For security, please sign out and back in, then retry.',
    });
    expect(auth.popup).not.toHaveBeenCalled();
  });

  it('in a browser re-authenticates once through the popup and links again', async () => {
    fakeShell.reset();
    auth.link.mockRejectedValueOnce(failure('auth/requires-recent-login'));
    expect(await linkPasswordCredential(change, undefined, google)).toEqual({ ok: true });
    expect(auth.popup).toHaveBeenCalledOnce();
    expect(auth.link).toHaveBeenCalledTimes(2);
  });
});

describe('PasswordCard', () => {
  it.each([
    [
      DEMO_EMAIL,
      ['password'],
      'The demo account is shared by everyone trying the app, so its password can’t be changed here.',
    ],
    ['me@x.test', ['google.com', 'password'], 'You’ll be asked for your current password first.'],
    [
      'me@x.test',
      ['google.com'],
      'You sign in with Google. You can add a password as well — Google will keep working.',
    ],
  ])('for %s with %j says its mode', (email, providers, text) => {
    render(<PasswordCard user={user(email, providers)} />);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it('refuses a change on an account without an address', async () => {
    render(<PasswordCard user={user(null, ['password'])} />);
    fireEvent.click(screen.getByRole('button', { name: 'Change password' }));
    const update = screen.getByRole('button', { name: 'Update password' });
    expect(update).toBeDisabled();
    fireEvent.change(screen.getByLabelText('Current password'), { target: { value: 'old-one' } });
    fireEvent.change(screen.getByLabelText('New password (min 6)'), {
      target: { value: 'new-one-1' },
    });
    fireEvent.change(screen.getByLabelText('Confirm new password'), {
      target: { value: 'new-one-1' },
    });
    fireEvent.click(update);
    expect(await screen.findByRole('alert')).toHaveTextContent('No email on this account.');
  });

  it('adds a password to a Google account', async () => {
    render(<PasswordCard user={user('me@x.test', ['google.com'])} />);
    fireEvent.click(screen.getByRole('button', { name: 'Add a password' }));
    fireEvent.change(screen.getByLabelText('New password (min 6)'), {
      target: { value: 'secret-1' },
    });
    fireEvent.change(screen.getByLabelText('Confirm password'), { target: { value: 'secret-1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Set password' }));
    expect(await screen.findByRole('status')).toHaveTextContent(
      'Password set. You can now sign in with your email and password, or with Google.',
    );
  });
});
