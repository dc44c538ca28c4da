// The Alerts page's cards: the active watch alarms, the issues that need attention (or the
// all-clear line), and the recent events of every device.
import { memo } from 'react';
import type { IssueRow, MergedEvent } from '../alarms/eventLog';
import type { WatchAlarm } from '../alarms/watchAlarms';
import { formatDateTimeInZone, formatRelativeTime } from '../core/vehicleLocation';
import { eventTypeStyle, WATCH_KIND_STYLES } from './alertStyles';

export const ALL_NORMAL_TEXT = '✅ All systems normal';
export const ALL_NORMAL_NOTE = ' — no active issues in the last 24 hours.';
export const NO_EVENTS_TEXT = "No events recorded yet across this vehicle's devices.";

// A long device name is cut at its cell, not wrapped.
const ELLIPSIS = {
  overflow: 'hidden',
  textOverflow: 'ellipsis',
  whiteSpace: 'nowrap',
} as const;

export function ActiveAlarmsCard({ alarms, now }: { alarms: readonly WatchAlarm[]; now: number }) {
  return (
    <section className="glass-card alerts-active" aria-label="Active now">
      <h3>{`Active now (${alarms.length})`}</h3>
      {alarms.map((a) => {
        const style = WATCH_KIND_STYLES[a.kind];
        return (
          <div className="status-row" key={a.kind} data-kind={a.kind}>
            <span className="status-row-icon">{style.icon}</span>
            <span className="status-row-name">
              <strong>{style.label}</strong>
              {` — ${a.message}`}
            </span>
            <span className="status-row-state">{`started ${formatRelativeTime(a.since, now)}`}</span>
          </div>
        );
      })}
    </section>
  );
}

/** Memoised: a live reporter that repeats itself hands the same rows and redraws nothing. */
export const NeedsAttentionCard = memo(function NeedsAttentionCard({
  rows,
}: {
  rows: readonly IssueRow[];
}) {
  return (
    <section className="glass-card danger alerts-issues" aria-label="Needs attention">
      <h3>{`Needs attention (${rows.length})`}</h3>
      {rows.map((r) => (
        <div className="status-row" key={`${r.deviceId}-${r.live ? 'live' : String(r.ts)}`}>
          <span className="status-row-icon">{eventTypeStyle(r.type).icon}</span>
          <span className="status-row-name">
            <strong>{r.deviceName}</strong>
            {` — ${r.message}`}
          </span>
          <span className="status-row-state">
            {r.live || r.ts === null ? 'now' : formatDateTimeInZone(r.ts)}
          </span>
        </div>
      ))}
    </section>
  );
});

export function AllNormalLine() {
  return (
    <p className="alerts-normal">
      <strong>{ALL_NORMAL_TEXT}</strong>
      {ALL_NORMAL_NOTE}
    </p>
  );
}

export function RecentEventsCard({ events }: { events: readonly MergedEvent[] }) {
  return (
    <section className="glass-card alerts-events" aria-label="Recent events">
      <h3>Recent events</h3>
      {events.length === 0 ? (
        <p className="metric-secondary">{NO_EVENTS_TEXT}</p>
      ) : (
        events.map((e, i) => {
          const style = eventTypeStyle(e.type);
          return (
            <div className="status-row alerts-event" key={`${e.deviceId}-${e.ts}-${i}`}>
              <span className="status-row-icon" style={{ color: style.color }}>
                {style.icon}
              </span>
              <span
                className="alerts-event-device"
                style={{ ...ELLIPSIS, flex: '0 1 30%', minWidth: 0 }}
              >
                {e.deviceName}
              </span>
              <span className="status-row-name">{e.message}</span>
              <span className="status-row-state">{formatDateTimeInZone(e.ts)}</span>
            </div>
          );
        })
      )}
    </section>
  );
}
