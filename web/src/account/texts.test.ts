// The branch each error takes (the exact texts are the product's own and are checked here once).
import { describe, expect, it } from 'vitest';
import {
  actionCodeErrorText,
  linkErrorText,
  noAccountCreatedText,
  signInErrorText,
  verifyErrorText,
} from './texts';

const err = (code: string, message = '') => Object.assign(new Error(message), { code });

describe('signInErrorText', () => {
  it.each<[string, unknown, string | null]>([
    ['a closed popup', err('auth/popup-closed-by-user'), null],
    ['a cancel in the message', new Error('User CANCELLED the flow'), null],
    [
      'an existing account without an address',
      err('auth/account-exists-with-different-credential'),
      'You already have a Berthlark account. Sign in the way you did originally — with Apple, or with your email and password.',
    ],
    [
      'a credential in use',
      err('auth/credential-already-in-use'),
      'That Google account is already linked to a different Berthlark account. Sign out and sign back in with that one.',
    ],
    [
      'no network',
      err('auth/network-request-failed'),
      'Could not reach Google — check your connection and try again.',
    ],
    [
      'a provider switched off',
      err('auth/operation-not-allowed'),
      'Google sign-in is not enabled for this app right now. Please use another method.',
    ],
    ['anything else, its message trimmed', err('auth/internal-error', '  Boom  '), 'Boom'],
    ['anything else without a message', err('auth/internal-error'), 'Google authentication failed'],
  ])('%s', (_name, error, text) => {
    expect(signInErrorText(error, 'Google')).toBe(text);
  });
});

describe('linkErrorText', () => {
  it.each<[string, string | null]>([
    [
      'auth/credential-already-in-use',
      'You are signed in. That Google account is already connected to a different Berthlark account, so it was not connected to this one.',
    ],
    ['auth/provider-already-linked', null],
    [
      'auth/user-token-expired',
      'You are signed in, but the Google sign-in expired before it could be connected. Tap Continue with Google again next time you sign in to retry.',
    ],
    [
      'auth/internal-error',
      'You are signed in, but Google sign-in could not be connected. Tap Continue with Google again next time you sign in to retry.',
    ],
  ])('%s', (code, text) => {
    expect(linkErrorText(err(code), 'Google')).toBe(text);
  });
});

describe('actionCodeErrorText', () => {
  it.each<[string, string]>([
    ['auth/expired-action-code', 'This link has expired. Request a new one and try again.'],
    ['auth/user-disabled', 'This account has been disabled. Contact support.'],
    ['auth/user-not-found', 'That account no longer exists.'],
    ['auth/weak-password', 'Password is too weak.'],
    [
      'auth/internal-error',
      'Something went wrong with this link. Request a new one and try again.',
    ],
  ])('%s', (code, text) => {
    expect(actionCodeErrorText(err(code))).toBe(text);
  });
});

it.each<[string | undefined, string]>([
  [
    'apple.com',
    'No account was created. Check which Apple Account you are signed into and try again.',
  ],
  [undefined, 'No account was created. Check which account you signed in with and try again.'],
])('noAccountCreatedText for %s', (provider, text) => {
  expect(noAccountCreatedText(provider)).toBe(text);
});

it.each<[string | undefined, string]>([
  ['expired', 'That code expired — send a new one.'],
  ['too_many_attempts', 'Too many tries — send a new code.'],
  ['no_code', 'No code pending — send one first.'],
  ['mismatch', 'That code didn’t match — try again.'],
  ['blocked', 'blocked'],
  [undefined, 'Could not verify — try again.'],
])('verifyErrorText for %s', (word, text) => {
  expect(verifyErrorText(word)).toBe(text);
});
