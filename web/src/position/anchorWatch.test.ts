import { describe, expect, it } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import {
  anchorStep,
  ANCHOR_WATCH_KEY,
  armAnchorWatch,
  disarmAnchorWatch,
  formatRingDistance,
  getAnchorWatch,
  initialRingState,
  isFeedLost,
  isLiveSource,
  type RingState,
} from './anchorWatch';
import { north, P0 } from './testing/watchFixtures';

setupProfile();

const stored = () => JSON.parse(getItem(ANCHOR_WATCH_KEY) ?? 'null') as unknown;

describe('the watch record', () => {
  it.each([
    [{ radiusM: 5 }, { radiusM: 10 }],
    [{ radiusM: 900 }, { radiusM: 500 }],
    [{ radiusM: 'abc' }, { radiusM: 30 }],
    [{ radiusM: 42.6 }, { radiusM: 43 }],
    [
      { radiusM: 30, warnRadiusM: 28 },
      { radiusM: 30, warnRadiusM: 25 },
    ],
    [
      { radiusM: 50, warnRadiusM: 3 },
      { radiusM: 50, warnRadiusM: 10 },
    ],
    [{ radiusM: 14, warnRadiusM: 8 }, { radiusM: 14 }],
    [{ radiusM: 50, warnRadiusM: -4 }, { radiusM: 50 }],
    [{ radiusM: 50, warnRadiusM: 'off' }, { radiusM: 50 }],
  ])('%j stores and reads as %j', (input, expected) => {
    armAnchorWatch({ ...P0, armedTs: 7, src: 'nmea', ...(input as { radiusM: number }) });
    const want = { ...P0, armedTs: 7, src: 'nmea', ...expected };
    expect(stored()).toEqual(want);
    expect(getAnchorWatch()).toEqual(want);
  });

  it('reads a foreign record normalised, and one without a position on the globe as off', () => {
    setItem(ANCHOR_WATCH_KEY, JSON.stringify({ ...P0, radiusM: 2000, src: 4 }));
    expect(getAnchorWatch()).toEqual({ ...P0, radiusM: 500, armedTs: 0, src: 'device' });
    for (const text of [JSON.stringify({ lat: 95, lon: 5, radiusM: 30 }), '', '{', 'null']) {
      setItem(ANCHOR_WATCH_KEY, text);
      expect(getAnchorWatch()).toBeNull();
    }
  });

  it('refuses to store a watch without a position, and disarms to the empty text', () => {
    armAnchorWatch({ ...P0, radiusM: 30, armedTs: 1, src: 'nmea' });
    expect(armAnchorWatch({ lat: NaN, lon: 0, radiusM: 30, armedTs: 1, src: 'nmea' })).toBeNull();
    expect(getAnchorWatch()).toMatchObject(P0);
    disarmAnchorWatch();
    expect(getItem(ANCHOR_WATCH_KEY)).toBe('');
  });
});

describe('anchorStep', () => {
  const ring = { ...P0, radiusM: 50 };
  let ts = 0;
  const fix = (m: number, acc?: number) => ({ ...north(m), acc, ts: ++ts });

  it('drags on two outside, or on one beyond its accuracy; holds on one well inside', () => {
    let s: RingState = initialRingState();
    const steps: [number, number | undefined, string, number, boolean][] = [
      // metres, accuracy, status, outsideCount, alarm
      [58, 10, 'holding', 1, false],
      [52, undefined, 'dragging', 2, true],
      [60, 5, 'dragging', 3, false],
      [45, 3, 'holding', 0, false],
      [57, 5, 'dragging', 1, true],
      [49, 5, 'dragging', 0, false],
      [48, 5, 'holding', 0, false],
    ];
    for (const [m, acc, status, outsideCount, alarm] of steps) {
      const r = anchorStep(s, ring, fix(m, acc));
      expect([m, r.state.status, r.state.outsideCount, r.alarm]).toEqual([
        m,
        status,
        outsideCount,
        alarm,
      ]);
      expect(r.state.distanceM).toBe(m);
      s = r.state;
    }
  });

  it('counts a fix with the same ts once', () => {
    const once = anchorStep(initialRingState(), ring, { ...north(58), acc: 10, ts: 500 });
    const twice = anchorStep(once.state, ring, { ...north(58), acc: 10, ts: 500 });
    expect(twice.state).toBe(once.state);
    expect(twice.state.outsideCount).toBe(1);
    expect(twice.alarm).toBe(false);
  });
});

describe('small readers', () => {
  it.each([
    [30, '30 m (98 ft)'],
    [999, '999 m (3278 ft)'],
    [1000, '1.0 km'],
    [1240, '1.2 km'],
  ])('formatRingDistance(%d) is %s', (m, text) => {
    expect(formatRingDistance(m)).toBe(text);
  });

  it('loses the feed after five minutes since the later of the last fix and the arming', () => {
    const state = { ...initialRingState(), lastFixTs: 1_000_000 };
    expect(isFeedLost(state, { armedTs: 0 }, 1_300_000)).toBe(false);
    expect(isFeedLost(state, { armedTs: 0 }, 1_300_001)).toBe(true);
    expect(isFeedLost(state, { armedTs: 1_200_000 }, 1_400_001)).toBe(false);
  });

  it('watches only a position that can move', () => {
    const at = (src: 'nmea' | 'glinet' | 'phone' | 'manual' | 'device') => ({ src });
    expect([at('nmea'), at('glinet'), at('phone')].map(isLiveSource)).toEqual([true, true, true]);
    expect([at('manual'), at('device'), null].map(isLiveSource)).toEqual([false, false, false]);
  });
});
