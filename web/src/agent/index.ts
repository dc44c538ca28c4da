// What the router agent feature offers the app and other features: the agent client (commands,
// the management door, the port probe), the configuration and installer, the schedule card, the
// router's Cloud reporting card and WAN usage view, and the Add Router wizard's install step.
export * from './agentClient';
export { buildAgentConfig, type AgentConfigOptions } from './agentConfig';
export { installAgentOnRouter, type AgentInstallResult } from './agentInstall';
export {
  chooseGpsDevice,
  installUsbGps,
  listSerialPorts,
  parseSerialPorts,
  parseUsbGpsLog,
  type GpsChoiceResult,
  type SerialPortsResult,
  type UsbGpsOutcome,
} from './usbGps';
export {
  CLOUD_SCHEDULE_PRESETS,
  intervalText,
  presetOf,
  SCHEDULE_KEY,
  scheduleChoice,
  sendSchedule,
  type SchedulePreset,
  type SchedulePresetId,
} from './cloudSchedule';
export { CloudUpdateScheduleCard } from './CloudUpdateScheduleCard';
export { CloudReportingCard, type CloudReportingCardProps } from './CloudReportingCard';
export { manualInstallCommands } from './manualInstall';
export { routeSensors, type RouteDirection } from './sensorRouting';
export { ROLE_REFUSED_TEXT } from './roleGate';
export { fetchWanUsage, formatUsageKb, usageSummary, type WanUsage } from './wanUsage';
export { WanUsageView } from './WanUsageView';
export { installAgentAfterAdd, type WizardInstallInput } from './wizardInstall';
