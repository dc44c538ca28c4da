import { describe, expect, it } from 'vitest';
import { FRIEND_WATCH_CATEGORIES, validateWatchAsk, watchWindow } from './friends';
import { milesAwayText, timeLeftText } from './friendTexts';

const MIN = 60_000;

describe('friend texts', () => {
  it.each([
    [125 * MIN, '2h left'],
    [59.5 * MIN, '1h left'],
    [58.2 * MIN, '59m left'],
    [0.2 * MIN, '1m left'],
    [0, 'expired'],
    [-MIN, 'expired'],
  ])('%d ms left → %s', (left, text) => {
    expect(timeLeftText(1_000_000_000 + left, 1_000_000_000)).toBe(text);
  });

  it.each([
    [1200, '0.7 mi away'],
    [5000, '3 mi away'],
    [1609.344, '1 mi away'],
  ])('%d m → %s', (m, text) => {
    expect(milesAwayText(m)).toBe(text);
  });
});

describe('validateWatchAsk', () => {
  const friend = { uid: 'f1' };
  it.each([
    [['anchor'], null, 'Pick a friend to ask.'],
    [[], friend, 'Choose at least one alert for them to watch.'],
    [['anchor', 'climate'], friend, 'Those alerts can’t be watched by a friend.'],
    [[...FRIEND_WATCH_CATEGORIES], friend, null],
  ])('%j for %j → %s', (categories, who, text) => {
    expect(validateWatchAsk(categories, who)).toBe(text);
  });

  it('a window outside the five becomes 24 hours', () => {
    expect([watchWindow(3_600_000), watchWindow(5 * 3_600_000)]).toEqual([3_600_000, 86_400_000]);
  });
});
