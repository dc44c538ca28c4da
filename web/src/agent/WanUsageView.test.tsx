// The WAN usage view with its read held by the test: the rows stay while a reload runs, and no
// usage shows the header alone.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { WanUsage } from './wanUsage';
import { WanUsageView } from './WanUsageView';

function heldLoads() {
  const pending: ((u: WanUsage | null) => void)[] = [];
  const load = () => new Promise<WanUsage | null>((resolve) => pending.push(resolve));
  const answer = (u: WanUsage | null) => act(async () => pending.shift()?.(u));
  return { load, answer, pending };
}

const rows = () => [...document.querySelectorAll('li')].map((li) => li.textContent);
const reload = () => screen.getByRole('button', { name: 'Reload' }) as HTMLButtonElement;

describe('WanUsageView', () => {
  it('keeps the last rows while a reload runs, with Reload disabled', async () => {
    const held = heldLoads();
    render(<WanUsageView deviceId="tqm_net_a" load={held.load} />);
    expect(reload().disabled).toBe(true);
    await held.answer({ cycle: '2026-12', cellular: 3072, wifi: 1024, wired: 0 });
    expect(rows()).toEqual(['●Cellular (uses your plan)3.0 MB', '●Wi‑Fi1.0 MB']);
    const bar = [...document.querySelectorAll<HTMLElement>('div[data-kind]')];
    expect(bar.map((b) => [b.dataset.kind, b.style.width])).toEqual([
      ['cellular', '75%'],
      ['wifi', '25%'],
    ]);
    expect(bar[0]?.parentElement?.style.height).toBe('8px');
    fireEvent.click(reload());
    expect(reload().disabled).toBe(true);
    expect(rows()).toHaveLength(2);
    await held.answer({ cycle: '2026-12', cellular: 0, wifi: 0, wired: 2048 });
    expect(rows()).toEqual(['●Wired2.0 MB']);
    expect(screen.getByText('All 2.0 MB avoided the data plan this cycle.')).toBeTruthy();
    expect(reload().disabled).toBe(false);
  });

  it('shows the header alone without usage', async () => {
    const held = heldLoads();
    render(<WanUsageView deviceId="tqm_net_a" load={held.load} />);
    await held.answer(null);
    expect(screen.getByText('📊 Where the data went')).toBeTruthy();
    expect(rows()).toEqual([]);
    expect(screen.queryByText(/Billing cycle/)).toBeNull();
  });
});
