// The banner over the real registry and profile, on fake timers.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearWatchAlarms, setWatchAlarm } from '../alarms/watchAlarms';
import { getItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { WatchAlarmBanner } from './WatchAlarmBanner';

setupProfile();
const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
});
afterEach(() => {
  cleanup();
  clearWatchAlarms();
  vi.useRealTimers();
});

const banner = () => document.querySelector<HTMLElement>('.fixed-top-banner');
const row = (kind: string) => document.querySelector<HTMLElement>(`[data-kind="${kind}"]`);
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe('the watch-alarm banner', () => {
  it('reads icon, bold label, message and start; the relative time moves on with the tick', () => {
    setWatchAlarm('anchor', 'Vessel is 60 m from the anchor point.', T0 - 120_000);
    render(<WatchAlarmBanner />);
    const r = row('anchor') as HTMLElement;
    expect(r.textContent).toBe(
      '⚓Anchor alarm: Vessel is 60 m from the anchor point. · started 2 min ago🔕 Silence 15 min',
    );
    expect(within(r).getByText('Anchor alarm:').tagName).toBe('STRONG');
    expect(banner()?.style.background).toBe('rgb(127, 29, 29)');
    advance(60_000);
    expect(r.textContent).toContain(' · started 3 min ago');
  });

  it('comes up on watch_alarm_changed and orders the rows as the registry does', () => {
    render(<WatchAlarmBanner />);
    expect(banner()).toBeNull();
    act(() => {
      setWatchAlarm('offline', 'The gateway is offline.', T0, 5);
      setWatchAlarm('anchor', 'Dragging.', T0);
    });
    expect(
      [...document.querySelectorAll<HTMLElement>('[data-kind]')].map((e) => e.dataset.kind),
    ).toEqual(['anchor', 'offline']);
    expect(within(row('offline') as HTMLElement).getByRole('button').textContent).toBe(
      '🔕 Silence until restored',
    );
  });

  it('silencing an episode shows " (silenced)" without a button for 5 s; a new episode shows again', () => {
    setWatchAlarm('anchor', 'Dragging.', T0, 1);
    render(<WatchAlarmBanner />);
    fireEvent.click(screen.getByRole('button', { name: '🔕 Silence until restored' }));
    expect(getItem('lt_watch_mute_anchor_ep')).toBe('1');
    expect(screen.getByText('Anchor alarm (silenced):')).toBeTruthy();
    expect(row('anchor')?.style.background).toBe('rgb(124, 45, 18)');
    expect(screen.queryByRole('button')).toBeNull();
    advance(4_000);
    expect(row('anchor')).not.toBeNull();
    advance(2_000);
    expect(banner()).toBeNull();
    expect(document.querySelector('.watch-alarm-spacer')).toBeNull();
    act(() => {
      setWatchAlarm('anchor', null, Date.now());
      setWatchAlarm('anchor', 'Dragging again.', Date.now(), 2);
    });
    expect(screen.getByText('Anchor alarm:')).toBeTruthy();
    expect(screen.getByRole('button', { name: '🔕 Silence until restored' })).toBeTruthy();
  });

  it('a time mute lasts 15 min on the kind', () => {
    setWatchAlarm('zone', 'Left the zone.', T0);
    render(<WatchAlarmBanner />);
    fireEvent.click(screen.getByRole('button', { name: '🔕 Silence 15 min' }));
    expect(getItem('lt_watch_mute_zone')).toBe(String(T0 + 900_000));
    advance(6_000);
    expect(banner()).toBeNull();
  });

  it('sits above its spacer, and unmounting leaves no timer', () => {
    setWatchAlarm('offline', 'Offline.', T0);
    const view = render(<WatchAlarmBanner />);
    expect(banner()?.nextElementSibling?.className).toBe('watch-alarm-spacer');
    expect(vi.getTimerCount()).toBe(1);
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
