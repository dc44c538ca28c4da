// The fresh-water valve's tile: what the valve panel's session last read, or the valve's
// server-observed state document when that is newer or no session has read the valve.
import { formatRelativeTime } from '../core/vehicleLocation';
import {
  getValveAlarm,
  readUnit,
  useLiveValve,
  toUserUnit,
  useValveServerState,
  valveStatusLevel,
  type ServerValveState,
} from '../valve';
import type { TileLevel } from './dashStatus';
import { MetricCard, type MetricStat } from './MetricCard';
import { RED, type TileProps } from './tileProps';
import { useReportLevel } from './useReportLevel';

/**
 * Only a state the valve reported counts: a missing document reads as the merged start state
 * ({event "", at 0}), and that must not show a valve nobody has heard from as closed.
 */
export function hasValveReport(state: ServerValveState | null): state is ServerValveState {
  return state !== null && (state.at > 0 || state.event !== '');
}

export function valveTileLevel(state: ServerValveState | null): TileLevel {
  return hasValveReport(state) ? valveStatusLevel(state) : 'none';
}

function percentStat(label: string, value: unknown, redAtOrBelow?: number): MetricStat | null {
  if (typeof value !== 'number' || !Number.isFinite(value)) return null;
  const stat: MetricStat = { label, value: `${Math.round(value)}%` };
  if (redAtOrBelow !== undefined && value <= redAtOrBelow) stat.colour = RED;
  return stat;
}

/**
 * The newer of the two readings; the valve's alarm, which the panel also takes from the state
 * document, stays on the tile while the session's reading has none of its own.
 */
export function newerValveState(
  live: ServerValveState | null,
  server: ServerValveState | null,
): ServerValveState | null {
  if (!live) return server;
  if (!hasValveReport(server)) return live;
  if (server.at > live.at) return server;
  const alarm = getValveAlarm(live) ?? getValveAlarm(server);
  return alarm ? { ...live, alarm } : live;
}

export function ValveTile({ device, onLevel, onOpen, edit, now }: TileProps) {
  const linktapId = typeof device.linktapDeviceId === 'string' ? device.linktapDeviceId : '';
  const server = useValveServerState(linktapId || device.id);
  const live = useLiveValve(device.id);
  const state = newerValveState(live, server);
  const level = valveTileLevel(state);
  useReportLevel(device.id, level, onLevel);

  const reported = hasValveReport(state);
  const watering = reported && state.isWatering === true;
  const alarm = reported ? getValveAlarm(state) : null;
  const unit = readUnit();
  let primary = '—';
  let unitText = '';
  if (watering) {
    if (typeof state.flow === 'number' && Number.isFinite(state.flow)) {
      primary = toUserUnit(state.flow, unit).toFixed(1);
      unitText = unit === 'imperial' ? 'gal/min' : 'L/min';
    } else {
      primary = 'Open';
    }
  } else if (reported) {
    primary = 'Closed';
  }
  const badge = !reported
    ? null
    : alarm
      ? { text: alarm.toUpperCase(), colour: RED }
      : watering
        ? { text: 'OPEN', colour: '#2c6e8f' }
        : { text: 'CLOSED', colour: '#64748b' };
  const stats = reported
    ? [percentStat('Valve battery', state.battery, 20), percentStat('Signal', state.signal)].filter(
        (s): s is MetricStat => s !== null,
      )
    : [];
  const footer = (
    <>
      {watering ? (
        <div className="wave-container" aria-hidden="true">
          <div className="wave wave-bg" />
          <div className="wave wave-fg" />
        </div>
      ) : null}
      <div className="metric-foot-line">
        <span>Tap for flow &amp; control</span>
        {reported && state.at > 0 ? <span>{formatRelativeTime(state.at, now)}</span> : null}
      </div>
    </>
  );
  return (
    <MetricCard
      icon="🚰"
      iconColour="#2c6e8f"
      title={device.name || 'Fresh Water Valve'}
      badge={badge}
      primary={primary}
      unit={unitText}
      secondary="Fresh water"
      stats={stats}
      level={level}
      onClick={() => onOpen('fresh_water')}
      footer={footer}
      edit={edit}
    />
  );
}
