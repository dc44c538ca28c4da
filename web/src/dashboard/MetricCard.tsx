// The tile frame: icon, title and badge, the primary value, stats, a footer and the level's frame.
import type { KeyboardEvent, ReactNode } from 'react';
import type { TileLevel } from './dashStatus';

export interface MetricStat {
  label: string;
  value: string;
  /** Draws a meter filled to this percentage. */
  pct?: number;
  colour?: string;
}

export interface TileEditControls {
  first: boolean;
  last: boolean;
  onMove: (step: -1 | 1) => void;
  onHide: () => void;
}

export interface MetricCardProps {
  icon: string;
  iconColour?: string;
  title: string;
  badge?: { text: string; colour: string } | null;
  primary: string;
  unit?: string;
  secondary?: string;
  stats?: readonly MetricStat[];
  level: TileLevel;
  onClick?: () => void;
  footer?: ReactNode;
  children?: ReactNode;
  edit?: TileEditControls | null;
}

export function MetricCard(props: MetricCardProps) {
  const { icon, iconColour, title, badge, primary, unit, secondary, stats, level, footer } = props;
  const { edit } = props;
  // Editing takes the tile's action away, so a reorder click never opens a page.
  const action = edit ? undefined : props.onClick;
  const onKey = (e: KeyboardEvent) => {
    if (!action || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    action();
  };
  const classes = ['glass-card', 'metric-card', `metric-level-${level}`];
  if (level === 'crit') classes.push('metric-crit');
  if (level === 'warn') classes.push('metric-warn');
  if (edit) classes.push('metric-editing');
  if (!action) classes.push('metric-static');
  return (
    <div
      className={classes.join(' ')}
      data-level={level}
      role={action ? 'button' : undefined}
      tabIndex={action ? 0 : undefined}
      onClick={action}
      onKeyDown={onKey}
    >
      <div className="metric-head">
        <span className="metric-icon" style={iconColour ? { color: iconColour } : undefined}>
          {icon}
        </span>
        <span className="metric-title">{title}</span>
        {edit ? (
          <span className="metric-edit" onClick={(e) => e.stopPropagation()}>
            <button
              type="button"
              className="tile-btn"
              aria-label="Move earlier"
              title="Move earlier"
              disabled={edit.first}
              onClick={() => edit.onMove(-1)}
            >
              ←
            </button>
            <button
              type="button"
              className="tile-btn"
              aria-label="Move later"
              title="Move later"
              disabled={edit.last}
              onClick={() => edit.onMove(1)}
            >
              →
            </button>
            <button
              type="button"
              className="tile-btn"
              aria-label="Hide tile"
              title="Hide tile"
              onClick={edit.onHide}
            >
              🚫
            </button>
          </span>
        ) : badge ? (
          <span className="metric-badge" style={{ color: badge.colour, borderColor: badge.colour }}>
            {badge.text}
          </span>
        ) : null}
      </div>
      <div className="metric-primary">
        <span className="metric-value">{primary}</span>
        {unit ? <span className="metric-unit"> {unit}</span> : null}
      </div>
      {secondary ? <div className="metric-secondary">{secondary}</div> : null}
      {stats && stats.length > 0 ? (
        <div className="metric-stats">
          {stats.map((s) => (
            <div className="metric-stat" key={s.label}>
              <span className="metric-stat-label">{s.label}</span>
              <span
                className="metric-stat-value"
                style={s.colour ? { color: s.colour } : undefined}
              >
                {s.value}
              </span>
              {s.pct !== undefined ? (
                <div className="meter">
                  <div
                    className="meter-fill"
                    style={{ width: `${Math.min(100, Math.max(0, s.pct))}%` }}
                  />
                </div>
              ) : null}
            </div>
          ))}
        </div>
      ) : null}
      {props.children}
      {footer ? <div className="metric-footer">{footer}</div> : null}
    </div>
  );
}
