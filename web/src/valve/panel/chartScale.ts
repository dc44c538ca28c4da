// The flow chart's geometry: the last samples in the user's unit on a scale from 0 to
// max(10, 1.2 × the largest), drawn from the left margin to 20 px short of the right edge.
export const CHART_MARGIN = Object.freeze({ left: 40, right: 20, top: 10, bottom: 10 });
export const CHART_SAMPLES = 20;

export interface ChartGridLine {
  y: number;
  label: string;
}

export interface FlowChart {
  yMax: number;
  grid: ChartGridLine[];
  /** SVG path of the line, and of the filled area under it. */
  line: string;
  area: string;
  last: { x: number; y: number };
}

export function chartScaleMax(samples: readonly number[]): number {
  const largest = samples.reduce((m, v) => (Number.isFinite(v) ? Math.max(m, v) : m), 0);
  // × 12 ÷ 10 rather than × 1.2, so 20 gives exactly 24.
  return Math.max(10, (largest * 12) / 10);
}

const round = (v: number) => Math.round(v * 10) / 10;

/** Null with fewer than two samples (the chart then shows its waiting text). */
export function flowChart(
  samples: readonly number[],
  width: number,
  height: number,
): FlowChart | null {
  const values = samples
    .slice(-CHART_SAMPLES)
    .map((v) => (Number.isFinite(v) ? Math.max(0, v) : 0));
  if (values.length < 2) return null;
  const yMax = chartScaleMax(values);
  const { left, right, top, bottom } = CHART_MARGIN;
  const plotW = Math.max(1, width - left - right);
  const plotH = Math.max(1, height - top - bottom);
  const yOf = (v: number) => round(top + plotH * (1 - v / yMax));
  const points = values.map((v, i) => ({
    x: round(left + (plotW * i) / (values.length - 1)),
    y: yOf(v),
  }));
  const line = points.map((p, i) => `${i === 0 ? 'M' : 'L'}${p.x},${p.y}`).join(' ');
  const baseY = yOf(0);
  const first = points[0] as { x: number; y: number };
  const last = points[points.length - 1] as { x: number; y: number };
  const area = `${line} L${last.x},${baseY} L${first.x},${baseY} Z`;
  const grid = [1, 0.5, 0].map((f) => ({ y: yOf(yMax * f), label: (yMax * f).toFixed(1) }));
  return { yMax, grid, line, area, last };
}
