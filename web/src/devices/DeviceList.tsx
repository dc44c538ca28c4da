// The Configuration list of the Devices tab: the active vehicle's devices by group, each row
// with its settings panel. The panels of each kind plug in through `panels`; the frame itself
// gives every panel the enabled switch at the top and the removal at the bottom.
import type { DeviceRecord } from '../core/VehicleManager';
import { DeviceNameEditor } from './DeviceNameEditor';
import {
  deviceIdentifier,
  emptyGroupText,
  groupDevices,
  kindLabel,
  NO_DEVICES_TEXT,
} from './deviceGroups';
import {
  panelKind,
  patchDevice,
  type DeviceMaintenanceHandlers,
  type DevicePanelProps,
  type DevicePanels,
  type SetDevices,
} from './deviceListTypes';
import { useSavedFlash } from '../ui/useSavedFlash';
import type { NormalRunValues } from '../core/normalRunValues';

/** The Normal Run of the valve whose row is open. */
export interface ExpandedNormalRun {
  deviceId: string;
  values: NormalRunValues;
}

export interface DeviceListProps {
  devices: readonly DeviceRecord[];
  setDevices: SetDevices;
  expandedId: string | null;
  /** Opens the row's panel, or closes it when it is the open one. */
  onToggle: (id: string) => void;
  /** Hands the record to the page's removal confirmation. */
  onRemove: (device: DeviceRecord) => void;
  maintenance?: DeviceMaintenanceHandlers;
  normalRun?: ExpandedNormalRun | null;
  panels?: DevicePanels;
}

const NO_HANDLERS: DeviceMaintenanceHandlers = {};
const NO_PANELS: DevicePanels = {};

export function DeviceList({
  devices,
  setDevices,
  expandedId,
  onToggle,
  onRemove,
  maintenance = NO_HANDLERS,
  normalRun = null,
  panels = NO_PANELS,
}: DeviceListProps) {
  if (devices.length === 0) {
    return (
      <div className="glass-card" style={{ color: 'var(--text-secondary)' }}>
        {NO_DEVICES_TEXT}
      </div>
    );
  }
  return (
    <div className="stack">
      {groupDevices(devices).map(({ group, devices: members }) => (
        <section key={group.key} className="glass-card" aria-label={group.label}>
          <h3 style={{ margin: '0 0 10px', color: group.colour }}>
            {group.icon} {group.label}
          </h3>
          {members.length === 0 ? (
            <p style={{ margin: 0, color: 'var(--text-muted)' }}>{emptyGroupText(group)}</p>
          ) : (
            members.map((device) => (
              <DeviceRow
                key={device.id}
                device={device}
                devices={devices}
                setDevices={setDevices}
                expanded={device.id === expandedId}
                onToggle={() => onToggle(device.id)}
                onRemove={() => onRemove(device)}
                maintenance={maintenance}
                normalRun={normalRun?.deviceId === device.id ? normalRun.values : undefined}
                panels={panels}
              />
            ))
          )}
        </section>
      ))}
    </div>
  );
}

interface DeviceRowProps extends DevicePanelProps {
  expanded: boolean;
  onToggle: () => void;
  onRemove: () => void;
  panels: DevicePanels;
}

function DeviceRow({ device, expanded, onToggle, onRemove, panels, ...rest }: DeviceRowProps) {
  const disabled = device.enabled === false;
  return (
    <div
      data-testid={`device-row-${device.id}`}
      style={{ borderTop: '1px solid var(--border-color)', padding: '10px 0' }}
    >
      <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
        <div style={{ flex: 1, opacity: disabled ? 0.55 : 1 }}>
          <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
            <DeviceNameEditor device={device} expanded={expanded} setDevices={rest.setDevices} />
            {disabled && (
              <span
                style={{
                  fontSize: 11,
                  padding: '1px 6px',
                  borderRadius: 8,
                  background: 'var(--bg-secondary)',
                }}
              >
                Disabled
              </span>
            )}
          </div>
          <div className="hint">
            {kindLabel(device)} · {deviceIdentifier(device)}
          </div>
        </div>
        <button
          type="button"
          title="Device Settings"
          aria-label="Device Settings"
          aria-expanded={expanded}
          onClick={onToggle}
          className="btn-secondary"
        >
          ⚙️
        </button>
      </div>
      {expanded && <DevicePanel device={device} onRemove={onRemove} panels={panels} {...rest} />}
    </div>
  );
}

interface DevicePanelFrameProps extends DevicePanelProps {
  onRemove: () => void;
  panels: DevicePanels;
}

function DevicePanel({ onRemove, panels, ...props }: DevicePanelFrameProps) {
  const kind = panelKind(props.device);
  const Health = kind === 'shelly' || kind === 'linktap' ? panels.health : undefined;
  const KindPanel = kind ? panels[kind] : undefined;
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 12, padding: '12px 0 0' }}>
      <DeviceEnabledSwitch device={props.device} setDevices={props.setDevices} />
      {Health && <Health {...props} />}
      {KindPanel && <KindPanel {...props} />}
      <div>
        <button type="button" className="btn-secondary" onClick={onRemove}>
          🗑️ Remove device
        </button>
      </div>
    </div>
  );
}

function DeviceEnabledSwitch({
  device,
  setDevices,
}: Pick<DevicePanelProps, 'device' | 'setDevices'>) {
  const { flash, mark } = useSavedFlash();
  const id = `device-enabled-${device.id}`;
  return (
    <div style={{ display: 'flex', alignItems: 'flex-start', gap: 10 }}>
      <input
        id={id}
        type="checkbox"
        role="switch"
        checked={device.enabled !== false}
        onChange={(e) => {
          patchDevice(setDevices, device.id, { enabled: e.target.checked });
          mark();
        }}
      />
      <div>
        <label htmlFor={id} style={{ fontWeight: 600 }}>
          Device Enabled
        </label>{' '}
        {flash}
        <div className="hint">
          When off, this device isn&apos;t polled and is skipped on startup auto-connect.
        </div>
      </div>
    </div>
  );
}
