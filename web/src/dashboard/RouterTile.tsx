// A router's tile, from the telemetry its agent reports to the cloud.
import type { DeviceRecord } from '../core/VehicleManager';
import {
  routerCellularView,
  routerProvenance,
  routerWanView,
  simAdvice,
  useRouterTelemetry,
  wanLabel,
  type RouterTelemetry,
} from '../router';
import type { TileLevel } from './dashStatus';
import { MetricCard } from './MetricCard';
import type { TileProps } from './tileProps';
import { useReportLevel } from './useReportLevel';

export interface RouterTileView {
  level: TileLevel;
  title: string;
  line: string;
}

/** What the tile shows of `rec` at `now`. */
export function routerTileView(
  device: DeviceRecord,
  rec: RouterTelemetry | null,
  now: number,
): RouterTileView {
  if (!rec) {
    return {
      level: 'none',
      title:
        device.netAgentEnrolled === true
          ? 'Waiting for its first report…'
          : 'Not reporting to the cloud yet',
      line: '',
    };
  }
  const advice = simAdvice(routerCellularView(rec));
  const wan = routerWanView(rec);
  const { stale } = routerProvenance(false, rec, now);
  const uplink = wan ? wanLabel(wan.wan) + (wan.up ? '' : ' (down)') : 'no uplink';
  return {
    level: stale || !advice.ok ? 'warn' : 'ok',
    title: advice.title,
    line: uplink + (stale ? ' · not reporting' : ''),
  };
}

export function RouterTile({ device, onLevel, onOpen, edit, now }: TileProps) {
  const rec = useRouterTelemetry(device.id);
  const view = routerTileView(device, rec, now);
  useReportLevel(device.id, view.level, onLevel);
  return (
    <MetricCard
      icon="📶"
      iconColour="#2c6e8f"
      title={device.name || 'Router'}
      primary={view.title}
      secondary={view.line}
      level={view.level}
      onClick={() => onOpen('connectivity')}
      edit={edit}
    />
  );
}
