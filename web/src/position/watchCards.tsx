// What the anchor, zone and presence cards share: the refresh on settings_updated and every
// 30 s, the badge, the rows of an armed watch and the few readers behind them.
import { useEffect, useState, type ReactNode } from 'react';
import { formatRelativeTime } from '../core/vehicleLocation';
import { getDevices, type DeviceRecord } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { FEED_LOST_MS, formatRingDistance } from './anchorWatch';
import { POSITION_SOURCE_LABELS, type VehicleLocation } from './gpsSmart';

export const CARD_REFRESH_MS = 30_000;

/**
 * The time the card renders at, renewed on every settings_updated and every 30 s. A counter
 * rides along so that two updates within one millisecond still re-render.
 */
export function useCardClock(): number {
  const [clock, setClock] = useState(() => ({ n: 0, now: Date.now() }));
  useEffect(() => {
    const refresh = () => setClock((c) => ({ n: c.n + 1, now: Date.now() }));
    const off = onWindowEvent('settings_updated', refresh);
    const timer = setInterval(refresh, CARD_REFRESH_MS);
    return () => {
      off();
      clearInterval(timer);
    };
  }, []);
  return clock.now;
}

/** The active vehicle's device records; an unreadable list is empty. */
export function readDevices(): DeviceRecord[] {
  try {
    return getDevices();
  } catch {
    return [];
  }
}

export function sourceLabel(src: string): string {
  return Object.hasOwn(POSITION_SOURCE_LABELS, src)
    ? POSITION_SOURCE_LABELS[src as keyof typeof POSITION_SOURCE_LABELS]
    : src;
}

export type Tone = 'success' | 'warning' | 'danger' | 'offline';

export function Badge({ tone, children }: { tone: Tone; children: ReactNode }) {
  return <span className={`badge ${tone}`}>{children}</span>;
}

export function Row({
  label,
  children,
  className,
}: {
  label: string;
  children: ReactNode;
  className?: string;
}) {
  return (
    <div className="row">
      <span className="hint">{label}</span>
      <span className={className} data-row={label}>
        {children}
      </span>
    </div>
  );
}

export function isStale(location: VehicleLocation, now: number): boolean {
  return now - location.ts > FEED_LOST_MS;
}

export interface ArmedRowsProps {
  distanceLabel: string;
  /** The unrounded distance from the center, null without a position. */
  distanceM: number | null;
  /** The ring rows between the distance and the source. */
  rings: [label: string, metres: number][];
  sourceRowLabel: string;
  src: string;
  armedTs: number;
  location: VehicleLocation | null;
  now: number;
  staleText: string;
  footnote: string;
  onDisarm: () => void;
}

/** The rows of an armed watch, its old-fix warning, its footnote and "Disarm". */
export function ArmedRows(p: ArmedRowsProps) {
  const stale = p.location !== null && isStale(p.location, p.now);
  return (
    <>
      <Row label={p.distanceLabel}>
        {p.distanceM === null ? '—' : formatRingDistance(p.distanceM)}
      </Row>
      {p.rings.map(([label, metres]) => (
        <Row key={label} label={label}>
          {formatRingDistance(metres)}
        </Row>
      ))}
      <Row label={p.sourceRowLabel}>
        {`${sourceLabel(p.src)} · armed ${formatRelativeTime(p.armedTs, p.now)}`}
      </Row>
      <Row label="Last fix" className={stale ? 'warning' : undefined}>
        {p.location ? formatRelativeTime(p.location.ts, p.now) : '—'}
      </Row>
      {stale ? <p className="warning">{p.staleText}</p> : null}
      <p className="hint">{p.footnote}</p>
      <button type="button" className="btn-secondary" onClick={p.onDisarm}>
        Disarm
      </button>
    </>
  );
}

/** A typed number, NaN for an empty field (so the writer's default applies). */
export function typedNumber(text: string): number {
  return text.trim() === '' ? NaN : Number(text);
}
