// What other features use of the router drivers.
export { isGlinet4xUnavailable, readModemGps } from './glinet';
export {
  baseUrl,
  jsonObject,
  NO_ADDRESS_TEXT,
  routerRequest,
  type RouterAnswer,
  type RouterRequestInit,
} from './routerHttp';
export { RouterError, type RouterCredentials, type RouterGpsSource } from './routerTypes';
export {
  normalizeDoorStatus,
  normalizeRouterTelemetry,
  routerCellularView,
  routerProvenance,
  routerWanView,
  signalClass,
  simAdvice,
  wanLabel,
  type CellularView,
  type RouterProvenance,
  type RouterTelemetry,
  type SimAdvice,
  type WanView,
} from './routerStatus';
export { useRouterTelemetry } from './useRouterTelemetry';
export {
  ADVISORY_ICONS,
  gpsHealthView,
  routerBadge,
  routerHealthIssues,
  usbReceiverView,
  type Advisory,
  type AdvisorySeverity,
  type RouterCheckResult,
} from './routerAdvice';
export { onRouterNetwork } from './routerNetwork';
export {
  AddressesAndForwardsSection,
  ConnectedDevicesSection,
  connectedSummary,
  RouterUpkeepSection,
  upkeepSummary,
  useCanChangeRouter,
  type LanSectionProps,
  type RouterMessage,
  type RouterRun,
} from './lanSections';
export { findRouter, type FindRouterOptions, type FoundRouter } from './discovery';
export { AddRouterWizard } from './wizard/AddRouterWizard';
export {
  RouterConsole,
  routerConsoleSlots,
  type PositionCardProps,
  type RouterConsoleProps,
  type RouterConsoleSlots,
} from './console/RouterConsole';
export { PASSWORD_NEEDED_TEXT } from './RouterPasswordPrompt';
export { captureRouterBackup } from './routerBackup';
export { RouterSection, type RouterSectionProps } from './console/RouterSection';
