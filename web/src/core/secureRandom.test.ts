import { afterEach, describe, expect, it } from 'vitest';
import { scriptedBytes } from './testing/profileFixture';
import { randomId, randomInt, randomPick, setRandomByteSource, shuffle } from './secureRandom';
import { generateShellyPassword } from './VehicleManager';

afterEach(() => setRandomByteSource(null));

describe('randomInt', () => {
  it.each([0, 257, -1, 2.5, Number.NaN])('refuses %s', (n) => {
    expect(() => randomInt(n)).toThrow(new Error('randomInt supports 1..256'));
  });

  it.each<[string, number, number[], number]>([
    // floor(256 / 3) * 3 = 255, so 255 would favour 0 and is drawn again.
    ['rejects 255 for n = 3', 3, [255, 4], 1],
    ['takes the byte just below the limit', 3, [254], 2],
    ['rejects every byte from 252 for n = 6', 6, [252, 253, 255, 13], 1],
    ['accepts every byte for n = 256', 256, [255], 255],
    ['always gives 0 for n = 1', 1, [200], 0],
  ])('%s', (_name, n, bytes, expected) => {
    setRandomByteSource(scriptedBytes(bytes));
    expect(randomInt(n)).toBe(expected);
  });

  it('draws from the platform source by default, within range', () => {
    const seen = new Set<number>();
    for (let i = 0; i < 2000; i++) seen.add(randomInt(7));
    expect([...seen].sort()).toEqual([0, 1, 2, 3, 4, 5, 6]);
  });
});

describe('picks, ids and shuffle', () => {
  it('randomPick and randomId map bytes onto the a-z0-9 alphabet', () => {
    // 36 * 7 = 252: byte 252 is rejected; 35 -> "9", 0 -> "a", 26 -> "0", 37 -> 37 % 36 = 1 -> "b".
    setRandomByteSource(scriptedBytes([252, 35, 0, 26, 37]));
    expect(randomId(4)).toBe('9a0b');
    setRandomByteSource(scriptedBytes([1]));
    expect(randomPick('xyz')).toBe('y');
  });

  it('randomId gives n characters of [a-z0-9]', () => {
    expect(randomId(0)).toBe('');
    expect(randomId(64)).toMatch(/^[a-z0-9]{64}$/);
  });

  it('shuffles from the last position down with randomInt(i + 1)', () => {
    // i = 3: 5 % 4 = 1 -> a d c b; i = 2: 255 rejected, 7 % 3 = 1 -> a c d b; i = 1: 4 % 2 = 0 -> c a d b.
    setRandomByteSource(scriptedBytes([5, 255, 7, 4]));
    const input = ['a', 'b', 'c', 'd'];
    expect(shuffle(input)).toEqual(['c', 'a', 'd', 'b']);
    expect(input).toEqual(['a', 'b', 'c', 'd']);
  });

  it('shuffle of zero or one item draws nothing', () => {
    setRandomByteSource(scriptedBytes([]));
    expect(shuffle([])).toEqual([]);
    expect(shuffle(['x'])).toEqual(['x']);
  });
});

describe('generateShellyPassword', () => {
  const upper = 'ABCDEFGHJKLMNPQRSTUVWXYZ';
  const lower = 'abcdefghijkmnpqrstuvwxyz';
  const digits = '23456789';
  const count = (pw: string, set: string) => [...pw].filter((c) => set.includes(c)).length;

  it('over 1,000 passwords: 8 characters, at least 2 capitals, 3 small letters and 2 digits', () => {
    const firstChars = new Set<string>();
    for (let i = 0; i < 1000; i++) {
      const pw = generateShellyPassword();
      expect(pw).toHaveLength(8);
      expect([...pw].every((c) => (upper + lower + digits).includes(c))).toBe(true);
      expect(count(pw, upper)).toBeGreaterThanOrEqual(2);
      expect(count(pw, lower)).toBeGreaterThanOrEqual(3);
      expect(count(pw, digits)).toBeGreaterThanOrEqual(2);
      firstChars.add(pw.charAt(0));
    }
    // Shuffled: the first character is not always one of the leading capitals.
    expect([...firstChars].some((c) => !upper.includes(c))).toBe(true);
  });
});
