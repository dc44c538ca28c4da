// The valve history's local rules, the month grouping of its cloud copy, the statistics rows
// and the clear, signed out (the cloud side runs against the emulator in the cloud suite).
import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { resetTimeZoneCache } from '../core/vehicleLocation';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import { usageRows } from './usageStats';
import { NO_DATA_TEXT, UsageHistoryCard, UsageStatsDialog } from './UsageHistory';
import { useValveHistory } from './useValveHistory';
import {
  addLitresToHour,
  clearResultText,
  clearValveHistory,
  groupByMonth,
  historyDocId,
  historyWindow,
  hourKey,
  LOG_START_MESSAGE,
  loadUsageHistory,
  mergeEvents,
  mergeUsage,
  valveHistoryId,
} from './valveHistory';

setupProfile();

const ID = 'D1';
const HOUR = '2025-06-01T10:00:00.000Z';

afterEach(() => {
  vi.useRealTimers();
  resetTimeZoneCache();
});

describe('valveHistoryId', () => {
  it('is the LinkTap id, else the record id', () => {
    expect(valveHistoryId({ id: 'tqm_lt_abc', linktapDeviceId: 'LT9' })).toBe('LT9');
    expect(valveHistoryId({ id: 'tqm_lt_abc', linktapDeviceId: '' })).toBe('tqm_lt_abc');
    expect(valveHistoryId({ id: 'tqm_lt_abc' })).toBe('tqm_lt_abc');
  });
});

describe('loading the stored history', () => {
  it.each([
    ['no marker: millilitres become litres and the marker is set', null, 2500, 2.5],
    ['with the marker: values stay', '1', 2500, 2500],
  ])('%s', (_name, marker, stored, expected) => {
    setItem(`lt_usage_history_${ID}`, JSON.stringify({ [HOUR]: stored, bad: 'x', inf: null }));
    if (marker !== null) setItem(`lt_usage_scale_l_${ID}`, marker);
    expect(loadUsageHistory(ID)).toEqual({ [HOUR]: expected });
    expect(getItem(`lt_usage_scale_l_${ID}`)).toBe('1');
    // Loading again does not divide a second time.
    expect(loadUsageHistory(ID)).toEqual({ [HOUR]: expected });
  });

  it('reads an unreadable history as empty', () => {
    setItem(`lt_usage_history_${ID}`, '{not json');
    expect(loadUsageHistory(ID)).toEqual({});
  });

  it('adds litres to the UTC text of the local hour start, nothing for a non-positive amount', () => {
    const ts = new Date(2025, 5, 1, 10, 42, 17).getTime();
    const key = new Date(2025, 5, 1, 10, 0, 0).toISOString();
    expect(hourKey(ts)).toBe(key);
    const h = addLitresToHour({ [key]: 1 }, ts, 2.5);
    expect(h).toEqual({ [key]: 3.5 });
    expect(addLitresToHour(h, ts, 0)).toBe(h);
    expect(addLitresToHour(h, ts, -3)).toBe(h);
  });
});

describe('useValveHistory', () => {
  it('starts a new log with its first entry and keeps 50, newest first', () => {
    const { result } = renderHook(() => useValveHistory(ID, false));
    expect(result.current.logs).toHaveLength(1);
    expect(result.current.logs[0]).toMatchObject({ type: 'info', message: LOG_START_MESSAGE });
    act(() => {
      for (let i = 1; i <= 50; i++) result.current.addLog('warning', `entry ${i}`);
    });
    const logs = result.current.logs;
    expect(logs).toHaveLength(50);
    expect(logs[0]?.message).toBe('entry 50');
    expect(logs.map((e) => e.message)).not.toContain(LOG_START_MESSAGE);
    const stored = JSON.parse(getItem(`lt_event_log_${ID}`) ?? '[]') as { message: string }[];
    expect(stored.map((e) => e.message)).toEqual(logs.map((e) => e.message));
  });

  it('gives entries of one millisecond times of their own, so the month document keeps each', () => {
    const now = new Date(2025, 5, 1, 10, 42).getTime();
    vi.spyOn(Date, 'now').mockReturnValue(now);
    const { result } = renderHook(() => useValveHistory(ID, false));
    act(() => {
      result.current.addLog('danger', 'CRITICAL: flood');
      result.current.addLog('warning', 'turned off');
    });
    const logs = result.current.logs;
    expect(logs.map((e) => [e.ts, e.message])).toEqual([
      [now + 2, 'turned off'],
      [now + 1, 'CRITICAL: flood'],
      [now, LOG_START_MESSAGE],
    ]);
    const month = groupByMonth({}, logs, now).get(historyWindow(now)[0] ?? '');
    expect(Object.values(month?.events ?? {}).map((e) => e.message)).toHaveLength(3);
    vi.mocked(Date.now).mockRestore();
  });

  it('writes each change back and loads another valve on a new id', () => {
    setItem('lt_usage_history_D2', JSON.stringify({ [HOUR]: 7 }));
    setItem('lt_usage_scale_l_D2', '1');
    const { result, rerender } = renderHook(({ id }) => useValveHistory(id, false), {
      initialProps: { id: ID },
    });
    act(() => result.current.setUsageHistory({ [HOUR]: 1.5 }));
    expect(JSON.parse(getItem(`lt_usage_history_${ID}`) ?? '')).toEqual({ [HOUR]: 1.5 });
    rerender({ id: 'D2' });
    expect(result.current.usageHistory).toEqual({ [HOUR]: 7 });
    // The first valve's hours never land under the second's key.
    expect(JSON.parse(getItem('lt_usage_history_D2') ?? '')).toEqual({ [HOUR]: 7 });
  });

  it('empties itself when a clear removes its key, and a later change does not bring the hours back', async () => {
    const { result } = renderHook(() => useValveHistory(ID, true));
    act(() => result.current.setUsageHistory({ [HOUR]: 4 }));
    const log = result.current.logs;
    let cleared: Awaited<ReturnType<typeof clearValveHistory>> | undefined;
    await act(async () => {
      cleared = await clearValveHistory('v_1', ID);
    });
    expect(cleared).toEqual({ ok: true, cloudDocsDeleted: 0 });
    expect(result.current.usageHistory).toEqual({});
    expect(result.current.logs).toBe(log);
    act(() => result.current.addLog('info', 'later'));
    expect(getItem(`lt_usage_history_${ID}`)).toBeNull();
    expect(result.current.usageHistory).toEqual({});
  });

  it('keeps its history on a settings_updated that leaves the key in place', () => {
    const { result } = renderHook(() => useValveHistory(ID, false));
    act(() => result.current.setUsageHistory({ [HOUR]: 4 }));
    act(() => dispatchSettingsUpdated());
    expect(result.current.usageHistory).toEqual({ [HOUR]: 4 });
  });
});

describe('merging a pull', () => {
  it('keeps the larger value per hour and each (time, message) once, newest first, 50 kept', () => {
    expect(mergeUsage({ a: 4.2, b: 1 }, { a: 3.0, c: 2 })).toEqual({ a: 4.2, b: 1, c: 2 });
    expect(mergeUsage({ a: 1 }, { a: 3.0 })).toEqual({ a: 3.0 });
    const local = [{ ts: 20, type: 'info' as const, message: 'x' }];
    const cloud = [
      { ts: 20, type: 'info' as const, message: 'x' },
      { ts: 30, type: 'danger' as const, message: 'y' },
      { ts: 20, type: 'info' as const, message: 'other' },
    ];
    expect(mergeEvents(local, cloud).map((e) => [e.ts, e.message])).toEqual([
      [30, 'y'],
      [20, 'x'],
      [20, 'other'],
    ]);
    const many = Array.from({ length: 60 }, (_, i) => ({
      ts: i,
      type: 'info' as const,
      message: '',
    }));
    // A pull that brings nothing new is no change (no write-back, no push).
    const mine = { a: 5 };
    expect(mergeUsage(mine, { a: 3 })).toBe(mine);
    expect(mergeEvents(local, [...local])).toBe(local);
    const merged = mergeEvents([], many);
    expect(merged).toHaveLength(50);
    expect(merged[0]?.ts).toBe(59);
  });
});

describe('the cloud window', () => {
  const NOW = Date.UTC(2026, 11, 15, 12);

  it('is this UTC month and the one before, also across a year', () => {
    expect(historyWindow(NOW)).toEqual(['2026-12', '2026-11']);
    expect(historyWindow(Date.UTC(2027, 0, 1, 0, 30))).toEqual(['2027-01', '2026-12']);
  });

  it('names a month document after the valve id with "/" replaced', () => {
    expect(historyDocId('a/b', '2026-12')).toBe('a_b_2026-12');
  });

  it('groups hours and events of the window by month and leaves older ones out', () => {
    const usage = {
      '2026-12-15T09:00:00.000Z': 1,
      '2026-11-30T23:00:00.000Z': 2,
      '2026-10-31T23:00:00.000Z': 9,
    };
    const events = [
      { ts: Date.UTC(2026, 11, 1), type: 'info' as const, message: 'dec' },
      { ts: Date.UTC(2026, 9, 1), type: 'info' as const, message: 'oct' },
    ];
    const groups = groupByMonth(usage, events, NOW);
    expect([...groups.keys()].sort()).toEqual(['2026-11', '2026-12']);
    expect(groups.get('2026-12')).toEqual({
      usageL: { '2026-12-15T09:00:00.000Z': 1 },
      events: { [String(Date.UTC(2026, 11, 1))]: { type: 'info', message: 'dec' } },
    });
    expect(groups.get('2026-11')).toEqual({
      usageL: { '2026-11-30T23:00:00.000Z': 2 },
      events: {},
    });
  });
});

describe('the clear result', () => {
  it.each([
    [
      { ok: true, cloudDocsDeleted: 0 } as const,
      'Usage history cleared. The chart restarts with the next watering cycle.',
    ],
    [
      { ok: true, cloudDocsDeleted: 2 } as const,
      'Usage history cleared (2 cloud months removed). The chart restarts with the next watering cycle.',
    ],
    [
      { ok: true, cloudDocsDeleted: 1 } as const,
      'Usage history cleared (1 cloud month removed). The chart restarts with the next watering cycle.',
    ],
    [
      { ok: false, cloudDocsDeleted: 0, error: 'Missing or insufficient permissions.' } as const,
      'Local history cleared, but the cloud copy could not be removed: Missing or insufficient permissions.. Try again with a connection.',
    ],
  ])('%j', (result, text) => {
    expect(clearResultText(result)).toBe(text);
  });

  it('runs from the "Usage history" block, keeping the event log', async () => {
    setItem(`lt_usage_history_${ID}`, JSON.stringify({ [HOUR]: 3 }));
    setItem(`lt_event_log_${ID}`, JSON.stringify([{ ts: 1, type: 'info', message: 'kept' }]));
    render(<UsageHistoryCard deviceId={ID} />);
    fireEvent.click(screen.getByRole('button', { name: 'Reset usage history…' }));
    expect(
      screen.getByText('This deletes the recorded usage history for this valve. Sure?'),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Yes, reset it' }));
    expect(
      await screen.findByText(
        'Usage history cleared. The chart restarts with the next watering cycle.',
      ),
    ).toBeTruthy();
    expect(getItem(`lt_usage_history_${ID}`)).toBeNull();
    expect(getItem(`lt_event_log_${ID}`)).toContain('kept');
  });
});

describe('statistics', () => {
  const NOW = Date.UTC(2025, 5, 18, 12); // a Wednesday
  const ago = (hours: number) => new Date(NOW - hours * 3_600_000).toISOString();

  it.each([
    ['30 hours', 30, { hourly: false, daily: true, weekly: true, monthly: true }],
    ['10 days', 240, { hourly: false, daily: false, weekly: true, monthly: true }],
    ['400 days', 9600, { hourly: false, daily: false, weekly: false, monthly: false }],
    ['2 hours', 2, { hourly: true, daily: true, weekly: true, monthly: true }],
  ])('an entry %s old', (_name, hours, expected) => {
    const history = { [ago(hours)]: 1 };
    for (const [range, shown] of Object.entries(expected)) {
      expect(usageRows(history, range as 'hourly', NOW).length > 0, range).toBe(shown);
    }
  });

  it('sums per label and labels weeks by their Sunday in the display zone', () => {
    setItem('lt_tz', 'UTC');
    resetTimeZoneCache();
    const history = {
      '2025-06-18T09:00:00.000Z': 1,
      '2025-06-16T09:00:00.000Z': 2,
      '2025-06-14T09:00:00.000Z': 4,
    };
    const weekly = usageRows(history, 'weekly', NOW);
    expect(weekly.map((r) => [r.label, r.litres])).toEqual([
      ['Week of Jun 8', 4],
      ['Week of Jun 15', 3],
    ]);
    expect(usageRows(history, 'daily', NOW)).toHaveLength(3);
  });

  it('shows gallons with one decimal, bars scaled to the largest, and the empty text', () => {
    setItem('lt_tz', 'UTC');
    setItem('lt_unit', 'imperial');
    resetTimeZoneCache();
    const history = { [ago(2)]: 10, [ago(30)]: 5 };
    const { unmount } = render(
      <UsageStatsDialog usageHistory={history} onClose={() => undefined} now={NOW} />,
    );
    expect(screen.getByText('Water volume consumed (gal).')).toBeTruthy();
    expect(screen.getByText('2.6 gal')).toBeTruthy();
    expect(screen.getByText('1.3 gal')).toBeTruthy();
    const bars = screen.getAllByTestId('usage-bar').map((b) => (b as HTMLElement).style.width);
    expect(bars).toEqual(['50%', '100%']);
    fireEvent.click(screen.getByRole('tab', { name: 'Hourly' }));
    expect(screen.getAllByTestId('usage-bar')).toHaveLength(1);
    unmount();
    render(<UsageStatsDialog usageHistory={{}} onClose={() => undefined} now={NOW} />);
    expect(screen.getByText(NO_DATA_TEXT)).toBeTruthy();
    expect(screen.getByText(/Times shown in UTC\./)).toBeTruthy();
  });
});
