// A Shelly sensor's tile: its live reading classified, recorded into the history, and drawn as a
// trend over the chosen range.
import { useEffect, useMemo, useState } from 'react';
import { formatRelativeTime } from '../core/vehicleLocation';
import { classifyShellyReading, humidity, sensorBattery, useShellyStatus } from '../shelly';
import { dashRole } from './dashStatus';
import { MetricCard, type MetricStat } from './MetricCard';
import { pointsInRange, readReadingHistory, recordReading } from './readingHistory';
import { RED, type TileProps } from './tileProps';
import { TrendChart } from './TrendChart';
import { useReportLevel } from './useReportLevel';

const SOURCE_TEXT = { local: '🏠 Local', cloud: '☁️ Cloud' } as const;

export function ShellyTile({ device, onLevel, onOpen, edit, now, rangeMs }: TileProps) {
  const { data, source } = useShellyStatus(device);
  const reading = useMemo(() => classifyShellyReading(device, data), [device, data]);
  const [history, setHistory] = useState(() => readReadingHistory(device.id));
  const [lastAt, setLastAt] = useState<number | null>(null);
  const role = dashRole(device.role);

  useEffect(() => {
    if (data === null) return;
    const at = Date.now();
    // The reading time and the redraw follow the write to the profile, which only an effect
    // may make; one extra render per reading.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setLastAt(at);
    if (reading.value !== null && recordReading(device.id, reading.value, at)) {
      setHistory(readReadingHistory(device.id, at));
    }
    // A new `data` object is a new reading; the classification follows from it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [data]);
  useReportLevel(device.id, reading.level, onLevel);

  const stats: MetricStat[] = [];
  if (data !== null && device.role === 'Environmental Sensor') {
    const h = humidity(data);
    if (h !== null) stats.push({ label: 'Humidity', value: `${Math.round(h)}%`, pct: h });
  }
  if (data !== null && device.role === 'Flood Sensor') {
    const b = sensorBattery(data);
    if (b !== null) {
      const stat: MetricStat = { label: 'Sensor battery', value: `${Math.round(b)}%` };
      if (b <= 20) stat.colour = RED;
      stats.push(stat);
    }
  }
  const colour = role?.color ?? '#64748b';
  const inRange = pointsInRange(history, rangeMs, now);
  const footer = (
    <>
      {device.role !== 'Flood Sensor' ? (
        <TrendChart points={inRange} colour={colour} unit={reading.unit} />
      ) : null}
      <div className="metric-foot-line">
        <span>{source ? SOURCE_TEXT[source] : 'No data yet'}</span>
        {lastAt !== null ? <span>{formatRelativeTime(lastAt, Math.max(now, lastAt))}</span> : null}
      </div>
    </>
  );
  return (
    <MetricCard
      icon={role?.icon ?? '📟'}
      iconColour={colour}
      title={device.name || device.role || 'Sensor'}
      badge={reading.badge ? { text: reading.badge.t, colour: reading.badge.c } : null}
      primary={reading.primary || '—'}
      unit={reading.unit}
      secondary={reading.secondary}
      stats={stats}
      level={reading.level}
      onClick={() => onOpen(role?.category ?? 'batteries')}
      footer={footer}
      edit={edit}
    />
  );
}
