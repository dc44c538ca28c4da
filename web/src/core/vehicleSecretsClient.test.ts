import { describe, expect, it } from 'vitest';
import type { FetchFn } from './cloudApi';
import { getItem, setItem } from './profileStorage';
import { setupProfile } from './testing/profileFixture';
import {
  cacheDevicePassword,
  clearDevicePasswordCacheIfNot,
  readCachedDevicePassword,
  resolveDevicePassword,
  storeDevicePassword,
} from './vehicleSecretsClient';

setupProfile();

const BASE = 'https://cloud.test';

function cloudStub(answer: (url: string, init: RequestInit) => Response | Promise<Response>) {
  const sent: { url: string; init: RequestInit }[] = [];
  const fetchFn: FetchFn = async (url, init = {}) => {
    sent.push({ url, init });
    return answer(url, init);
  };
  return { sent, options: { fetchFn, base: BASE, getToken: () => 'tok' } };
}

function cache(password: string | null, vid: string | null): void {
  if (password !== null) setItem('sh_local_password', password);
  if (vid !== null) setItem('sh_local_password_vid', vid);
}

describe('the Device Password cache', () => {
  it.each<[string, string | null, string | null, string | null, string | null]>([
    // name, stored password, bound vid, read for A gives, bound vid afterwards
    ['nothing cached', null, null, null, null],
    ['bound to A', 'PwA23456', 'A', 'PwA23456', 'A'],
    ['bound to B', 'PwB23456', 'B', null, 'B'],
    ['a legacy cache without a vehicle: A adopts it', 'Legacy23', null, 'Legacy23', 'A'],
    ['an empty password counts as none', '', 'A', null, 'A'],
  ])('%s', (_n, password, vid, expected, boundAfter) => {
    cache(password, vid);
    expect(readCachedDevicePassword('A')).toBe(expected);
    expect(getItem('sh_local_password_vid')).toBe(boundAfter);
  });

  it('a legacy cache adopted by A is then no longer B’s', () => {
    cache('Legacy23', null);
    expect(readCachedDevicePassword('A')).toBe('Legacy23');
    expect(readCachedDevicePassword('B')).toBeNull();
  });

  it.each<[string, string | null, boolean]>([
    ['bound to another vehicle: both keys go', 'B', false],
    ['bound to this vehicle: kept', 'A', true],
    ['not bound (legacy): kept for adoption', null, true],
  ])('clearDevicePasswordCacheIfNot(A), %s', (_n, vid, kept) => {
    cache('Pw234567', vid);
    clearDevicePasswordCacheIfNot('A');
    expect(getItem('sh_local_password')).toBe(kept ? 'Pw234567' : null);
    expect(getItem('sh_local_password_vid')).toBe(kept ? vid : null);
  });

  it('cacheDevicePassword binds both keys and ignores an empty vid or password', () => {
    cacheDevicePassword('', 'Pw234567');
    cacheDevicePassword('A', '');
    expect(getItem('sh_local_password')).toBeNull();
    cacheDevicePassword('A', 'Pw234567');
    expect([getItem('sh_local_password'), getItem('sh_local_password_vid')]).toEqual([
      'Pw234567',
      'A',
    ]);
  });
});

describe('resolveDevicePassword', () => {
  it('serves the cache without a call, else fetches and caches the answer', async () => {
    const { sent, options } = cloudStub(() => new Response('{"password":"FromCloud2"}'));
    cache('PwA23456', 'A');
    expect(await resolveDevicePassword('A', options)).toBe('PwA23456');
    expect(sent).toEqual([]);

    expect(await resolveDevicePassword('B', options)).toBe('FromCloud2');
    expect(sent.map((s) => s.url)).toEqual([`${BASE}/api/devicepw?vid=B`]);
    expect([getItem('sh_local_password'), getItem('sh_local_password_vid')]).toEqual([
      'FromCloud2',
      'B',
    ]);
  });

  it.each<[string, () => Response | Promise<Response>]>([
    ['an empty password', () => new Response('{"password":""}')],
    ['a password that is not text', () => new Response('{"password":12345678}')],
    ['a 404', () => new Response('{"error":"not found"}', { status: 404 })],
    ['a 2xx answer that is not JSON', () => new Response('nope')],
    ['no answer', () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('gives null and caches nothing for %s', async (_n, answer) => {
    const { options } = cloudStub(answer);
    expect(await resolveDevicePassword('A', options)).toBeNull();
    expect(getItem('sh_local_password')).toBeNull();
  });

  it('gives null without a vid, a token or a base, and sends nothing', async () => {
    const { sent, options } = cloudStub(() => new Response('{"password":"x"}'));
    expect(await resolveDevicePassword('', options)).toBeNull();
    expect(await resolveDevicePassword('A', { ...options, getToken: () => null })).toBeNull();
    expect(await resolveDevicePassword('A', { ...options, base: '' })).toBeNull();
    expect(sent).toEqual([]);
  });

  it('an answer for a vehicle that is no longer active is returned but does not take the cache', async () => {
    setItem('lt_active_vehicle_id', 'B');
    cache('PwB23456', 'B');
    const { options } = cloudStub(() => new Response('{"password":"PwOfA234"}'));
    expect(await resolveDevicePassword('A', options)).toBe('PwOfA234');
    expect([getItem('sh_local_password'), getItem('sh_local_password_vid')]).toEqual([
      'PwB23456',
      'B',
    ]);
  });
});

describe('storeDevicePassword', () => {
  it('posts {vid, password}; true only for a 2xx answer', async () => {
    const { sent, options } = cloudStub(() => new Response('{"ok":true}'));
    expect(await storeDevicePassword('A', 'NewPw234', options)).toBe(true);
    expect(sent[0]?.url).toBe(`${BASE}/api/devicepw`);
    expect(sent[0]?.init.method).toBe('POST');
    expect(JSON.parse(String(sent[0]?.init.body))).toEqual({ vid: 'A', password: 'NewPw234' });
    // Not asked to cache.
    expect(getItem('sh_local_password')).toBeNull();

    const refused = cloudStub(() => new Response('{"error":"forbidden"}', { status: 403 }));
    expect(await storeDevicePassword('A', 'NewPw234', refused.options)).toBe(false);
  });

  it('with cacheLocally caches first, even when the call is skipped or fails', async () => {
    const down = cloudStub(() => Promise.reject(new TypeError('Failed to fetch')));
    expect(await storeDevicePassword('A', 'NewPw234', down.options, { cacheLocally: true })).toBe(
      false,
    );
    expect([getItem('sh_local_password'), getItem('sh_local_password_vid')]).toEqual([
      'NewPw234',
      'A',
    ]);
    expect(
      await storeDevicePassword('B', 'OtherPw2', { getToken: () => null }, { cacheLocally: true }),
    ).toBe(false);
    expect([getItem('sh_local_password'), getItem('sh_local_password_vid')]).toEqual([
      'OtherPw2',
      'B',
    ]);
  });

  it('is false without a vid or password, and sends nothing', async () => {
    const { sent, options } = cloudStub(() => new Response('{"ok":true}'));
    expect(await storeDevicePassword('', 'NewPw234', options, { cacheLocally: true })).toBe(false);
    expect(await storeDevicePassword('A', '', options, { cacheLocally: true })).toBe(false);
    expect(sent).toEqual([]);
    expect(getItem('sh_local_password')).toBeNull();
  });
});
