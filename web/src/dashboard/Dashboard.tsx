// The systems view's first section: the hero with the status chip, the range and layout
// controls, the issues card, one tile per device and the rail.
import { useCallback, useEffect, useMemo, useState, type ComponentType } from 'react';
import { useDeviceEvents } from '../alarms/useDeviceEvents';
import { getItem } from '../core/profileStorage';
import { formatRelativeTime } from '../core/vehicleLocation';
import { getActiveVehicleId, isHubDevice, type DeviceRecord } from '../core/VehicleManager';
import { emitWindowEvent, onWindowEvent } from '../core/windowEvents';
import {
  loadDashLayout,
  moveTile,
  naturalTileOrder,
  removeDashLayout,
  resolveTileOrder,
  saveDashLayout,
  toggleHidden,
  type DashLayout,
} from './dashLayout';
import { DASH_RANGES, dashRangeSpan, readDashRange, storeDashRange } from './dashRange';
import {
  chipLabel,
  chipText,
  chipTone,
  dashboardCounts,
  dashRole,
  eventIcon,
  type TileLevel,
  type TileState,
} from './dashStatus';
import { HubTile } from './HubTile';
import { LocationTile } from './LocationTile';
import { RouterTile } from './RouterTile';
import { ShellyTile } from './ShellyTile';
import { RecentActivityCard, SystemStatusCard } from './StatusCards';
import type { TileProps } from './tileProps';
import { ValveTile } from './ValveTile';

export const NO_DEVICES_TEXT =
  'No devices yet. Add devices in Settings → Devices to populate your dashboard.';
/** Devices there are, but none is an enabled one of a kind with a tile (a GPS source, a camera). */
export const noTileText = (count: number) =>
  `No enabled device shows a tile here: ${count === 1 ? "the vehicle's one device is" : `the vehicle's ${count} devices are`} disabled or of a kind without a tile (position sources and cameras have their own sections).`;
export const ALL_HIDDEN_TEXT = 'Every tile is hidden. Use ⚙️ Customize to bring some back.';

function tileKind(device: DeviceRecord): ComponentType<TileProps> | null {
  switch (device.type) {
    case 'linktap_valve':
      return ValveTile;
    case 'shelly_sensor':
      return ShellyTile;
    case 'network_device':
      return isHubDevice(device) ? HubTile : RouterTile;
    default:
      return null;
  }
}

function tileIcon(device: DeviceRecord): string {
  if (device.type === 'linktap_valve') return '🚰';
  if (device.type === 'network_device') return isHubDevice(device) ? '🛰️' : '📶';
  return dashRole(device.role)?.icon ?? '📟';
}

const tileName = (d: DeviceRecord) => d.name || d.role || d.id;

export interface DashboardProps {
  /** A tile click: the app turns the category into its section. */
  onNavigate?: (category: string) => void;
}

const vesselName = () => getItem('lt_vessel_name')?.trim() || 'My Vehicle';

export function Dashboard({ onNavigate }: DashboardProps) {
  const { devices, events, issues, now } = useDeviceEvents();
  const [vid, setVid] = useState(getActiveVehicleId);
  const [layout, setLayout] = useState<DashLayout>(() => loadDashLayout(getActiveVehicleId()));
  const [editing, setEditing] = useState(false);
  const [range, setRange] = useState(readDashRange);
  const [levels, setLevels] = useState<Record<string, TileLevel>>({});
  const [name, setName] = useState(vesselName);

  useEffect(
    () =>
      onWindowEvent('settings_updated', () => {
        setName(vesselName());
        const next = getActiveVehicleId();
        setVid((was) => {
          if (was !== next) {
            setLayout(loadDashLayout(next));
            setEditing(false);
          }
          return next;
        });
      }),
    [],
  );

  const onLevel = useCallback((id: string, level: TileLevel) => {
    setLevels((was) => (was[id] === level ? was : { ...was, [id]: level }));
  }, []);
  const open = useCallback((category: string) => onNavigate?.(category), [onNavigate]);

  const tiles = useMemo(
    () => naturalTileOrder(devices, levels).filter((d) => tileKind(d) !== null),
    [devices, levels],
  );
  const tileIds = useMemo(() => tiles.map((d) => d.id), [tiles]);
  const byId = useMemo(() => new Map(tiles.map((d) => [d.id, d])), [tiles]);
  const order = resolveTileOrder(tileIds, layout);
  const hiddenSet = new Set(layout.hidden);
  const visible = order.filter((id) => !hiddenSet.has(id));
  const hidden = order.filter((id) => hiddenSet.has(id));

  const states: TileState[] = tiles.map((d) => ({
    id: d.id,
    name: tileName(d),
    level: levels[d.id] ?? 'none',
  }));
  const counts = dashboardCounts(states, issues);

  const change = (next: DashLayout) => {
    setLayout(next);
    saveDashLayout(vid, next);
  };
  const reset = () => {
    removeDashLayout(vid);
    setLayout(loadDashLayout(vid));
  };
  const rangeMs = dashRangeSpan(range);

  return (
    <div className="dashboard-grid">
      <div className="dash-hero">
        <div>
          <h2>🚤 {name}</h2>
          <p className="metric-secondary">Live systems dashboard</p>
        </div>
        <button
          type="button"
          className={`status-chip ${chipTone(counts)}`}
          aria-label={chipLabel(counts)}
          onClick={() => emitWindowEvent('navigate_view', 'alerts')}
        >
          {chipText(counts)}
        </button>
        {tiles.length > 0 ? (
          <button type="button" className="btn-secondary" onClick={() => setEditing((e) => !e)}>
            {editing ? '✓ Done' : '⚙️ Customize'}
          </button>
        ) : null}
      </div>
      {tiles.length > 0 ? (
        <div className="dash-controls">
          <span>History</span>
          <span className="tab-seg">
            {DASH_RANGES.map((r) => (
              <button
                type="button"
                key={r.key}
                className={r.key === range ? 'active' : ''}
                aria-pressed={r.key === range}
                onClick={() => setRange(storeDashRange(r.key))}
              >
                {r.label}
              </button>
            ))}
          </span>
          {editing ? (
            <>
              <span className="metric-secondary">← → to reorder · 🚫 to hide</span>
              <button type="button" className="btn-secondary" onClick={reset}>
                ↺ Reset layout
              </button>
            </>
          ) : null}
        </div>
      ) : null}
      {issues.length > 0 ? (
        <div className="glass-card danger dash-issues">
          {issues.slice(0, 3).map((e) => (
            <div className="status-row" key={`${e.deviceId}-${e.ts}`}>
              <span className="status-row-icon">{eventIcon(e.type)}</span>
              <span className="status-row-name">{`${e.deviceName} — ${e.message}`}</span>
              <span className="status-row-state">{formatRelativeTime(e.ts, now)}</span>
            </div>
          ))}
        </div>
      ) : null}
      <div className="dash-body">
        <div>
          {tiles.length === 0 && devices.length === 0 ? (
            <p className="metric-secondary">{NO_DEVICES_TEXT}</p>
          ) : tiles.length === 0 ? (
            <div className="dash-empty">
              <p className="metric-secondary">{noTileText(devices.length)}</p>
              <button
                type="button"
                className="btn-secondary"
                onClick={() => emitWindowEvent('navigate_view', 'devices')}
              >
                Open the device list
              </button>
            </div>
          ) : visible.length === 0 ? (
            <p className="metric-secondary">{ALL_HIDDEN_TEXT}</p>
          ) : null}
          {editing && hidden.length > 0 ? (
            <div className="dash-hidden">
              <span>{`Hidden (${hidden.length})`}</span>
              {hidden.map((id) => (
                <button
                  type="button"
                  className="tile-btn"
                  key={id}
                  onClick={() => change(toggleHidden(id, layout))}
                >
                  {`👁 ${tileName(byId.get(id) as DeviceRecord)}`}
                </button>
              ))}
            </div>
          ) : null}
          <div className="dash-grid">
            {visible.map((id, i) => {
              const device = byId.get(id) as DeviceRecord;
              const Tile = tileKind(device) as ComponentType<TileProps>;
              const edit = editing
                ? {
                    first: i === 0,
                    last: i === visible.length - 1,
                    onMove: (step: -1 | 1) => change(moveTile(id, step, tileIds, layout)),
                    onHide: () => change(toggleHidden(id, layout)),
                  }
                : null;
              return (
                <div className="dash-tile" key={id} data-tile={id}>
                  <Tile
                    device={device}
                    onLevel={onLevel}
                    onOpen={open}
                    edit={edit}
                    now={now}
                    rangeMs={rangeMs}
                  />
                </div>
              );
            })}
          </div>
        </div>
        <div className="dash-rail">
          <LocationTile now={now} />
          {tiles.length > 0 ? (
            <SystemStatusCard
              rows={tiles.map((d) => ({
                id: d.id,
                icon: tileIcon(d),
                name: tileName(d),
                level: levels[d.id] ?? 'none',
              }))}
            />
          ) : null}
          <RecentActivityCard events={events} now={now} />
        </div>
      </div>
    </div>
  );
}
