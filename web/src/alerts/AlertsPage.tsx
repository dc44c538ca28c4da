// The Alerts view: the active watch alarms, the devices critical right now and the recent
// warnings and failures of their logs, and every device's recent events.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { mergeLiveIssues, type IssueRow, type LiveIssue } from '../alarms/eventLog';
import { useDeviceEvents } from '../alarms/useDeviceEvents';
import { listWatchAlarms, WATCH_ALARM_CHANGED_EVENT } from '../alarms/watchAlarms';
import type { DeviceRecord } from '../core/VehicleManager';
import { emitWindowEvent, onWindowEvent } from '../core/windowEvents';
import {
  ActiveAlarmsCard,
  AllNormalLine,
  NeedsAttentionCard,
  RecentEventsCard,
} from './AlertCards';
import { ShellyIssueReporter, ValveIssueReporter, type ReportIssue } from './issueReporters';

type LiveRows = ReadonlyMap<string, LiveIssue>;

/** A row replaces the one it follows only when its name or message changed. */
export function withLiveIssue(rows: LiveRows, deviceId: string, issue: LiveIssue | null): LiveRows {
  const was = rows.get(deviceId);
  if (issue === null) {
    if (!was) return rows;
    const next = new Map(rows);
    next.delete(deviceId);
    return next;
  }
  if (was && was.message === issue.message && was.deviceName === issue.deviceName) return rows;
  return new Map(rows).set(deviceId, issue);
}

function sameRows(a: readonly IssueRow[], b: readonly IssueRow[]): boolean {
  return (
    a.length === b.length &&
    a.every((r, i) => {
      const o = b[i] as IssueRow;
      return (
        r.deviceId === o.deviceId &&
        r.deviceName === o.deviceName &&
        r.message === o.message &&
        r.type === o.type &&
        r.ts === o.ts &&
        r.live === o.live
      );
    })
  );
}

/** `value`, or the earlier one while they are equal, so memoised children stay as they are. */
function useSteady<T>(value: T, same: (a: T, b: T) => boolean): T {
  const [kept, setKept] = useState(value);
  const steady = kept === value || same(kept, value);
  if (!steady) setKept(value);
  return steady ? kept : value;
}

function Reporter({ device, onReport }: { device: DeviceRecord; onReport: ReportIssue }) {
  if (device.type === 'linktap_valve')
    return <ValveIssueReporter device={device} onReport={onReport} />;
  if (device.type === 'shelly_sensor' && device.enabled !== false) {
    return <ShellyIssueReporter device={device} onReport={onReport} />;
  }
  return null;
}

export function AlertsPage() {
  const { devices, events, issues, now } = useDeviceEvents();
  const [live, setLive] = useState<LiveRows>(() => new Map());
  const [alarms, setAlarms] = useState(listWatchAlarms);

  useEffect(() => onWindowEvent(WATCH_ALARM_CHANGED_EVENT, () => setAlarms(listWatchAlarms())), []);

  const report = useCallback<ReportIssue>(
    (deviceId, issue) => setLive((rows) => withLiveIssue(rows, deviceId, issue)),
    [],
  );
  const merged = useMemo(() => mergeLiveIssues([...live.values()], issues), [live, issues]);
  const rows = useSteady(merged, sameRows);

  return (
    <div
      className="alerts-page"
      style={{ display: 'flex', flexDirection: 'column', gap: 16, padding: 16 }}
    >
      {devices.map((d) => (
        <Reporter key={d.id} device={d} onReport={report} />
      ))}
      <div style={{ display: 'flex', alignItems: 'center', gap: 12, flexWrap: 'wrap' }}>
        <button
          type="button"
          className="btn-secondary"
          onClick={() => emitWindowEvent('navigate_view', 'systems')}
        >
          ← Systems
        </button>
        <h2 style={{ flex: 1, margin: 0 }}>Alerts</h2>
        <button
          type="button"
          className="btn-secondary"
          onClick={() => emitWindowEvent('navigate_view', 'notifications')}
        >
          🔔 Notification preferences
        </button>
      </div>
      {alarms.length > 0 && <ActiveAlarmsCard alarms={alarms} now={now} />}
      {rows.length > 0 ? <NeedsAttentionCard rows={rows} /> : <AllNormalLine />}
      <RecentEventsCard events={events} />
    </div>
  );
}
