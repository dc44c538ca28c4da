import { describe, expect, it } from 'vitest';
import type { WatchAlarm, WatchAlarmKind } from '../alarms/watchAlarms';
import { eventTypeStyle } from './alertStyles';
import {
  bannerRowLabel,
  silenceButtonText,
  SILENCED_SHOWN_MS,
  watchBannerView,
  type SeenMuted,
} from './watchBanner';

const T0 = 1_800_000_000_000;
const alarm = (kind: WatchAlarmKind, episodeId?: number): WatchAlarm => ({
  kind,
  message: `${kind} message`,
  since: T0 - 120_000,
  ...(episodeId === undefined ? {} : { episodeId }),
});
const mutedOnly =
  (...kinds: WatchAlarmKind[]) =>
  (a: WatchAlarm) =>
    kinds.includes(a.kind);
const none: SeenMuted = new Map();

describe('the banner view', () => {
  it.each([
    ['offline alone', [alarm('offline')], [], '#92400e', [['offline', '#92400e']]],
    [
      'anchor and offline, the anchor first',
      [alarm('anchor'), alarm('offline')],
      [],
      '#7f1d1d',
      [
        ['anchor', '#7f1d1d'],
        ['offline', '#92400e'],
      ],
    ],
    [
      'zone silenced, anchor-warn active',
      [alarm('anchor-warn'), alarm('zone')],
      ['zone'],
      '#92400e',
      [
        ['anchor-warn', '#92400e'],
        ['zone', '#7c2d12'],
      ],
    ],
    [
      'a silenced first row colours the banner',
      [alarm('anchor')],
      ['anchor'],
      '#7c2d12',
      [['anchor', '#7c2d12']],
    ],
    ['nothing active', [], [], null, []],
  ] as const)('%s', (_, alarms, muted, background, rows) => {
    const view = watchBannerView(alarms, T0, none, mutedOnly(...muted));
    expect(view.background).toBe(background);
    expect(view.rows.map((r) => [r.alarm.kind, r.color])).toEqual(rows);
  });

  it('shows a silenced alarm for 5 s from when it was first seen silenced, then hides it', () => {
    const alarms = [alarm('anchor', 1)];
    const muted = mutedOnly('anchor');
    let view = watchBannerView(alarms, T0, none, muted);
    expect(view.rows.map((r) => r.muted)).toEqual([true]);
    expect(view.seenMuted.get('anchor')).toBe(T0);
    view = watchBannerView(alarms, T0 + SILENCED_SHOWN_MS - 1, view.seenMuted, muted);
    expect(view.rows).toHaveLength(1);
    view = watchBannerView(alarms, T0 + SILENCED_SHOWN_MS, view.seenMuted, muted);
    expect(view.rows).toEqual([]);
    expect(view.background).toBeNull();
    // Still remembered while it stays silenced: it does not come back.
    view = watchBannerView(alarms, T0 + 60_000, view.seenMuted, muted);
    expect(view.rows).toEqual([]);
  });

  it('forgets the moment once the alarm sounds again or is cleared', () => {
    const seen: SeenMuted = new Map([['anchor', T0 - 60_000]]);
    const loud = watchBannerView([alarm('anchor', 2)], T0, seen, () => false);
    expect(loud.rows.map((r) => r.muted)).toEqual([false]);
    expect(loud.seenMuted.size).toBe(0);
    expect(watchBannerView([], T0, seen, () => true).seenMuted.size).toBe(0);
    // Silenced again later: another 5 s of " (silenced)".
    const again = watchBannerView([alarm('anchor', 2)], T0 + 1000, loud.seenMuted, () => true);
    expect(again.rows.map((r) => r.muted)).toEqual([true]);
  });
});

describe('the row texts', () => {
  it('label, silenced mark and the two buttons', () => {
    expect(bannerRowLabel({ alarm: alarm('anchor'), muted: false })).toBe('Anchor alarm:');
    expect(bannerRowLabel({ alarm: alarm('zone'), muted: true })).toBe('Security zone (silenced):');
    expect(silenceButtonText(alarm('offline', 7))).toBe('🔕 Silence until restored');
    expect(silenceButtonText(alarm('offline'))).toBe('🔕 Silence 15 min');
  });

  it('event types have their colours and icons; an unknown type reads as info', () => {
    expect(eventTypeStyle('danger')).toEqual({ icon: '🚨', color: '#b3271b' });
    expect(eventTypeStyle('warning')).toEqual({ icon: '⚠️', color: '#8a5300' });
    expect(eventTypeStyle('success')).toEqual({ icon: '✅', color: '#0b7a4c' });
    expect(eventTypeStyle('bogus')).toEqual({ icon: 'ℹ️', color: 'var(--text-secondary)' });
  });
});
