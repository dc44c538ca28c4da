// The device list and the add-device tiles, as other features use them: the Settings page
// shows them, and each kind's panel and wizard plug in through these types.
export { AddDeviceTiles, type AddDeviceTilesProps } from './AddDeviceTiles';
export type { AddDeviceKind, AddDeviceWizardProps, AddDeviceWizards } from './addDeviceWizards';
export { isBatteryPowered } from './batteryPowered';
export { deviceDisplayName } from './deviceGroups';
export { DeviceList, type DeviceListProps, type ExpandedNormalRun } from './DeviceList';
export {
  patchDevice,
  type DeviceMaintenanceHandlers,
  type DevicePanelKind,
  type DevicePanelProps,
  type DevicePanels,
  type SetDevices,
} from './deviceListTypes';
