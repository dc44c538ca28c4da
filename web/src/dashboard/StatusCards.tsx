// The rail's two lists: every tile's level, and the latest entries of the devices' logs.
import type { MergedEvent } from '../alarms/eventLog';
import { formatRelativeTime } from '../core/vehicleLocation';
import { emitWindowEvent } from '../core/windowEvents';
import { eventIcon, LEVEL_WORDS, type TileLevel } from './dashStatus';

export interface StatusRow {
  id: string;
  icon: string;
  name: string;
  level: TileLevel;
}

export function SystemStatusCard({ rows }: { rows: readonly StatusRow[] }) {
  return (
    <div className="glass-card">
      <h3>System status</h3>
      {rows.map((r) => {
        const word = LEVEL_WORDS[r.level];
        return (
          <div className="status-row" key={r.id} data-level={r.level}>
            <span className="status-row-icon">{r.icon}</span>
            <span className="status-row-name">{r.name}</span>
            <span className="status-row-state" style={{ color: word.color }}>
              {word.text}
            </span>
            <span
              className={`status-dot ${r.level === 'crit' ? 'status-alert' : r.level === 'ok' ? 'status-ok' : r.level === 'warn' ? 'warning' : ''}`}
            />
          </div>
        );
      })}
    </div>
  );
}

export const RECENT_EVENTS = 6;

export function RecentActivityCard({
  events,
  now,
}: {
  events: readonly MergedEvent[];
  now: number;
}) {
  const shown = events.slice(0, RECENT_EVENTS);
  return (
    <div className="glass-card">
      <div className="metric-head">
        <h3>Recent activity</h3>
        <button
          type="button"
          className="btn-secondary"
          onClick={() => emitWindowEvent('navigate_view', 'alerts')}
        >
          View all →
        </button>
      </div>
      {shown.length === 0 ? (
        <p className="metric-secondary">No events recorded yet.</p>
      ) : (
        shown.map((e, i) => (
          <div className="status-row activity-row" key={`${e.deviceId}-${e.ts}-${i}`}>
            <span className="status-row-icon">{eventIcon(e.type)}</span>
            <span className="status-row-name">
              <strong>{e.deviceName}</strong> {e.message}
            </span>
            <span className="status-row-state">{formatRelativeTime(e.ts, now)}</span>
          </div>
        ))
      )}
    </div>
  );
}
