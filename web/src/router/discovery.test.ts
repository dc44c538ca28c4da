import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RoutedFetchInit } from '../bridge/nativeFetch';
import type { RoutedResponse } from '../bridge/types';
import { failWith, setupFakeShell } from '../bridge/testing/fakeShell';
import { findRouter, PROBE_BODY, routerCandidates } from './discovery';

const CHALLENGE = { alg: 6, salt: 'abcdefgh', nonce: 'n0nce' };

interface Reply {
  delayMs?: number;
  status?: number;
  body?: string;
  refuse?: string;
}

const ok = (delayMs = 0): Reply => ({
  delayMs,
  body: JSON.stringify({ jsonrpc: '2.0', id: 0, result: CHALLENGE }),
});

// A fetch answering each host from a table after its own delay; unknown hosts are refused.
function fakeFetch(replies: Record<string, Reply>) {
  const calls: { url: string; init?: RoutedFetchInit }[] = [];
  const fetch = vi.fn((url: string, init?: RoutedFetchInit): Promise<RoutedResponse> => {
    calls.push({ url, init });
    const reply = replies[new URL(url).hostname] ?? { refuse: 'connection refused' };
    return new Promise((resolve, reject) => {
      setTimeout(() => {
        if (reply.refuse) {
          reject(reply.refuse);
          return;
        }
        const status = reply.status ?? 200;
        resolve({
          ok: status >= 200 && status < 300,
          status,
          text: async () => reply.body ?? '',
          json: async <T>() => JSON.parse(reply.body ?? '') as T,
          getHeader: () => null,
        });
      }, reply.delayMs ?? 0);
    });
  });
  return { fetch, calls };
}

describe('routerCandidates', () => {
  it.each<[string, string[], string[], string[]]>([
    [
      'the gateway first, then .1 and .254 of each /24 once',
      ['192.168.8.1'],
      ['192.168.8.23', '192.168.8.77'],
      ['192.168.8.1', '192.168.8.254'],
    ],
    [
      'two subnets in order',
      [],
      ['10.0.5.9', '172.16.3.4'],
      ['10.0.5.1', '10.0.5.254', '172.16.3.1', '172.16.3.254'],
    ],
    ['texts that are no address are skipped', ['fe80::1', ''], ['x.y'], []],
  ])('%s', (_, gateways, locals, want) => {
    expect(routerCandidates(gateways, locals)).toEqual(want);
  });
});

describe('findRouter', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('probes each candidate once, all at once, with the challenge request', async () => {
    const { fetch, calls } = fakeFetch({ '192.168.8.1': ok(500) });
    const found = findRouter({
      gateways: ['192.168.8.1'],
      localAddresses: ['192.168.8.23', '192.168.8.77'],
      fetch,
    });
    await vi.advanceTimersByTimeAsync(0);
    // Both asked before any answer came.
    expect(calls.map((c) => c.url)).toEqual(['http://192.168.8.1/rpc', 'http://192.168.8.254/rpc']);
    for (const c of calls) {
      expect(c.init?.method).toBe('POST');
      expect(c.init?.headers).toEqual({ 'Content-Type': 'application/json' });
      expect(c.init?.body).toBe(PROBE_BODY);
    }
    expect(JSON.parse(PROBE_BODY)).toEqual({
      jsonrpc: '2.0',
      method: 'challenge',
      params: { username: 'root' },
      id: 0,
    });
    await vi.advanceTimersByTimeAsync(500);
    await expect(found).resolves.toEqual({
      host: '192.168.8.1',
      vendor: 'glinet',
      label: 'GL.iNet router',
    });
  });

  it('the earlier candidate wins although the later one answers 2 s sooner', async () => {
    const { fetch } = fakeFetch({ '10.0.0.1': ok(2500), '10.0.0.254': ok(500) });
    let result: unknown = 'pending';
    void findRouter({ gateways: [], localAddresses: ['10.0.0.7'], fetch }).then((r) => {
      result = r;
    });
    await vi.advanceTimersByTimeAsync(2000);
    expect(result).toBe('pending');
    await vi.advanceTimersByTimeAsync(500);
    expect(result).toMatchObject({ host: '10.0.0.1' });
  });

  it('answers as soon as every earlier candidate failed, not waiting for later ones', async () => {
    const { fetch } = fakeFetch({
      '10.0.0.1': { refuse: 'timed out', delayMs: 100 },
      '10.0.0.254': ok(200),
      '10.0.1.1': ok(60_000),
    });
    let result: unknown = 'pending';
    void findRouter({ gateways: [], localAddresses: ['10.0.0.7', '10.0.1.7'], fetch }).then((r) => {
      result = r;
    });
    await vi.advanceTimersByTimeAsync(200);
    expect(result).toMatchObject({ host: '10.0.0.254' });
  });

  it.each<[string, Reply]>([
    ['a 2xx answer without a valid challenge', { body: '{"jsonrpc":"2.0","result":{"alg":2}}' }],
    ['a body that is not JSON', { body: '<html>router</html>' }],
    ['a refused target', { refuse: 'test road: refused' }],
    ['a challenge with a 500 status', { status: 500, body: ok().body }],
  ])('%s counts as no router', async (_, reply) => {
    const { fetch } = fakeFetch({ '192.168.8.1': reply });
    const found = findRouter({ gateways: ['192.168.8.1'], localAddresses: [], fetch });
    await vi.advanceTimersByTimeAsync(0);
    await expect(found).resolves.toBeNull();
  });

  it('no candidates: null with no request', async () => {
    const { fetch } = fakeFetch({});
    await expect(findRouter({ gateways: [], localAddresses: [], fetch })).resolves.toBeNull();
    await expect(
      findRouter({
        gateways: async () => Promise.reject(new Error('x')),
        localAddresses: [],
        fetch,
      }),
    ).resolves.toBeNull();
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe('findRouter in the shell', () => {
  const shell = setupFakeShell();

  it('takes the gateways and local addresses from the shell', async () => {
    shell.answer('default_gateways', ['10.213.0.7']);
    shell.answer('local_ipv4s', ['10.213.0.1']);
    const { fetch, calls } = fakeFetch({ '10.213.0.254': ok() });
    await expect(findRouter({ fetch })).resolves.toMatchObject({ host: '10.213.0.254' });
    expect(calls.map((c) => c.url)).toEqual([
      'http://10.213.0.7/rpc',
      'http://10.213.0.1/rpc',
      'http://10.213.0.254/rpc',
    ]);
  });

  it('a failing list counts as empty, and by default both lists are empty', async () => {
    shell.answer('default_gateways', failWith('netlink refused'));
    shell.answer('local_ipv4s', ['10.213.0.1']);
    const first = fakeFetch({});
    await expect(findRouter({ fetch: first.fetch })).resolves.toBeNull();
    expect(first.calls.map((c) => c.url)).toEqual([
      'http://10.213.0.1/rpc',
      'http://10.213.0.254/rpc',
    ]);
    shell.reset().install();
    const second = fakeFetch({});
    await expect(findRouter({ fetch: second.fetch })).resolves.toBeNull();
    expect(second.fetch).not.toHaveBeenCalled();
  });
});
