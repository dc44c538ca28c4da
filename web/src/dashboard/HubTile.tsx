// The hub's tile: whether the hub answers, read through the hub client as the hub's own panel
// reads it (on the LAN or through the cloud relay), not from the router telemetry a hub never sends.
import { useEffect, useState } from 'react';
import { hubStatusSafe, type HubStatusResult } from '../hub/hubClient';
import type { TileLevel } from './dashStatus';
import { MetricCard } from './MetricCard';
import type { TileProps } from './tileProps';
import { useReportLevel } from './useReportLevel';

export const HUB_TILE_REFRESH_MS = 15_000;
export const HUB_CHECKING_TEXT = 'Checking…';
export const HUB_ANSWERING_TEXT = 'Answering';
export const HUB_SILENT_TEXT = 'Not answering right now';

export interface HubTileView {
  level: TileLevel;
  title: string;
  line: string;
}

export function hubTileView(reading: HubStatusResult | null): HubTileView {
  if (reading === null) return { level: 'none', title: HUB_CHECKING_TEXT, line: '' };
  if (!reading.reachable) return { level: 'warn', title: HUB_SILENT_TEXT, line: reading.error };
  // A hub may answer without a readable status: it answers, its details are unknown.
  const status = reading.status as Partial<Record<string, unknown>> | null;
  const version = typeof status?.version === 'string' ? `v${status.version}` : '';
  const paused = status?.enabled === false ? 'reporting paused' : '';
  return {
    level: 'ok',
    title: HUB_ANSWERING_TEXT,
    line: [version, paused].filter((t) => t !== '').join(' · '),
  };
}

export function HubTile({ device, onLevel, onOpen, edit }: TileProps) {
  const [reading, setReading] = useState<HubStatusResult | null>(null);
  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const read = async () => {
      const result = await hubStatusSafe();
      if (!live) return;
      setReading(result);
      timer = setTimeout(() => void read(), HUB_TILE_REFRESH_MS);
    };
    void read();
    return () => {
      live = false;
      if (timer !== null) clearTimeout(timer);
    };
  }, []);
  const view = hubTileView(reading);
  useReportLevel(device.id, view.level, onLevel);
  return (
    <MetricCard
      icon="🛰️"
      iconColour="#2c6e8f"
      title={device.name || 'Hub'}
      primary={view.title}
      secondary={view.line}
      level={view.level}
      onClick={() => onOpen('connectivity')}
      edit={edit}
    />
  );
}
