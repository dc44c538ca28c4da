// Enrol and revoke against an injected fetch: the request each sends, and the result record
// every kind of answer gives. The hub-lite port cache must be dropped before anything else.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_WORKER_URL } from '../bridge/workerBase';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { enrollAgent, unenrollAgent, type EnrolOptions } from './deviceDeepLink';
import { forgetHubPort } from './hubLitePort';

vi.mock('./hubLitePort', async (original) => ({
  ...(await original<typeof import('./hubLitePort')>()),
  forgetHubPort: vi.fn(),
}));

setupProfile();

const VID = 'v_1';
let steps: string[] = [];
let sent: { url: string; method: string; headers: Record<string, string>; body: unknown }[] = [];

function answering(status: number, body?: unknown): EnrolOptions['fetchFn'] {
  return async (url, init) => {
    steps.push('fetch');
    sent.push({
      url,
      method: String(init?.method),
      headers: { ...(init?.headers as Record<string, string>) },
      body: typeof init?.body === 'string' ? JSON.parse(init.body) : undefined,
    });
    return new Response(body === undefined ? '' : JSON.stringify(body), { status });
  };
}

const failing: EnrolOptions['fetchFn'] = async () => {
  steps.push('fetch');
  throw new TypeError('Load failed');
};

function options(fetchFn: EnrolOptions['fetchFn'], token: string | null = 'id-1'): EnrolOptions {
  return { fetchFn, getIdToken: () => token };
}

beforeEach(() => {
  steps = [];
  sent = [];
  vi.mocked(forgetHubPort).mockReset();
  vi.mocked(forgetHubPort).mockImplementation((host) => {
    steps.push(`forget ${String(host)}`);
  });
  setItem('lt_active_vehicle_id', VID);
});

describe('enrollAgent', () => {
  it('POSTs the vehicle and device with the Bearer token, after dropping every cached port', async () => {
    const r = await enrollAgent('tqm_net_0a1b2c3d4e5f', options(answering(200, { token: 'dt-1' })));
    expect(r).toEqual({ ok: true, token: 'dt-1' });
    expect(steps).toEqual(['forget undefined', 'fetch']);
    expect(sent).toEqual([
      {
        url: `${DEFAULT_WORKER_URL}/api/agent/enroll`,
        method: 'POST',
        headers: { Authorization: 'Bearer id-1', 'Content-Type': 'application/json' },
        body: { vid: VID, deviceId: 'tqm_net_0a1b2c3d4e5f' },
      },
    ]);
  });

  it.each([
    ['200 without a token', answering(200, {}), 'The server did not return a token.'],
    [
      '200 with a body that is not JSON',
      async () => new Response('<html>', { status: 200 }),
      'The server did not return a token.',
    ],
    ['500 {}', answering(500, {}), 'HTTP 500'],
    ['403 with an error', answering(403, { error: 'x' }), 'x'],
    ['502 with no body', answering(502), 'HTTP 502'],
    ['a fetch that throws', failing, 'Load failed'],
  ])('%s', async (_name, fetchFn, error) => {
    expect(await enrollAgent('hub_1', options(fetchFn))).toEqual({ ok: false, error });
    expect(steps[0]).toBe('forget undefined');
  });

  it('without a vehicle or a token, sends nothing', async () => {
    const fetchFn = answering(200, { token: 'dt-1' });
    expect(await enrollAgent('hub_1', options(fetchFn, null))).toEqual({
      ok: false,
      error: 'Sign in to connect this router to the cloud.',
    });
    setItem('lt_active_vehicle_id', '');
    expect(await enrollAgent('hub_1', options(fetchFn))).toEqual({
      ok: false,
      error: 'No active vehicle.',
    });
    expect(steps).toEqual(['forget undefined', 'forget undefined']);
  });

  it('a vehicle given in the options is the one enrolled', async () => {
    const fetchFn = answering(200, { token: 'dt-1' });
    await enrollAgent('hub_1', { ...options(fetchFn), vid: 'v_2' });
    expect(sent[0]?.body).toEqual({ vid: 'v_2', deviceId: 'hub_1' });
  });
});

describe('unenrollAgent', () => {
  it('DELETEs with the vehicle and device URL-encoded in the query, and no body', async () => {
    setItem('lt_active_vehicle_id', 'v 1/x');
    expect(await unenrollAgent('a/b c', options(answering(200)))).toEqual({ ok: true });
    expect(sent).toEqual([
      {
        url: `${DEFAULT_WORKER_URL}/api/agent/enroll?vid=v%201%2Fx&device=a%2Fb%20c`,
        method: 'DELETE',
        headers: { Authorization: 'Bearer id-1' },
        body: undefined,
      },
    ]);
    expect(forgetHubPort).not.toHaveBeenCalled();
  });

  it.each([
    ['500 {}', answering(500, {}), 'HTTP 500'],
    ['403 with an error', answering(403, { error: 'Only the owner.' }), 'Only the owner.'],
    ['a fetch that throws', failing, 'Load failed'],
  ])('%s', async (_name, fetchFn, error) => {
    expect(await unenrollAgent('hub_1', options(fetchFn))).toEqual({ ok: false, error });
  });

  it('without a vehicle or a token, sends nothing', async () => {
    const fetchFn = answering(200);
    expect(await unenrollAgent('hub_1', options(fetchFn, null))).toEqual({
      ok: false,
      error: 'Sign in to manage this router.',
    });
    setItem('lt_active_vehicle_id', '');
    expect(await unenrollAgent('hub_1', options(fetchFn))).toEqual({
      ok: false,
      error: 'No active vehicle.',
    });
    expect(sent).toEqual([]);
  });
});
