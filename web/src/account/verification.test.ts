import { describe, expect, it } from 'vitest';
import {
  confirmVerification,
  requestNotifyConsent,
  startVerification,
  verifyRequest,
} from './verification';

const base = 'http://127.0.0.1:9';

function answering(status: number, body: string) {
  const sent: { url: string; init: RequestInit }[] = [];
  const fetchFn = async (url: string, init?: RequestInit) => {
    sent.push({ url, init: init ?? {} });
    return new Response(body, { status });
  };
  return { sent, fetchFn };
}

describe('verifyRequest', () => {
  it('without a signed-in user sends nothing', async () => {
    const { sent, fetchFn } = answering(200, '{}');
    expect(
      await verifyRequest('/api/verify/start', {}, { fetchFn, base, getToken: () => null }),
    ).toEqual({
      ok: false,
      error: 'Sign in to verify a contact.',
      reached: false,
    });
    expect(sent).toEqual([]);
  });

  it.each<[string, number, string, unknown]>([
    [
      'a 2xx reply with its fields',
      200,
      '{"sentTo":"a@b.test"}',
      { ok: true, reached: true, sentTo: 'a@b.test' },
    ],
    [
      'a refusal with its word',
      400,
      '{"error":"mismatch"}',
      { ok: false, reached: true, error: 'mismatch' },
    ],
    [
      'a failure without one',
      500,
      'oops',
      { ok: false, reached: true, error: 'request failed (500)' },
    ],
  ])('%s', async (_name, status, body, expected) => {
    const { fetchFn } = answering(status, body);
    expect(
      await verifyRequest('/api/verify/confirm', {}, { fetchFn, base, getToken: () => 't' }),
    ).toEqual(expected);
  });

  it('a network failure keeps its message', async () => {
    const fetchFn = async () => {
      throw new TypeError('Failed to fetch');
    };
    expect(
      await verifyRequest('/api/verify/start', {}, { fetchFn, base, getToken: () => 't' }),
    ).toEqual({
      ok: false,
      error: 'Failed to fetch',
      reached: false,
    });
  });

  it('start, confirm and the consent request send their bodies with the token', async () => {
    const { sent, fetchFn } = answering(200, '{}');
    const options = { fetchFn, base, getToken: () => 'tok' };
    await startVerification('email', undefined, options);
    await startVerification('altEmail', 'x@y.test', options);
    await confirmVerification('email', ' 123456 ', options);
    await requestNotifyConsent('v_1', ' Crew@Example.COM ', options);
    expect(sent.map((s) => [s.url, JSON.parse(String(s.init.body))])).toEqual([
      [`${base}/api/verify/start`, { channel: 'email' }],
      [`${base}/api/verify/start`, { channel: 'altEmail', address: 'x@y.test' }],
      [`${base}/api/verify/confirm`, { channel: 'email', code: '123456' }],
      [`${base}/api/notify/request-consent`, { vid: 'v_1', address: 'crew@example.com' }],
    ]);
    expect(sent[0]?.init.headers).toMatchObject({ Authorization: 'Bearer tok' });
  });
});
