import { describe, expect, it } from 'vitest';
import { sparklineGeometry } from './sparkline';

const ys = (values: number[], bounds = {}) =>
  sparklineGeometry(values, bounds)?.points.map((p) => p.y);

describe('sparklineGeometry', () => {
  it('spreads the points across 5..255 and maps the bounds onto 59..5', () => {
    const g = sparklineGeometry([0, 5, 10], { min: 0, max: 10 });
    expect(g?.points).toEqual([
      { x: 5, y: 59 },
      { x: 130, y: 32 },
      { x: 255, y: 5 },
    ]);
    expect(g?.path).toBe('M5,59 L130,32 L255,5');
  });

  it('needs two finite points', () => {
    expect(sparklineGeometry([])).toBeNull();
    expect(sparklineGeometry([12.7])).toBeNull();
    expect(sparklineGeometry([12.7, Number.NaN])).toBeNull();
  });

  it.each<[string, number[], { min?: number; max?: number }, number[]]>([
    ['the points’ own range without bounds', [2, 4, 3], {}, [59, 5, 32]],
    ['values clamped to the bounds', [-5, 20], { min: 0, max: 10 }, [59, 5]],
    ['a flat trend along the bottom', [3, 3], {}, [59, 59]],
    ['bounds that meet', [3, 3, 4], { min: 3, max: 3 }, [59, 59, 59]],
  ])('%s', (_name, values, bounds, expected) => {
    const got = ys(values, bounds);
    expect(got?.every(Number.isFinite)).toBe(true);
    expect(got).toEqual(expected);
  });

  it('draws the thresholds inside the bounds (the bounds included) across 5..255', () => {
    const g = sparklineGeometry([11.6, 12.7], { min: 11.4, max: 15.4 }, [
      { v: 11.4, color: 'red' },
      { v: 12.6, color: 'grey' },
      { v: 15.4, color: 'red' },
      { v: 11.3, color: 'below' },
      { v: 16, color: 'above' },
    ]);
    expect(g?.lines.map((l) => l.color)).toEqual(['red', 'grey', 'red']);
    expect(g?.lines[1]).toMatchObject({ x1: 5, x2: 255 });
    expect(g?.lines.map((l) => l.y)).toEqual([59, expect.closeTo(42.8, 9), 5]);
  });
});
