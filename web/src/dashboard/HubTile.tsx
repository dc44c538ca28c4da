// The hub's tile: whether the hub answers, read through the hub client as the hub's own panel
// reads it (on the LAN or through the cloud relay), not from the router telemetry a hub never sends.
import { useEffect, useState } from 'react';
import { hubStatusSafe, type HubStatusResult } from '../hub/hubClient';
import { hubStatusView } from '../hub/hubStatusView';
import { MetricCard } from './MetricCard';
import type { TileProps } from './tileProps';
import { useReportLevel } from './useReportLevel';

export const HUB_TILE_REFRESH_MS = 15_000;
export { HUB_ANSWERING_TEXT } from '../hub/hubStatusView';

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
  const view = hubStatusView(reading);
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
