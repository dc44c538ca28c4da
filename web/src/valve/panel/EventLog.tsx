// "Event Sentry Log": the valve's event log, grouped by day of the display zone.
import type { DeviceEvent } from '../../alarms/eventLog';
import { groupLogByDay } from '../../alarms/eventLog';

const TYPE_COLOURS: Record<string, string> = {
  danger: 'var(--accent-red)',
  warning: 'var(--accent-orange-text)',
  success: 'var(--accent-emerald)',
  info: 'var(--text-secondary)',
};

export function EventLog({ logs }: { logs: readonly DeviceEvent[] }) {
  return (
    <section className="glass-card" aria-label="Event Sentry Log">
      <h4 style={{ marginTop: 0 }}>Event Sentry Log</h4>
      <div style={{ maxHeight: 240, overflowY: 'auto', fontFamily: 'monospace', fontSize: 12 }}>
        {groupLogByDay(logs).map((group, g) => (
          <div key={`${group.key}-${g}`}>
            <div style={{ fontWeight: 700, margin: '6px 0 2px' }}>{group.label}</div>
            {group.entries.map((e, i) => (
              <div key={i} style={{ color: TYPE_COLOURS[String(e.type)] }}>
                {`[${e.time}] ${String(e.message)}`}
              </div>
            ))}
          </div>
        ))}
      </div>
    </section>
  );
}
