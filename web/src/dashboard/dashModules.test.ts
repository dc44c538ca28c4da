// The dashboard's plain modules: the reading history, the range, the layout and the chip.
import { describe, expect, it } from 'vitest';
import type { MergedEvent } from '../alarms/eventLog';
import type { ProfileStore } from '../alarms/storage';
import type { DeviceRecord } from '../core/VehicleManager';
import {
  loadDashLayout,
  moveTile,
  naturalTileOrder,
  removeDashLayout,
  resolveTileOrder,
  saveDashLayout,
  toggleHidden,
  visibleTileIds,
} from './dashLayout';
import { readDashRange, storeDashRange } from './dashRange';
import { chipLabel, chipText, dashboardCounts, type TileState } from './dashStatus';
import { readReadingHistory, readingHistoryKey, recordReading } from './readingHistory';

function memory(init: Record<string, string> = {}): ProfileStore & { data: Map<string, string> } {
  const data = new Map(Object.entries(init));
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  };
}

const T0 = 1_800_000_000_000;

describe('recordReading', () => {
  it.each([
    ['10 s apart, different values', 10_000, 12.1, 12.5, 1],
    ['130 s apart, equal values', 130_000, 12.1, 12.1, 2],
    ['100 s apart, equal values', 100_000, 12.1, 12.1, 1],
    ['20 s apart, different values', 20_000, 12.1, 12.2, 2],
  ])('%s keeps %#', (_name, gap, a, b, kept) => {
    const s = memory();
    expect(recordReading('d', a, T0, s)).toBe(true);
    expect(recordReading('d', b, T0 + gap, s)).toBe(kept === 2);
    expect(readReadingHistory('d', T0 + gap, s)).toHaveLength(kept);
  });

  it('does not store a value that is not a finite number', () => {
    const s = memory();
    expect(recordReading('d', Number.NaN, T0, s)).toBe(false);
    expect(recordReading('d', Infinity, T0, s)).toBe(false);
    expect(s.data.size).toBe(0);
  });

  it('keeps the last 400 and drops points older than 48 h at the next read', () => {
    const full = Array.from({ length: 400 }, (_, i) => ({ t: T0 + i * 60_000, v: i }));
    const s = memory({ [readingHistoryKey('d')]: JSON.stringify(full) });
    const now = T0 + 400 * 60_000;
    expect(recordReading('d', 999, now, s)).toBe(true);
    const after = readReadingHistory('d', now, s);
    expect(after).toHaveLength(400);
    expect(after[0]).toEqual({ t: T0 + 60_000, v: 1 });
    expect(after[399]).toEqual({ t: now, v: 999 });
    // The oldest kept point is 399 min old; 48 h later only the newest one is young enough.
    expect(readReadingHistory('d', T0 + 60_000 + 172_800_001, s)[0]?.t).toBe(T0 + 2 * 60_000);
  });

  it('reports a refused write and keeps the stored list', () => {
    const s = memory({ [readingHistoryKey('d')]: JSON.stringify([{ t: T0, v: 1 }]) });
    s.setItem = () => {
      throw new Error('QuotaExceededError');
    };
    expect(recordReading('d', 2, T0 + 600_000, s)).toBe(false);
    expect(readReadingHistory('d', T0 + 600_000, s)).toEqual([{ t: T0, v: 1 }]);
  });

  it('reads nothing from a store that throws, and drops malformed points', () => {
    const broken: ProfileStore = {
      getItem: () => {
        throw new Error('gone');
      },
      setItem: () => undefined,
      removeItem: () => undefined,
    };
    expect(readReadingHistory('d', T0, broken)).toEqual([]);
    expect(recordReading('d', 1, T0, broken)).toBe(true);
    const s = memory({
      [readingHistoryKey('d')]: JSON.stringify([
        { t: 'x', v: 1 },
        { t: T0, v: null },
        { t: T0, v: 3 },
      ]),
    });
    expect(readReadingHistory('d', T0, s)).toEqual([{ t: T0, v: 3 }]);
  });
});

describe('range', () => {
  it.each([
    [undefined, 'all'],
    ['2h', 'all'],
    ['6h', '6h'],
  ])('a stored %s reads as %s', (stored, key) => {
    const s = memory(stored === undefined ? {} : { lt_dash_range: stored });
    expect(readDashRange(s)).toBe(key);
  });

  it('stores the resolved key', () => {
    const s = memory();
    expect(storeDashRange('6h', s)).toBe('6h');
    expect(s.data.get('lt_dash_range')).toBe('6h');
    expect(storeDashRange('bogus', s)).toBe('all');
    expect(s.data.get('lt_dash_range')).toBe('all');
  });
});

describe('layout', () => {
  it('moves visible tiles around a hidden one that keeps its slot', () => {
    const ids = ['a', 'h', 'b'];
    const layout = { order: ['a', 'h', 'b'], hidden: ['h'] };
    expect(moveTile('b', -1, ids, layout).order).toEqual(['b', 'h', 'a']);
    // Nothing moves past either end.
    expect(moveTile('a', -1, ids, layout)).toBe(layout);
    expect(moveTile('b', 1, ids, layout)).toBe(layout);
    expect(visibleTileIds(ids, layout)).toEqual(['a', 'b']);
  });

  it('ignores removed ids and puts new tiles last', () => {
    expect(
      resolveTileOrder(['b', 'c', 'new'], { order: ['gone', 'c', 'b', 'c'], hidden: [] }),
    ).toEqual(['c', 'b', 'new']);
  });

  it('toggles hidden ids', () => {
    const once = toggleHidden('x', { order: [], hidden: [] });
    expect(once.hidden).toEqual(['x']);
    expect(toggleHidden('x', once).hidden).toEqual([]);
  });

  it('keeps a layout per vehicle, drops non-text items and removes an entry', () => {
    const s = memory({
      lt_dash_layout: JSON.stringify({ v1: { order: ['a', 3, null], hidden: 'x' } }),
    });
    expect(loadDashLayout('v1', s)).toEqual({ order: ['a'], hidden: [] });
    saveDashLayout('v2', { order: ['b'], hidden: ['b'] }, s);
    expect(loadDashLayout('v2', s)).toEqual({ order: ['b'], hidden: ['b'] });
    removeDashLayout('v1', s);
    expect(Object.keys(JSON.parse(s.data.get('lt_dash_layout') ?? '{}') as object)).toEqual(['v2']);
    expect(loadDashLayout('v1', s)).toEqual({ order: [], hidden: [] });
  });

  it('orders valves, then sensors by level and role, then routers; disabled ones are left out', () => {
    const d = (id: string, type: string, role?: string, enabled?: boolean): DeviceRecord => ({
      id,
      type,
      ...(role ? { role } : {}),
      ...(enabled === false ? { enabled } : {}),
    });
    const devices = [
      d('router', 'network_device'),
      d('env', 'shelly_sensor', 'Environmental Sensor'),
      d('shore', 'shelly_sensor', 'High Power Sensor'),
      d('flood', 'shelly_sensor', 'Flood Sensor'),
      d('off', 'shelly_sensor', 'Flood Sensor', false),
      d('valve', 'linktap_valve'),
      d('gps', 'gps_source'),
    ];
    const order = naturalTileOrder(devices, { env: 'crit', shore: 'ok', flood: 'ok' });
    expect(order.map((x) => x.id)).toEqual(['valve', 'env', 'flood', 'shore', 'router']);
  });
});

describe('status chip', () => {
  const tile = (id: string, level: TileState['level']): TileState => ({ id, name: id, level });
  const issue = (deviceId: string): MergedEvent => ({
    deviceId,
    deviceName: deviceId,
    ts: T0,
    type: 'danger',
    message: 'Water detected',
  });
  it.each([
    ['no tiles', [], [], 'No systems to watch', 'Open alerts — no systems to watch'],
    [
      'every tile normal',
      [tile('A', 'ok'), tile('B', 'ok')],
      [],
      'All systems normal',
      'Open alerts — all systems normal',
    ],
    [
      'no data from any tile',
      [tile('A', 'none'), tile('B', 'none')],
      [],
      'No data from 2 of 2',
      'Open alerts — no data from 2 of 2',
    ],
    [
      'one normal, one without data, one active',
      [tile('A', 'ok'), tile('B', 'none'), tile('C', 'warn')],
      [],
      'No data from 1 of 3',
      'Open alerts — no data from 1 of 3',
    ],
    [
      'two warn',
      [tile('A', 'warn'), tile('B', 'warn'), tile('C', 'ok')],
      [],
      'Normal · 2 active',
      'Open alerts — 2 active',
    ],
    [
      'crit A, issue on B',
      [tile('A', 'crit')],
      [issue('B')],
      '2 need attention',
      'Open alerts — 2 need attention',
    ],
    [
      'crit A, issue on A',
      [tile('A', 'crit')],
      [issue('A')],
      '1 needs attention',
      'Open alerts — 1 need attention',
    ],
  ])('%s', (_name, tiles, issues, text, label) => {
    const counts = dashboardCounts(tiles, issues);
    expect(chipText(counts)).toBe(text);
    expect(chipLabel(counts)).toBe(label);
  });
});
