import { describe, expect, it } from 'vitest';
import type { FetchFn } from '../core/cloudApi';
import { fetchAlertQuota } from './alertQuota';

function cloud(answer: () => Response, token: string | null = 'tok') {
  const urls: string[] = [];
  const fetchFn: FetchFn = async (url) => {
    urls.push(url);
    return answer();
  };
  return { urls, options: { fetchFn, base: 'https://cloud.test', getToken: () => token } };
}

const json =
  (body: unknown, status = 200) =>
  () =>
    new Response(JSON.stringify(body), { status });

describe('fetchAlertQuota', () => {
  it('sends nothing without a vehicle or a signed-in user', async () => {
    const c = cloud(json({ ok: true, enabled: false }));
    expect(await fetchAlertQuota('', c.options)).toBeNull();
    expect(await fetchAlertQuota(null, c.options)).toBeNull();
    const signedOut = cloud(json({ ok: true, enabled: false }), null);
    expect(await fetchAlertQuota('v_abc', signedOut.options)).toBeNull();
    expect([...c.urls, ...signedOut.urls]).toEqual([]);
  });

  it('asks for the vehicle by its id', async () => {
    const c = cloud(json({ ok: true, enabled: false }));
    await fetchAlertQuota('v_a&b', c.options);
    expect(c.urls).toEqual(['https://cloud.test/api/vehicle/quota?vid=v_a%26b']);
  });

  it.each<[string, () => Response]>([
    ['a 500', json({ ok: true, enabled: true }, 500)],
    ['ok false', json({ ok: false, enabled: true })],
    ['no ok', json({ enabled: true })],
    ['a list', json([{ ok: true }])],
    ['no JSON', () => new Response('<html>', { status: 200 })],
    [
      'no answer',
      () => {
        throw new TypeError('Failed to fetch');
      },
    ],
  ])('gives none for %s', async (_, answer) => {
    expect(await fetchAlertQuota('v_abc', cloud(answer).options)).toBeNull();
  });

  it.each<[string, unknown, unknown]>([
    [
      'disabled',
      { ok: true, enabled: false, monthUsed: 5, monthCap: 9 },
      { enabled: false, monthUsed: 0, monthCap: 0, dayUsed: 0, dayCap: 0, resetsAt: 0 },
    ],
    [
      'enabled, with a field that is no number',
      {
        ok: true,
        enabled: true,
        monthUsed: 'x',
        monthCap: 100,
        dayUsed: 3,
        dayCap: 20,
        resetsAt: 7,
      },
      { enabled: true, monthUsed: 0, monthCap: 100, dayUsed: 3, dayCap: 20, resetsAt: 7 },
    ],
    [
      'enabled, fields missing',
      { ok: true, enabled: true, monthCap: 50 },
      { enabled: true, monthUsed: 0, monthCap: 50, dayUsed: 0, dayCap: 0, resetsAt: 0 },
    ],
  ])('reads %s', async (_, body, quota) => {
    expect(await fetchAlertQuota('v_abc', cloud(json(body)).options)).toEqual(quota);
  });
});
