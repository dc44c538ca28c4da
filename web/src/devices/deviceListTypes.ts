// What the device list frame and the panels that plug into it share.
import type { ComponentType } from 'react';
import type { DeviceRecord } from '../core/VehicleManager';
import type { NormalRunValues, SaveNormalRunInput } from '../core/normalRunValues';
import { patchRecord } from '../ui/useDeviceEdits';

/** Replaces the device list with what `update` makes of the stored one, and stores it. */
export type SetDevices = (update: (devices: DeviceRecord[]) => DeviceRecord[]) => void;

/** Shallow-merges `patch` into the record `id` through `setDevices`. */
export function patchDevice(
  setDevices: SetDevices,
  id: string,
  patch: Readonly<Partial<DeviceRecord>>,
): void {
  patchRecord(setDevices, id, patch);
}

/** The device panel's maintenance actions; each gives the status line it ends with. */
export interface DeviceMaintenanceHandlers {
  checkFirmware?: (device: DeviceRecord) => Promise<string>;
  startFirmwareUpdate?: (device: DeviceRecord) => Promise<string>;
  readVoltmeter?: (device: DeviceRecord) => Promise<string>;
  applyVoltageOffset?: (device: DeviceRecord, offset: string) => Promise<string>;
  /** Saves one "Normal Run Profile" input of a valve; gives the values now saved. */
  saveNormalRunInput?: SaveNormalRunInput;
}

export interface DevicePanelProps {
  device: DeviceRecord;
  devices: readonly DeviceRecord[];
  setDevices: SetDevices;
  maintenance: DeviceMaintenanceHandlers;
  /** A valve's Normal Run, loaded when its row was expanded and updated by each save. */
  normalRun?: NormalRunValues;
}

/** The kinds whose panels plug into the frame. */
export type DevicePanelKind = 'shelly' | 'linktap' | 'gps' | 'router' | 'hub' | 'camera';

export type DevicePanels = Partial<
  Record<DevicePanelKind | 'health', ComponentType<DevicePanelProps>>
>;

export function panelKind(device: DeviceRecord): DevicePanelKind | null {
  switch (device.type) {
    case 'shelly_sensor':
      return 'shelly';
    case 'linktap_valve':
      return 'linktap';
    case 'gps_source':
      return 'gps';
    case 'camera':
      return 'camera';
    case 'network_device':
      return device.hubRole === true || device.id.startsWith('hub_') ? 'hub' : 'router';
    default:
      return null;
  }
}
