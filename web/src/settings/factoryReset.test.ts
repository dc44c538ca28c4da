import { describe, expect, it } from 'vitest';
import type { RoutedResponse } from '../bridge/types';
import { factoryResetTarget, sendFactoryReset, type ResetFetch } from './factoryReset';

describe('factoryResetTarget', () => {
  it.each<[unknown, string | null]>([
    ['192.168.1.50', '192.168.1.50'],
    [' 10.0.0.7 ', '10.0.0.7'],
    ['127.0.0.2', '127.0.0.2'],
    ['172.16.0.1', '172.16.0.1'],
    ['172.31.255.254', '172.31.255.254'],
    ['169.254.3.4', '169.254.3.4'],
    // Aimed elsewhere: a port, a path, a query, a fragment, a user part.
    ['127.0.0.1:8722/api/hub/clear?', null],
    ['192.168.1.50:80', null],
    ['192.168.1.50/x', null],
    ['192.168.1.50?a', null],
    ['192.168.1.50#a', null],
    ['admin@192.168.1.50', null],
    // Not a bare dotted quad inside the LAN ranges.
    ['shellyflood-1.local', null],
    ['192.168.1', null],
    ['192.168.1.256', null],
    ['192.168.01.5', null],
    ['172.32.0.1', null],
    ['8.8.8.8', null],
    ['', null],
    [undefined, null],
    [3232235826, null],
  ])('%j -> %j', (input, target) => {
    expect(factoryResetTarget(input)).toBe(target);
  });
});

describe('sendFactoryReset', () => {
  function recorder(answer: () => Promise<RoutedResponse>) {
    const urls: string[] = [];
    const fetchFn: ResetFetch = (url, init) => {
      urls.push(`${init?.method} ${url}`);
      return answer();
    };
    return { urls, fetchFn };
  }
  const response = (status: number) =>
    ({ ok: status >= 200 && status < 300, status }) as RoutedResponse;

  it('sends one GET of the reset to the bare address', async () => {
    const { urls, fetchFn } = recorder(async () => response(200));
    expect(await sendFactoryReset('192.168.1.50', fetchFn)).toBe(true);
    expect(urls).toEqual(['GET http://192.168.1.50/rpc/Shelly.FactoryReset']);
  });

  it('is false, and never throws, on an error answer or no answer; sends nothing to a bad target', async () => {
    expect(await sendFactoryReset('10.0.0.2', recorder(async () => response(500)).fetchFn)).toBe(
      false,
    );
    const failing = recorder(() => Promise.reject('connection refused'));
    expect(await sendFactoryReset('10.0.0.2', failing.fetchFn)).toBe(false);
    const bad = recorder(async () => response(200));
    expect(await sendFactoryReset('10.0.0.2:8722', bad.fetchFn)).toBe(false);
    expect(bad.urls).toEqual([]);
  });
});
