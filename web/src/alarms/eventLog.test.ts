import { beforeEach, describe, expect, it } from 'vitest';
import { resetTimeZoneCache } from '../core/vehicleLocation';
import { throwingStorage } from '../test/storage';
import {
  activeIssues,
  appendDeviceEvent,
  collectDeviceEvents,
  groupLogByDay,
  mergeLiveIssues,
  readDeviceLog,
  type DeviceEvent,
  type MergedEvent,
} from './eventLog';

beforeEach(() => {
  localStorage.clear();
  resetTimeZoneCache();
});

const H = 3_600_000;

describe('appendDeviceEvent', () => {
  it('puts the entry first and keeps 50, dropping the oldest', () => {
    for (let i = 1; i <= 51; i++) {
      appendDeviceEvent('tqm_sh_a', { ts: i, type: 'info', message: `#${i}` });
    }
    const log = JSON.parse(
      localStorage.getItem('lt_event_log_tqm_sh_a') ?? 'null',
    ) as DeviceEvent[];
    expect(log).toHaveLength(50);
    expect(log[0]?.message).toBe('#51');
    expect(log[49]?.message).toBe('#2');
  });

  it.each(['{broken', '{"not":"a list"}'])('starts a fresh list over %j', (stored) => {
    localStorage.setItem('lt_event_log_tqm_sh_a', stored);
    appendDeviceEvent('tqm_sh_a', { ts: 5, type: 'warning', message: 'Low battery' });
    expect(readDeviceLog('tqm_sh_a')).toEqual([{ ts: 5, type: 'warning', message: 'Low battery' }]);
  });

  it('reads an unreadable profile as an empty log', () => {
    expect(readDeviceLog('tqm_sh_a', throwingStorage)).toEqual([]);
  });
});

describe('groupLogByDay', () => {
  const zone = 'Pacific/Kiritimati'; // UTC+14
  // 01:30 on 2 March in the zone, while UTC is still at 1 March.
  const now = Date.parse('2026-03-01T11:30:00Z');
  const inZone = (ts: number, options: Intl.DateTimeFormatOptions) =>
    new Intl.DateTimeFormat(undefined, { ...options, timeZone: zone }).format(ts);
  const dayLabel = { weekday: 'short', month: 'short', day: 'numeric' } as const;

  it('labels the zone days Today, Yesterday, a date, and a date with its year', () => {
    localStorage.setItem('lt_tz', zone);
    const entries = [
      { ts: now - H, message: 'today' }, // 00:30 on 2 March there
      { ts: Date.parse('2026-03-01T09:00:00Z'), message: 'yesterday, late' }, // UTC's today
      { ts: Date.parse('2026-02-28T11:00:00Z'), message: 'yesterday, early' },
      { ts: Date.parse('2026-02-27T12:00:00Z'), message: 'two days ago' },
      { ts: Date.parse('2025-12-30T12:00:00Z'), message: 'last year' },
      { message: 'no time' },
      { ts: now, message: 'today again' },
    ];
    const groups = groupLogByDay(entries, now);
    expect(groups.map((g) => [g.key, g.label, g.entries.map((e) => e.message)])).toEqual([
      ['2026-03-02', 'Today', ['today']],
      ['2026-03-01', 'Yesterday', ['yesterday, late', 'yesterday, early']],
      ['2026-02-28', inZone(Date.parse('2026-02-27T12:00:00Z'), dayLabel), ['two days ago']],
      [
        '2025-12-31',
        inZone(Date.parse('2025-12-30T12:00:00Z'), { ...dayLabel, year: 'numeric' }),
        ['last year'],
      ],
      ['unknown', 'Date unknown', ['no time']],
      // A new run of a day already seen starts its own group.
      ['2026-03-02', 'Today', ['today again']],
    ]);
    expect(groups[3]?.label).toContain('2025');
    expect(groups[2]?.label).not.toContain('2026');
    expect(groups[0]?.entries[0]?.time).toBe(
      inZone(now - H, { hour: 'numeric', minute: 'numeric', second: 'numeric' }),
    );
    expect(groups[4]?.entries[0]?.time).toBe('--:--:--');
  });

  it('takes its days from the display zone, not from UTC', () => {
    localStorage.setItem('lt_tz', 'America/New_York');
    const groups = groupLogByDay([{ ts: Date.parse('2026-03-01T03:00:00Z') }], now);
    // 22:00 on 28 February in New York: yesterday there, today in UTC.
    expect(groups[0]?.label).toBe('Yesterday');
  });

  it('gives an empty list for an empty log and keeps the entries whole', () => {
    expect(groupLogByDay([], now)).toEqual([]);
    localStorage.setItem('lt_tz', zone);
    const [group] = groupLogByDay([{ ts: now, type: 'danger', message: 'Leak', extra: 1 }], now);
    expect(group?.entries[0]).toMatchObject({ ts: now, type: 'danger', message: 'Leak', extra: 1 });
  });
});

const dev = (id: string, name?: string) => ({ id, name });

describe('collectDeviceEvents', () => {
  it('tags timed entries with their device, newest first, skipping entries without a time', () => {
    const logs: Record<string, unknown> = {
      a: [
        { ts: 30, type: 'info', message: 'a30' },
        { ts: '20', type: 'info', message: 'text time' },
        { type: 'info', message: 'no time' },
        null,
        { ts: 10, type: 'danger', message: 'a10' },
      ],
      b: [{ ts: 20, type: 'warning', message: 'b20' }],
      c: 'not a list',
    };
    const events = collectDeviceEvents(
      [dev('a', 'Bilge'), dev('b', ''), dev('c', 'C')],
      (id) => logs[id],
    );
    expect(events).toEqual([
      { ts: 30, type: 'info', message: 'a30', deviceId: 'a', deviceName: 'Bilge' },
      { ts: 20, type: 'warning', message: 'b20', deviceId: 'b', deviceName: 'b' },
      { ts: 10, type: 'danger', message: 'a10', deviceId: 'a', deviceName: 'Bilge' },
    ]);
  });

  it('keeps the 200 newest', () => {
    const devices = Array.from({ length: 5 }, (_, d) => dev(`d${d}`, `Device ${d}`));
    const read = (id: string) =>
      Array.from({ length: 50 }, (_, i) => ({
        ts: Number(id.slice(1)) * 1000 + i,
        type: 'info',
        message: '',
      }));
    const events = collectDeviceEvents(devices, read);
    expect(events).toHaveLength(200);
    expect(events[0]?.ts).toBe(4049);
    expect(events[199]?.ts).toBe(1000);
    expect(events.every((e, i) => i === 0 || (events[i - 1]?.ts ?? 0) >= e.ts)).toBe(true);
  });

  it('reads the stored logs by default', () => {
    appendDeviceEvent('tqm_sh_a', { ts: 7, type: 'success', message: 'Valve closed' });
    expect(collectDeviceEvents([dev('tqm_sh_a', 'Valve')])).toEqual([
      {
        ts: 7,
        type: 'success',
        message: 'Valve closed',
        deviceId: 'tqm_sh_a',
        deviceName: 'Valve',
      },
    ]);
  });
});

const ev = (deviceId: string, ts: number, type: MergedEvent['type']): MergedEvent => ({
  ts,
  type,
  message: `${deviceId}@${ts}`,
  deviceId,
  deviceName: deviceId.toUpperCase(),
});

describe('activeIssues', () => {
  const now = 100 * H;

  it("counts only each device's newest event within 24 h, and only danger or warning", () => {
    const events = [
      ev('ok-now', now - 1 * H, 'success'), // newest is fine: its older danger no longer counts
      ev('warn', now - 2 * H, 'warning'),
      ev('ok-now', now - 3 * H, 'danger'),
      ev('danger', now - 24 * H, 'danger'), // right at the edge of the window
      ev('warn', now - 5 * H, 'info'),
      ev('stale', now - 25 * H, 'danger'),
      ev('info', now - 6 * H, 'info'),
    ];
    expect(activeIssues(events, now).map((e) => e.message)).toEqual([
      `warn@${now - 2 * H}`,
      `danger@${now - 24 * H}`,
    ]);
    expect(activeIssues(events, now, 2 * H).map((e) => e.deviceId)).toEqual(['warn']);
  });

  it('finds the newest event of a device even in a list out of order', () => {
    const events = [ev('a', now - 5 * H, 'danger'), ev('a', now - 1 * H, 'info')];
    expect(activeIssues(events, now)).toEqual([]);
  });
});

describe('mergeLiveIssues', () => {
  it('puts the live rows first and drops the logged rows of their devices', () => {
    const live = [{ deviceId: 'b', deviceName: 'Bilge', message: 'Water detected' }];
    const logged = [ev('a', 50, 'warning'), ev('b', 40, 'danger')];
    expect(mergeLiveIssues(live, logged)).toEqual([
      {
        deviceId: 'b',
        deviceName: 'Bilge',
        message: 'Water detected',
        type: 'danger',
        ts: null,
        live: true,
      },
      { deviceId: 'a', deviceName: 'A', message: 'a@50', type: 'warning', ts: 50, live: false },
    ]);
  });
});
