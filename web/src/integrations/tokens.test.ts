import { describe, expect, it } from 'vitest';
import { integrationTokenRequest, readTokenState } from './tokens';

describe('the token answer', () => {
  it.each([
    [
      { token: 'blk_abc', scope: 'safe', createdAt: 5, tokenPrefix: 'blk_abcde' },
      { token: 'blk_abc', scope: 'safe', createdAt: 5, tokenPrefix: 'blk_abcde' },
    ],
    [
      { token: 5, scope: 'admin', createdAt: 'x', tokenPrefix: 7 },
      { token: null, scope: null, createdAt: null, tokenPrefix: null },
    ],
    [
      { token: '', scope: 'READ', createdAt: Number.NaN },
      { token: null, scope: null, createdAt: null, tokenPrefix: null },
    ],
    [null, { token: null, scope: null, createdAt: null, tokenPrefix: null }],
    [[1, 2], { token: null, scope: null, createdAt: null, tokenPrefix: null }],
  ])('%j reads as %j', (json, state) => {
    expect(readTokenState(json)).toEqual(state);
  });
});

describe('the token call', () => {
  it('without a signed-in user sends nothing and asks to sign in', async () => {
    let sent = 0;
    const fetchFn = async () => {
      sent++;
      return new Response('{}');
    };
    const r = await integrationTokenRequest('GET', 'v_a', { getToken: () => null, fetchFn });
    expect(r).toEqual({ ok: false, error: 'Sign in to manage this vehicle’s integration.' });
    expect(sent).toBe(0);
  });

  it('sends the vid in the query, or with the scope in the body for a new token', async () => {
    const seen: [string, string | undefined, unknown][] = [];
    const fetchFn = async (url: string, init?: RequestInit) => {
      seen.push([url, init?.method, init?.body ? JSON.parse(String(init.body)) : undefined]);
      return new Response('{"scope":"read","createdAt":1}');
    };
    const options = { getToken: () => 'id-token', fetchFn, base: 'http://cloud.test' };
    await integrationTokenRequest('GET', 'v_a', options);
    await integrationTokenRequest('POST', 'v_a', options, 'control');
    await integrationTokenRequest('DELETE', 'v_a', options);
    expect(seen).toEqual([
      ['http://cloud.test/api/integration/token?vid=v_a', 'GET', undefined],
      ['http://cloud.test/api/integration/token', 'POST', { vid: 'v_a', scope: 'control' }],
      ['http://cloud.test/api/integration/token?vid=v_a', 'DELETE', undefined],
    ]);
  });
});
