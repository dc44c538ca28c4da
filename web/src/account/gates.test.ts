import { describe, expect, it } from 'vitest';
import { DEMO_EMAIL } from './demoAccount';
import { needsEmailConfirmation, parseEmailAction } from './gates';

describe('parseEmailAction', () => {
  it.each<[string, string, unknown]>([
    ['a reset link', '?mode=resetPassword&oobCode=abc', { mode: 'resetPassword', oobCode: 'abc' }],
    [
      'a confirmation with its continue address',
      '?mode=verifyEmail&oobCode=c1&continueUrl=https%3A%2F%2Fa.test%2F',
      { mode: 'verifyEmail', oobCode: 'c1', continueUrl: 'https://a.test/' },
    ],
    ['a recovery', '?oobCode=r&mode=recoverEmail', { mode: 'recoverEmail', oobCode: 'r' }],
    [
      'a change',
      '?mode=verifyAndChangeEmail&oobCode=z',
      { mode: 'verifyAndChangeEmail', oobCode: 'z' },
    ],
    ['a reset without a code', '?mode=resetPassword', null],
    ['an empty code', '?mode=resetPassword&oobCode=', null],
    ['an unknown mode', '?mode=signIn&oobCode=abc', null],
    ['a plain page', '', null],
  ])('%s', (_name, search, expected) => {
    expect(parseEmailAction(search)).toEqual(expected);
  });
});

describe('needsEmailConfirmation', () => {
  const password = [{ providerId: 'password' }];
  const google = [{ providerId: 'google.com' }];
  it.each<[string, Parameters<typeof needsEmailConfirmation>[0], boolean]>([
    ['nobody', null, false],
    [
      'an unconfirmed password account',
      { email: 'a@b.test', emailVerified: false, providerData: password },
      true,
    ],
    [
      'a confirmed password account',
      { email: 'a@b.test', emailVerified: true, providerData: password },
      false,
    ],
    ['a Google account', { email: 'a@b.test', emailVerified: false, providerData: google }, false],
    [
      'a password added to a Google account',
      { email: 'a@b.test', emailVerified: false, providerData: [...google, ...password] },
      true,
    ],
    [
      'an address at the demo domain',
      {
        email: `Someone@${DEMO_EMAIL.split('@')[1]?.toUpperCase()}`,
        emailVerified: false,
        providerData: password,
      },
      false,
    ],
  ])('%s', (_name, user, expected) => {
    expect(needsEmailConfirmation(user)).toBe(expected);
  });
});
