// The router console's LAN sections, as the console mounts them.
export { AddressesAndForwardsSection } from './AddressesAndForwardsSection';
export { ConnectedDevicesSection, connectedSummary } from './ConnectedDevicesSection';
export { RouterUpkeepSection, upkeepSummary } from './RouterUpkeepSection';
export {
  useCanChangeRouter,
  type LanSectionProps,
  type RouterMessage,
  type RouterRun,
} from './lanSection';
