// A sensor card's short trend, with the card's thresholds as dashed lines.
import { SPARK_HEIGHT, SPARK_WIDTH, sparklineGeometry, type SparkThreshold } from './sparkline';

export const COLLECTING_TREND_TEXT = 'Collecting trend…';

export interface TrendSparklineProps {
  points: readonly number[];
  color: string;
  min?: number | null;
  max?: number | null;
  thresholds?: readonly SparkThreshold[];
}

export function TrendSparkline({ points, color, min, max, thresholds }: TrendSparklineProps) {
  const g = sparklineGeometry(points, { min, max }, thresholds);
  if (!g) {
    return (
      <div
        style={{
          height: SPARK_HEIGHT,
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          color: 'var(--text-muted)',
          fontSize: 12,
        }}
      >
        {COLLECTING_TREND_TEXT}
      </div>
    );
  }
  return (
    <svg
      width={SPARK_WIDTH}
      height={SPARK_HEIGHT}
      viewBox={`0 0 ${SPARK_WIDTH} ${SPARK_HEIGHT}`}
      style={{ maxWidth: '100%', display: 'block' }}
      aria-hidden="true"
    >
      {g.lines.map((l, i) => (
        <line
          key={i}
          x1={l.x1}
          x2={l.x2}
          y1={l.y}
          y2={l.y}
          stroke={l.color}
          strokeDasharray="3 3"
          opacity={0.55}
        />
      ))}
      <path d={g.path} fill="none" stroke={color} strokeWidth={1.6} />
    </svg>
  );
}
