// The trend's geometry, checked by numbers and against what the chart draws.
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { TrendChart, trendTipText } from './TrendChart';
import { nearestPoint, tipPlacement, trendGeometry } from './trendGeometry';

setupProfile();
afterEach(cleanup);

const T0 = Date.UTC(2026, 2, 1, 14, 0, 0);
const pts = (...vs: number[]) => vs.map((v, i) => ({ t: T0 + i * 60_000, v }));

describe('trendGeometry', () => {
  it('draws a constant as a level line through the middle, the domain its minimum span', () => {
    const g = trendGeometry(pts(5, 5, 5));
    expect(g?.ys).toEqual([32, 32, 32]);
    expect(g?.high).toBeCloseTo(5.025, 9);
    expect(g?.low).toBeCloseTo(4.975, 9);
  });

  it('spans x from 3 to 237 and y from 61 to 3', () => {
    const g = trendGeometry(pts(1, 2));
    expect(g?.xs).toEqual([3, 237]);
    expect(g?.ys).toEqual([61, 3]);
    expect(g?.line).toBe('M3 61 L237 3');
    expect(g?.last).toEqual({ x: 237, y: 3 });
  });

  it('spreads equal times by index', () => {
    const g = trendGeometry([0, 1, 2].map((v) => ({ t: T0, v })));
    expect(g?.xs).toEqual([3, 120, 237]);
  });

  it('draws nothing for one point', () => {
    expect(trendGeometry(pts(1))).toBeNull();
  });

  it('picks the nearest point and places the tip', () => {
    const g = trendGeometry(pts(1, 2, 3, 4, 5));
    expect(g && nearestPoint(g, 0.2)).toBe(1);
    expect(g && nearestPoint(g, 0.99)).toBe(4);
    expect([0.2, 0.5, 0.8].map(tipPlacement)).toEqual(['right', 'centre', 'left']);
  });
});

describe('TrendChart', () => {
  it('draws the geometry in a stretched 240 x 64 space with its own gradient', () => {
    setItem('lt_tz', 'UTC');
    const points = [
      { t: T0, v: 12.2 },
      { t: T0 + 5 * 60_000, v: 12.71 },
    ];
    const { container } = render(
      <>
        <TrendChart points={points} colour="#0b7a4c" unit="V" />
        <TrendChart points={points} colour="#0b7a4c" unit="V" />
      </>,
    );
    const svgs = container.querySelectorAll('svg');
    expect(svgs[0]?.getAttribute('viewBox')).toBe('0 0 240 64');
    expect(svgs[0]?.getAttribute('preserveAspectRatio')).toBe('none');
    const line = container.querySelector('.trend-line');
    expect(line?.getAttribute('d')).toBe(trendGeometry(points)?.line);
    const ids = [...container.querySelectorAll('linearGradient')].map((g) => g.id);
    expect(ids[0]).toMatch(/^[A-Za-z0-9]+$/);
    expect(new Set(ids).size).toBe(2);
    expect(trendTipText(points[1] as { t: number; v: number }, 'V')).toBe('12.71V · 14:05');
  });

  it('keeps an empty plot under two points', () => {
    const { container } = render(<TrendChart points={pts(1)} colour="#000" />);
    expect(container.querySelector('svg')).toBeNull();
    expect(container.querySelector('.trend-plot')).not.toBeNull();
  });
});
