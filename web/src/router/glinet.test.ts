import { describe, expect, it } from 'vitest';
import { glinetBaseUrl, NO_ADDRESS_TEXT, readChallenge } from './glinet';

describe('glinetBaseUrl', () => {
  it.each<[string, number | string | null | undefined, string]>([
    [' 192.168.8.1 ', undefined, 'http://192.168.8.1'],
    ['192.168.8.1', 80, 'http://192.168.8.1'],
    ['192.168.8.1', 8443, 'http://192.168.8.1:8443'],
    ['192.168.8.1', '8080', 'http://192.168.8.1:8080'],
    ['192.168.8.1', 443, 'https://192.168.8.1'],
    ['192.168.8.1', null, 'http://192.168.8.1'],
    ['192.168.8.1', '', 'http://192.168.8.1'],
  ])('%j, port %j → %s', (host, port, base) => {
    expect(glinetBaseUrl(host, port)).toBe(base);
  });

  it.each(['  ', '', undefined])('%j fails', (host) => {
    expect(() => glinetBaseUrl(host)).toThrow(NO_ADDRESS_TEXT);
  });
});

describe('readChallenge', () => {
  it.each<[string, unknown, unknown]>([
    [
      'hash-method',
      { alg: 6, salt: 'ab', nonce: 'n1', 'hash-method': 'sha256' },
      { alg: 6, salt: 'ab', nonce: 'n1', hashMethod: 'sha256' },
    ],
    [
      'hash_method, numeric nonce',
      { alg: 5, salt: 'ab', nonce: 17, hash_method: 'SHA512' },
      { alg: 5, salt: 'ab', nonce: '17', hashMethod: 'SHA512' },
    ],
    ['no method', { alg: 1, salt: '', nonce: 0 }, { alg: 1, salt: '', nonce: '0' }],
    [
      'a method that is no text',
      { alg: 1, salt: 's', nonce: 'n', hash_method: 5 },
      { alg: 1, salt: 's', nonce: 'n' },
    ],
    ['alg 2', { alg: 2, salt: 's', nonce: 'n' }, undefined],
    ['alg as text', { alg: '6', salt: 's', nonce: 'n' }, undefined],
    ['no salt text', { alg: 6, salt: 5, nonce: 'n' }, undefined],
    ['no nonce', { alg: 6, salt: 's' }, undefined],
    ['a null nonce', { alg: 6, salt: 's', nonce: null }, undefined],
    ['not an object', 'challenge', undefined],
  ])('%s', (_name, result, challenge) => {
    expect(readChallenge(result)).toEqual(challenge);
  });
});
