// The share helpers: expiry bounds, the share-until mark, time-left texts, reading share
// documents, and the two cloud calls' results over a scripted fetch.
import { describe, expect, it } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import {
  createPublicLink,
  isShareLive,
  isSharingNow,
  latestShareEnd,
  readShareUntil,
  revokePublicLink,
  SHARE_UNTIL_KEY,
  shareExpiry,
  shareLinkUrl,
  sharesFrom,
  shareTimeLeftText,
  writeShareUntil,
} from './locationShares';

setupProfile();

const NOW = Date.UTC(2026, 5, 1, 12);
const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

describe('shareExpiry', () => {
  it.each([
    ['30 minutes', 30 * MIN, NOW + HOUR],
    ['2 years', 2 * 365 * DAY, NOW + 365 * DAY],
    ['6 hours', 6 * HOUR, NOW + 6 * HOUR],
    ['a fraction', HOUR + 0.9, NOW + HOUR],
    ['missing', undefined, NOW + DAY],
    ['not a number', '6h', NOW + DAY],
    ['NaN', Number.NaN, NOW + DAY],
    ['until I turn it off', null, null],
  ])('%s', (_name, duration, expected) => {
    expect(shareExpiry(duration, NOW)).toBe(expected);
  });
});

describe('the share-until mark', () => {
  it.each([
    ['indefinite', 'indefinite', null],
    ['a time', String(NOW + HOUR), NOW + HOUR],
    ['garbage', 'soon', 0],
    ['zero', '0', 0],
    ['negative', '-5', 0],
    ['empty', '', 0],
  ])('reads %s', (_name, stored, expected) => {
    setItem(SHARE_UNTIL_KEY, stored);
    expect(readShareUntil()).toBe(expected);
  });

  it('reads absent as 0, and writes "indefinite", whole ms, or removes the key', () => {
    expect(readShareUntil()).toBe(0);
    writeShareUntil(null);
    expect(getItem(SHARE_UNTIL_KEY)).toBe('indefinite');
    writeShareUntil(NOW + 0.7);
    expect(getItem(SHARE_UNTIL_KEY)).toBe(String(NOW));
    writeShareUntil(0);
    expect(getItem(SHARE_UNTIL_KEY)).toBeNull();
  });

  it('follows the shares: one indefinite wins; only ended ones clear it', () => {
    const friendForever = { expiresAt: null };
    const linkTomorrow = { expiresAt: NOW + DAY };
    expect(latestShareEnd([linkTomorrow, friendForever], NOW)).toBeNull();
    expect(latestShareEnd([linkTomorrow, { expiresAt: NOW + HOUR }], NOW)).toBe(NOW + DAY);
    expect(latestShareEnd([{ expiresAt: NOW - 1 }, { expiresAt: NOW }], NOW)).toBe(0);
    expect(latestShareEnd([], NOW)).toBe(0);
    expect(isSharingNow(null, NOW)).toBe(true);
    expect(isSharingNow(NOW + 1, NOW)).toBe(true);
    expect(isSharingNow(NOW, NOW)).toBe(false);
    expect(isSharingNow(0, NOW)).toBe(false);
    expect(isShareLive({ expiresAt: NOW + 1 }, NOW)).toBe(true);
    expect(isShareLive({ expiresAt: NOW }, NOW)).toBe(false);
  });
});

describe('shareTimeLeftText', () => {
  it.each([
    [90 * MIN, '2 h left'],
    [47.6 * HOUR, '2 d left'],
    [59.4 * MIN, '59 min left'],
    [59.6 * MIN, '1 h left'],
    [30 * 1000, '1 min left'],
    [0, 'expired'],
    [-HOUR, 'expired'],
  ])('%d ms left → %s', (left, text) => {
    expect(shareTimeLeftText(NOW + left, NOW)).toBe(text);
  });

  it('without an end', () => {
    expect(shareTimeLeftText(null, NOW)).toBe('until you turn it off');
  });
});

it('reads share documents newest first, with unknown kinds as friend shares', () => {
  const shares = sharesFrom([
    { id: 'u1', data: { kind: 'friend', startedAt: 1, expiresAt: null, email: 'a@x.test' } },
    { id: 'p1', data: { kind: 'public', startedAt: 3, expiresAt: 9, token: 't', createdBy: 'u' } },
    { id: 'u2', data: { kind: 'odd', startedAt: 'x', expiresAt: 'later', email: 5 } },
  ]);
  expect(shares).toEqual([
    { id: 'p1', kind: 'public', startedAt: 3, expiresAt: 9, token: 't', createdBy: 'u' },
    { id: 'u1', kind: 'friend', startedAt: 1, expiresAt: null, email: 'a@x.test' },
    { id: 'u2', kind: 'friend', startedAt: 0, expiresAt: 0 },
  ]);
});

it('builds the public link on the share host', () => {
  expect(shareLinkUrl('abc_-1', 'share.example.test:8443')).toBe(
    'https://share.example.test:8443/s/abc_-1',
  );
});

describe('the cloud calls', () => {
  const options = (answer: () => Promise<Response>) => ({
    base: 'http://cloud.test',
    getToken: () => 'tok',
    fetchFn: answer,
  });
  const json = (status: number, body: unknown) => async () =>
    new Response(JSON.stringify(body), { status });
  const sent: { url: string; body: unknown }[] = [];
  const recording = (status: number, body: unknown) => ({
    ...options(json(status, body)),
    fetchFn: async (url: string, init?: RequestInit) => {
      sent.push({ url, body: JSON.parse(String(init?.body)) });
      return json(status, body)();
    },
  });

  it('asks for a link with its duration, or indefinitely', async () => {
    sent.length = 0;
    const link = { token: 'tk', url: 'https://h/s/tk', expiresAt: NOW + HOUR };
    expect(await createPublicLink('v1', HOUR, recording(200, link))).toEqual({ ok: true, ...link });
    expect(
      await createPublicLink('v1', null, recording(200, { ...link, expiresAt: null })),
    ).toEqual({ ok: true, ...link, expiresAt: null });
    expect(sent).toEqual([
      { url: 'http://cloud.test/api/location/share', body: { vid: 'v1', durationMs: HOUR } },
      { url: 'http://cloud.test/api/location/share', body: { vid: 'v1', indefinite: true } },
    ]);
  });

  it.each([
    ['no vehicle', '', options(json(200, {})), 'no vid'],
    ['no token', 'v1', { ...options(json(200, {})), getToken: () => null }, 'not signed in'],
    ['a refusal with its error', 'v1', options(json(403, { error: 'nope' })), 'nope'],
    ['a refusal without one', 'v1', options(json(502, {})), 'HTTP 502'],
    [
      'a network failure',
      'v1',
      options(() => Promise.reject(new TypeError('Load failed'))),
      'Load failed',
    ],
    [
      'a failure without a message',
      'v1',
      options(() => Promise.reject(new Error(''))),
      'could not reach the server',
    ],
  ])('a link: %s', async (_name, vid, opts, error) => {
    expect(await createPublicLink(vid, HOUR, opts)).toEqual({ ok: false, error });
  });

  it.each([
    ['revoked', 'v1', 'tk', options(json(200, { revoked: true })), { revoked: true }],
    [
      'not found',
      'v1',
      'tk',
      options(json(200, { revoked: false, error: 'not found' })),
      { revoked: false, error: 'not found' },
    ],
    [
      'no token',
      'v1',
      '',
      options(json(200, {})),
      { revoked: false, error: 'missing vid or token' },
    ],
    ['refused', 'v1', 'tk', options(json(403, {})), { revoked: false, error: 'HTTP 403' }],
    [
      'unreachable',
      'v1',
      'tk',
      options(() => Promise.reject(new Error(''))),
      { revoked: false, error: 'could not reach the server' },
    ],
  ])('a revoke: %s', async (_name, vid, token, opts, expected) => {
    expect(await revokePublicLink(vid, token, opts)).toEqual(expected);
  });
});
