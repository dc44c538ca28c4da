// The Devices tab: adding devices through their wizards, the Configuration list, and the
// advanced thresholds.
import { useState } from 'react';
import type { DeviceRecord } from '../core/VehicleManager';
import {
  AddDeviceTiles,
  DeviceList,
  type AddDeviceKind,
  type AddDeviceWizards,
  type DeviceMaintenanceHandlers,
  type ExpandedNormalRun,
  type SetDevices,
} from '../devices';
import { Overlay } from '../ui/Modal';
import { DEFAULT_DEVICES_VIEW, DEVICES_VIEWS, type DevicesView } from './settingsTabs';
import { slots, type SnapshotSlotProps } from './slots';
import { TabButtons } from './TabButtons';

export interface DevicesTabProps extends SnapshotSlotProps {
  devices: DeviceRecord[];
  setDevices: SetDevices;
  reloadDevices: () => void;
  expandedId: string | null;
  onToggle: (id: string) => void;
  onRemove: (device: DeviceRecord) => void;
  /** The panels' actions; the slot's own unless the page wraps them. */
  maintenance?: DeviceMaintenanceHandlers;
  /** The expanded valve's Normal Run. */
  normalRun?: ExpandedNormalRun | null;
  wizards: AddDeviceWizards;
  localNetwork: boolean;
}

export function DevicesTab({
  devices,
  setDevices,
  reloadDevices,
  expandedId,
  onToggle,
  onRemove,
  maintenance = slots.DEVICE_MAINTENANCE,
  normalRun = null,
  wizards,
  localNetwork,
  ...bound
}: DevicesTabProps) {
  const [view, setView] = useState<DevicesView>(DEFAULT_DEVICES_VIEW);
  const [open, setOpen] = useState<AddDeviceKind | null>(null);
  const opener = (kind: AddDeviceKind) => (wizards[kind] ? () => setOpen(kind) : undefined);
  const Wizard = open ? wizards[open] : undefined;

  return (
    <div className="stack">
      <TabButtons tabs={DEVICES_VIEWS} current={view} onChoose={setView} label="Devices" />
      {view === 'add' && (
        <AddDeviceTiles
          onAddHub={opener('hub')}
          onAddShelly={opener('shelly')}
          onAddLinktap={opener('linktap')}
          onAddGps={opener('gps')}
          onAddRouter={opener('router')}
          onAddCamera={opener('camera')}
          localDeviceHttp={localNetwork}
        />
      )}
      {view === 'config' && (
        <DeviceList
          devices={devices}
          setDevices={setDevices}
          expandedId={expandedId}
          onToggle={onToggle}
          onRemove={onRemove}
          maintenance={maintenance}
          normalRun={normalRun}
          panels={slots.DEVICE_PANELS}
        />
      )}
      {view === 'advanced' && <slots.AlertThresholds {...bound} />}
      {Wizard && (
        <Overlay>
          <Wizard
            localDeviceHttp={localNetwork}
            onClose={() => {
              setOpen(null);
              reloadDevices();
            }}
          />
        </Overlay>
      )}
    </div>
  );
}
