// Telling a refused router password from an unreachable router.
import { describe, expect, it } from 'vitest';
import { isAuthFailure } from './vehicleSecretsClient';

describe('isAuthFailure', () => {
  it.each([
    [
      'Router sign-in failed — check the admin password (4.x signs in as root with the web-UI password).',
      true,
    ],
    ['The router rejected the sign-in — check the admin password.', true],
    ['PASSWORD expired', true],
    ['Router SIGN-IN FAILED', true],
    ['Router reachable, but no modem status was returned.', false],
    ['Timed out', false],
    ['', false],
  ])('%j → %s', (text, expected) => {
    expect(isAuthFailure(text)).toBe(expected);
  });

  it.each([null, undefined, 42, { message: 'password' }])(
    'a non-text (%j) is no auth failure',
    (v) => {
      expect(isAuthFailure(v)).toBe(false);
    },
  );
});
