import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_WORKER_URL } from '../bridge/workerBase';
import { cloudCall, getCloudAuth, type FetchFn } from './cloudApi';
import { getIdToken, setIdTokenSource } from './cloudAuth';

const BASE = 'https://cloud.test';

interface Sent {
  url: string;
  init: RequestInit;
}

function recorder(answer: () => Promise<Response> | Response) {
  const sent: Sent[] = [];
  const fetchFn: FetchFn = async (url, init) => {
    sent.push({ url, init: init ?? {} });
    return answer();
  };
  return { sent, fetchFn };
}

afterEach(() => setIdTokenSource(null));

describe('cloudAuth', () => {
  it('gives no token until a source is registered, then the source’s token', async () => {
    expect(await getIdToken()).toBeNull();
    setIdTokenSource(async () => 'tok-1');
    expect(await getIdToken()).toBe('tok-1');
    setIdTokenSource(null);
    expect(await getIdToken()).toBeNull();
  });

  it.each<[string, () => Promise<string | null> | string | null]>([
    ['an empty token', () => ''],
    ['a signed-out source', () => null],
    ['a source that rejects', () => Promise.reject(new Error('token refresh failed'))],
    [
      'a source that throws',
      () => {
        throw new Error('boom');
      },
    ],
  ])('reads %s as no token', async (_name, source) => {
    setIdTokenSource(source);
    expect(await getIdToken()).toBeNull();
  });
});

describe('cloudCall', () => {
  it.each<[string, Parameters<typeof cloudCall>[0]]>([
    ['no token source at all', { path: '/api/x', base: BASE }],
    ['a token source without a token', { path: '/api/x', base: BASE, getToken: () => null }],
    ['an empty base', { path: '/api/x', base: '', getToken: () => 't' }],
  ])('is skipped with %s: null, nothing sent', async (_name, request) => {
    const { sent, fetchFn } = recorder(() => new Response('{}'));
    expect(await cloudCall({ ...request, fetchFn })).toBeNull();
    expect(sent).toEqual([]);
  });

  it('uses the registered token source and the deployment base by default', async () => {
    setIdTokenSource(() => 'registered');
    expect(await getCloudAuth()).toEqual({ token: 'registered', base: DEFAULT_WORKER_URL });
    expect(await getCloudAuth({ base: `${BASE}/` })).toEqual({ token: 'registered', base: BASE });
  });

  it('sends a GET with only the Bearer header and the query encoded', async () => {
    const { sent, fetchFn } = recorder(() => new Response('{"password":"x"}', { status: 200 }));
    const result = await cloudCall({
      path: '/api/devicepw',
      query: { vid: 'v_a&b=c', skip: undefined, none: null, n: 3 },
      getToken: async () => 'tok',
      fetchFn,
      base: `${BASE}/`,
    });
    expect(result).toEqual({ ok: true, status: 200, json: { password: 'x' } });
    expect(sent).toHaveLength(1);
    expect(sent[0]?.url).toBe(`${BASE}/api/devicepw?vid=v_a%26b%3Dc&n=3`);
    expect(sent[0]?.init.method).toBe('GET');
    expect(sent[0]?.init.headers).toEqual({ Authorization: 'Bearer tok' });
    expect(sent[0]?.init.body).toBeUndefined();
  });

  it('sends a JSON body with its content type', async () => {
    const { sent, fetchFn } = recorder(() => new Response('{"ok":true}'));
    await cloudCall({
      method: 'POST',
      path: '/api/devicepw',
      body: { vid: 'v_1', password: 'Pw' },
      getToken: () => 'tok',
      fetchFn,
      base: BASE,
    });
    expect(sent[0]?.url).toBe(`${BASE}/api/devicepw`);
    expect(sent[0]?.init.method).toBe('POST');
    expect(sent[0]?.init.headers).toEqual({
      Authorization: 'Bearer tok',
      'Content-Type': 'application/json',
    });
    expect(JSON.parse(String(sent[0]?.init.body))).toEqual({ vid: 'v_1', password: 'Pw' });
  });

  it('sends bytes as they are, with the content type given', async () => {
    const { sent, fetchFn } = recorder(() => new Response('{"ok":true}'));
    const picture = new Blob([new Uint8Array([0xff, 0xd8, 0xff])], { type: 'image/jpeg' });
    await cloudCall({
      method: 'POST',
      path: '/api/vessel/photo',
      query: { vid: 'v_1' },
      bytes: picture,
      contentType: 'image/jpeg',
      getToken: () => 'tok',
      fetchFn,
      base: BASE,
    });
    expect(sent[0]?.url).toBe(`${BASE}/api/vessel/photo?vid=v_1`);
    expect(sent[0]?.init.headers).toEqual({
      Authorization: 'Bearer tok',
      'Content-Type': 'image/jpeg',
    });
    expect(sent[0]?.init.body).toBe(picture);
  });

  it.each<
    [string, () => Promise<Response> | Response, { ok: boolean; status: number; json: unknown }]
  >([
    [
      'a 2xx JSON answer',
      () => new Response('{"a":1}', { status: 201 }),
      { ok: true, status: 201, json: { a: 1 } },
    ],
    [
      'an empty 2xx answer',
      () => new Response(null, { status: 204 }),
      { ok: true, status: 204, json: null },
    ],
    [
      'a 403 with a JSON error',
      () => new Response('{"error":"forbidden"}', { status: 403 }),
      { ok: false, status: 403, json: { error: 'forbidden' } },
    ],
    [
      'a 500 with text',
      () => new Response('Internal error', { status: 500 }),
      { ok: false, status: 500, json: null },
    ],
    [
      'a 2xx answer that is not JSON',
      () => new Response('<html>', { status: 200 }),
      { ok: false, status: 200, json: null },
    ],
    [
      'a fetch that throws',
      () => Promise.reject(new TypeError('Failed to fetch')),
      { ok: false, status: 0, json: null },
    ],
    [
      'a body that never arrives',
      () =>
        ({
          status: 200,
          text: () => Promise.reject(new TypeError('network connection was lost')),
        }) as unknown as Response,
      { ok: false, status: 200, json: null },
    ],
  ])('gives a result record, never a throw, for %s', async (_name, answer, expected) => {
    const { fetchFn } = recorder(answer);
    await expect(
      cloudCall({ path: '/api/x', getToken: () => 't', fetchFn, base: BASE }),
    ).resolves.toEqual(expected);
  });

  it('gives ok false for a body that cannot be sent, without calling fetch', async () => {
    const { sent, fetchFn } = recorder(() => new Response('{}'));
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const result = await cloudCall({
      method: 'POST',
      path: '/api/x',
      body: cyclic,
      getToken: () => 't',
      fetchFn,
      base: BASE,
    });
    expect(result).toEqual({ ok: false, status: 0, json: null });
    expect(sent).toEqual([]);
  });

  it('gives up on an answer that does not come within the time-out', async () => {
    const fetchFn = vi.fn<FetchFn>(
      (_url, init) =>
        new Promise((_resolve, reject) => {
          init?.signal?.addEventListener('abort', () => reject(init.signal?.reason));
        }),
    );
    const result = await cloudCall({
      path: '/api/x',
      getToken: () => 't',
      fetchFn,
      base: BASE,
      timeoutMs: 20,
    });
    expect(result).toEqual({ ok: false, status: 0, json: null });
    expect(fetchFn).toHaveBeenCalledOnce();
  });
});
