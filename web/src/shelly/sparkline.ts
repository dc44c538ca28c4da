// The geometry of a sensor card's trend: a line through the last values in a 260 × 64 box with
// a 5-unit margin, and the dashed threshold lines that fall inside the drawn range.

export const SPARK_WIDTH = 260;
export const SPARK_HEIGHT = 64;
const MARGIN = 5;
const SPAN_X = SPARK_WIDTH - 2 * MARGIN;
const SPAN_Y = SPARK_HEIGHT - 2 * MARGIN;

export interface SparkThreshold {
  v: number;
  color: string;
}

export interface SparkBounds {
  /** The bottom of the range; the points' own lowest when absent. */
  min?: number | null;
  /** The top of the range; the points' own highest when absent. */
  max?: number | null;
}

export interface SparklineGeometry {
  points: { x: number; y: number }[];
  /** The SVG path through the points. */
  path: string;
  /** The thresholds inside the range, each a horizontal line across the drawing. */
  lines: { x1: number; x2: number; y: number; color: string }[];
  min: number;
  max: number;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const coord = (n: number) => String(Number(n.toFixed(2)));

/** Where the trend's points and thresholds lie; null with fewer than two points to draw. */
export function sparklineGeometry(
  values: readonly number[],
  bounds: SparkBounds = {},
  thresholds: readonly SparkThreshold[] = [],
): SparklineGeometry | null {
  const shown = values.filter(finite);
  if (shown.length < 2) return null;
  const min = finite(bounds.min) ? bounds.min : Math.min(...shown);
  const max = finite(bounds.max) ? bounds.max : Math.max(...shown);
  // A flat trend (or bounds that meet) still draws: along the bottom.
  const range = max - min || 1;
  const yOf = (v: number) => MARGIN + (1 - (v - min) / range) * SPAN_Y;
  const last = shown.length - 1;
  const points = shown.map((v, i) => ({
    x: MARGIN + (i / last) * SPAN_X,
    y: yOf(Math.min(Math.max(v, min), max)),
  }));
  return {
    points,
    path: points.map((p, i) => `${i === 0 ? 'M' : 'L'}${coord(p.x)},${coord(p.y)}`).join(' '),
    lines: thresholds
      .filter((t) => finite(t.v) && t.v >= min && t.v <= max)
      .map((t) => ({ x1: MARGIN, x2: MARGIN + SPAN_X, y: yOf(t.v), color: t.color })),
    min,
    max,
  };
}
