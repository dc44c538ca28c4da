// One Shelly device on its category page: title and badges, the reading for its role, the Wi-Fi
// signal, a battery sensor's last report and the time of the last reading. The card's reader
// keeps it current and the device's webhooks pointed at us.
import { useEffect, useState } from 'react';
import { formatTimeInZone } from '../core/vehicleLocation';
import type { DeviceRecord } from '../core/VehicleManager';
import { isSleepyShelly } from './sensorState';
import {
  ASLEEP_HINT,
  ASLEEP_TEXT,
  cardTitle,
  isAlarmReport,
  LOADING_TEXT,
  noReadingView,
  READ_NOW_HINT,
  SIGNAL_FRESH_MS,
  SIGNAL_HINT,
  signalView,
} from './sensorCard';
import { ShellyCardBody } from './ShellyCardBody';
import { SHELLY_CATEGORIES } from './shellyCategories';
import { SHELLY_COLORS } from './shellyColors';
import { shellyRoleCategory } from './shellyRoles';
import { useShellyCardReading, type CardReader } from './useShellyCardReading';

const muted = { margin: 0, fontSize: 12, color: 'var(--text-muted)' } as const;

/** The time now, taken again once `at` has passed, so a render can tell that it has. */
function useTimePast(at: number | null): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (at === null) return;
    const timer = window.setTimeout(() => setNow(Date.now()), Math.max(0, at - Date.now()));
    return () => window.clearTimeout(timer);
  }, [at]);
  return now;
}

function Chip({ children }: { children: string }) {
  return (
    <span className="status-chip" style={{ fontSize: 11 }}>
      {children}
    </span>
  );
}

function CardTitle({
  device,
  reader,
  sleepy,
}: {
  device: DeviceRecord;
  reader: CardReader;
  sleepy: boolean;
}) {
  return (
    <div className="row" style={{ alignItems: 'center', gap: 6, flexWrap: 'wrap' }}>
      <h3 style={{ margin: 0, flex: 1 }}>{cardTitle(device)}</h3>
      {sleepy && (
        <button
          type="button"
          className="btn-secondary"
          title={READ_NOW_HINT}
          aria-label={READ_NOW_HINT}
          disabled={device.enabled === false}
          onClick={() => void reader.readNow()}
        >
          🔄
        </button>
      )}
      {sleepy && <Chip>🔋 BATTERY</Chip>}
      {reader.source && <Chip>{reader.source === 'local' ? '🏠 LOCAL' : '☁️ CLOUD'}</Chip>}
    </div>
  );
}

function NoReading({ reader, sleepy }: { reader: CardReader; sleepy: boolean }) {
  const view = noReadingView({
    sleepy,
    error: reader.error,
    lastReadFailed: reader.lastReadFailed,
  });
  if (view.kind === 'asleep') {
    return (
      <div>
        <p style={{ margin: 0 }}>{ASLEEP_TEXT}</p>
        <p style={muted}>{ASLEEP_HINT}</p>
      </div>
    );
  }
  if (view.kind === 'error') return <p style={{ margin: 0 }}>⚠️ {view.text}</p>;
  return <p style={muted}>{LOADING_TEXT}</p>;
}

function SignalLine({ reader, sleepy }: { reader: CardReader; sleepy: boolean }) {
  const rssi = reader.rssi;
  const checksLan = rssi !== null && !sleepy && reader.source === 'local';
  const now = useTimePast(checksLan ? rssi.at + SIGNAL_FRESH_MS : null);
  if (!rssi) return null;
  const view = signalView(rssi.dbm, rssi.at, { sleepy, source: reader.source, now });
  return (
    <div className="row" style={{ justifyContent: 'space-between', gap: 6, fontSize: 12 }}>
      <span style={{ color: view.color ?? undefined }}>{view.text}</span>
      <span title={SIGNAL_HINT} style={{ color: 'var(--text-muted)' }}>
        {view.onLan ? 'on-LAN' : 'last known'} · {formatTimeInZone(rssi.at)}
      </span>
    </div>
  );
}

function LastReport({ report }: { report: NonNullable<CardReader['lastReport']> }) {
  const alarm = isAlarmReport(report.event);
  return (
    <p style={{ ...muted, color: alarm ? SHELLY_COLORS.critical : muted.color }}>
      📡 Last report: <b>{report.event}</b>
      {report.at !== null && ` · ${formatTimeInZone(report.at)}`}
    </p>
  );
}

export function ShellySensorCard({ device }: { device: DeviceRecord }) {
  const reader = useShellyCardReading(device);
  const sleepy = isSleepyShelly(device);
  const category = shellyRoleCategory(device.role);
  const color = category ? SHELLY_CATEGORIES[category].color : SHELLY_COLORS.off;
  return (
    <article
      className="glass-card stack"
      aria-label={cardTitle(device)}
      data-testid={`shelly-card-${device.id}`}
      style={{ gap: 8 }}
    >
      <CardTitle device={device} reader={reader} sleepy={sleepy} />
      {reader.status ? (
        <ShellyCardBody
          device={device}
          status={reader.status}
          trend={reader.trend}
          wetChange={reader.wetChange}
          color={color}
          readNow={reader.readNow}
        />
      ) : (
        <NoReading reader={reader} sleepy={sleepy} />
      )}
      <SignalLine reader={reader} sleepy={sleepy} />
      {sleepy && reader.lastReport && <LastReport report={reader.lastReport} />}
      {reader.updatedAt !== null && (
        <p style={muted}>Updated {formatTimeInZone(reader.updatedAt)}</p>
      )}
    </article>
  );
}
