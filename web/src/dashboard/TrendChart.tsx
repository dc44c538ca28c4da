// A tile's short history: an SVG line in a 240 x 64 space stretched to the tile, with the dot,
// cross line and tip laid over it in percent so they keep their shape at any width.
import { useId, useMemo, useState, type PointerEvent } from 'react';
import { formatTimeInZone } from '../core/vehicleLocation';
import type { ReadingPoint } from './readingHistory';
import {
  nearestPoint,
  tipPlacement,
  trendGeometry,
  TREND_HEIGHT,
  TREND_WIDTH,
} from './trendGeometry';

export interface TrendChartProps {
  points: readonly ReadingPoint[];
  colour: string;
  unit?: string;
  height?: number;
  format?: (value: number) => string;
}

const twoDecimals = (v: number) => v.toFixed(2);

/** Hour and two-digit minute, in the display zone. */
export function trendTime(t: number): string {
  return formatTimeInZone(t, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
}

export function trendTipText(
  point: ReadingPoint,
  unit = '',
  format: (value: number) => string = twoDecimals,
): string {
  return `${format(point.v)}${unit} · ${trendTime(point.t)}`;
}

export function TrendChart({ points, colour, unit = '', height = 64, format }: TrendChartProps) {
  const geometry = useMemo(() => trendGeometry(points), [points]);
  // Ids must be valid in url(#…): letters and digits only.
  const gradientId = `trend${useId().replace(/[^A-Za-z0-9]/g, '')}`;
  const [pointer, setPointer] = useState<number | null>(null);
  const fmt = format ?? twoDecimals;

  if (!geometry) {
    return (
      <div className="trend">
        <div className="trend-plot" style={{ height }} />
      </div>
    );
  }
  const pct = (x: number, of: number) => `${(x / of) * 100}%`;
  const selected = pointer === null ? null : nearestPoint(geometry, pointer);
  const onMove = (e: PointerEvent<HTMLDivElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    if (box.width > 0) setPointer((e.clientX - box.left) / box.width);
  };
  const side = pointer === null ? null : tipPlacement(pointer);
  return (
    <div className="trend">
      <div className="trend-row">
        <div
          className="trend-plot"
          style={{ height }}
          onPointerMove={onMove}
          onPointerLeave={() => setPointer(null)}
        >
          <svg
            viewBox={`0 0 ${TREND_WIDTH} ${TREND_HEIGHT}`}
            preserveAspectRatio="none"
            width="100%"
            height="100%"
            aria-hidden="true"
          >
            <defs>
              <linearGradient id={gradientId} x1="0" y1="0" x2="0" y2="1">
                <stop offset="0%" stopColor={colour} stopOpacity={0.32} />
                <stop offset="100%" stopColor={colour} stopOpacity={0} />
              </linearGradient>
            </defs>
            <path className="trend-area" d={geometry.area} fill={`url(#${gradientId})`} />
            <path
              className="trend-line"
              d={geometry.line}
              fill="none"
              stroke={colour}
              strokeWidth={2}
              vectorEffect="non-scaling-stroke"
            />
          </svg>
          <span
            className="trend-dot"
            style={{
              left: pct(geometry.last.x, TREND_WIDTH),
              top: pct(geometry.last.y, TREND_HEIGHT),
              background: colour,
            }}
          />
          {selected !== null && side !== null ? (
            <>
              <span
                className="trend-cross"
                style={{ left: pct(geometry.xs[selected] as number, TREND_WIDTH) }}
              />
              <span
                className={`trend-tip trend-tip-${side}`}
                data-side={side}
                style={{ left: pct((pointer as number) * TREND_WIDTH, TREND_WIDTH) }}
              >
                {trendTipText(points[selected] as ReadingPoint, unit, fmt)}
              </span>
            </>
          ) : null}
        </div>
        <div className="trend-gutter">
          <span>
            {fmt(geometry.high)}
            {unit}
          </span>
          <span>
            {fmt(geometry.low)}
            {unit}
          </span>
        </div>
      </div>
      <div className="trend-x">
        <span>{trendTime(geometry.firstT)}</span>
        <span>now</span>
      </div>
    </div>
  );
}
