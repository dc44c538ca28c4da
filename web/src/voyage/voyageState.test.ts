// The active voyage's state: taking fixes (spacing, chunk close, the minute's flush), reading
// what is stored, the figures of a track and new ids.
import { describe, expect, it } from 'vitest';
import { haversineM } from '../core/geo';
import { setItem } from '../core/profileStorage';
import { setRandomByteSource } from '../core/secureRandom';
import { scriptedBytes, setupProfile } from '../core/testing/profileFixture';
import {
  ACTIVE_VOYAGE_KEY,
  addFix,
  newVoyageId,
  readActiveVoyage,
  saveActiveVoyage,
  voyageStats,
  VOYAGE_ID_PATTERN,
  type ActiveVoyage,
  type VoyageFix,
} from './voyageState';

setupProfile();

const NOW = 1_800_000_000_000;

function voyage(over: Partial<ActiveVoyage> = {}): ActiveVoyage {
  return {
    id: '1800000000000_abc123',
    vid: 'v_a',
    name: '',
    startedAt: NOW,
    chunkIndex: 0,
    chunkFixes: [],
    priorFixCount: 0,
    lastFlushAt: NOW,
    dirty: false,
    lastFixTs: 0,
    pendingChunks: [],
    ...over,
  };
}

const fix = (ts: number, lat = 10, lon = 20): VoyageFix => ({ ts, lat, lon });
const fixes = (n: number, t0: number) => Array.from({ length: n }, (_, i) => fix(t0 + i * 5_000));

describe('addFix', () => {
  const T = NOW + 10_000_000;
  const open499 = voyage({ chunkFixes: fixes(499, T - 499 * 5_000), lastFixTs: T - 5_000 });
  it.each([
    ['empty', voyage(), 1_000, 'kept'],
    ['last 1,000', voyage({ chunkFixes: [fix(1_000)], lastFixTs: 1_000 }), 3_000, 'dropped'],
    ['last 1,000', voyage({ chunkFixes: [fix(1_000)], lastFixTs: 1_000 }), 4_000, 'kept'],
    ['last 5,000', voyage({ chunkFixes: [fix(5_000)], lastFixTs: 5_000 }), 5_000, 'dropped'],
    ['last 5,000', voyage({ chunkFixes: [fix(5_000)], lastFixTs: 5_000 }), 4_000, 'dropped'],
    [
      'just rolled over at t',
      voyage({ chunkIndex: 1, lastFixTs: T, priorFixCount: 500 }),
      T,
      'dropped',
    ],
    ['empty', voyage(), 0, 'dropped'],
  ] as const)('%s, a fix at %s: %s', (_, state, ts, outcome) => {
    const { next, write } = addFix(state, fix(ts), NOW + 1_000);
    expect(write).toBeNull();
    if (outcome === 'dropped') {
      expect(next).toBe(state);
    } else {
      expect(next.chunkFixes.at(-1)).toEqual(fix(ts));
      expect(next).toMatchObject({ dirty: true, lastFixTs: ts });
    }
  });

  it('the 500th fix writes chunk 0 with 1,500 numbers and opens chunk 1', () => {
    const t = T + 5_000;
    const { next, write } = addFix(open499, fix(t, 11, 21), NOW + 30_000);
    expect(write?.n).toBe(0);
    expect(write?.fixes).toHaveLength(1_500);
    expect(write?.fixes.slice(-3)).toEqual([t, 11, 21]);
    expect(next).toMatchObject({
      chunkIndex: 1,
      chunkFixes: [],
      priorFixCount: 500,
      lastFlushAt: NOW + 30_000,
      dirty: false,
      lastFixTs: t,
    });
    // The same position again, as the next settings update hands it over.
    expect(addFix(next, fix(t, 11, 21), NOW + 31_000).next).toBe(next);
  });

  it('a minute after the last write the open chunk is written as it is', () => {
    const state = voyage({ chunkFixes: [fix(NOW)], lastFixTs: NOW, lastFlushAt: NOW - 1 });
    const now = NOW + 59_999;
    const { next, write } = addFix(state, fix(NOW + 4_000), now);
    expect(write).toEqual({ n: 0, fixes: [NOW, 10, 20, NOW + 4_000, 10, 20], closes: false });
    expect(next).toMatchObject({ lastFlushAt: now, chunkIndex: 0, priorFixCount: 0 });
    expect(next.chunkFixes).toHaveLength(2);
    // Within the minute nothing is written.
    expect(addFix(next, fix(NOW + 8_000), now + 59_999).write).toBeNull();
  });
});

describe('readActiveVoyage', () => {
  it.each([
    ['text that is not JSON', '{'],
    ['no id', JSON.stringify({ startedAt: 1 })],
    ['a numeric id', JSON.stringify({ id: 7, startedAt: 1 })],
    ['a text start', JSON.stringify({ id: 'x', startedAt: '1' })],
    ['a list', '[]'],
  ])('%s is no active voyage', (_, text) => {
    setItem(ACTIVE_VOYAGE_KEY, text);
    expect(readActiveVoyage()).toBeNull();
  });

  it('defaults the rest, filters broken fixes and takes the last time from the open chunk', () => {
    setItem(
      ACTIVE_VOYAGE_KEY,
      JSON.stringify({
        id: 'x',
        startedAt: 5,
        chunkIndex: 'two',
        chunkFixes: [fix(1), { ts: 2, lat: null, lon: 3 }, { ts: 3, lat: 1 }, fix(4), 'junk'],
        pendingChunks: [{ n: 0, fixes: [fix(9), { ts: 1 }] }, { n: -1, fixes: [] }, null],
      }),
    );
    expect(readActiveVoyage()).toEqual({
      id: 'x',
      vid: '',
      name: '',
      startedAt: 5,
      chunkIndex: 0,
      chunkFixes: [fix(1), fix(4)],
      priorFixCount: 0,
      lastFlushAt: 0,
      dirty: false,
      lastFixTs: 4,
      pendingChunks: [{ n: 0, fixes: [fix(9)] }],
    });
  });

  it('reads back what was saved, NaN fixes dropped', () => {
    const state = voyage({ chunkFixes: [fix(1), fix(Number.NaN)], lastFixTs: 1, dirty: true });
    saveActiveVoyage(state);
    expect(readActiveVoyage()).toEqual({ ...state, chunkFixes: [fix(1)] });
  });
});

describe('voyageStats', () => {
  // 100 m north steps along a meridian.
  const north = (m: number) => (m / 6_371_000) * (180 / Math.PI);

  it('sums the legs, skips pairs under 5 s for the top speed and averages over the span', () => {
    const track = [0, 5, 7, 17].map((s, i) => fix(s * 1_000, north(100 * i), 0));
    const stats = voyageStats(track);
    expect(stats.distanceM).toBeCloseTo(300, 6);
    expect(stats.maxSpeedMps).toBeCloseTo(20, 6);
    expect(stats.avgSpeedMps).toBeCloseTo(300 / 17, 6);
    expect(stats).toMatchObject({ fixCount: 4, durationMs: 17_000 });
    expect(stats.distanceM).toBeCloseTo(
      haversineM(track[0] as VoyageFix, track[1] as VoyageFix) * 3,
      6,
    );
  });

  it.each([
    ['one fix', [fix(1_000)], 1],
    ['no fix', [], 0],
  ])('%s gives zeros', (_, track, count) => {
    expect(voyageStats(track)).toEqual({
      fixCount: count,
      distanceM: 0,
      maxSpeedMps: 0,
      avgSpeedMps: 0,
      durationMs: 0,
    });
  });
});

describe('newVoyageId', () => {
  it('is the 13-digit time, "_" and 6 random characters', () => {
    setRandomByteSource(scriptedBytes([0, 1, 25, 26, 35, 36]));
    const id = newVoyageId(1_234);
    expect(id).toBe('0000000001234_abz09a');
    expect(VOYAGE_ID_PATTERN.test(id)).toBe(true);
    setRandomByteSource(null);
    expect(VOYAGE_ID_PATTERN.test(newVoyageId(NOW))).toBe(true);
    expect(VOYAGE_ID_PATTERN.test('123')).toBe(false);
  });
});
