// What the Shelly feature offers other features: rolling a new Device Password out, the webhook
// wrappers and report URLs (the router agent's sensor routing, the health scan), and the one
// grading of Shelly readings (roles, thresholds, values, badges, colours, Wi-Fi signal), and
// the current reading of a device (the tile's hook, the card's reader).
export { pushDevicePassword, type SetShellyPassword } from './devicePassword';
export {
  installCloudWebhooks,
  installHubWebhooks,
  installLocalWebhooks,
  installRelayWebhooks,
  matchesEventFilter,
  relayReportUrl,
  shellyReportUrl,
  valueTokens,
} from './webhookProvisioning';
export { provisionLocalHooks, upkeepCloudOrHubHooks } from './webhookUpkeep';
export { shellyLanCall, type ShellyCall } from './shellyRpc';
export { shellyLocalHost } from './shellyDevice';
export * from './shellyRoles';
export * from './shellyColors';
export * from './shellyThresholds';
export * from './shellyValues';
export * from './shellyReading';
export * from './rssi';
export { isSleepyShelly, sensorStateToStatus } from './sensorState';
export { useShellyStatus, type ShellySource, type ShellyStatusReading } from './useShellyStatus';
export {
  readShellyLive,
  shellyLanCandidates,
  useShellyCardReading,
  type CardReader,
} from './useShellyCardReading';
// The health scan's Shelly side (its checks, the reporting notice) and the alert set-up of a
// sleeping sensor, for the devices' health panel and list; the operations its fixes run.
export * from './shellyHealth';
export {
  candidateHosts,
  desiredFloodHooks,
  identifyShelly,
  lanCandidateHosts,
  waitAndWriteHooks,
  type DesiredHook,
  type WaitOptions,
  type WaitResult,
} from './sensorAlertWiring';
export {
  SensorAlertSetup,
  type SensorAlertSetupDone,
  type SensorAlertSetupProps,
} from './SensorAlertSetup';
export { ensureVoltmeter, setShellyPassword } from './shellyOps';
