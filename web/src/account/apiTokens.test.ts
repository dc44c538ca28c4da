import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import {
  addApiToken,
  API_TOKENS_KEY,
  generateApiToken,
  normalizeApiTokens,
  parseApiTokens,
  revokeApiToken,
  shortToken,
} from './apiTokens';

setupProfile();

const sha256 = (s: string) => createHash('sha256').update(s).digest('hex');

describe('API tokens', () => {
  it('are "zorv_" and 48 random hex digits, different each time', () => {
    const a = generateApiToken();
    expect(a).toMatch(/^zorv_[0-9a-f]{48}$/);
    expect(generateApiToken()).not.toBe(a);
  });

  it('shorten to their first 9 and last 4 characters', () => {
    expect(shortToken('zorv_0123456789abcdef')).toBe('zorv_0123…cdef');
    expect(shortToken('zorv_0123')).toBe('zorv_0123');
  });

  it('are stored as hash and hint only; two with one label are two rows, a blank label is "Untitled"', async () => {
    const one = generateApiToken();
    const two = generateApiToken();
    await addApiToken(one, ' Home ', 10);
    await addApiToken(two, 'Home', 20);
    const list = await addApiToken(generateApiToken(), '   ', 30);
    const stored = getItem(API_TOKENS_KEY) ?? '';
    expect(stored).not.toContain(one.slice(5));
    expect(stored).not.toContain(two.slice(5));
    expect(parseApiTokens(stored)).toEqual(list);
    expect(list.map((t) => t.label)).toEqual(['Home', 'Home', 'Untitled']);
    expect(list[0]).toEqual({
      hash: sha256(one),
      hint: shortToken(one),
      label: 'Home',
      createdAt: 10,
    });

    const left = await revokeApiToken(sha256(one));
    expect(left.map((t) => t.hash)).toEqual([sha256(two), list[2]?.hash]);
    expect(parseApiTokens(getItem(API_TOKENS_KEY))).toEqual(left);
  });

  it('hash an item that still holds its token on the next write, and drop the token', async () => {
    const old = 'zorv_' + 'ab'.repeat(24);
    setItem(
      API_TOKENS_KEY,
      JSON.stringify([{ token: old, label: 'Legacy', createdAt: 'x' }, { token: '' }, 7]),
    );
    expect(parseApiTokens(getItem(API_TOKENS_KEY))).toEqual([]);
    expect(await normalizeApiTokens(getItem(API_TOKENS_KEY))).toEqual([
      { hash: sha256(old), hint: shortToken(old), label: 'Legacy', createdAt: 0 },
    ]);
    await addApiToken(generateApiToken(), 'New');
    const stored = getItem(API_TOKENS_KEY) ?? '';
    expect(stored).not.toContain(old);
    expect(parseApiTokens(stored).map((t) => t.label)).toEqual(['Legacy', 'New']);
  });

  it.each(['', 'not json', '{}', '[{"hash":"ABC"}]', `[{"hash":"${'g'.repeat(64)}"}]`])(
    'read %j as no tokens',
    (text) => {
      expect(parseApiTokens(text)).toEqual([]);
    },
  );
});
