import { describe, expect, it } from 'vitest';
import { compareVersions } from './glinetManage';

describe('compareVersions', () => {
  it.each<[string, string, -1 | 0 | 1]>([
    ['4.5.8', '4.6', -1],
    ['4.6.0', '4.6', 0],
    ['4.6-1', '4.6', 1],
    ['4.x', '4.0', 0],
    ['4.5.16', '4.5.8', 1],
    ['4_7', '4.6.99', 1],
    ['', '0', 0],
    ['4.6', '4.6.0.0.1', -1],
    ['4.6.1rc', '4.6', 0],
  ])('%j against %j', (a, b, want) => {
    expect(compareVersions(a, b)).toBe(want);
    expect(compareVersions(b, a)).toBe(want === 0 ? 0 : -want);
  });
});
