import { describe, expect, it, vi } from 'vitest';
import { setIdTokenSource } from '../core/cloudAuth';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { fetchWanUsage, formatUsageKb, usageSummary, type WanUsage } from './wanUsage';

setupProfile();

const usage = (u: Partial<WanUsage>): WanUsage => ({
  cycle: '2026-12',
  cellular: 0,
  wifi: 0,
  wired: 0,
  ...u,
});

describe('formatUsageKb', () => {
  it('reads anything but a positive number as 0 MB, then KB, MB and GB', () => {
    const cases: [unknown, string][] = [
      [0, '0 MB'],
      [-5, '0 MB'],
      ['x', '0 MB'],
      [NaN, '0 MB'],
      [1023, '1023 KB'],
      [2048, '2.0 MB'],
      [10240, '10 MB'],
      [1048576, '1.00 GB'],
      [20971520, '20.0 GB'],
    ];
    for (const [kb, text] of cases) expect(formatUsageKb(kb)).toBe(text);
  });
});

describe('usageSummary', () => {
  it('sums up the share that avoided the data plan', () => {
    const cases: [Partial<WanUsage>, string][] = [
      [{ wifi: 2048 }, 'All 2.0 MB avoided the data plan this cycle.'],
      [{ cellular: 3072, wifi: 1024 }, '1.0 MB of 4.0 MB (25%) avoided the data plan this cycle.'],
      [
        { cellular: 5000 },
        'All 4.9 MB went over cellular this cycle — nothing avoided the data plan.',
      ],
      [{}, 'No usage recorded yet this billing cycle.'],
    ];
    for (const [u, text] of cases) expect(usageSummary(usage(u)).summary).toBe(text);
  });

  it('lists only rows above 0, largest first, with their bar shares', () => {
    const view = usageSummary(usage({ cellular: 1000, wifi: 0, wired: 3000 }));
    expect(view.rows.map((r) => [r.label, r.note, r.amount, r.share])).toEqual([
      ['Wired', null, '2.9 MB', 0.75],
      ['Cellular', 'uses your plan', '1000 KB', 0.25],
    ]);
    expect(view.footer).toBe(
      'Billing cycle 2026-12. Counted by the router, so it includes every device on this network — not just Berthlark.',
    );
  });
});

describe('fetchWanUsage', () => {
  const answering = (status: number, body: unknown) =>
    vi.fn(async () => new Response(JSON.stringify(body), { status }));

  it('asks for the router of the active vehicle and reads bad amounts as 0', async () => {
    setItem('lt_active_vehicle_id', 'v_wan0001');
    setIdTokenSource(() => 'id-token');
    const fetchFn = answering(200, {
      usage: { cycle: '2026-12', cellular: -5, wifi: 'x', wired: 12 },
    });
    expect(await fetchWanUsage('tqm_net_a', { fetchFn })).toEqual({
      cycle: '2026-12',
      cellular: 0,
      wifi: 0,
      wired: 12,
    });
    const [url, init] = fetchFn.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(/\/api\/wanusage\?vid=v_wan0001&device=tqm_net_a$/);
    expect((init.headers as Record<string, string>).Authorization).toBe('Bearer id-token');
  });

  it('is null without a vehicle, a token, an answer or a text cycle', async () => {
    const ok = { usage: { cycle: '2026-12', cellular: 1 } };
    expect(await fetchWanUsage('r', { fetchFn: answering(200, ok) })).toBeNull();
    setItem('lt_active_vehicle_id', 'v_wan0001');
    expect(await fetchWanUsage('r', { fetchFn: answering(200, ok) })).toBeNull();
    setIdTokenSource(() => 'id-token');
    for (const [status, body] of [
      [403, { error: 'forbidden' }],
      [200, { usage: null }],
      [200, { usage: { cycle: 202612, cellular: 1 } }],
      [200, { usage: { cellular: 1 } }],
    ] as const) {
      expect(await fetchWanUsage('r', { fetchFn: answering(status, body) })).toBeNull();
    }
    const failing = vi.fn(async () => {
      throw new TypeError('network down');
    });
    expect(await fetchWanUsage('r', { fetchFn: failing })).toBeNull();
  });
});
