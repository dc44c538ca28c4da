import { describe, expect, it, vi } from 'vitest';
import { setIdTokenSource } from '../core/cloudAuth';
import { DEMO_EMAIL } from './demoAccount';
import {
  isPlausibleEmail,
  RESET_SENT_MESSAGE,
  requestPasswordReset,
  sendViaWorker,
} from './passwordReset';

describe('isPlausibleEmail', () => {
  it.each<[string, boolean]>([
    ['a@b.c', true],
    ['a@b', false],
    ['@ab.c', false],
    ['abc.d@', false],
    ['a b@c.d', false],
    ['abcde', false],
  ])('%s', (address, expected) => {
    expect(isPlausibleEmail(address)).toBe(expected);
  });
});

const coded = (code: string, message = '') => Object.assign(new Error(message), { code });

describe('requestPasswordReset', () => {
  it.each<[string, string, unknown, { ok: boolean; message: string }]>([
    ['sent', ' skipper@boat.test ', null, { ok: true, message: RESET_SENT_MESSAGE }],
    [
      'an unknown account',
      'a@b.test',
      coded('auth/user-not-found'),
      { ok: true, message: RESET_SENT_MESSAGE },
    ],
    [
      'a refusal with its text',
      'a@b.test',
      coded('zorv/refused', 'X'),
      { ok: false, message: 'X' },
    ],
    [
      'a refusal without text',
      'a@b.test',
      coded('zorv/refused'),
      { ok: false, message: 'That account cannot be reset here.' },
    ],
    [
      'a malformed address',
      'a@b.test',
      coded('auth/invalid-email'),
      { ok: false, message: 'That does not look like an email address.' },
    ],
    [
      'too many requests',
      'a@b.test',
      coded('auth/too-many-requests'),
      { ok: false, message: 'Too many attempts — please wait a few minutes and try again.' },
    ],
    [
      'no network',
      'a@b.test',
      coded('auth/network-request-failed'),
      { ok: false, message: 'No connection. Check your network and try again.' },
    ],
    [
      'anything else',
      'a@b.test',
      new Error('boom'),
      { ok: false, message: 'Could not send the email. Please try again.' },
    ],
  ])('%s', async (_name, address, failure, expected) => {
    const send = vi.fn(async () => {
      if (failure) throw failure;
    });
    expect(await requestPasswordReset(address, send)).toEqual(expected);
    expect(send).toHaveBeenCalledWith(address.trim());
  });

  it.each<[string, string]>([
    ['  ', 'Enter the email address you sign in with.'],
    ['nope', 'Enter the email address you sign in with.'],
    [
      ` ${DEMO_EMAIL.toUpperCase()} `,
      'That is the shared demo login. Its password is published in the app, so it cannot be reset.',
    ],
  ])('refuses %j without sending', async (address, message) => {
    const send = vi.fn(async () => undefined);
    expect(await requestPasswordReset(address, send)).toEqual({ ok: false, message });
    expect(send).not.toHaveBeenCalled();
  });
});

describe('sendViaWorker', () => {
  it('posts the address without a token, even for a signed-in user', async () => {
    setIdTokenSource(() => 'user-token');
    const fetchFn = vi.fn(async () => new Response('{"ok":true}'));
    await sendViaWorker('a@b.test', { fetchFn, base: 'http://127.0.0.1:9' });
    setIdTokenSource(null);
    expect(fetchFn).toHaveBeenCalledTimes(1);
    const [url, init] = fetchFn.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://127.0.0.1:9/api/auth/password-reset');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(JSON.parse(String(init.body))).toEqual({ email: 'a@b.test' });
  });
});
