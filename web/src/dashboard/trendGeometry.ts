// The trend chart's drawing, as numbers: paths in a 240 x 64 space with 3-unit insets, the
// value domain (never narrower than 1 % of its middle), the last point and where a tip goes.
import type { ReadingPoint } from './readingHistory';

export const TREND_WIDTH = 240;
export const TREND_HEIGHT = 64;
const INSET = 3;

export interface TrendGeometry {
  /** The line's path data. */
  line: string;
  /** The line closed along the bottom edge, for the fill under it. */
  area: string;
  xs: number[];
  ys: number[];
  last: { x: number; y: number };
  low: number;
  high: number;
  firstT: number;
  lastT: number;
}

const num = (n: number) => String(Math.round(n * 100) / 100);

/** Null with fewer than two points: a trend needs a line. */
export function trendGeometry(points: readonly ReadingPoint[]): TrendGeometry | null {
  if (points.length < 2) return null;
  const values = points.map((p) => p.v);
  let low = Math.min(...values);
  let high = Math.max(...values);
  const mid = values.reduce((s, v) => s + v, 0) / values.length;
  const minSpan = Math.max(0.000001, Math.abs(mid) * 0.01);
  if (high - low < minSpan) {
    low = mid - minSpan / 2;
    high = mid + minSpan / 2;
  }
  const firstT = (points[0] as ReadingPoint).t;
  const lastT = (points[points.length - 1] as ReadingPoint).t;
  const span = lastT - firstT;
  const plotW = TREND_WIDTH - 2 * INSET;
  const plotH = TREND_HEIGHT - 2 * INSET;
  const xs = points.map((p, i) =>
    span === 0
      ? INSET + (plotW * i) / (points.length - 1)
      : INSET + (plotW * (p.t - firstT)) / span,
  );
  const ys = points.map((p) => INSET + plotH * (1 - (p.v - low) / (high - low)));
  const line = xs
    .map((x, i) => `${i === 0 ? 'M' : 'L'}${num(x)} ${num(ys[i] as number)}`)
    .join(' ');
  const lastX = xs[xs.length - 1] as number;
  const area = `${line} L${num(lastX)} ${TREND_HEIGHT} L${num(xs[0] as number)} ${TREND_HEIGHT} Z`;
  return {
    line,
    area,
    xs,
    ys,
    last: { x: lastX, y: ys[ys.length - 1] as number },
    low,
    high,
    firstT,
    lastT,
  };
}

/** The index of the point nearest in time to a pointer at `fraction` of the chart's width. */
export function nearestPoint(geometry: TrendGeometry, fraction: number): number {
  const x = Math.min(1, Math.max(0, fraction)) * TREND_WIDTH;
  let best = 0;
  for (let i = 1; i < geometry.xs.length; i++) {
    if (Math.abs((geometry.xs[i] as number) - x) < Math.abs((geometry.xs[best] as number) - x)) {
      best = i;
    }
  }
  return best;
}

export type TipSide = 'right' | 'centre' | 'left';

/** Right of the pointer near the left edge, left of it near the right edge, else centred. */
export function tipPlacement(fraction: number): TipSide {
  if (fraction < 0.3) return 'right';
  if (fraction > 0.7) return 'left';
  return 'centre';
}
