// "Flow Timeline Logs": the last flow samples as a line chart, redrawn on every sample.
import { CHART_MARGIN, flowChart } from './chartScale';

const WIDTH = 400;
const HEIGHT = 140;

export const AWAITING_FLOW_TEXT = 'Awaiting flow rate data logs...';

export function FlowChart({ samples, unit }: { samples: readonly number[]; unit: string }) {
  const chart = flowChart(samples, WIDTH, HEIGHT);
  return (
    <section className="glass-card" aria-label="Flow Timeline Logs">
      <h4 style={{ marginTop: 0 }}>Flow Timeline Logs</h4>
      {chart === null ? (
        <p style={{ color: 'var(--text-muted)' }}>{AWAITING_FLOW_TEXT}</p>
      ) : (
        <svg
          viewBox={`0 0 ${WIDTH} ${HEIGHT}`}
          width="100%"
          role="img"
          aria-label={`Flow rate, 0 to ${chart.yMax.toFixed(1)} ${unit}`}
          data-y-max={chart.yMax}
        >
          {chart.grid.map((g) => (
            <g key={g.label}>
              <line
                x1={CHART_MARGIN.left}
                x2={WIDTH - CHART_MARGIN.right}
                y1={g.y}
                y2={g.y}
                stroke="var(--border-color)"
              />
              <text x={CHART_MARGIN.left - 4} y={g.y + 4} textAnchor="end" fontSize="10">
                {g.label}
              </text>
            </g>
          ))}
          <path d={chart.area} fill="var(--accent-cyan-fill)" fillOpacity={0.15} />
          <path d={chart.line} fill="none" stroke="var(--accent-cyan)" strokeWidth={2} />
          <circle cx={chart.last.x} cy={chart.last.y} r={4} fill="var(--accent-cyan)" />
        </svg>
      )}
    </section>
  );
}
