// The messaging request's result records and the invite notice's console texts, over a stub
// fetch that records what was sent.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FetchFn } from '../core/cloudApi';
import { messagingRequest, notifySharing, syncCrew } from './messagingRequest';

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

function stub(answer: () => Promise<Response> | Response) {
  const sent: Sent[] = [];
  const fetchFn: FetchFn = async (url, init = {}) => {
    sent.push({
      url,
      method: String(init.method),
      headers: init.headers as Record<string, string>,
      body: typeof init.body === 'string' ? JSON.parse(init.body) : init.body,
    });
    return answer();
  };
  return { sent, options: { fetchFn, base: 'https://cloud.test', getToken: () => 'tok' } };
}

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

afterEach(() => vi.restoreAllMocks());

describe('messagingRequest', () => {
  it.each<[string, () => Promise<Response> | Response, Record<string, unknown>]>([
    ['a 2xx reply: its fields and ok', () => json(200, { threads: 2 }), { threads: 2, ok: true }],
    [
      "another status: its fields, ok false and the reply's error",
      () => json(409, { error: 'blocked', why: 'x' }),
      { error: 'blocked', why: 'x', ok: false },
    ],
    ['another status without an error', () => json(500, {}), { ok: false, error: 'Failed (500)' }],
    [
      'a reply that is not JSON: an empty object',
      () => new Response('<html>', { status: 200 }),
      { ok: true },
    ],
    [
      'a network failure: its message',
      () => Promise.reject(new TypeError('connection refused')),
      { ok: false, error: 'connection refused' },
    ],
    [
      'a failure without a message',
      () => Promise.reject(new Error('')),
      { ok: false, error: 'Network error' },
    ],
  ])('%s', async (_name, answer, expected) => {
    const { options } = stub(answer);
    expect(await messagingRequest('threads', { ...options, body: { vid: 'v_1' } })).toEqual(
      expected,
    );
  });

  it('sends a body as JSON with the token, and a GET’s parameters as its query', async () => {
    const { sent, options } = stub(() => json(200, {}));
    await messagingRequest('sync-crew', { ...options, body: { vid: 'v_1' } });
    await messagingRequest('threads', { ...options, params: { vid: 'v 1', before: 5 } });
    expect(sent.map((s) => [s.method, s.url, s.body])).toEqual([
      ['POST', 'https://cloud.test/api/messaging/sync-crew', { vid: 'v_1' }],
      ['GET', 'https://cloud.test/api/messaging/threads?vid=v+1&before=5', undefined],
    ]);
    expect(sent[0]?.headers).toMatchObject({
      Authorization: 'Bearer tok',
      'Content-Type': 'application/json',
    });
  });

  it('asks nothing without a token', async () => {
    const { sent, options } = stub(() => json(200, {}));
    expect(await messagingRequest('threads', { ...options, getToken: () => null })).toEqual({
      ok: false,
      error: 'Sign in first.',
    });
    syncCrew('v_1', { ...options, getToken: () => null });
    await Promise.resolve();
    expect(sent).toEqual([]);
  });
});

describe('notifySharing', () => {
  it('posts the event, and only writes a failure to the console', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const ok = stub(() => json(200, {}));
    await notifySharing('inv_1', 'created', ok.options);
    expect(ok.sent.map((s) => [s.url, s.body])).toEqual([
      ['https://cloud.test/api/sharing/notify', { inviteId: 'inv_1', event: 'created' }],
    ]);
    expect(warn).not.toHaveBeenCalled();

    await notifySharing('inv_1', 'accepted', stub(() => json(503, {})).options);
    const failure = new TypeError('offline');
    await notifySharing('inv_1', 'declined', stub(() => Promise.reject(failure)).options);
    expect(warn.mock.calls).toEqual([
      ['sharing notify (accepted) failed: HTTP 503'],
      ['sharing notify (declined) failed:', failure],
    ]);
  });
});
