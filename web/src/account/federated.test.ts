import { afterEach, describe, expect, it, vi } from 'vitest';
import { onWindowEvent } from '../core/windowEvents';
import {
  clearUnconfirmedSignup,
  FEDERATED_PENDING_KEY,
  isFederatedPending,
  isUnconfirmedSignup,
  markFederatedPending,
  markSignupCodeFailed,
  markSignupCodePending,
  markUnconfirmedSignup,
  resolveFederatedSignIn,
  SIGNUP_CODE_KEY,
  takeLoginError,
  storeLoginError,
  takeSignupCodeState,
} from './federated';

afterEach(() => {
  sessionStorage.clear();
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('the federated pending mark', () => {
  const start = 1_700_000_000_000;
  it.each<[string, string | null, number, boolean]>([
    ['just marked', String(start), start, true],
    ['one ms before 15 minutes', String(start), start + 899_999, true],
    ['at 15 minutes', String(start), start + 900_000, false],
    ['a clock that went back', String(start), start - 1, false],
    ['no mark', null, start, false],
    ['zero', '0', 10, false],
    ['not a number', 'soon', start, false],
    ['negative', '-5', start, false],
  ])('%s', (_name, stored, now, expected) => {
    if (stored !== null) sessionStorage.setItem(FEDERATED_PENDING_KEY, stored);
    expect(isFederatedPending(now)).toBe(expected);
  });

  it('resolving clears the mark and tells the app root', () => {
    const seen = vi.fn();
    const stop = onWindowEvent('federated_signin_resolved', seen);
    markFederatedPending(start);
    resolveFederatedSignIn();
    stop();
    expect(sessionStorage.getItem(FEDERATED_PENDING_KEY)).toBeNull();
    expect(seen).toHaveBeenCalledTimes(1);
  });
});

describe('the unconfirmed sign-up mark', () => {
  it('holds for its user only, in the local profile', () => {
    markUnconfirmedSignup('uid-1');
    expect(localStorage.getItem('lt_unconfirmed_signup')).toBe('uid-1');
    expect(isUnconfirmedSignup('uid-1')).toBe(true);
    expect(isUnconfirmedSignup('uid-2')).toBe(false);
    expect(isUnconfirmedSignup(null)).toBe(false);
    clearUnconfirmedSignup();
    expect(isUnconfirmedSignup('uid-1')).toBe(false);
  });
});

describe('the first code send of a sign-up', () => {
  it('is taken once', () => {
    markSignupCodePending();
    expect(takeSignupCodeState()).toEqual({ kind: 'pending' });
    expect(takeSignupCodeState()).toBeNull();
  });

  it.each<[string, string | undefined, string]>([
    ['keeps a short reason', 'mail server down', 'mail server down'],
    ['cuts a long reason to 200 characters', 'x'.repeat(250), 'x'.repeat(200)],
    ['gives an empty reason a text', '', 'We could not send your code automatically.'],
    ['gives a missing reason a text', undefined, 'We could not send your code automatically.'],
  ])('a failure %s and says so on the console', (_name, reason, stored) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    markSignupCodeFailed(reason);
    expect(sessionStorage.getItem(SIGNUP_CODE_KEY)).toBe(`failed:${stored}`);
    expect(warn).toHaveBeenCalledWith(`sign-up could not send the verification code: ${stored}`);
    expect(takeSignupCodeState()).toEqual({ kind: 'failed', reason: stored });
  });

  it('the login error is shown once', () => {
    storeLoginError('No account was created.');
    expect(takeLoginError()).toBe('No account was created.');
    expect(takeLoginError()).toBeNull();
  });
});
